#include "sync_self_test.h"

#include <memory>
#include <mutex>

#include "sync.h"
#include "virtual_clock.h"

namespace seatkeeper::sim {

namespace {

// What the threads of one exercise share. They keep it alive themselves, since a thread may still
// be leaving the lock when the exercise has seen what it waited for and returns.
struct Shared {
    Mutex mutex;
    Condition changed;
    int count = 0;
    int round = 0;
    int ended = 0;
    bool takenWhileHeld = false;
    bool takenWhenFree = false;
};

// Another thread cannot take a lock while this one holds it, and can once it is free.
std::string TryLockFromAnotherThread() {
    auto shared = std::make_shared<Shared>();
    auto lock = std::make_shared<Mutex>();
    auto tryFromAnotherThread = [&](bool Shared::*result) {
        int answers;
        {
            std::lock_guard guard(shared->mutex);
            answers = shared->count + 1;
        }
        StartDetachedThread([shared, lock, result] {
            const bool taken = lock->try_lock();
            if (taken) {
                lock->unlock();
            }
            std::lock_guard guard(shared->mutex);
            shared.get()->*result = taken;
            ++shared->count;
            shared->changed.NotifyAll();
        });
        std::unique_lock guard(shared->mutex);
        shared->changed.Wait(guard, [&] { return shared->count == answers; });
    };
    lock->lock();
    tryFromAnotherThread(&Shared::takenWhileHeld);
    lock->unlock();
    tryFromAnotherThread(&Shared::takenWhenFree);
    std::lock_guard guard(shared->mutex);
    return std::string("lock: from another thread, try_lock ") +
           (shared->takenWhileHeld ? "takes a held lock" : "fails while it is held") + " and " +
           (shared->takenWhenFree ? "succeeds once it is free" : "fails on a free lock");
}

// Threads block on one condition, started one at a time; one notification wakes them all.
std::string WakeEveryWaiter() {
    constexpr int kThreads = 3;
    auto shared = std::make_shared<Shared>();
    std::unique_lock lock(shared->mutex);
    for (int started = 1; started <= kThreads; ++started) {
        StartDetachedThread([shared] {
            std::unique_lock lock(shared->mutex);
            ++shared->count;
            shared->changed.NotifyAll();
            shared->changed.Wait(lock, [&] { return shared->round == 1; });
            ++shared->ended;
            shared->changed.NotifyAll();
        });
        // The new thread releases the lock only in its wait: once it has counted itself, it
        // waits.
        shared->changed.Wait(lock, [&] { return shared->count == started; });
    }
    shared->round = 1;
    shared->changed.NotifyAll();
    shared->changed.Wait(lock, [&] { return shared->ended == kThreads; });
    std::string line = "condition: one notification woke all ";
    line += std::to_string(shared->ended);
    line += " waiting threads";
    return line;
}

// Three clock threads, two with the same period: they wake at their deadlines, ties in the order
// they were started.
std::string ClockWakeOrder() {
    VirtualClock clock(1000);
    Mutex logMutex;
    std::string log = "clock:";
    const struct {
        const char* name;
        uint32_t period;
    } sleepers[] = {{"a", 500}, {"b", 500}, {"c", 700}};
    for (const auto& sleeper : sleepers) {
        clock.StartThread([&clock, &logMutex, &log, sleeper] {
            for (int i = 0; i < 3; ++i) {
                clock.Sleep(sleeper.period);
                std::lock_guard lock(logMutex);
                log += ' ';
                log += sleeper.name;
                log += '@';
                log += std::to_string(clock.TickCount());
            }
        });
    }
    clock.Advance(2200);
    clock.WaitUntilIdle();
    std::lock_guard lock(logMutex);
    return log;
}

}  // namespace

std::vector<std::string> SynchronisationSelfTest() {
    return {TryLockFromAnotherThread(), WakeEveryWaiter(), ClockWakeOrder()};
}

}  // namespace seatkeeper::sim
