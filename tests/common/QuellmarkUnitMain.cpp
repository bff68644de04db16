// The main of every Quellmark unit-test binary: before each test, and so before
// its fixture is built, the controller goes back to its load-time state, so a
// test sees the same start whether it runs alone, after others or shuffled.
#include <gtest/gtest.h>

#include "QuellmarkLoadTime.h"

namespace {

class LoadTimeReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testsupport::resetQuellmarkToLoadTime(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LoadTimeReset);
    return RUN_ALL_TESTS();
}
