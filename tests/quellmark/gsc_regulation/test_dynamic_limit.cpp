// Task2 limits: rotor d/q-current limits, DC-link power-dip support, the
// generating torque limit, and the dynamic DC-link voltage reference.
#include <cmath>
#include <cstdint>

#include "RegulationFixture.h"
#include "control/ControlFaults.h"
#include "control/EventCodes.h"
#include "gsc/GSC_DynamicLimit.h"

namespace {

// The state-event status bit of a code (group word, number bit).
bool stateEventSet(uint32_t code) {
    const uint32_t group = (code >> 16) & 0x3FFFu;
    const uint32_t number = code & 0xFFFFu;
    return (g_eventStsTbl[group - 1] & (1u << (number - 1))) != 0;
}

class DynamicLimit : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        gParam.gsc_IdLimCal = 800.0f;
        gParam.gsc_IMax = 580.0f;
        gParam.gsc_IdFilBw = 0;
        gParam.gsc_IqLimCircleEnb = 0;
        gParam.gsc_PullOutLimGain = 1.0f;
        gsc_IMagMax = 1000.0f;
        generator_LSigmaRotorRcp = 100.0f;
        gsc_FluxCmd = 10.0f;
        gsc_LowSpeedModeAct = 0;
    }
};

TEST_F(DynamicLimit, RotorCurrentLimits) {
    // The rating limit within the speed-dependent magnitude limit.
    gsc_IMagMax = 600.0f;
    GSC_CaculateIqLimit();
    EXPECT_EQ(gsc_IdLimCal, 600.0f);
    EXPECT_EQ(gsc_IdMax, 600.0f);
    EXPECT_EQ(gsc_IqLimCal, static_cast<float>(580.0f * 1.41421356237));

    // Pull-out limit below the rating; not in low-speed mode.
    gsc_FluxCmd = 3.0f;
    GSC_CaculateIqLimit();
    EXPECT_EQ(gsc_PullOutLim, 300.0f);
    EXPECT_EQ(gsc_IdMax, 300.0f);
    gsc_LowSpeedModeAct = 1;
    GSC_CaculateIqLimit();
    EXPECT_EQ(gsc_IdMax, 600.0f);
}

// q limit: fixed peak, or what the circle of sqrt(2) x P[166] leaves (0 beyond it).
TEST_F(DynamicLimit, QLimitFromTheCurrentCircle) {
    struct Case {
        int32_t circle;
        float idFil, expected;
    };
    const float rest = static_cast<float>(std::sqrt(static_cast<double>(2.0f * 580.0f * 580.0f - 400.0f * 400.0f)));
    const Case cases[] = {
        {0, 1000.0f, static_cast<float>(580.0f * 1.41421356237)},
        {1, 400.0f, rest},
        {1, -400.0f, rest},
        {1, 1000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        gParam.gsc_IqLimCircleEnb = c.circle;
        gsc_IdFbkT2 = c.idFil;
        GSC_CaculateIqLimit();
        EXPECT_EQ(gsc1_IdFil, c.idFil);
        EXPECT_EQ(gsc_IqLimCal, c.expected) << c.circle << " " << c.idFil;
    }
    // With a bandwidth the d current is low-passed.
    gParam.gsc_IdFilBw = 200.0f;
    gsc1_IdFil = 0;
    gsc_IdFbkT2 = 100.0f;
    GSC_CaculateIqLimit();
    EXPECT_EQ(gsc1_IdFil, 100.0f * (200.0f * dt2));
}

// A negative d limit (negative flux command) is reported and held at 0.
TEST_F(DynamicLimit, NegativeDLimitIsReported) {
    gsc_FluxCmd = -1.0f;
    GSC_CaculateIqLimit();
    EXPECT_EQ(gsc_IdMax, 0.0f);
    EXPECT_TRUE(stateEventSet(Event_WrongCurrentLimit__gsc_IdMax));
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_WrongCurrentLimit__gsc_IdMax));
}

class PowerDip : public DynamicLimit {
protected:
    void SetUp() override {
        DynamicLimit::SetUp();
        gParam.gsc_PowerDipOnLvl = 900.0f;
        gParam.gsc_PowerDipOffLvl = 950.0f;
        gParam.gsc_PowerDipTrpTime = 1.0f;
        gParam.gsc_PowerDipIdGain = 2.0f;
        gParam.gsc_PowerDipIdMax = 150.0f;
        gParam.gsc_SpeedSyncRpm = 1500.0f;
        gParam.gsc_SyncSpeedBandRpm = 50.0f;
        gsc_IRegEnb = 1;
        gsc_IdMax = 600.0f;
    }
};

TEST_F(PowerDip, ActivationHysteresis) {
    struct Step {
        float vdc;
        uint32_t enb;
    };
    const Step steps[] = {{1000.0f, 0}, {920.0f, 0}, {850.0f, 1}, {920.0f, 1}, {950.0f, 1}, {960.0f, 0}, {920.0f, 0}};
    for (const Step& s : steps) {
        gsc_VdcFbkT2 = s.vdc;
        GSC_CaculatePowerDipLimit();
        EXPECT_EQ(gsc_PowerDipEnb, s.enb) << s.vdc;
    }
    gsc_VdcFbkT2 = 850.0f;
    GSC_CaculatePowerDipLimit();
    gsc_IRegEnb = 0;
    GSC_CaculatePowerDipLimit();
    EXPECT_EQ(gsc_PowerDipEnb, 0u);
    EXPECT_EQ(gsc1_PowerDipTimer, 0.0f);
    EXPECT_EQ(gsc_PowerDipPosLim, 600.0f);
    EXPECT_EQ(gsc_PowerDipNegLim, -600.0f);
}

// Dip current and limits by the side of synchronous speed; the band edges
// belong to the band.
TEST_F(PowerDip, DipCurrentBySpeed) {
    struct Case {
        float vdc, rpm;
        float out, pos, neg;
    };
    const Case cases[] = {
        {880.0f, 1400.0f, 40.0f, 600.0f, 0.0f},
        {880.0f, 1600.0f, -40.0f, 0.0f, -600.0f},
        {880.0f, 1450.0f, 0.0f, 0.0f, 0.0f},
        {880.0f, 1550.0f, 0.0f, 0.0f, 0.0f},
        {700.0f, 1400.0f, 150.0f, 600.0f, 0.0f},  // limited to P[178]
    };
    for (const Case& c : cases) {
        gsc_VdcFbkT2 = c.vdc;
        gsc_SpeedRpmT2 = c.rpm;
        GSC_CaculatePowerDipLimit();
        EXPECT_EQ(gsc_IdPowerDipOut, c.out) << c.rpm;
        EXPECT_EQ(gsc_PowerDipPosLim, c.pos) << c.rpm;
        EXPECT_EQ(gsc_PowerDipNegLim, c.neg) << c.rpm;
    }
}

// A dip of P[170] net time trips; the timer counts down while the voltage is back.
TEST_F(PowerDip, TripAfterTheDipTime) {
    gsc_SpeedRpmT2 = 1500.0f;
    gsc_VdcFbkT2 = 850.0f;
    for (int k = 0; k < 990; ++k) GSC_CaculatePowerDipLimit();
    EXPECT_EQ(Fault_IsActive(Fault_RotorPowerDipTrip), 0);
    gsc_VdcFbkT2 = 1000.0f;
    for (int k = 0; k < 10; ++k) GSC_CaculatePowerDipLimit();
    const float afterRecovery = gsc1_PowerDipTimer;
    EXPECT_NEAR(afterRecovery, 0.980f, 1e-4f);
    gsc_VdcFbkT2 = 850.0f;
    for (int k = 0; k < 19; ++k) GSC_CaculatePowerDipLimit();
    EXPECT_EQ(Fault_IsActive(Fault_RotorPowerDipTrip), 0);
    for (int k = 0; k < 3; ++k) GSC_CaculatePowerDipLimit();
    EXPECT_EQ(Fault_IsActive(Fault_RotorPowerDipTrip), 1);
}

class TorqueLimit : public DynamicLimit {
protected:
    void SetUp() override {
        DynamicLimit::SetUp();
        gParam.gsc_TorqueLimRegenStatic = 10000.0f;
        gParam.gsc_TorqueDerateVdcLvl = 1100.0f;
        gParam.gsc_TorqueDerateVdcSlope = 0.01f;
        gParam.gsc_TorqueLimVdcHalfEnb = 0;
        gParam.lsc_VdcHalfFilBw = 1e6f;  // the half-voltage filters copy
        gParam.stator_VMagPuFilBw = 0;   // the stator voltage filter holds
        gParam.gsc_TorqueRampRate = 5.0f;
        gParam.gsc_TorqueLvrtRampRate = 1.0f;
        gParam.gsc_TorqueLimSpeedEnb = 0;
        gParam.gsc_TorqueLimMotor = 3000.0f;
        gsc_TorqueRat = 12000.0f;
        gsc_VdcFbkT2 = 1000.0f;
        gsc_TorqueLimGen = 10000.0f;
    }
};

// A low-voltage ride-through cuts the limit to the filtered stator voltage at
// once; afterwards it rises at the ride-through rate.
TEST_F(TorqueLimit, RideThroughCutAndRamp) {
    stator_VMagPuFilt = 0.3f;
    lvrt_Action = 1;
    GSC_CaculateTorqueLimit();
    EXPECT_EQ(gsc_TorqueLimGen, 12000.0f * 0.3f);
    EXPECT_EQ(gsc_TorqueLimNeg, -gsc_TorqueLimGen);
    EXPECT_EQ(gsc_TorqueLimPos, 3000.0f);

    lvrt_Action = 0;
    TorqueLVRTRampLimit_Enb = 1;
    const float before = gsc_TorqueLimGen;
    GSC_CaculateTorqueLimit();
    EXPECT_EQ(gsc_TorqueLimitRamp, 12000.0f * 1.0f);
    EXPECT_EQ(gsc_TorqueLimGen, before + dt2 * 12000.0f);

    // From above T0 it returns at once.
    gsc_TorqueLimGen = 20000.0f;
    GSC_CaculateTorqueLimit();
    EXPECT_FLOAT_EQ(gsc_TorqueLimGen, 10000.0f);
}

// DC-link derating: at P[173] + 1/P[174] nothing is left; the half voltages
// derate on the higher half.
TEST_F(TorqueLimit, DcLinkDerating) {
    gsc_VdcFbkT2 = 1200.0f;
    GSC_CaculateTorqueLimit();
    EXPECT_EQ(gsc_TorqueLimGen, 0.0f);

    gsc_VdcFbkT2 = 1000.0f;
    gsc_TorqueLimGen = 10000.0f;
    gParam.gsc_TorqueLimVdcHalfEnb = 1;
    lsc_VdcUpFbk = 600.0f;
    lsc_VdcDownFbk = 500.0f;
    GSC_CaculateTorqueLimit();
    EXPECT_EQ(lsc_VdcUpFbkFil, 600.0f);
    EXPECT_NEAR(torqueLimitVdc2, 5000.0f, 0.01f);
    EXPECT_NEAR(gsc_TorqueLimGen, 5000.0f, 0.01f);

    // Low-speed mode: only the ramp acts.
    gsc_LowSpeedModeAct = 1;
    gsc_TorqueLimGen = 10000.0f;
    GSC_CaculateTorqueLimit();
    EXPECT_EQ(gsc_TorqueLimGen, 10000.0f);
}

TEST_F(TorqueLimit, SpeedCurve) {
    gParam.gsc_TorqueLimSpeedEnb = 1;
    gParam.gsc_SpeedRatRpm = 1800.0f;
    gParam.gsc_TorqueLimSpeedLowRatio = 0.617f;
    gParam.gsc_TorqueLimSpeedLowLim = 0.2f;
    gParam.gsc_TorqueLimSpeedFullRatio = 0.95f;
    const float nLow = 0.617f * 1800.0f;
    struct Case {
        float rpm, expected;
    };
    const Case cases[] = {
        {1000.0f, 10000.0f * 0.2f},
        {nLow, ((nLow - nLow) * (1.0f - 0.2f) / ((0.95f - 0.617f) * 1800.0f) + 0.2f) * 10000.0f},
        {1400.0f, ((1400.0f - nLow) * (1.0f - 0.2f) / ((0.95f - 0.617f) * 1800.0f) + 0.2f) * 10000.0f},
        {0.95f * 1800.0f, 10000.0f},
        {1800.0f, 10000.0f},
    };
    for (const Case& c : cases) {
        gsc_SpeedRpmT2 = c.rpm;
        gsc_TorqueLimGen = 10000.0f;
        GSC_CaculateTorqueLimit();
        EXPECT_EQ(torqueLimitSpeed, c.expected) << c.rpm;
        EXPECT_EQ(gsc_TorqueLimGen, c.expected) << c.rpm;
    }
}

// From 0 the limit ramps up at the normal rate.
TEST_F(TorqueLimit, RampUpFromZero) {
    gsc_TorqueLimGen = 0;
    GSC_DynamicLimit();
    EXPECT_EQ(gsc_TorqueLimGen, dt2 * (12000.0f * 5.0f));
    EXPECT_EQ(gsc_TorqueLimRegenStatic, 10000.0f);
}

class DcLinkReference : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        gParam.lsc_VdcRefNom = 1073.0f;
        gParam.lsc_VdcRefDynEnb = 1;
        gParam.lsc_VdcRefDynMax = 1150.0f;
        gParam.lsc_VdcRefDynMaxHvrt = 1200.0f;
        gParam.lsc_VdcRefDynMin = 1050.0f;
        gParam.lsc_VdcRefDynRiseBw = 100.0f;
        gParam.lsc_VdcRefDynFallBw = 0.1f;
        gParam.lsc_VdcRefDynRiseMi = 0.98f;
        gParam.lsc_VdcRefDynFallMi = 0.95f;
        lsc_Running = 1;
        lsc_VdcRefcmd = 1100.0f;
    }
};

TEST_F(DcLinkReference, FixedWhenOffOrStopped) {
    for (int k = 0; k < 2; ++k) {
        if (k == 0) lsc_Running = 0;
        if (k == 1) {
            lsc_Running = 1;
            gParam.lsc_VdcRefDynEnb = 2;
        }
        lsc_VdcRefcmd = 1100.0f;
        DynamicModulationIndex();
        EXPECT_EQ(lsc_VdcRefcmd, 1073.0f);
    }
}

// Rises while either modulation index is high, holds between the levels,
// falls slowly while both are low.
TEST_F(DcLinkReference, RiseHoldAndFall) {
    gsc_ModulationIndexFil = 0.99f;
    lsc_ModulationIndexFil = 0.5f;
    DynamicModulationIndex();
    EXPECT_EQ(lsc_VdcRefcmd, 1100.0f + (1150.0f - 1100.0f) * (100.0f * dt2));
    EXPECT_EQ(LSC_VdcRefMaxLimAct, 0u);
    for (int k = 0; k < 300; ++k) DynamicModulationIndex();
    EXPECT_NEAR(lsc_VdcRefcmd, 1150.0f, 1e-3f);

    // The line side's own index alone raises it too.
    lsc_VdcRefcmd = 1100.0f;
    gsc_ModulationIndexFil = 0.5f;
    lsc_ModulationIndexFil = 0.98f;
    DynamicModulationIndex();
    EXPECT_GT(lsc_VdcRefcmd, 1100.0f);

    // Between the levels the reference holds.
    lsc_VdcRefcmd = 1100.0f;
    gsc_ModulationIndexFil = 0.96f;
    lsc_ModulationIndexFil = 0.5f;
    DynamicModulationIndex();
    EXPECT_EQ(lsc_VdcRefcmd, 1100.0f);

    // Both low: the slow fall toward the lower value.
    gsc_ModulationIndexFil = 0.9f;
    DynamicModulationIndex();
    EXPECT_EQ(lsc_VdcRefcmd, 1100.0f + (1050.0f - 1100.0f) * (0.1f * dt2));
    EXPECT_EQ(LSC_VdcRefMaxLimAct, 0u);
    EXPECT_EQ(LSC_VdcRefMinLimAct, 0u);
}

// Within 0.0001 V of a bound the reference is set to it and its event is
// recorded once, on the rising edge of the flag.
TEST_F(DcLinkReference, SnapToTheBoundsWithOneEvent) {
    gsc_ModulationIndexFil = 0.99f;
    lsc_VdcRefcmd = 1150.0f;
    DynamicModulationIndex();
    EXPECT_EQ(lsc_VdcRefcmd, 1150.0f);
    EXPECT_EQ(LSC_VdcRefMaxLimAct, 1u);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_VdcRefMaxLim));
    g_EventNumber = 0;
    for (int k = 0; k < 5; ++k) DynamicModulationIndex();
    EXPECT_EQ(g_EventNumber, 0);
    EXPECT_EQ(LSC_VdcRefMaxLimActZ, 1u);

    // Away from both bounds both flags drop.
    gsc_ModulationIndexFil = 0.9f;
    lsc_ModulationIndexFil = 0.9f;
    DynamicModulationIndex();
    EXPECT_EQ(LSC_VdcRefMaxLimAct, 0u);

    lsc_VdcRefcmd = 1050.0f;
    DynamicModulationIndex();
    EXPECT_EQ(lsc_VdcRefcmd, 1050.0f);
    EXPECT_EQ(LSC_VdcRefMinLimAct, 1u);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_VdcRefMinLim));

    // With the high-voltage reactive request the upper value is P[1001].
    g_HvrtIqRefAct = 1;
    gsc_ModulationIndexFil = 0.99f;
    lsc_VdcRefcmd = 1200.0f;
    DynamicModulationIndex();
    EXPECT_EQ(lsc_VdcRefcmd, 1200.0f);
    EXPECT_EQ(LSC_VdcRefMaxLimAct, 1u);
}

}  // namespace
