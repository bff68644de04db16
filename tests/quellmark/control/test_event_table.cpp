// The event table: state events by group and number, one-shot events that only
// become the last event.
#include <gtest/gtest.h>

#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlInit.h"
#include "state/StateVars.h"

namespace {

// Checks how event calls change two shared globals: the bit table g_eventStsTbl and g_EventNumber,
// the last recorded code. A state event is recorded only when its table bit really changes, while
// a one-shot event is recorded without touching the table. tableIsClear and stateBitSet read the
// table directly, so the checks do not rely on the functions under test. Loops over several codes
// clear the table before each one, because the globals keep their values between calls.
bool tableIsClear() {
    for (uint32_t w : g_eventStsTbl)
        if (w != 0) return false;
    return true;
}

bool stateBitSet(uint32_t code) {
    // Group and number both count from 1. Code 0x00800010 is group 128, number 16, so it lands in
    // word 127, bit 15. A group or number of 0 must not be passed, since the subtraction would
    // wrap.
    const uint32_t group = (code >> 16) & 0x3FFF, number = code & 0xFFFF;
    return ((g_eventStsTbl[group - 1] >> (number - 1)) & 1u) != 0;
}

// Every named code: those numbered 1 to 16 are state events; the eleven of
// group 16 numbered 17 to 27 have no status bit and are ignored as state events.
TEST(EventTable, NamedCodesAsStateEvents) {
    int ignored = 0;
    for (uint32_t code : kEventCodes) {
        g_EventNumber = 0;
        for (uint32_t& w : g_eventStsTbl) w = 0;
        PushEvent(code);
        if ((code & 0xFFFF) > 16) {
            ++ignored;
            EXPECT_EQ(g_EventNumber, 0) << std::hex << code;
            EXPECT_TRUE(tableIsClear()) << std::hex << code;
            PopEvent(code);
            EXPECT_EQ(g_EventNumber, 0) << std::hex << code;
            continue;
        }
        EXPECT_EQ(g_EventNumber, static_cast<int64_t>(code)) << std::hex << code;
        EXPECT_TRUE(stateBitSet(code)) << std::hex << code;
        // Cleared so that the code seen after the pop can only have been written by the pop.
        g_EventNumber = 0;
        PopEvent(code);
        EXPECT_EQ(g_EventNumber, static_cast<int64_t>(code)) << std::hex << code;
        EXPECT_TRUE(tableIsClear()) << std::hex << code;
    }
    EXPECT_EQ(ignored, 11);
}

TEST(EventTable, CodesOutsideTheTableAreIgnoredByStateOperations) {
    struct Case {
        const char* what;
        uint32_t code;
        bool accepted;
    };
    // The accepted range is groups 1 to 128 with numbers 1 to 16; the rows sit on both sides of
    // each limit.
    const Case cases[] = {
        {"group 0", 0x00000001u, false},
        {"number 0", 0x00010000u, false},
        {"number 17", 0x00010011u, false},
        {"number 0xFFFF", 0x0001FFFFu, false},
        {"group 129", 0x00810001u, false},
        {"group 0x3FFF", 0x3FFF0001u, false},
        {"last bit of the table", 0x00800010u, true},
        {"first bit of the table", 0x00010001u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t& w : g_eventStsTbl) w = 0;
        // Seven is a marker: a rejected code must leave it in place, for the push as well as for
        // the pop below.
        g_EventNumber = 7;
        PushEvent2(c.code, nullptr, nullptr);
        EXPECT_EQ(g_EventNumber, c.accepted ? static_cast<int64_t>(c.code) : 7);
        EXPECT_EQ(tableIsClear(), !c.accepted);
        g_EventNumber = 7;
        PopEvent2(c.code, nullptr, nullptr);
        EXPECT_EQ(g_EventNumber, c.accepted ? static_cast<int64_t>(c.code) : 7);
        EXPECT_TRUE(tableIsClear());
    }
}

TEST(EventTable, RepeatedSetOrClearChangesNothing) {
    int32_t before = 3, after = 4;
    // The variants with and without value pointers share one status bit, so an event set by
    // PushEvent2 is already set for PushEvent1 and can be cleared by PopEvent1.
    PushEvent2(Event_LvrtActionOn, &before, &after);
    PushEvent(Event_ChopperOverload);
    PushEvent1(Event_LvrtActionOn, &after);  // already set
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_ChopperOverload));
    PopEvent(Event_GSC_OverLoad);  // never set
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_ChopperOverload));
    PopEvent1(Event_LvrtActionOn, &before);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_LvrtActionOn));
    EXPECT_FALSE(stateBitSet(Event_LvrtActionOn));
    EXPECT_TRUE(stateBitSet(Event_ChopperOverload));
}

TEST(EventTable, OneShotEventsOnlyRecordTheLastCode) {
    // Push and pop forms have the same signature and must behave alike, so both go through the
    // same checks.
    void (*const recorders[])(uint32_t) = {PushOneEvent, PopOneEvent};
    for (auto record : recorders) {
        for (uint32_t& w : g_eventStsTbl) w = 0;
        record(Event_VdcRefMinLim);  // numbered 27: still recorded
        EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_VdcRefMinLim));
        record(Event_VdcRefMinLim);
        EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_VdcRefMinLim));
        EXPECT_TRUE(tableIsClear());
    }
    int32_t previous = 2, next = 3;
    PushOneEvent2(Event_ResetFault, &previous, &next);
    PopEvent2(Event_ResetFault, nullptr, nullptr);  // no status bit was set
    // Group 1, number 4: the written-out value also pins the numeric code of this event.
    EXPECT_EQ(g_EventNumber, 0x10004);
    EXPECT_TRUE(tableIsClear());
    PopOneEvent2(Event_SequenceStatusChange, &previous, &next);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_SequenceStatusChange));
    PushOneEvent1(Event_PwmStarted, &next);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_PwmStarted));
    PopOneEvent1(Event_TaskStarted, &next);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_TaskStarted));
    EXPECT_TRUE(tableIsClear());
}

TEST(EventTable, StateEventsSurviveControllerInitialisation) {
    PushEvent(Event_HvrtActionOn);
    // Initialisation has to leave both the status bit and the last code as they were.
    Control_Init();
    EXPECT_TRUE(stateBitSet(Event_HvrtActionOn));
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_HvrtActionOn));
}

}  // namespace
