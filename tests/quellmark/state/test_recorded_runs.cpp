// Outputs and state buffers of long runs through the shared library, compared
// with digests recorded from an earlier build: any change of a bit in any output
// or state slot of any step shows as a differing chunk. A NaN counts as one
// value here: the sign of a NaN that the controller's arithmetic makes depends
// on how the compiler arranges a negation (the sanitizer build differs), while
// the codec digests keep every NaN bit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Digests.h"
#include <simhost/Scenario.h>
#include "SlotMap.h"
#include "QuellmarkLibraryTest.h"
#include "TestSupport.h"

namespace {

class RecordedRuns : public QuellmarkLibraryTest {
protected:
    simhost::Scenario scenario(const std::string& extra) const { return openLoopWith(extra); }

    // One step; its outputs and the whole state buffer go into the hash.
    static void step(simhost::Instance& q, const simhost::Scenario& s, long k, digests::Hash& h) {
        const double t = k * simhost::kHostStep;
        s.fillInputs(t, q.inputs.data());
        ASSERT_EQ(q.step(t, 0), 0);
        h.reals(q.outputs.data(), q.outputs.size());
        h.reals(q.state.data(), q.state.size() / 8);
    }
};

// The open-loop scenario for its whole three seconds: start-up, synchronisation
// and its stop for want of rotor current. One digest per 1,000 steps.
TEST_F(RecordedRuns, OpenLoopScenario) {
    const simhost::Scenario s = scenario("");
    auto q = create();
    std::vector<uint64_t> got;
    digests::Hash h;
    h.reals(q->state.data(), q->state.size() / 8);
    for (long k = 1; k <= 60000; ++k) {
        step(*q, s, k, h);
        if (k % 1000 == 0) got.push_back(h.value());
    }
    digests::check("open_loop_scenario", got);
}

// Two instances stepped alternately; every 25 steps some item slots, free slots
// and slot 0 of the second instance's buffer are overwritten with special values
// (NaN payloads, infinities, denormals, values beyond every integer range).
TEST_F(RecordedRuns, AlternatingInstancesWithSpecialValuesRestored) {
    const simhost::Scenario s0 = scenario("");
    const simhost::Scenario s1 = scenario(kWeakGridLines);
    std::vector<int> itemSlots, otherSlots;
    for (const auto& r : testsupport::slotRows()) (r.kind == "free" ? otherSlots : itemSlots).push_back(r.slot);
    otherSlots.push_back(0);

    auto a = create();
    auto b = create();
    digests::Random rnd(0x51A7E5EEDull);
    std::vector<uint64_t> got;
    digests::Hash h;
    for (long k = 1; k <= 6000; ++k) {
        if (k % 25 == 0) {
            for (int i = 0; i < 24; ++i) b->setStateSlot(itemSlots[rnd.below(itemSlots.size())], digests::anyValue(rnd));
            b->setStateSlot(otherSlots[rnd.below(otherSlots.size())], digests::anyValue(rnd));
        }
        step(*a, s0, k, h);
        step(*b, s1, k, h);
        if (k % 250 == 0) got.push_back(h.value());
    }
    digests::check("alternating_special_values", got);
}

}  // namespace
