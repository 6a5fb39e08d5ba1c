// The synchronisation that the simulated host and the stand-ins share on both tiers: a lock that
// another thread cannot take while it is held, a condition that wakes every waiter, detached
// threads, and the virtual clock over them. The Windows stand-in host prints the same exercise
// in its self-test under wine (tests/wine/probe.expected).
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/host/sync.h"
#include "sim/host/sync_self_test.h"

namespace seatkeeper::sim {
namespace {

TEST(Synchronisation, SelfTestPrintsWhatTheWindowsStandInPrints) {
    EXPECT_EQ(SynchronisationSelfTest(),
              (std::vector<std::string>{
                  "lock: from another thread, try_lock fails while it is held and succeeds once "
                  "it is free",
                  "condition: one notification woke all 3 waiting threads",
                  "clock: a@1500 b@1500 c@1700 a@2000 b@2000 c@2400 a@2500 b@2500 c@3100"}));
}

// A waiter whose condition already holds does not wait; one that needs two notifications
// sleeps through the first.
TEST(Synchronisation, WaitReturnsOnlyOnceItsConditionHolds) {
    struct Shared {
        Mutex mutex;
        Condition changed;
        int value = 0;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    {
        std::unique_lock lock(shared->mutex);
        shared->changed.Wait(lock, [] { return true; });  // returns at once
    }
    StartDetachedThread([shared] {
        std::unique_lock lock(shared->mutex);
        shared->changed.Wait(lock, [&] { return shared->value == 2; });
        shared->done = true;
        shared->changed.NotifyAll();
    });
    for (int value = 1; value <= 2; ++value) {
        std::lock_guard lock(shared->mutex);
        EXPECT_FALSE(shared->done);
        shared->value = value;
        shared->changed.NotifyAll();
    }
    std::unique_lock lock(shared->mutex);
    shared->changed.Wait(lock, [&] { return shared->done; });
    EXPECT_EQ(shared->value, 2);
}

}  // namespace
}  // namespace seatkeeper::sim
