// The global allocation operations replaced by the tracker's, as in the plug-in library. Every
// allocation of this program, GoogleTest's included, goes through the tracker, so the tests
// look only at the units they make and never reset the tracker.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "memory/reports.h"
#include "memory/tracker.h"
#include "memory/tracker_state.h"
#include "memory_test_support.h"
#include "support/dual_string.h"
#include "support/nc_string.h"
#include "support/nc_vector.h"

namespace seatkeeper::memory::testing {
namespace {

using Bytes = std::vector<unsigned char>;

class OperatorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestHeap::Reset();
        SetTrackerHeap(TestHeap::Heap());
    }
    void TearDown() override {
        SetTrackerHeap(RuntimeHeap());
        std::set_new_handler(nullptr);
    }

    // A fresh working directory; a test whose directory cannot be made stops with an exception
    // rather than working anywhere else.
    harness::ScratchFolder directory{"sk-memory"};
};

// Allocation numbers of the units behind the given addresses.
uint32_t NumberOf(const void* address) {
    return FindUnit(address)->allocationNumber;
}

TEST_F(OperatorsTest, NewHandsOutAFilledGuardedArea) {
    char* text = new char[6];
    const AllocationUnit* unit = FindUnit(text);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->allocationType, kTypeNewArray);
    EXPECT_EQ(unit->sizeReported, 6u);
    EXPECT_EQ(BytesAt(text, 6), (Bytes{0xCE, 0xFA, 0xED, 0xFE, 0xCE, 0xFA}));
    EXPECT_EQ(BytesAt(text - 16, 4), (Bytes{0x0D, 0xF0, 0xAD, 0xBA}));
    EXPECT_EQ(BytesAt(text + 6, 4), (Bytes{0xDE, 0xC0, 0xAD, 0xDE}));

    // The table is asked for the address kept as a number: the pointer itself is invalid after
    // the release.
    const volatile uintptr_t address = reinterpret_cast<uintptr_t>(text);
    delete[] text;
    EXPECT_EQ(FindUnit(reinterpret_cast<const void*>(address)), nullptr);
    ASSERT_EQ(TestHeap::lastReleasedSize, 38u);
    EXPECT_EQ(Bytes(TestHeap::lastReleased + 16, TestHeap::lastReleased + 22),
              (Bytes{0xEF, 0xBE, 0xAD, 0xDE, 0xEF, 0xBE}));

    auto* number = new uint32_t;
    EXPECT_EQ(FindUnit(number)->allocationType, kTypeNew);
    EXPECT_EQ(*number, 0xFEEDFACEu);
    delete number;
}

TEST_F(OperatorsTest, AZeroByteRequestTakesOneByte) {
    char* empty = new char[0];
    const AllocationUnit* unit = FindUnit(empty);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->sizeReported, 1u);
    EXPECT_EQ(unit->sizeActual, 33u);
    delete[] empty;
}

TEST_F(OperatorsTest, DeletingNullDoesNothing) {
    const uint32_t counter = GetTrackerState().allocationCounter;
    const uint32_t live = GetTrackerState().liveUnits;
    int* none = nullptr;
    delete none;
    delete[] none;
    EXPECT_EQ(GetTrackerState().allocationCounter, counter);
    EXPECT_EQ(GetTrackerState().liveUnits, live);
    EXPECT_FALSE(FileExists(kMemoryLogName));
}

TEST_F(OperatorsTest, ASecondDeleteOnlyWritesTheNeverAllocatedLine) {
    void* block = ::operator new(16);
    void* volatile stale = block;  // the same address, kept past its release on purpose
    ::operator delete(block);
    const uint32_t live = GetTrackerState().liveUnits;
    ::operator delete(stale);
    EXPECT_EQ(GetTrackerState().liveUnits, live);
    EXPECT_EQ(ReadFile(kMemoryLogName), "Request to deallocate RAM that was never allocated\r\n");
}

TEST_F(OperatorsTest, OutOfMemoryRaisesTheStandardException) {
    bool raised = false;
    try {
        void* never = ::operator new(SIZE_MAX);
        ::operator delete(never);
    } catch (const std::bad_alloc& error) {
        raised = true;
        EXPECT_STREQ(error.what(), "bad allocation");
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFile(kMemoryLogName), "Request for allocation failed. Out of memory.\r\n");
}

int handlerCalls = 0;
void LiftTheRefusal() {
    ++handlerCalls;
    TestHeap::refusals = 0;
}

TEST_F(OperatorsTest, AnInstalledHandlerIsCalledAndTheRequestRetried) {
    handlerCalls = 0;
    std::set_new_handler(LiftTheRefusal);
    TestHeap::refuseSize = 12345 + 32;
    TestHeap::refusals = 1;

    const uint32_t before = GetTrackerState().allocationCounter;
    void* block = ::operator new(12345);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(std::get_new_handler(), &LiftTheRefusal);  // read, never changed
    EXPECT_EQ(NumberOf(block), before + 2);              // the refused request used a number
    ::operator delete(block);
}

TEST_F(OperatorsTest, SupportTypesUseTheirAllocationForms) {
    support::ncNarrowString string;
    string.Assign("resolver");
    EXPECT_EQ(FindUnit(string.Text())->allocationType, kTypeNewArray);

    support::ncDualString dual;
    support::ncDualString::FromNarrow(dual, "IP 1.2.3.4");
    EXPECT_EQ(FindUnit(dual.narrow)->allocationType, kTypeNew);
    EXPECT_EQ(FindUnit(dual.narrow)->sizeReported, 11u);
    EXPECT_EQ(FindUnit(dual.wide)->allocationType, kTypeNew);
    EXPECT_EQ(FindUnit(dual.wide)->sizeReported, 22u);

    support::ncDynamicVector<void*> vector;
    vector.Add(nullptr);
    EXPECT_EQ(FindUnit(vector.Items())->allocationType, kTypeNew);
    EXPECT_EQ(FindUnit(vector.Items())->sizeReported, sizeof(void*));
}

}  // namespace
}  // namespace seatkeeper::memory::testing
