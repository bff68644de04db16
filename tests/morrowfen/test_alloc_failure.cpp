// When the model object or the handle cannot be allocated, Init reports
// "instance create failed" and returns 1; nothing is thrown across the C
// boundary. Allocation is made to fail by replacing the global allocation
// functions in this test program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "Morrowfen.h"
#include "TestSupport.h"
#include "VelmoraItf.h"

// C linkage carries no parameter types, so a signature here that differs from the library's would
// still link. Keep these three declarations in step with it.
extern "C" int32_t InitMorrowfenDLL(void**, int32_t, int32_t, int32_t, double*, double*, double*,
                                    int32_t, char*, double, double);
extern "C" int32_t StepMorrowfenDLL(void*, int32_t, const double*, double*, int32_t, char*, double);
extern "C" int32_t TerminateMorrowfenDLL(void*);

namespace {
// Allocations of exactly this size fail while it is nonzero.
std::size_t g_failSize = 0;
}  // namespace

// Matching on the exact size makes one chosen object fail while allocations of other sizes still
// go through to malloc.
void* operator new(std::size_t size) {
    if (size == g_failSize) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow form reports failure as a null pointer. It tests the size itself, because an
// exception leaving a noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (size == g_failSize) return nullptr;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Memory from every replaced form comes from malloc, so every delete form must release it with
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Sized for the 90 inputs and 36 outputs passed to Init. The outputs start at -1.0 so that a write
// to them shows.
struct Arrays {
    std::vector<double> params = std::vector<double>(1), in = std::vector<double>(90),
                        out = std::vector<double>(36, -1.0);
    std::vector<char> state = std::vector<char>(36 * 8);
};

TEST(AllocationFailure, ModelObject) {
    // A non-null start value proves that Init itself stores the null.
    MorrowfenModelClass* model = reinterpret_cast<MorrowfenModelClass*>(0x1);
    g_failSize = sizeof(MorrowfenModelClass);
    testsupport::StdoutCapture capture;
    EXPECT_EQ(InitMorrowfen(&model, 90, 36), 1);
    EXPECT_EQ(model, nullptr);

    Arrays a;
    void* handle = nullptr;
    EXPECT_EQ(InitMorrowfenDLL(&handle, 0, 90, 36, a.params.data(), a.in.data(), a.out.data(), 0,
                               a.state.data(), 0.0, 0.0),
              1);
    // Cleared before Step, so its 1 comes from the failed Init and not from a new allocation
    // failure. The handle exists here although its model does not, and Terminate must still accept
    // it.
    g_failSize = 0;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(StepMorrowfenDLL(handle, 0, a.in.data(), a.out.data(), 1, a.state.data(), 0.0), 1);
    EXPECT_EQ(TerminateMorrowfenDLL(handle), 0);
    // One capture spans all the calls, so this checks the total number of messages, not which call
    // wrote each.
    EXPECT_EQ(capture.take(),
              "instance create failed\ninstance create failed\ninstance create failed\n");
    for (double y : a.out) EXPECT_EQ(y, -1.0);
}

TEST(AllocationFailure, Handle) {
    // Built before the failing size is set, so that none of its buffers can be refused if one
    // happens to match sizeof(ModelHandle).
    Arrays a;
    void* handle = reinterpret_cast<void*>(0x1);
    g_failSize = sizeof(ModelHandle);
    testsupport::StdoutCapture capture;
    EXPECT_EQ(InitMorrowfenDLL(&handle, 0, 90, 36, a.params.data(), a.in.data(), a.out.data(), 0,
                               a.state.data(), 0.0, 0.0),
              1);
    g_failSize = 0;
    EXPECT_EQ(handle, nullptr);
    // With no handle at all, Step must still return 1 and Terminate 0 when given null.
    EXPECT_EQ(StepMorrowfenDLL(handle, 0, a.in.data(), a.out.data(), 0, a.state.data(), 0.0), 1);
    EXPECT_EQ(TerminateMorrowfenDLL(handle), 0);
    EXPECT_EQ(capture.take(), "instance create failed\ninstance create failed\n");
}

}  // namespace
