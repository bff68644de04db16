// Init when the model object cannot be allocated: the failure message on stdout
// and result 1, a handle without a model that Step refuses, and a Terminate that
// releases the handle (the leak checker of the sanitizer build sees any leak).
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "TestSupport.h"
#include "host/PLLTEST.h"
#include "host/VelmoraITF.h"

namespace {
bool g_failModelObject = false;
}

// The non-throwing allocation fails for the model object while asked to.
// Otherwise it takes the ordinary allocation, which the ordinary delete releases.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failModelObject && size == sizeof(PLLTEST)) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

TEST(QuellmarkAllocation, ModelObjectThatCannotBeCreatedIsReportedAndLeavesAnEmptyHandle) {
    std::vector<double> params{50.0}, in(29), out(32, -1.0);
    std::vector<char> state(3423 * 8, 0);
    ModelHandle* handle = nullptr;
    g_failModelObject = true;
    testsupport::StdoutCapture capture;
    const int32_t rc = InitQuellmarkDLL(&handle, 0, 29, 32, params.data(), in.data(), out.data(), 0,
                                        state.data(), 0.0, 0.0);
    g_failModelObject = false;
    EXPECT_EQ(capture.take(), "instance create failed\n");
    EXPECT_EQ(rc, 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->Instance, nullptr);
    EXPECT_EQ(StepQuellmarkDLL(handle, 0, in.data(), out.data(), 0, state.data(), 5e-5), 1);
    for (double v : out) EXPECT_EQ(v, -1.0);
    EXPECT_EQ(TerminateQuellmarkDLL(handle), 1);
}

}  // namespace
