// The common fixture of the tracker's tests: an empty tracker over the test heap, in a scratch
// directory, with a fixed local time.
#pragma once

#include <gtest/gtest.h>

#include "memory/reports.h"
#include "memory/tracker.h"
#include "memory/tracker_state.h"
#include "memory_test_support.h"

namespace seatkeeper::memory::testing {

class TrackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestHeap::Reset();
        SetTrackerHeap(TestHeap::Heap());
        ResetTracker();
        platform::native::SetEnvironment(&environment);
    }

    void TearDown() override {
        ResetTracker();
        SetTrackerHeap(RuntimeHeap());
        platform::native::SetEnvironment(nullptr);
    }

    static TrackerState& State() { return GetTrackerState(); }

    static unsigned char* Allocate(size_t size, uint32_t type = kTypeNew) {
        return static_cast<unsigned char*>(TrackAllocate(type, size));
    }

    // A fresh working directory; a test whose directory cannot be made stops with an exception
    // rather than working anywhere else.
    harness::ScratchFolder directory{"sk-memory"};
    FixedTimeEnvironment environment;
};

}  // namespace seatkeeper::memory::testing
