// Synchronisation for the simulated host and the stand-ins, which build on both tiers: a mutex,
// a condition that wakes every waiter, and the start of a detached thread. Natively these are
// the C++ library's, which ThreadSanitizer follows. On Windows they are built from what every
// system since Windows 2000 has (critical sections, events, _beginthreadex), as nickscheck.exe
// links them and runs on Windows XP; the compiler's thread library is not used there.
#pragma once

#include <functional>
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

#include "platform/platform.h"

namespace seatkeeper::sim {

// Not recursive; std::lock_guard and std::unique_lock take it.
using Mutex = platform::Lock;

// A condition over a Mutex that wakes all its waiters at once.
class Condition {
  public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Wakes every thread waiting now. Call it with the waiters' mutex held.
    void NotifyAll();

    // Blocks, with the lock released, until ready() holds; ready is tested with the lock held,
    // first before any wait.
    template <typename Predicate>
    void Wait(std::unique_lock<Mutex>& lock, Predicate ready) {
        while (!ready()) {
            WaitOnce(lock);
        }
    }

  private:
    // Releases the lock, blocks until the next NotifyAll (or, natively, a spurious wake-up) and
    // takes the lock again.
    void WaitOnce(std::unique_lock<Mutex>& lock);

#ifdef _WIN32
    // The threads waiting now, each with its own event, linked through their stacks: registered
    // and signalled under the waiters' mutex, so that no wake-up between the release of the lock
    // and the wait is lost, and waiting takes no memory.
    struct Waiter {
        void* event;
        Waiter* next;
    };
    Waiter* waiters_ = nullptr;
#else
    std::condition_variable_any changed_;
#endif
};

// Runs body on a new thread that nobody joins. Throws std::system_error when the system cannot
// start a thread (body is not run then).
void StartDetachedThread(std::function<void()> body);

}  // namespace seatkeeper::sim
