#include "control/ControlTest.h"

#include <cmath>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "control/DqTransformation.h"
#include "control/NumericConvert.h"
#include "gsc/GSC_PWM.h"
#include "lsc/LSC_PWM.h"
#include "lsc/LSC_Transformation.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Switch masks of a bridge: bit 0 bridge active, then upper and lower switch of
// phases A, B and C.
constexpr uint32_t kBridgeActive = 1u << 0;
constexpr uint32_t kUpper[3] = {1u << 1, 1u << 3, 1u << 5};
constexpr uint32_t kLower[3] = {1u << 2, 1u << 4, 1u << 6};
constexpr uint32_t kUpperSwitches = kUpper[0] | kUpper[1] | kUpper[2];
constexpr uint32_t kSwitches = kUpperSwitches | kLower[0] | kLower[1] | kLower[2];

constexpr uint32_t kTestLineSide = 1;  // gCellTest_BridgeSide of a line-side test

// The variables of the bridge under test.
struct TestedBridge {
    uint32_t& blockBits;
    uint32_t& pwmEnb;
    int64_t* compare[3];
    int32_t& carrierHalf;
    float& ia;
    float& ib;
    float& ic;
};

TestedBridge testedBridge() {
    if (gCellTest_BridgeSide == kTestLineSide)
        return {lsc_PwmBlockBits, lsc_PwmEnb, {&lsc_UaCmdQuant, &lsc_UbCmdQuant, &lsc_UcCmdQuant}, lsc_PwmInitState,
                lsc_Ia, lsc_Ib, lsc_Ic};
    return {gsc_PwmBlockBits, gsc_PwmEnb, {&gsc_UaCmdQuant, &gsc_UbCmdQuant, &gsc_UcCmdQuant}, gsc_PwmInitState,
            gsc_Ia, gsc_Ib, gsc_Ic};
}

SeqStateBits& testedStateBits() { return gCellTest_BridgeSide == kTestLineSide ? lsc_SeqStateBits : gsc_Seq_StateBits; }
SeqStateBits& otherStateBits() { return gCellTest_BridgeSide == kTestLineSide ? gsc_Seq_StateBits : lsc_SeqStateBits; }

// Test selection and test state bits 3 to 6 of a converter's state word.
void clearTestBits(SeqStateBits& bits) {
    bits.PulseTestBit = 0;
    bits.OpenTestBit = 0;
    bits.ShortTestBit = 0;
    bits.TestStateBit = 0;
}

void clearTestCommands() {
    gCellTest_ShortTestCommand = 0;
    gCellTest_OpenTestCommand = 0;
    gCellTest_PulseTestCommand = 0;
}

}  // namespace

void UnitTest_Init() {
    CellTest_ConfigVariables();
    test_PwmBlockBits = 0;
    g_ParkBridgeConfig = 0;
    gPulseTest_PulseBridgeConfig = kUpper[0];
    test_PulsePhaseCount = 1;
    test_ParkPhaseCount = 0;
    test_LoopCount = 0;
    test_PwmEnb = 0;
    TestFeedback_Clear();
}

void CellTest_ConfigVariables() {
    if (gParam.test_CellTestSide == 1) {
        gCellTest_BridgeSide = kTestLineSide;
        test_PwmUFull = lsc_UFull;
        gCellTest_Dt1 = dt1Lsc;
        gCellTest_Dt1Rcp = dt1LscRcp;
        gCellTest_L = gParam.lsc_FilterL;
        gCellTest_I = gParam.test_LscCellTestI;
    } else {
        gCellTest_BridgeSide = 0;
        test_PwmUFull = gsc_UFull;
        gCellTest_Dt1 = dt1Gsc;
        gCellTest_Dt1Rcp = dt1GscRcp;
        gCellTest_L = gParam.gsc_SeriesL;
        gCellTest_I = gParam.test_GscCellTestI;
    }
    gPulseTest_PulseTime[0] = gParam.test_PulseTime1;
    gPulseTest_PulseTime[1] = gParam.test_PulseTime2;
    gPulseTest_ParkTime[0] = gParam.test_ParkTime1;
    gPulseTest_ParkTime[1] = gParam.test_ParkTime2;
}

void UnitTest_Sequence_Task2() {
    switch (Bits_Word(gUnitTest_RequestSeqT2)) {
    case 1:
        gUnitTest_SeqTimerT2 = 0;
        if (g_TripFault != 0) {
            if (gUnitTest_PulsSeqStatusT2 != 0) gUnitTest_PulsSeqStatusT2 = 5;
        } else {
            gUnitTest_PulsSeqStatusT2 = 1;
        }
        break;
    case 2:
    case 4:
        gUnitTest_SeqTimerT2 = 0;
        gUnitTest_PulsSeqStatusT2 = 0;
        break;
    case 3:
        if (g_TripFault != 0) {
            Fault_PushTask2Fault(Fault_UnitTestError);
            if (gUnitTest_PulsSeqStatusT2 != 0) gUnitTest_PulsSeqStatusT2 = 5;
        }
        break;
    default:
        break;
    }

    switch (gUnitTest_PulsSeqStatusT2) {
    case 0:
        gUnitTest_RequestSeqT2.ActiveBit = 0;
        Bits_SetWord(gUnitTest_RequestSeqT1, 0);
        gUnitTest_MainContactorOnCmd = 0;
        break;
    case 1: {
        // A line-side test first closes the main contactor and lets it settle.
        gUnitTest_SeqTimerT2 += dt2;
        gUnitTest_RequestSeqT2.ActiveBit = 1;
        bool ready = true;
        if (gCellTest_BridgeSide == kTestLineSide) {
            gUnitTest_MainContactorOnCmd = 1;
            const float settle =
                gParam.seq_MainContactorSettleTime > 1.0f ? gParam.seq_MainContactorSettleTime : 1.0f;
            ready = gUnitTest_SeqTimerT2 >= settle;
        }
        if (ready) {
            gUnitTest_SeqTimerT2 = 0;
            gUnitTest_PulsSeqStatusT2 = 2;
        }
        break;
    }
    case 2:
        gUnitTest_SeqTimerT2 += dt2;
        gUnitTest_RequestSeqT1.RequestBit = 1;
        if (gUnitTest_RequestSeqT1.FailBit != 0)
            gUnitTest_PulsSeqStatusT2 = 4;
        else if (gUnitTest_RequestSeqT1.DoneBit != 0)
            gUnitTest_PulsSeqStatusT2 = 3;
        break;
    case 4:
        gUnitTest_RequestSeqT2.FailBit = 1;
        [[fallthrough]];
    case 3:
        gUnitTest_SeqTimerT2 += dt2;
        gUnitTest_RequestSeqT2.DoneBit = 1;
        Bits_SetWord(gUnitTest_RequestSeqT1, 0);
        gUnitTest_SeqTimerT2 = 0;
        gUnitTest_PulsSeqStatusT2 = 0;
        break;
    case 5:
        gUnitTest_RequestSeqT2.FailBit = 1;
        gUnitTest_RequestSeqT2.DoneBit = 1;
        gUnitTest_SeqTimerT2 = 0;
        gUnitTest_PulsSeqStatusT2 = 0;
        break;
    default:
        break;
    }
}

void UnitTest_Task2() {
    UnitTest_Sequence_Task2();
    if (gUnitTest_RequestSeqT2.FailBit != 0) {
        Fault_PushTask2Fault(Fault_UnitTestError);
        gUnitTest_RequestSeqT2.FailBit = 0;
    }
    if (gUnitTest_RequestSeqT2.DoneBit != 0) {
        Bits_SetWord(gUnitTest_RequestSeqT1, 0);
        Bits_SetWord(gUnitTest_RequestSeqT2, 0);
    }
    if (gTest_IOTestEnb == 1)
        Fault_PushTask2Fault(Fault_gTest_IOTestActivate);
    else
        Fault_PopTask2Fault(Fault_gTest_IOTestActivate);
    if (gTest_UnitTestEnb == 1)
        Fault_PushTask2Fault(Fault_gTest_UnitTestActivate);
    else
        Fault_PopTask2Fault(Fault_gTest_UnitTestActivate);
}

void Test_UnitTest_Start(int32_t code) {
    PushEvent1(Event_UnitTest, &code);
    switch (code) {
    case 0x1000:  // enter test mode
        gTest_UnitTestEnb = 1;
        Fault_Reset();
        break;
    case 0x2000:  // leave test mode
        gTest_UnitTestEnb = 0;
        clearTestBits(lsc_SeqStateBits);
        clearTestBits(gsc_Seq_StateBits);
        clearTestCommands();
        break;
    case 4:  // chopper self-tests, by the chopper selection
        gCellTest_OpenloopCommand = 0;
        gCellTest_PulseTestCommand = 0;
        if (g_TripFault != 0) break;
        if (gChopperTestUp != 0 && gChopperTestDown != 0) {
            gChopper_TestTimer = 0;
            gChopper_Testing = 1;
            Fault_PopTask2Fault(Fault_Chopper_PleaseSelect);
        } else if (gChopperTestUp != 0) {
            gChopper1_TestTimer = 0;
            gChopper1_Testing = 1;
            Fault_PopTask2Fault(Fault_Chopper_PleaseSelect);
        } else if (gChopperTestDown != 0) {
            gChopper2_TestTimer = 0;
            gChopper2_Testing = 1;
            Fault_PopTask2Fault(Fault_Chopper_PleaseSelect);
        } else {
            Fault_PushTask2Fault(Fault_Chopper_PleaseSelect);
        }
        break;
    default:
        Test_UnitTest_Run(code);
        break;
    }
}

int32_t Test_UnitTest_Run(int32_t type) {
    CellTest_ConfigVariables();
    clearTestCommands();
    switch (type) {
    case 1:  // short-circuit test
        g_ParkBridgeConfig = 0;
        CellTest_ConfigTimer(gCellTest_L, gCellTest_I);
        gCellTest_ShortTestCommand = 1;
        test_LoopCount = 1;
        break;
    case 2:  // open-circuit test
        CellTest_ConfigTimer(gCellTest_L, gCellTest_I);
        gCellTest_OpenTestCommand = 1;
        test_LoopCount = 1;
        break;
    case 3:  // double-pulse test
        gCellTest_PulseTestCommand = 1;
        test_LoopCount = 2;
        PulseTest_ConfigTimer(2);
        break;
    default:
        Fault_PushTask2Fault(Fault_FeatureNotFinished);
        g_eventArg1 = 1002;
        PushEvent1(Event_FeatureNotFinished, &g_eventArg1);
        break;
    }

    SeqStateBits& tested = testedStateBits();
    tested.TestStateBit = 1;
    tested.ShortTestBit = gCellTest_ShortTestCommand;
    tested.OpenTestBit = gCellTest_OpenTestCommand;
    tested.PulseTestBit = gCellTest_PulseTestCommand;
    clearTestBits(otherStateBits());

    Bits_SetWord(gUnitTest_RequestSeqT1, 0);
    Bits_SetWord(gUnitTest_RequestSeqT2, 1);
    return 1;
}

int32_t UnitTest_CalcTime(float pulse, float park) {
    if (!(pulse > gParam.pwm_DeadTime && pulse < 1.0f && park >= 0)) return 0;

    // The pulse in carrier half-periods, dead time included.
    const float x = static_cast<float>(static_cast<double>(gCellTest_Dt1Rcp) * 0.5 *
                                       static_cast<double>(gParam.pwm_DeadTime + pulse));
    const int64_t whole = Util_TruncToInt64(x);
    test_PulseFrac = x - static_cast<float>(whole);
    test_PulseRepeatCount = 2 * whole;

    // A fraction below the minimum pulse is merged into the trailing pulse.
    test_PulseFracRefHead = Util_TruncToInt64(static_cast<float>(test_PwmUFull) * test_PulseFrac);
    if (test_PulseFracRefHead > powerModule_PwmFullLimt) {
        test_PulseFracRefTail = test_PulseFracRefHead;
    } else {
        test_PulseFracRefTail = 2 * test_PulseFracRefHead;
        test_PulseFracRefHead = 0;
    }

    test_PulseFrac = static_cast<float>(static_cast<double>(test_PulseFracRefHead + test_PulseFracRefTail) * 0.5 /
                                        static_cast<double>(test_PwmUFull));
    test_PulseTime = test_PulseFrac * 2.0f * gCellTest_Dt1 + static_cast<float>(test_PulseRepeatCount) * gCellTest_Dt1 -
                     gParam.pwm_DeadTime;
    test_ParkRepeatCount = Util_TruncToInt64(std::ceil(gCellTest_Dt1Rcp * park));
    return 1;
}

int32_t CellTest_ConfigTimer(float inductance, float current) {
    // An inductance above 0.01 counts Task1 periods; otherwise the time to drive
    // the current through it at half the DC-link voltage.
    if (static_cast<double>(inductance) > 0.01)
        test_PulseTime = gCellTest_Dt1 * inductance;
    else
        test_PulseTime = lsc_VdcT2Rcp * (2.0f * inductance * current);
    gPulseTest_PulseTime[0] = test_PulseTime;
    gPulseTest_ParkTime[0] = 0;
    return UnitTest_CalcTime(test_PulseTime, 0);
}

int32_t PulseTest_ConfigTimer(int32_t loop) {
    if (loop < 1 || loop > 2) return 0;
    return UnitTest_CalcTime(gPulseTest_PulseTime[loop - 1], gPulseTest_ParkTime[loop - 1]);
}

int32_t UnitTest_CheckConfig() {
    const uint32_t pulseMask = gPulseTest_PulseBridgeConfig;
    const uint32_t parkMask = g_ParkBridgeConfig;
    test_PulsePhaseCount = Util_CountBits(static_cast<int32_t>(pulseMask & kSwitches));
    test_ParkPhaseCount = Util_CountBits(static_cast<int32_t>(parkMask & kSwitches));

    int32_t errors = test_PulsePhaseCount != 1 ? 1 : 0;
    bool parkWrong;
    if (gCellTest_ShortTestCommand != 0)
        parkWrong = test_ParkPhaseCount != 0;
    else if (gCellTest_OpenTestCommand != 0)
        parkWrong = test_ParkPhaseCount != 1;
    else if (gCellTest_PulseTestCommand != 0)
        parkWrong = test_ParkPhaseCount != 2;
    else
        parkWrong = test_ParkPhaseCount > 3;
    if (parkWrong) errors += 1;
    // Both switches of one phase held on would short the DC link.
    for (int phase = 0; phase < 3; ++phase)
        if ((parkMask & kUpper[phase]) != 0 && (parkMask & kLower[phase]) != 0) errors += 1;
    return errors;
}

void PowerStage_BridgeOff() {
    lsc_UaCmdQuant = lsc_UbCmdQuant = lsc_UcCmdQuant = lsc_UFull >> 1;
    gsc_UaCmdQuant = gsc_UbCmdQuant = gsc_UcCmdQuant = gsc_UFull >> 1;
    lsc_PwmBlockBits = 0;
    gsc_PwmBlockBits = 0;
    lsc_PwmEnb = 0;
    gsc_PwmEnb = 0;
    test_PwmEnb = 0;
    test_PwmBlockBits = 0;
}

void PowerStage_BridgePark() {
    TestedBridge bridge = testedBridge();
    test_PwmBlockBits = g_ParkBridgeConfig;
    for (int phase = 0; phase < 3; ++phase) {
        if ((g_ParkBridgeConfig & kLower[phase]) != 0)
            *bridge.compare[phase] = 0;
        else if ((g_ParkBridgeConfig & kUpper[phase]) != 0)
            *bridge.compare[phase] = test_PwmUFull;
        else
            *bridge.compare[phase] = test_PwmUFull / 2;
    }
    test_PwmBlockBits |= kBridgeActive;
    test_PwmEnb = 1;
}

void PowerStage_BridgePulseFull() {
    TestedBridge bridge = testedBridge();
    const uint32_t mask = gPulseTest_PulseBridgeConfig;
    for (int phase = 0; phase < 3; ++phase) {
        if ((mask & kUpper[phase]) != 0) {
            *bridge.compare[phase] = test_PwmUFull;
            test_PwmBlockBits |= kUpper[phase];
        }
        if ((mask & kLower[phase]) != 0) {
            *bridge.compare[phase] = 0;
            test_PwmBlockBits |= kLower[phase];
        }
    }
    test_PwmBlockBits |= kBridgeActive;
    test_PwmEnb = 1;
}

int32_t PowerStage_BridgePulseFrac(int32_t direction, int64_t compare) {
    TestedBridge bridge = testedBridge();
    const uint32_t mask = gPulseTest_PulseBridgeConfig;
    int64_t f = compare;
    if (f < 0) f = 0;
    if (f > test_PwmUFull) f = test_PwmUFull;
    const int32_t upper = (mask & kUpperSwitches) != 0 ? 1 : 0;
    // Leading edge in the carrier half that matches the switch, trailing in the other.
    const int32_t result = direction == 1 ? (upper == bridge.carrierHalf ? 1 : 0) : (upper != bridge.carrierHalf ? 1 : 0);
    auto setBit = [](uint32_t bit, int32_t on) {
        if (on != 0)
            test_PwmBlockBits |= bit;
        else
            test_PwmBlockBits &= ~bit;
    };
    for (int phase = 0; phase < 3; ++phase) {
        const bool up = (mask & kUpper[phase]) != 0;
        const bool lo = (mask & kLower[phase]) != 0;
        if (!up && !lo) continue;
        if (up) *bridge.compare[phase] = f;
        if (lo) *bridge.compare[phase] = test_PwmUFull - f;
        if (phase == 2) {
            // Phase C writes both of its switches: the unselected one is blocked.
            setBit(kUpper[phase], up ? result : 0);
            setBit(kLower[phase], lo ? result : 0);
        } else {
            if (up) setBit(kUpper[phase], result);
            if (lo) setBit(kLower[phase], result);
        }
    }
    test_PwmBlockBits |= kBridgeActive;
    test_PwmEnb = 1;
    return result;
}

void Feedback_UnitTest() {
    TestedBridge bridge = testedBridge();
    gCellTest_Feedback[0] = bridge.ia;
    gCellTest_Feedback[1] = bridge.ib;
    gCellTest_Feedback[2] = bridge.ic;
    gCellTest_Feedback[3] = lsc_VdcFbk;
}

void TestFeedback_Acc() {
    for (int i = 0; i < 4; ++i) test_FbkAcc[i] += gCellTest_Feedback[i];
}

void TestFeedback_Clear() {
    for (float& acc : test_FbkAcc) acc = 0;
    test_ResultIa = 0;
    test_ResultIb = 0;
    test_ResultIc = 0;
}

void UnitTest_CollectDate() {
    test_ResultIa = test_FbkAcc[0];
    test_ResultIb = test_FbkAcc[1];
    test_ResultIc = test_FbkAcc[2];
    test_ResultVdc = test_FbkAcc[3];
}

namespace {

// End of one pulse loop: after its park time the next loop's timing is loaded
// (the double-pulse test runs loop 2's timing first, then loop 1's).
void unitTestLoopEnd() {
    if (test_ParkRepeatCount > 0) return;
    test_LoopCount -= 1;
    if (test_LoopCount <= 0) {
        gUnitTest_PulsSeqStatusT1 = 8;
    } else if (PulseTest_ConfigTimer(test_LoopCount) != 1) {
        gUnitTest_PulsSeqStatusT1 = 9;
    } else if (test_PulseFracRefHead > powerModule_PwmFullLimt) {
        gUnitTest_PulsSeqStatusT1 = 3;
    } else if (test_PulseRepeatCount > 0) {
        gUnitTest_PulsSeqStatusT1 = 4;
    }
}

// The full half-periods of the pulse, then the trailing fraction.
void unitTestPulseFull() {
    PowerStage_BridgePark();
    PowerStage_BridgePulseFull();
    test_PulseRepeatCount -= 1;
    if (test_PulseRepeatCount > 0)
        gUnitTest_PulsSeqStatusT1 = 5;
    else
        gUnitTest_PulsSeqStatusT1 = test_PulseFracRefTail <= 30 ? 8 : 6;
}

}  // namespace

void UnitTest_Sequence_Task1() {
    int32_t& state = gUnitTest_PulsSeqStatusT1;
    switch (Bits_Word(gUnitTest_RequestSeqT1)) {
    case 1:
        if (g_TripFault != 0) {
            if (state != 0) state = 10;
        } else {
            state = 1;
        }
        break;
    case 2:
    case 4:
        state = 0;
        break;
    case 3:
        if (g_TripFault != 0) {
            Fault_PushTask2Fault(Fault_UnitTestError);
            if (state != 0) state = 10;
        }
        break;
    default:
        break;
    }

    switch (state) {
    case 0:
        gUnitTest_RequestSeqT1.ActiveBit = 0;
        PowerStage_BridgeOff();
        break;
    case 1:
        // Start at the beginning of a carrier period.
        gUnitTest_RequestSeqT1.ActiveBit = 1;
        if (UnitTest_CheckConfig() > 0)
            state = 9;
        else if (testedBridge().carrierHalf == 0)
            state = 2;
        PowerStage_BridgeOff();
        break;
    case 2:
        PowerStage_BridgeOff();
        if (test_PulseFracRefHead > powerModule_PwmFullLimt)
            state = 3;
        else if (test_PulseRepeatCount <= 0)
            state = 8;
        else
            state = 4;
        break;
    case 3:
        // Leading fractional pulse.
        PowerStage_BridgePark();
        if (PowerStage_BridgePulseFrac(1, test_PulseFracRefHead) == 1) {
            TestFeedback_Clear();
            if (test_PulseRepeatCount > 0)
                state = 5;
            else
                state = test_PulseFracRefTail <= 30 ? 8 : 6;
        }
        break;
    case 4: {
        TestFeedback_Acc();
        const int32_t waitHalf = (gPulseTest_PulseBridgeConfig & kUpperSwitches) != 0 ? 1 : 0;
        if (testedBridge().carrierHalf == waitHalf)
            PowerStage_BridgePark();
        else
            unitTestPulseFull();
        break;
    }
    case 5:
        unitTestPulseFull();
        break;
    case 6:
        // Trailing fractional pulse.
        PowerStage_BridgePark();
        if (PowerStage_BridgePulseFrac(0, test_PulseFracRefTail) == 1) {
            if (test_ParkRepeatCount > 0)
                state = 7;
            else
                unitTestLoopEnd();
        }
        break;
    case 7:
        PowerStage_BridgePark();
        test_ParkRepeatCount -= 1;
        unitTestLoopEnd();
        break;
    case 8:
        UnitTest_CollectDate();
        PowerStage_BridgeOff();
        state = 0;
        gUnitTest_RequestSeqT1.DoneBit = 1;
        break;
    case 9:
    case 10:
        PowerStage_BridgeOff();
        state = 0;
        gUnitTest_RequestSeqT1.DoneBit = 1;
        gUnitTest_RequestSeqT1.FailBit = 1;
        break;
    default:
        break;
    }
}

void UnitTest_Task1() {
    Feedback_UnitTest();
    UnitTest_Sequence_Task1();
    TestedBridge bridge = testedBridge();
    bridge.blockBits = test_PwmBlockBits;
    bridge.pwmEnb = test_PwmEnb;
    if (gParam.pwm_IgbtOverCurrentRetryEnb != 0 && gCellTest_OverCurrentEnb != 0) {
        if (gCellTest_BridgeSide == kTestLineSide)
            lsc_IgbtOverCurrentRetryEnable =
                lsc_IgbtOverCurrentRetryTimeout == 0 && lsc_PwmEnb != 0 && lsc_IgbtFastShutDown == 0;
        else
            gsc_IgbtOverCurrentRetryEnable =
                gsc_IgbtOverCurrentRetryTimeout == 0 && gsc_PwmEnb != 0 && gsc_IgbtFastShutDown == 0;
    }
}

void LSC_OpenLoopTest() {
    if (LSC_OpenLoopEnb != 0 && gCellTest_OpenloopCommand != 0) {
        gCellTest_PulseTestCommand = 0;
        GSC_OpenLoopEnb = 0;
        if (lsc_Fault == 0) {
            // A voltage vector of LSC_TestVmag rotating at LSC_Test_Freq; the
            // command angle is one step ahead of the feedback angle.
            lsc_UdCmd = LSC_TestVmag;
            lsc_UqCmd = 0;
            lsc_PllOmega = static_cast<float>(static_cast<double>(LSC_Test_Freq) * 6.28318530718);
            lsc1_PllDelAng = lsc_PllOmega * dt1Lsc;
            lsc_AngElecFbk = lsc_AngElecFbk + lsc1_PllDelAng;
            lsc_AngElecCmd = lsc_AngElecFbk + lsc1_PllDelAng;
            lsc_AngElecFbk = static_cast<float>(math_Modulo2Pi(static_cast<double>(lsc_AngElecFbk)));
            lsc_AngElecCmd = static_cast<float>(math_Modulo2Pi(static_cast<double>(lsc_AngElecCmd)));
            LSC_Dq2Abc();
            LSC_PWM_CaculateReference();
            lsc_PwmEnb = 1;
        } else {
            lsc_PwmEnb = 0;
        }
    } else {
        if ((gCellTest_OpenloopCommand_old != 0 && gCellTest_OpenloopCommand == 0) ||
            (LSC_OpenLoopEnb_old != 0 && LSC_OpenLoopEnb == 0))
            lsc_PwmEnb = 0;
        lsc_UdCmd = 0;
        lsc_UqCmd = 0;
        lsc_UaCmd = 0;
        lsc_UbCmd = 0;
        lsc_UcCmd = 0;
        lsc_AngElecCmd = 0;
        lsc_AngElecFbk = 0;
    }
    LSC_OpenLoopEnb_old = LSC_OpenLoopEnb;
    gCellTest_OpenloopCommand_old = gCellTest_OpenloopCommand;
}

void GSC_OpenLoopTest() {
    if (GSC_OpenLoopEnb != 0 && gCellTest_OpenloopCommand != 0) {
        gCellTest_PulseTestCommand = 0;
        LSC_OpenLoopEnb = 0;
        if (gsc_Fault == 0) {
            gsc_UdCmd = GSC_TestVmag;
            gsc_UqCmd = 0;
            gsc_AngElecAng = static_cast<float>(static_cast<double>(GSC_Test_Freq * dt1Gsc) * 6.28318530718);
            gsc_AngElecTest = static_cast<float>(math_Modulo2Pi(static_cast<double>(gsc_AngElecTest + gsc_AngElecAng)));
            gSinCos_SinCos(gsc_SinCosCmd, static_cast<double>(gsc_AngElecTest));
            math_Transformation_Dq2Phase(gsc_SinCosCmd, gsc_UaCmd, gsc_UbCmd, static_cast<double>(gsc_UdCmd),
                                         static_cast<double>(gsc_UqCmd));
            gsc_UcCmd = -(gsc_UbCmd + gsc_UaCmd);
            GSC_PWM_CaculateReference();
            gsc_PwmEnb = 1;
        } else {
            gsc_PwmEnb = 0;
        }
    } else {
        if ((gCellTest_OpenloopCommand_old != 0 && gCellTest_OpenloopCommand == 0) ||
            (GSC_OpenLoopEnb_old != 0 && GSC_OpenLoopEnb == 0))
            gsc_PwmEnb = 0;
        gsc_UdCmd = 0;
        gsc_UqCmd = 0;
        gsc_UaCmd = 0;
        gsc_UbCmd = 0;
        gsc_UcCmd = 0;
        gsc_AngElecCmd = 0;
    }
    GSC_OpenLoopEnb_old = GSC_OpenLoopEnb;
    gCellTest_OpenloopCommand_old = gCellTest_OpenloopCommand;
}
