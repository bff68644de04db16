// The derivation rules, the variant tables and the start-up's final values.
// Expected float values are given by their bit patterns, worked out from the
// formulas in single and double precision as each rule states them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "ParamTestSupport.h"
#include "control/ControlInit.h"
#include "params/ControlParamInit.h"
#include "params/ControlParamRule.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

float fromBits(uint32_t b) { return std::bit_cast<float>(b); }
uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }

struct Golden {
    const char* name;
    const float* value;
    uint32_t bits;
};

void expectGolden(const std::vector<Golden>& table) {
    for (const Golden& g : table)
        EXPECT_EQ(bitsOf(*g.value), g.bits) << g.name << " = " << *g.value << ", expected " << fromBits(g.bits);
}

int fixedCount() {
    int n = 0;
    for (int m = 0; m < kParamCount; ++m) n += Param_IsFixed(m) ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// The whole start-up, through the host entry point, in a fresh process.

TEST(ParamRules, GoldenValuesAfterInit) {
    paramtest::HostInstance conv;
    ASSERT_EQ(conv.init(), 0);

    expectGolden({
        // 2 pi x 50 Hz (d); the PLL window 13.33 x (d) and 0.25 x of it.
        {"grid_OmegaRat P[45]", &gParam.grid_OmegaRat, 0x439D1463},
        {"lsc_PllOmegaMax P[40]", &gParam.lsc_PllOmegaMax, 0x4582DDF2},
        {"lsc_PllOmegaMin P[44]", &gParam.lsc_PllOmegaMin, 0x429D1463},
        // 1140 V x sqrt2 / sqrt3 (d), and the grid PLL gains from it and the
        // line-side Task1 rate.
        {"lsc_VPhaseMag", &lsc_VPhaseMag, 0x4468B397},
        {"lsc_PllIntGainAcq P[41]", &gParam.lsc_PllIntGainAcq, 0x436157A5},
        {"lsc_PllPrpGainAcq P[42]", &gParam.lsc_PllPrpGainAcq, 0x3FB9E6E9},
        {"lsc_PllPrpGainRun P[48]", &gParam.lsc_PllPrpGainRun, 0x3D2504AD},
        {"lsc_PllIntGainRun P[49]", &gParam.lsc_PllIntGainRun, 0x3F4B4AA2},
        // The last controller initialisation copies the start gains that the
        // first rule run derived for variant 3's 950 V grid.
        {"lsc_PllIntGain", &lsc_PllIntGain, 0x43873496},
        {"lsc_PllPrpGain", &lsc_PllPrpGain, 0x3FDF1517},
        {"stator_PllIntGain", &stator_PllIntGain, 0x43873496},
        {"stator_PllPrpGain", &stator_PllPrpGain, 0x3FDF1517},
        // Switching frequencies from the 11772 Hz base frequency.
        {"lsc_SwitchFreq P[150]", &gParam.lsc_SwitchFreq, 0x4537F000},
        {"gsc_SwitchFreq P[151]", &gParam.gsc_SwitchFreq, 0x44F54000},
        // The DC-ready level follows the 1140 V grid; its copy P[1011] was taken
        // before the rotor-side stage, from the first run's 950 V value.
        {"gsc_VdcReadyLvl P[203]", &gParam.gsc_VdcReadyLvl, 0x44498683},
        {"lsc_VdcUnderVoltTrpLvl P[1011]", &gParam.lsc_VdcUnderVoltTrpLvl, 0x4427F018},
        {"gsc_UnderSpeedTrpRpm P[161]", &gParam.gsc_UnderSpeedTrpRpm, 0x446D8000},
        {"seq_VdcBoostErrBand P[162]", &gParam.seq_VdcBoostErrBand, 0x42080000},
        // Variant 3's ground-fault channel with the general rule's factor 7.33.
        {"fpga_GridGndCount P[410]", &gParam.fpga_GridGndCount, 0x4676CF48},
        // Machine model of the forced 7 MW generator.
        {"gsc_TorqueRat", &gsc_TorqueRat, 0x47153530},
        {"gsc_TorqueLimRegenStatic P[172]", &gParam.gsc_TorqueLimRegenStatic, 0x473A827C},
        {"gsc_IqRat", &gsc_IqRat, 0x43552D24},
        {"statorSync_OverCurrentLvl P[205]", &gParam.statorSync_OverCurrentLvl, 0x48DDE52F},
        // Ride-through peaks from the forced rms values.
        {"lvrt_IqPeak", &lvrt_IqPeak, 0x4595F5AA},
        {"frt_AsymLvrtIqPeak", &frt_AsymLvrtIqPeak, 0x43D421CD},
        // Grid transformer of 6700 kVA, 9 %, and the total line inductance.
        {"grid_L", &grid_L, 0x38691211},
        {"lsc_LTot P[115]", &gParam.lsc_LTot, 0x39E45CFF},
        // Simulation values: the Task2 period, the start averaging bandwidth
        // scaled by 25, the forced bandwidth not scaled.
        {"seq_CbTripOpenTime P[11]", &gParam.seq_CbTripOpenTime, 0x3A83126F},
        {"sync_StartAvgFilBw P[326]", &gParam.sync_StartAvgFilBw, 0x42FA0000},
        {"gsc_SpeedFilIqLimBw P[309]", &gParam.gsc_SpeedFilIqLimBw, 0x42480000},
    });

    EXPECT_EQ(gParam.sys_VariantId, 40);
    EXPECT_EQ(gParam.saberSim_SimMode, 1);
    EXPECT_EQ(saberSim_SimMode, 1u);
    EXPECT_EQ(gParam.lsc_Task1Frames, 6u);
    EXPECT_EQ(gParam.gsc_Task1Frames, 4u);
    EXPECT_EQ(gParam.os_Task2Frames, 10u);
    EXPECT_EQ(gParam.gsc_SpeedSyncRpm, 1500.0f);
    EXPECT_EQ(gParam.fpga_FaultBlkMask, 672);
    EXPECT_EQ(gParam.cmd_Source, 2);
    EXPECT_EQ(gParam.lsc_RotorPowerFfIdLim, 1323.704f);  // copy of the forced P[101]
    EXPECT_EQ(gParam.tel_Signal06Ptr, nullptr);
    EXPECT_EQ(gParam.cmd_TorquePtr, static_cast<void*>(&g_uartCmdTorqueValue));
    // Variant 3 values that nothing forced stay; forced ones replace them.
    EXPECT_EQ(gParam.gsc_SyncILimDerateTemp, 40.0f);
    EXPECT_EQ(gParam.adc_LscIaGain, 0.74247473f);
    EXPECT_EQ(gParam.gsc_SpeedRatRpm, 1750.0f);
    EXPECT_EQ(gParam.generator_StarConnected, 1);
    // Variant 3's trip level is fixed before the simulation rule could set 130.
    EXPECT_EQ(gParam.temp_ModuleOverTempTrpLvl, 80.0f);
}

// ---------------------------------------------------------------------------
// Variant tables.

TEST(ParamVariants, EntryCountsAndOrder) {
    const int expected[kParamVariantCount] = {317, 290, 324, 290, 322, 295, 34};
    for (int id = 1; id <= kParamVariantCount; ++id) {
        const ParamVariantTable& t = kParamVariantTables[id - 1];
        EXPECT_EQ(t.count, expected[id - 1]) << "variant " << id;
        for (int i = 1; i < t.count; ++i) EXPECT_LT(t.entries[i - 1].number, t.entries[i].number);
        for (int i = 0; i < t.count; ++i) EXPECT_NE(t.entries[i].number, 0) << "no table stores P[0]";
    }
}

// Members' values for the defaults (id 40 selects no variant table) and for
// variants 2 and 3, after one default load and one rule run.
TEST(ParamVariants, DefaultAndVariantValuesAfterOneRuleRun) {
    struct Case { int32_t id; const float* member; float expected; const char* name; };
    const Case cases[] = {
        {40, &gParam.lsc_SwitchFreq, 2943.0f, "lsc_SwitchFreq"},
        {40, &gParam.gsc_SwitchFreq, 1962.0f, "gsc_SwitchFreq"},
        {40, &gParam.grid_OmegaRat, 314.15927f, "grid_OmegaRat"},
        {40, &gParam.gsc_SpeedSyncRpm, 1500.0f, "gsc_SpeedSyncRpm"},
        {40, &gParam.gsc_OverSpeedTrpRpm, 2239.65f, "gsc_OverSpeedTrpRpm"},
        {40, &gParam.gsc_UnderSpeedTrpRpm, 950.0f, "gsc_UnderSpeedTrpRpm"},
        {40, &gParam.seq_VdcBoostErrBand, 21.46f, "seq_VdcBoostErrBand"},
        {40, &gParam.tel_Signal01FullScale, 10000.0f, "tel_Signal01FullScale"},
        {3, &gParam.generator_StatorRatio, 0.33406052f, "generator_StatorRatio"},
        {3, &gParam.sync_VoltErrMax, 15.513435f, "sync_VoltErrMax"},
        {3, &gParam.tel_Signal01FullScale, 20000.0f, "tel_Signal01FullScale"},
        {2, &gParam.generator_StatorRatio, 3.4407027f, "generator_StatorRatio"},
        {2, &gParam.gsc_IMax, 1527.672f, "gsc_IMax"},
        {2, &gParam.gsc_ILimLowSpeed, 1527.672f, "gsc_ILimLowSpeed"},
        {2, &gParam.gsc_ILimHighSpeed, 1527.672f, "gsc_ILimHighSpeed"},
        {2, &gParam.gsc_IdLimCal, 2160.1282f, "gsc_IdLimCal"},
        {2, &gParam.sync_VoltErrMax, 9.308061f, "sync_VoltErrMax"},
        {2, &gParam.tel_Signal01FullScale, 10000.0f, "tel_Signal01FullScale"},
    };
    for (const Case& c : cases) {
        Param_ResetToLoadTime();
        Parameter_Init();
        gParam.sys_VariantId = c.id;
        Parameter_Rules();
        EXPECT_EQ(*c.member, c.expected) << c.name << " with variant " << c.id;
        if (c.id == 40) {
            EXPECT_EQ(gParam.lsc_Task1Frames, 6u);
            EXPECT_EQ(gParam.gsc_Task1Frames, 4u);
        }
    }
}

// The start-up forces 77 of variant 3's members again; the other 247 keep
// their variant values.
TEST(ParamVariants, StartupForcesSeventySevenOfVariantThree) {
    const ParamVariantTable& t = kParamVariantTables[2];
    int forced = 0;
    for (int i = 0; i < t.count; ++i)
        for (const ParamForcing& f : kParamForcings)
            if (f.number == t.entries[i].number) { ++forced; break; }
    EXPECT_EQ(forced, 77);
}

class VariantPass : public ::testing::Test {
protected:
    void SetUp() override {
        Param_ResetToLoadTime();
        Parameter_Init();  // defaults and the task periods
    }
    void runWith(int32_t id) {
        gParam.sys_VariantId = id;
        Parameter_InitRules();
    }
};

TEST_F(VariantPass, FirstTableWins) {
    runWith(3);
    const int afterThree = fixedCount();
    EXPECT_EQ(afterThree, 1 + 324);  // bit 0 from the commissioning store
    runWith(1);  // every member of table 1 is also in table 3
    EXPECT_EQ(fixedCount(), afterThree);
    EXPECT_EQ(gParam.gsc_SpeedRatRpm, 1705.0f);
    EXPECT_EQ(gParam.gsc_IRat, 650.0f);
}

TEST_F(VariantPass, LaterTableAddsOnlyItsOwnMembers) {
    runWith(1);
    EXPECT_EQ(gParam.gsc_SpeedRatRpm, 1800.0f);
    const int afterOne = fixedCount();
    runWith(3);
    EXPECT_EQ(fixedCount(), afterOne + 7);
    EXPECT_EQ(gParam.gsc_SyncILimDerateTemp, 40.0f);
    EXPECT_EQ(gParam.gsc_IRat, 800.0f);
}

TEST_F(VariantPass, IdentifierWithoutTableStoresNoVariantValue) {
    for (int32_t id : {0, 8, 40}) {
        runWith(id);
        EXPECT_EQ(fixedCount(), 1) << id;
        EXPECT_EQ(gParam.fpga_FaultBlkMask, 672) << id;  // general rule, not the second pass
    }
}

TEST_F(VariantPass, ForcedMemberKeepsItsValue) {
    Param_ForceStore(165, ParamWord{.f32 = 1150.0f});  // gsc_IRat
    runWith(3);
    EXPECT_EQ(gParam.gsc_IRat, 1150.0f);
    // A general rule follows the forced value.
    EXPECT_EQ(gParam.umg_QPowerRegMax, static_cast<float>(1150.0f * 0.14));
}

// Variant 7: the Task2 period and a null address as table values, and the
// second pass's scalings on top of nothing else in this pass.
TEST_F(VariantPass, SimulationTableTakesTheTask2Period) {
    runWith(7);
    EXPECT_EQ(gParam.seq_CbTripOpenTime, dt2);
    EXPECT_TRUE(Param_IsFixed(11));
    EXPECT_EQ(gParam.tel_Signal06Ptr, nullptr);
    EXPECT_TRUE(Param_IsFixed(594));
    EXPECT_EQ(gParam.gsc_SpeedFilIqLimBw, 1000.0f);  // 20 x 50
    EXPECT_EQ(gParam.sync_StartAvgFilBw, 25.0f);     // 5 x 5
}

// Second pass of variant 3 against the general rules of an identifier
// without table: ground-fault counts without their factors, the 32 mask.
TEST_F(VariantPass, SecondPassReplacesGeneralRuleValues) {
    runWith(3);
    EXPECT_EQ(gParam.fpga_FaultBlkMask, 32);
    EXPECT_EQ(gParam.fpga_GridGndCount, 160.0f * 13.46847f + 0.0f);
    EXPECT_EQ(gParam.fpga_RotorGndCount, 320.0f * 6.3301816f + 0.0f);
    EXPECT_EQ(gParam.fpga_StatorGndCount, 500.0f * 3.0782f + 0.0f);
    EXPECT_EQ(gParam.sys_BaseFrequency, 11772.0f);
    EXPECT_EQ(gParam.os_Task2Frames, 10u);
    runWith(40);
    EXPECT_EQ(gParam.fpga_FaultBlkMask, 672);
}

// ---------------------------------------------------------------------------
// Simulation-mode stage: its in-place scalings at both ends of the sequence.

TEST(ParamSimulationStage, ScalesInPlaceAtBothEnds) {
    struct Case { int32_t id; uint32_t speedBw, idBw, avgBw; };
    const Case cases[] = {
        {40, 0x469C4000, 0x430551EB, 0x42FA0000},  // x400, x400, x25
        {7, 0x48C35000, 0x4526A666, 0x441C4000},   // and once more in variant 7's second pass
    };
    for (const Case& c : cases) {
        Param_ResetToLoadTime();
        Parameter_Init();
        gParam.sys_VariantId = c.id;
        Parameter_Rules();
        EXPECT_EQ(bitsOf(gParam.gsc_SpeedFilIqLimBw), c.speedBw) << c.id;
        EXPECT_EQ(bitsOf(gParam.gsc_IdFilIqLimBw), c.idBw) << c.id;
        EXPECT_EQ(bitsOf(gParam.sync_StartAvgFilBw), c.avgBw) << c.id;
        EXPECT_EQ(gParam.saberSim_SimMode, 1);
        EXPECT_EQ(saberSim_SimMode, 1u);
    }
}

TEST(ParamSimulationStage, FixedMembersAreNotScaled) {
    Param_ResetToLoadTime();
    Parameter_Init();
    Param_ForceStore(326, ParamWord{.f32 = 5.0f});
    Param_ForceStore(5, ParamWord{.i32 = 0});
    gParam.sys_VariantId = 40;
    Parameter_Rules();
    EXPECT_EQ(gParam.sync_StartAvgFilBw, 5.0f);
    EXPECT_EQ(gParam.saberSim_SimMode, 0);
    EXPECT_EQ(saberSim_SimMode, 1u);  // the controller's switch is set whatever the member holds
}

// ---------------------------------------------------------------------------
// Configuration stage: ride-through current base by P[695].

TEST(ParamConfigStage, CurrentBaseByMode) {
    struct Case { int32_t mode; uint32_t iRatRms, iqBase; float curveOffset; };
    const Case modeOneOrTwo = {0, 0x44D0E8DE, 0x455D9507, -0.01f};
    const Case otherMode = {0, 0x44E81F30, 0x45CD2B2C, 0.0f};
    for (int32_t mode : {0, 1, 2, 3, -1, INT32_MIN}) {
        Case c = (mode == 1 || mode == 2) ? modeOneOrTwo : otherMode;
        Param_ResetToLoadTime();
        gParam.frt_LvrtCurrentMode = mode;
        gParam.generator_PowerRat = 2750000.0f;
        gParam.generator_PowerFactorRat = 0.9f;
        gParam.stator_VllRat = 950.0f;
        Parameter_ConfigRules();
        EXPECT_EQ(bitsOf(gParam.frt_IRatRms), c.iRatRms) << mode;
        EXPECT_EQ(bitsOf(gParam.frt_LvrtIqBase), c.iqBase) << mode;
        EXPECT_EQ(gParam.frt_LvrtCurveOffset, c.curveOffset) << mode;
    }
}

// ---------------------------------------------------------------------------
// Pumpback stage: only P[576] = 1 applies its table.

TEST(ParamPumpbackStage, OnlyModeOneApplies) {
    for (int32_t mode : {0, 1, 2}) {
        Param_ResetToLoadTime();
        gParam.pump_PumpbackModeEnb = mode;
        gParam.stator_PllIntGainAcq = 7.0f;
        gParam.gsc_LmAdaptWeight = 7.0f;
        Param_SetFixed(241);  // stator_VRegPrpGain
        gParam.stator_VRegPrpGain = 7.0f;
        Parameters_PumpbackRule();
        const bool applies = mode == 1;
        EXPECT_EQ(gParam.stator_PllIntGainAcq, applies ? 13.0f : 7.0f) << mode;
        EXPECT_EQ(gParam.stator_PllPrpGainAcq, applies ? 0.494f : 0.0f) << mode;
        EXPECT_EQ(gParam.stator_CtErrTrpLvl, applies ? 500.0f : 0.0f) << mode;
        EXPECT_EQ(gParam.stator_FluxMin, applies ? 1.7931f : 0.0f) << mode;
        EXPECT_EQ(gParam.gsc_LmAdaptWeight, applies ? 0.0f : 7.0f) << mode;
        EXPECT_EQ(gParam.stator_VRegPrpGain, 7.0f) << mode;  // fixed
    }
}

// ---------------------------------------------------------------------------
// Rotor-side stage: damping gain sets, stator connection, pumpback machine model.

TEST(ParamRotorStage, DampingGainSets) {
    struct Case { int32_t rule; uint32_t prp, integ; };
    const Case cases[] = {
        {2, 0x3DCCCCCC, 0x3CFCD6E9},
        {3, 0x3F800000, 0x44032C3F},
        {0, 0x3D4CCCCC, 0x3F1FFFFE},
        {5, 0x3D4CCCCC, 0x3F1FFFFE},
    };
    for (const Case& c : cases) {
        Param_ResetToLoadTime();
        dt1Gsc = fromBits(0x3983126F);
        dt1GscRcp = 1.0f / dt1Gsc;
        gsc_RSigma = 0.05f;
        gParam.frt_GscDampingGainRule = c.rule;
        gParam.frt_GscDampingBandwidth = 75.0f;
        gParam.gsc_LSigma = 0.001f;
        gParam.gsc_LLeakTot = 0.002f;
        gParam.frt_GscDampingR = 0.8f;
        DampingControl_ParameterRule();
        EXPECT_EQ(bitsOf(gParam.frt_GscDampIdPrpGain), c.prp) << c.rule;
        EXPECT_EQ(bitsOf(gParam.frt_GscDampIdIntGain), c.integ) << c.rule;
        EXPECT_EQ(gParam.frt_GscDampIqPrpGain, gParam.frt_GscDampIdPrpGain) << c.rule;
        EXPECT_EQ(gParam.frt_GscDampIqIntGain, gParam.frt_GscDampIdIntGain) << c.rule;
    }
}

class RotorStage : public ::testing::Test {
protected:
    // Defaults, task periods, and a 690 V, 50 Hz machine without series inductance.
    void SetUp() override {
        Param_ResetToLoadTime();
        Parameter_Init();
        gParam.stator_VllRat = 690.0f;
        gParam.grid_VllRat = 690.0f;
        gParam.generator_FreqRat = 50.0f;
        gParam.gsc_SeriesLTot = 0.0f;
        gParam.gsc_SpeedSyncRpm = 1500.0f;
        gParam.grid_FreqRat = 50.0f;
    }
};

TEST_F(RotorStage, StarAndDeltaStator) {
    struct Case { int32_t star; uint32_t ratio, ls, lm, gscLm; };
    const Case cases[] = {
        {1, 0x3EC3DAAB, 0x388C2F2E, 0x3B6577E5, 0x3CC405E4},  // ratio derived here
        {0, 0x3F000000, 0x37BAE993, 0x3A98FA99, 0x3B98FA99},  // ratio kept, circuit / 3
    };
    for (const Case& c : cases) {
        SetUp();
        gParam.generator_StarConnected = c.star;
        gParam.generator_StatorRatio = 0.5f;
        GSC_ParametersRule();
        EXPECT_EQ(bitsOf(gParam.generator_StatorRatio), c.ratio) << c.star;
        EXPECT_EQ(bitsOf(generator_LsStator), c.ls) << c.star;
        EXPECT_EQ(bitsOf(generator_LmNomStator), c.lm) << c.star;
        EXPECT_EQ(bitsOf(gsc_Lm), c.gscLm) << c.star;
    }
    EXPECT_EQ(bitsOf(generator_LrStator), 0x3836764Cu);  // delta: X2 / 3 without series term
}

TEST_F(RotorStage, PumpbackModeUsesFullRatings) {
    struct Case { int32_t mode; uint32_t idRat; float hzRat; };
    const Case cases[] = {{0, 0x44E11433, -20.0f}, {1, 0x45070C1F, 50.0f}, {2, 0x44E11433, -20.0f}};
    for (const Case& c : cases) {
        SetUp();
        gParam.pump_PumpbackModeEnb = c.mode;
        GSC_ParametersRule();
        EXPECT_EQ(bitsOf(stator1_IdRat), c.idRat) << c.mode;
        EXPECT_EQ(gsc_HzRat, c.hzRat) << c.mode;
    }
}

TEST_F(RotorStage, MediumVoltageRatio) {
    GSC_ParametersRule();
    EXPECT_EQ(MediumVoltageRatio, 1.0f);
    gParam.grid_MediumVoltageCfg = 1;
    GSC_ParametersRule();
    EXPECT_EQ(MediumVoltageRatio, 10000.0f / 690.0f);
}

// ---------------------------------------------------------------------------
// Line-side stage branches.

TEST(ParamLineStage, ReversePhaseSequenceNegatesLimitsAndCrossGains) {
    float cross[2][2];
    for (int32_t reverse : {0, 1}) {
        Param_ResetToLoadTime();
        Parameter_Init();
        gParam.grid_OmegaRat = 314.15927f;
        gParam.lsc_PllReverseSeqEnb = reverse;
        LSC_ParametersRule();
        if (reverse == 0) {
            EXPECT_EQ(gParam.lsc_PllOmegaMin, 0.25f * 314.15927f);
            EXPECT_EQ(gParam.lsc_PllOmegaMax, static_cast<float>(314.15927f * 13.33));
        } else {
            EXPECT_EQ(gParam.lsc_PllOmegaMin, static_cast<float>(314.15927f * -13.33));
            EXPECT_EQ(gParam.lsc_PllOmegaMax, -0.25f * 314.15927f);
        }
        cross[reverse][0] = gParam.lsc_IRegResGainQ;
        cross[reverse][1] = gParam.lsc_IRegDcGainQ;
    }
    EXPECT_NE(cross[0][0], 0.0f);
    EXPECT_EQ(cross[1][0], -cross[0][0]);
    EXPECT_EQ(cross[1][1], -cross[0][1]);
}

TEST(ParamLineStage, TransformerTermsWithZeroInputs) {
    struct Case { float kva, omega; bool inductance, resistance; };
    const Case cases[] = {{1750, 314.15927f, true, true}, {0, 314.15927f, false, false}, {1750, 0, false, true}};
    for (const Case& c : cases) {
        Param_ResetToLoadTime();
        Parameter_Init();
        gParam.grid_TrafoKvaRat = c.kva;
        gParam.grid_OmegaRat = c.omega;
        LSC_ParametersRule();
        EXPECT_EQ(grid_L != 0.0f, c.inductance) << c.kva << " " << c.omega;
        EXPECT_EQ(grid_R != 0.0f, c.resistance) << c.kva << " " << c.omega;
        EXPECT_EQ(gParam.lsc_LTot, grid_L + gParam.lsc_FilterL);
        EXPECT_EQ(gParam.lsc_RTot, grid_R + gParam.lsc_FilterR);
    }
}

TEST(ParamLineStage, FilterCapacitanceFactor) {
    struct Case { float ratio, factor; };
    for (Case c : {Case{0.0f, 1.5f}, Case{0.5f, 1.5f}, Case{0.75f, 1.75f}}) {
        Param_ResetToLoadTime();
        gParam.lsc_FilterC = 0.0006f;
        gParam.lsc_FilterCRatio = c.ratio;
        LSC_ParametersRule();
        EXPECT_EQ(lsc_CFilter, static_cast<float>(static_cast<double>(0.0006f) * c.factor)) << c.ratio;
    }
}

// The PLL limit start values come from P[40] as it stood before the stage.
TEST(ParamLineStage, PllStartLimitsLagOneRun) {
    Param_ResetToLoadTime();
    Parameter_Init();
    gParam.grid_OmegaRat = 314.15927f;
    LSC_ParametersRule();
    EXPECT_EQ(lsc_PllOmegaMax, 0.0f);
    const float derived = gParam.lsc_PllOmegaMax;
    LSC_ParametersRule();
    EXPECT_EQ(lsc_PllOmegaMax, derived);
    EXPECT_EQ(lsc_PllOmegaMin, -derived);
}

// ---------------------------------------------------------------------------
// Divisors that are zero and integer members from non-finite results.

TEST(ParamRules, ZeroBlockGivesDefinedIntegers) {
    Param_ResetToLoadTime();  // every member zero, no task periods
    gParam.sys_VariantId = 3;
    Parameter_Rules();
    EXPECT_EQ(gParam.lsc_Task1Frames, 6u);         // variant 3's table
    EXPECT_EQ(gParam.os_Task2Frames, 0u);          // 0 / 1200 + 0.5
    EXPECT_EQ(gParam.gsc_EncoderAngleTolCnt, 0u);  // 0 x 0 / 360
    // (1 / 0) / 360 x 120 / 0: +inf, saturated.
    EXPECT_EQ(gParam.load_IbDelaySamples, 0xFFFFFFFFu);
    Param_ResetToLoadTime();
    gParam.sys_VariantId = 40;
    Parameter_Rules();
    EXPECT_EQ(gParam.gsc_Task1Frames, 0u);  // (0 / 2000) / 0 is NaN
}

}  // namespace
