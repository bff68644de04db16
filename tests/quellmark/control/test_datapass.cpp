// The averaging data pass between the task rates. The sources, sums and
// averages are found by name in the slot map's item table, so every pair the
// map carries is checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control/ControlDatapass.h"
#include "control/ControlInit.h"
#include "params/ParamBlock.h"
#include "state/StateItems.h"
#include "state/StateVars.h"

namespace {

// The pointers refer to the controller's own variables and own nothing. Writing through value
// feeds the pass, and reading sum and average shows its result. Any of them is null if the lookup
// found no float item of that name.
struct Passed {
    std::string source;
    float* value;
    float* sum;
    float* average;
};

float* floatItem(const std::string& name) {
    // The kind is tested before the cast, so an item of another type with a matching name is
    // passed over and not read as a float.
    for (const StateItem& it : kStateItems)
        if (name == it.name && it.kind == StateKind::Float) return static_cast<float*>(it.address);
    return nullptr;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test has to come first: for a shorter s the unsigned subtraction would wrap and
    // compare() would throw std::out_of_range.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Task1 sources: s summed in s_Sumbuff, published as sT2.
std::vector<Passed> task1Sources() {
    std::vector<Passed> out;
    for (const StateItem& it : kStateItems) {
        const std::string name = it.name;
        if (!endsWith(name, "_Sumbuff")) continue;
        // Eight is the length of "_Sumbuff". For example gsc_IdFbk_Sumbuff leaves gsc_IdFbk, whose
        // average is then looked up as gsc_IdFbkT2.
        const std::string s = name.substr(0, name.size() - 8);
        out.push_back({s, floatItem(s), floatItem(name), floatItem(s + "T2")});
    }
    return out;
}

// Task2 sources: s summed in DatapassBuff_s, published as the T3 name of s.
std::vector<Passed> task2Sources() {
    std::vector<Passed> out;
    for (const StateItem& it : kStateItems) {
        const std::string name = it.name;
        // rfind() with position 0 can match only at the start, which makes it a prefix test. The
        // 13 below is the length of that prefix.
        if (name.rfind("DatapassBuff_", 0) != 0) continue;
        const std::string s = name.substr(13);
        if (s == "gDatapass_GuardStartT2") continue;  // a sum slot the pass does not use
        // A trailing T2 is replaced, not extended: gsc_IdFbkT2 becomes gsc_IdFbkT3, while a name
        // without it simply gains T3.
        const std::string avg = endsWith(s, "T2") ? s.substr(0, s.size() - 2) + "T3" : s + "T3";
        out.push_back({s, floatItem(s), floatItem(name), floatItem(avg)});
    }
    return out;
}

void initWithFrames(uint32_t task1Frames, uint32_t task2Frames) {
    // The counts go in before Control_Init(), which derives the frame reciprocals from them, such
    // as 0.25 for 4 frames.
    gParam.gsc_Task1Frames = task1Frames;
    gParam.os_Task2Frames = task2Frames;
    Control_Init();
}

TEST(Datapass, EverySourceHasItsSumAndAverage) {
    const std::vector<Passed> t1 = task1Sources(), t2 = task2Sources();
    // A pair added to the slot map or removed from it changes these totals, which the averaging
    // tests below repeat.
    EXPECT_EQ(t1.size(), 62u);
    EXPECT_EQ(t2.size(), 37u);
    for (const Passed& p : t1) EXPECT_TRUE(p.value && p.sum && p.average) << p.source;
    for (const Passed& p : t2) EXPECT_TRUE(p.value && p.sum && p.average) << p.source;
}

TEST(Datapass, Task2CopiesAreMeansOfTheLastFrameAndZeroBefore) {
    // The counter must already be 0 on entry, because Control_Init() leaves gDataPassGen_Counter
    // as it finds it.
    initWithFrames(4, 10);
    const std::vector<Passed> t1 = task1Sources();
    ASSERT_EQ(t1.size(), 62u);
    std::vector<int32_t> counters;
    for (int run = 1; run <= 4; ++run) {
        // Each source gets its own ramp, so a sum wired to the wrong source gives a wrong mean.
        // For i = 2 the runs are 2.5, 5, 7.5 and 10, which sum to 25 and average 6.25, exact in
        // float.
        for (size_t i = 0; i < t1.size(); ++i) *t1[i].value = static_cast<float>(run) * (static_cast<float>(i) + 0.5f);
        Datapass_PushTask1();
        counters.push_back(gDataPassGen_Counter);
        if (run < 4) {
            for (const Passed& p : t1) ASSERT_EQ(*p.average, 0.0f) << p.source << " run " << run;
        }
    }
    EXPECT_EQ(counters, (std::vector<int32_t>{1, 2, 3, 0}));
    for (size_t i = 0; i < t1.size(); ++i) {
        EXPECT_EQ(*t1[i].average, 2.5f * (static_cast<float>(i) + 0.5f)) << t1[i].source;  // (1+2+3+4)/4
        EXPECT_EQ(*t1[i].sum, 0.0f) << t1[i].source;
    }

    // Constant sources: every copy equals its source after the next frame.
    for (size_t i = 0; i < t1.size(); ++i) *t1[i].value = -3.0f * (static_cast<float>(i) + 0.25f);
    // One full frame. If the sums had not restarted at 0, the earlier ramp would show in these
    // means.
    for (int run = 0; run < 4; ++run) Datapass_PushTask1();
    for (size_t i = 0; i < t1.size(); ++i) EXPECT_EQ(*t1[i].average, *t1[i].value) << t1[i].source;
}

TEST(Datapass, Task3CopiesAreMeansOfTheLastFrameAndZeroBefore) {
    initWithFrames(4, 10);
    const std::vector<Passed> t2 = task2Sources();
    ASSERT_EQ(t2.size(), 37u);
    // The sources stay constant over the frame, so the mean of ten runs is the source itself and
    // the expected value can be read straight from it.
    for (size_t i = 0; i < t2.size(); ++i) *t2[i].value = static_cast<float>(i) + 0.5f;
    for (int run = 1; run <= 10; ++run) {
        Datapass_PushTask2();
        if (run < 10) {
            EXPECT_EQ(gDatapass_GenT2T3Counter, run);
            for (const Passed& p : t2) ASSERT_EQ(*p.average, 0.0f) << p.source << " run " << run;
        }
    }
    EXPECT_EQ(gDatapass_GenT2T3Counter, 0);
    for (size_t i = 0; i < t2.size(); ++i) {
        EXPECT_EQ(*t2[i].average, *t2[i].value) << t2[i].source;
        EXPECT_EQ(*t2[i].sum, 0.0f) << t2[i].source;
    }

    // Republished every tenth run from sums that restarted at 0.
    for (size_t i = 0; i < t2.size(); ++i) *t2[i].value = 2.0f * static_cast<float>(i);
    for (int run = 0; run < 9; ++run) Datapass_PushTask2();
    // After nine runs, source 5 still shows 5 + 0.5 from the previous frame. The tenth run
    // publishes the new 2 * 5 = 10.
    EXPECT_EQ(*t2[5].average, 5.5f);
    Datapass_PushTask2();
    for (size_t i = 0; i < t2.size(); ++i) EXPECT_EQ(*t2[i].average, *t2[i].value) << t2[i].source;
}

// With a frame count of 0 the counter runs on to 25, past both usual frame lengths of 4 and 10,
// and the averages keep the 7 written beforehand. The counters are left at 25, so a test that
// expects them to start at 0 must not follow this one in the same process.
TEST(Datapass, NoPublicationWithZeroFrames) {
    struct Case {
        const char* what;
        void (*push)();
        std::vector<Passed> (*sources)();
        int32_t* counter;
    };
    const Case cases[] = {
        {"Task1 to Task2", Datapass_PushTask1, task1Sources, &gDataPassGen_Counter},
        {"Task2 to Task3", Datapass_PushTask2, task2Sources, &gDatapass_GenT2T3Counter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        initWithFrames(0, 0);
        const std::vector<Passed> sources = c.sources();
        for (const Passed& p : sources) {
            *p.value = 1.0f;
            *p.average = 7.0f;
        }
        for (int run = 0; run < 25; ++run) c.push();
        EXPECT_EQ(*c.counter, 25);
        for (const Passed& p : sources) EXPECT_EQ(*p.average, 7.0f) << p.source;
    }
}

}  // namespace
