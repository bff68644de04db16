// The fault manager: active faults by number, pushes and pops per task rate,
// the flood limit and the last-value words.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "control/ControlInit.h"
#include "state/StateVars.h"

namespace {

using PushFn = void (*)(uint32_t);

// Drives the fault manager through its push and pop functions and reads the results back from
// global state. An accepted push makes the fault active and updates the last-value words; a pop
// withdraws it by number. Task2 and Task3 count their pushes toward a limit per run, Task1 does
// not. Rate ties one task's push, pop and counter together so that the same checks can run for
// each task. Tests that push faults call resetFaults first, because active faults and counters
// would otherwise carry over.
struct Rate {
    const char* name;
    PushFn push, pop;
    uint32_t* counter;
};

const Rate kRates[] = {
    {"Task1", Fault_PushTask1Fault, Fault_PopTask1Fault, &g_Tsk1FaultCount},
    {"Task2", Fault_PushTask2Fault, Fault_PopTask2Fault, &g_Tsk2FaultCount},
    {"Task3", Fault_PushTask3Fault, Fault_PopTask3Fault, &g_Tsk3FaultCount},
};

// Assigning fresh structs brings back the load-time values, for example 0 in g_FaultNumber and 2
// in g_firstFaultNumber.
void resetFaults() {
    g_state = ControllerState{};
    g_local = InstanceLocals{};
}

// Returns the codes in table order. The flood code and the no-fault code are left out, because
// pushing either by hand would blur the checks on counts and on the flood code.
std::vector<uint32_t> codesWhere(bool trips) {
    std::vector<uint32_t> out;
    for (uint32_t c : kFaultCodes)
        if (((c & FaultCode_TripBit) != 0) == trips && c != Fault_TooManyFaultsnAlarmPushed && c != Fault_NoFault)
            out.push_back(c);
    return out;
}

TEST(FaultCodes, TableHasEveryNumberOnceWithItsClassTotals) {
    ASSERT_EQ(kFaultCodeCount, 333);
    int trips = 0, lsc = 0, gsc = 0, volt = 0, cur = 0, temp = 0, cb = 0;
    for (int i = 0; i < kFaultCodeCount; ++i) {
        const uint32_t c = kFaultCodes[i];
        // Entry i must hold number i + 2, so the numbers run from 2 to 334 and a gap, a duplicate
        // or a swapped pair fails.
        EXPECT_EQ(c & FaultCode_NumberMask, static_cast<uint32_t>(i + 2));
        EXPECT_EQ(c >> 17, 0u);
        trips += (c & FaultCode_TripBit) != 0;
        lsc += (c & FaultCode_LscBit) != 0;
        gsc += (c & FaultCode_GscBit) != 0;
        volt += (c & FaultCode_VoltageBit) != 0;
        cur += (c & FaultCode_CurrentBit) != 0;
        temp += (c & FaultCode_TemperatureBit) != 0;
        cb += (c & FaultCode_CircuitBreakerBit) != 0;
    }
    // 243 trips leave 90 codes without the trip bit. The class totals overlap, since one code may
    // carry several class bits: 195 and 213 already add up to more than 333.
    EXPECT_EQ(trips, 243);
    EXPECT_EQ(lsc, 195);
    EXPECT_EQ(gsc, 213);
    EXPECT_EQ(volt, 34);
    EXPECT_EQ(cur, 36);
    EXPECT_EQ(temp, 62);
    EXPECT_EQ(cb, 44);
}

TEST(FaultManager, FirstPushIsRecordedAndRepeatsAreIgnored) {
    for (const Rate& r : kRates) {
        SCOPED_TRACE(r.name);
        resetFaults();
        r.push(Fault_GridOverVoltageTrip);
        EXPECT_EQ(Fault_IsActive(Fault_GridOverVoltageTrip), 1);
        // This word holds the bare number, while g_LastFault below holds the full code with its
        // class bits.
        EXPECT_EQ(g_FaultNumber, 37u);
        EXPECT_EQ(Bits_Word(g_LastFault), Fault_GridOverVoltageTrip);
        EXPECT_EQ(g_lastFaultNumber, 37u);
        const uint32_t counted = *r.counter;
        // A Task1 push leaves its counter at 0; the other rates count one for each accepted push.
        EXPECT_EQ(counted, r.counter == &g_Tsk1FaultCount ? 0u : 1u);

        r.push(Fault_ChopperActing);
        r.push(Fault_GridOverVoltageTrip);  // active: nothing changes
        EXPECT_EQ(g_FaultNumber, 176u);
        EXPECT_EQ(Bits_Word(g_LastFault), Fault_ChopperActing);
        EXPECT_EQ(*r.counter, r.counter == &g_Tsk1FaultCount ? 0u : 2u);
    }
}

TEST(FaultManager, PopWithdrawsAndReturnsTheFaultNumberToNoFault) {
    for (const Rate& r : kRates) {
        SCOPED_TRACE(r.name);
        resetFaults();
        // Cleared by hand so that a 1 further down can only come from the pop.
        g_NoFault = 0;
        Fault_PushTask2Fault(Fault_StatorCTError);
        // Pushed at the Task1 rate, so the Task2 count stays at 1 while the last fault becomes
        // number 218.
        Fault_PushTask1Fault(Fault_ChopperTrip);
        r.pop(Fault_GSC_IacOffsetAbnormal);  // not active: nothing changes
        EXPECT_EQ(g_FaultNumber, 218u);
        EXPECT_EQ(g_LastFaultPop, 0u);
        EXPECT_EQ(g_NoFault, 0u);

        r.pop(Fault_StatorCTError);  // whatever rate pushed it
        EXPECT_EQ(Fault_IsActive(Fault_StatorCTError), 0);
        EXPECT_EQ(Fault_IsActive(Fault_ChopperTrip), 1);
        EXPECT_EQ(g_FaultNumber, 2u);  // even while another fault stays active
        EXPECT_EQ(g_LastFaultPop, 47u);
        EXPECT_EQ(g_NoFault, 1u);
        EXPECT_EQ(Bits_Word(g_LastFault), Fault_ChopperTrip);
        EXPECT_EQ(g_Tsk2FaultCount, 1u);  // pops are not counted back
    }
}

TEST(FaultManager, PopKeepsTheFaultNumberWhileATripIsSummarised) {
    struct Case {
        uint32_t tripFault, sysAlarm, faultNumber, noFault;
    };
    // A summarised trip keeps the popped number 47 in g_FaultNumber. A summarised alarm lets the
    // number return to 2 but still holds g_NoFault at 0.
    const Case cases[] = {{0, 0, 2, 1}, {0, 1, 2, 0}, {1, 0, 47, 0}, {1, 1, 47, 0}};
    for (const Case& c : cases) {
        resetFaults();
        g_NoFault = 0;
        Fault_PushTask2Fault(Fault_StatorCTError);
        g_TripFault = c.tripFault;
        g_SysAlarm = c.sysAlarm;
        Fault_PopTask2Fault(Fault_StatorCTError);
        EXPECT_EQ(g_FaultNumber, c.faultNumber) << c.tripFault << c.sysAlarm;
        EXPECT_EQ(g_NoFault, c.noFault) << c.tripFault << c.sysAlarm;
    }
}

// Flood limit of one Task2 or Task3 run: ten pushes of any kind, then alarms
// are replaced by the flood code (once; later alarms are dropped), trips are
// taken up to twenty pushes.
TEST(FaultManager, FloodLimitPerRunForAlarmsAndTrips) {
    const std::vector<uint32_t> alarms = codesWhere(false), trips = codesWhere(true);
    // Starts at index 1 because the Task1 entry has no limit.
    for (int rate = 1; rate < 3; ++rate) {
        const Rate& r = kRates[rate];
        SCOPED_TRACE(r.name);
        resetFaults();
        for (int i = 0; i < 10; ++i) r.push(alarms[i]);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Fault_IsActive(alarms[i]), 1) << i;
        EXPECT_EQ(*r.counter, 10u);

        // The counter stands at 10, so this alarm is swapped for the flood code, number 255, which
        // is itself counted and brings the counter to 11.
        r.push(alarms[10]);
        EXPECT_EQ(Fault_IsActive(alarms[10]), 0);
        EXPECT_EQ(Fault_IsActive(Fault_TooManyFaultsnAlarmPushed), 1);
        EXPECT_EQ(g_FaultNumber, 255u);
        EXPECT_EQ(Bits_Word(g_LastFault), 0x18FFu);
        EXPECT_EQ(*r.counter, 11u);

        r.push(alarms[11]);  // dropped
        EXPECT_EQ(Fault_IsActive(alarms[11]), 0);
        EXPECT_EQ(*r.counter, 11u);

        // Nine trips on top of 11 reach exactly 20, the limit for trips.
        for (int i = 0; i < 9; ++i) r.push(trips[i]);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(Fault_IsActive(trips[i]), 1) << i;
        EXPECT_EQ(*r.counter, 20u);
        EXPECT_EQ(Bits_Word(g_LastFault), trips[8]);

        r.push(trips[9]);  // limit reached and the flood code already active
        EXPECT_EQ(Fault_IsActive(trips[9]), 0);
        EXPECT_EQ(*r.counter, 20u);
        EXPECT_EQ(Bits_Word(g_LastFault), trips[8]);
    }
}

TEST(FaultManager, TwentyTripsThenTheFloodCodeReplacesATrip) {
    const std::vector<uint32_t> trips = codesWhere(true);
    resetFaults();
    // Each of these trips finds fewer than twenty pushes counted, so all are taken; the next one
    // finds 20 and gives way to the flood code, which makes the count 21.
    for (int i = 0; i < 20; ++i) Fault_PushTask3Fault(trips[i]);
    Fault_PushTask3Fault(trips[20]);
    EXPECT_EQ(Fault_IsActive(trips[20]), 0);
    EXPECT_EQ(g_FaultNumber, 255u);
    EXPECT_EQ(g_Tsk3FaultCount, 21u);
    EXPECT_EQ(g_Tsk2FaultCount, 0u);
}

TEST(FaultManager, Task1PushesAreNeverLimited) {
    const std::vector<uint32_t> alarms = codesWhere(false);
    resetFaults();
    // Thirty alarms are three times the limit of the other rates, yet all become active.
    for (int i = 0; i < 30; ++i) Fault_PushTask1Fault(alarms[i]);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(Fault_IsActive(alarms[i]), 1) << i;
    EXPECT_EQ(Fault_IsActive(Fault_TooManyFaultsnAlarmPushed), 0);
    EXPECT_EQ(g_Tsk1FaultCount, 0u);
}

TEST(FaultManager, FloodTestTable) {
    struct Case {
        uint32_t isTrip, rate, count;
        int32_t result;
    };
    // A result of 1 means the limit is reached, so the limits are inclusive. Rate 1 has limits 5
    // for alarms and 10 for trips, rates 2 and 3 have 10 and 20, and other rates have none. The
    // pushes above leave the Task1 counter at 0, so the rate 1 limits show up only when the
    // counter is set by hand, as here.
    const Case cases[] = {
        {0, 1, 4, 0},  {0, 1, 5, 1},  {1, 1, 9, 0},  {1, 1, 10, 1},
        {0, 2, 9, 0},  {0, 2, 10, 1}, {1, 2, 19, 0}, {1, 2, 20, 1},
        {0, 3, 10, 1}, {1, 3, 20, 1}, {1, 3, 19, 0}, {0, 0, 50, 0}, {1, 4, 50, 0},
    };
    for (const Case& c : cases) {
        // All three counters get the same value, so the result depends on the limits of the rate
        // and not on which counter is read.
        g_Tsk1FaultCount = g_Tsk2FaultCount = g_Tsk3FaultCount = c.count;
        EXPECT_EQ(isPushTooManyFaultOrAlarm(c.isTrip, c.rate), c.result)
            << "trip " << c.isTrip << " rate " << c.rate << " count " << c.count;
    }
}

TEST(FaultManager, UnknownTaskRatesAndBlockedFaultsChangeNothing) {
    for (uint32_t rate : {0u, 4u, 0xFFFFFFFFu}) {
        resetFaults();
        Fault_PushTaskFault(Fault_GridOverVoltageTrip, rate);
        EXPECT_EQ(Fault_IsActive(Fault_GridOverVoltageTrip), 0);
        EXPECT_EQ(g_FaultNumber, 0u);
        // Makes the fault active through a valid rate, so that the pop with an unknown rate has
        // something it must leave alone.
        Fault_PushTask2Fault(Fault_GridOverVoltageTrip);
        Fault_PopTaskFault(Fault_GridOverVoltageTrip, rate);
        EXPECT_EQ(Fault_IsActive(Fault_GridOverVoltageTrip), 1);
        EXPECT_EQ(g_LastFaultPop, 0u);
    }
    resetFaults();
    // The block table holds 16 faults per word: number 37 is word 2, bit 5.
    g_fltBlkTbl[37 >> 4] |= 1u << (37 & 15);
    EXPECT_EQ(Fault_IsBlockd(Fault_GridOverVoltageTrip), 1);
    Fault_PushTask2Fault(Fault_GridOverVoltageTrip);
    EXPECT_EQ(Fault_IsActive(Fault_GridOverVoltageTrip), 0);
    EXPECT_EQ(g_Tsk2FaultCount, 0u);
}

TEST(FaultManager, ActiveTestUsesTheNumberOnly) {
    resetFaults();
    Fault_PushTask2Fault(Fault_GSC_IacOffsetAbnormal);
    // The code is changed in its class bits only; the number 261 still finds the fault.
    EXPECT_EQ(Fault_IsActive(Fault_GSC_IacOffsetAbnormal | FaultCode_TripBit | FaultCode_GscBit), 1);
    EXPECT_EQ(Fault_IsActive(261u), 1);
    EXPECT_EQ(Fault_IsActive(261u + 1024u), 1);  // bits above the number are ignored
    EXPECT_EQ(Fault_IsActive(Fault_LSC_IacOffsetAbnormal), 0);
}

TEST(FaultManager, ResetClearsEveryActiveFaultAndTheSummaryFlags) {
    resetFaults();
    // Pushed at the Task1 rate because a limited rate would replace or drop codes after its first
    // pushes, and the whole table has to be active.
    for (uint32_t c : kFaultCodes) Fault_PushTask1Fault(c);
    // Popping and pushing the same trip again sets known values for the reset to preserve: 218 as
    // last pop and last push, and a Task2 count of 1.
    Fault_PopTask1Fault(Fault_ChopperTrip);
    Fault_PushTask2Fault(Fault_ChopperTrip);
    uint32_t* summary[] = {&g_TripFault, &lsc_Fault, &gsc_Fault, &g_VoltageFault, &g_CurrentFault,
                           &g_TemperatureFault, &g_CircuitBreakerFault, &g_SysAlarm, &lsc_Alarm,
                           &gsc_Alarm, &g_VoltageAlarm, &g_CurrentAlarm, &g_TemperatureAlarm,
                           &g_CircuitBreakerAlarm};
    for (uint32_t* f : summary) *f = 1;
    g_NoFault = 0;
    // Saved because a reset clears the active faults but must keep the history words.
    const uint32_t lastFault = Bits_Word(g_LastFault), firstTrip = g_firstFaultNumber;

    Fault_Reset();

    // The pushes above made every code active, so a table word skipped by the reset would show
    // here.
    for (uint32_t c : kFaultCodes) EXPECT_EQ(Fault_IsActive(c), 0) << (c & 0x3FF);
    for (uint32_t* f : summary) EXPECT_EQ(*f, 0u);
    EXPECT_EQ(g_FaultNumber, 2u);
    EXPECT_EQ(g_NoFault, 1u);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_ResetFault));
    EXPECT_EQ(Bits_Word(g_LastFault), lastFault);
    EXPECT_EQ(g_lastFaultNumber, 218u);
    EXPECT_EQ(g_LastFaultPop, 218u);
    EXPECT_EQ(g_firstFaultNumber, firstTrip);
    EXPECT_EQ(g_Tsk2FaultCount, 1u);
}

TEST(FaultManager, FirstTripIsFixedOnceSinceLoad) {
    resetFaults();
    // Number 2 means no fault, the load-time value of both words.
    EXPECT_EQ(g_firstFaultNumber, 2u);
    EXPECT_EQ(g_CANopenFirstFaultNumber, 2u);
    Fault_PushTask2Fault(Fault_GridOverVoltageAlarm);  // alarm, 36
    // This word follows alarms as well until the first trip arrives; g_firstFaultNumber waits for
    // a trip.
    EXPECT_EQ(g_CANopenFirstFaultNumber, 36u);
    EXPECT_EQ(g_firstFaultNumber, 2u);
    Fault_PushTask2Fault(Fault_GridUnderVoltageAlarm);  // alarm, 38
    EXPECT_EQ(g_CANopenFirstFaultNumber, 38u);
    Fault_PushTask2Fault(Fault_GridOverVoltageTrip);  // first trip, 37
    EXPECT_EQ(g_CANopenFirstFaultNumber, 37u);
    EXPECT_EQ(g_firstFaultNumber, 37u);
    Fault_PushTask2Fault(Fault_ChopperTrip);
    Fault_Reset();
    // The reset in between does not re-arm either word, so this later trip leaves both at 37.
    Fault_PushTask2Fault(Fault_GridUnderVoltageTrip);
    EXPECT_EQ(g_CANopenFirstFaultNumber, 37u);
    EXPECT_EQ(g_firstFaultNumber, 37u);
}

TEST(FaultManager, FloodCodeNeverBecomesTheFirstTrip) {
    const std::vector<uint32_t> alarms = codesWhere(false);
    resetFaults();
    // The eleventh alarm is replaced by the flood code. The CANopen word follows it to 255, while
    // the first-trip word stays at 2.
    for (int i = 0; i < 11; ++i) Fault_PushTask2Fault(alarms[i]);
    EXPECT_EQ(g_CANopenFirstFaultNumber, 255u);
    EXPECT_EQ(g_firstFaultNumber, 2u);
}

TEST(FaultManager, ActiveFaultsSurviveControllerInitialisation) {
    resetFaults();
    Fault_PushTask2Fault(Fault_NoGridVoltage);
    // Both the active bit and the current number, 12, must come through initialisation.
    Control_Init();
    EXPECT_EQ(Fault_IsActive(Fault_NoGridVoltage), 1);
    EXPECT_EQ(g_FaultNumber, 12u);
}

}  // namespace
