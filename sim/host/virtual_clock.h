// A deterministic virtual clock for the stand-in host. The plug-in's tick count reads it, and
// threads started through it sleep on it: a sleeping clock thread wakes only when another
// thread advances the clock to its deadline. Advancing wakes the sleepers one at a time, in
// order of their deadlines, and waits until each has blocked again before it goes on, so a
// scenario runs the same way every time. The clock's events block its threads the same way: a
// clock thread waiting for an event counts as blocked until the event is set or the clock
// reaches the wait's deadline.
//
// Portable C++ over the synchronisation of sync.h: the Windows stand-in host and nickscheck.exe
// use it too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace seatkeeper::sim {

inline constexpr uint32_t kDefaultTickCount = 1000;

class VirtualClock {
  public:
    explicit VirtualClock(uint32_t tickCount = kDefaultTickCount);
    // Threads still blocked on the clock stay blocked for good (they are never joined).
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // The 32-bit millisecond tick count; it wraps at 2^32.
    uint32_t TickCount() const;
    void SetTickCount(uint32_t tickCount);
    // Milliseconds of virtual time since the clock was made (not changed by SetTickCount).
    uint64_t Elapsed() const;

    // On a thread started through this clock: blocks until the clock reaches now + ms (0 returns
    // at once). On any other thread: time passes, as Advance(ms).
    void Sleep(uint32_t milliseconds);
    // Moves time forward by ms: to each sleeper's deadline in order (ties in the order the
    // threads were started), waking it and waiting until every clock thread is blocked again or
    // has ended; then to the target. Call it from a thread not started through the clock.
    void Advance(uint32_t milliseconds);
    // Waits until no thread started through the clock is running (all blocked or ended).
    void WaitUntilIdle();

    // Starts body on a new thread of the clock and returns once that thread has blocked on the
    // clock for the first time or has ended. The caller must not hold anything the new thread
    // needs before its first block. The answer is a non-null handle of the thread.
    void* StartThread(std::function<void()> body);

    // Events (automatic reset, clear at first): setting one releases the first clock thread, in
    // the order the threads were started, that waits for it, else it stays set until a thread
    // waits. A thread that is not a clock thread returns from SignalEvent only once the clock's
    // threads are all blocked again (or ended), as from StartThread, so that what the woken
    // thread does happens before the caller goes on. The handles are non-null and stay valid as
    // long as the clock's threads.
    void* MakeEvent();
    void SignalEvent(void* event);
    // On a clock thread: answers at once when the event is set (clearing it); else blocks until
    // it is set (true) or until the clock reaches now + ms (false; platform::kWaitForever: no
    // deadline; 0: answers at once). On any other thread: waits for the event for real without
    // a deadline, or, with one, lets time pass as Advance(ms) and answers whether the event was
    // set by then.
    bool WaitForEvent(void* event, uint32_t milliseconds);

    // Makes the calling thread, started elsewhere, a thread of the clock from now on: it counts
    // as running until it sleeps on the clock, and as ended when it exits. For hosts that cannot
    // start the plug-in's threads themselves.
    void AttachCurrentThread();

    // True on a thread started through (or attached to) this clock.
    bool OnClockThread() const;
    // Threads started through the clock that are blocked now, in Sleep or waiting for an event.
    size_t SleepingThreads() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The date and time seconds after start (negative goes back), in the proleptic Gregorian
// calendar.
platform::LocalTime AddSeconds(const platform::LocalTime& start, int64_t seconds);

}  // namespace seatkeeper::sim
