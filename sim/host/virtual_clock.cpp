/*
 * Runs real threads in simulated time, one step after another. What the threads share lies in
 * State, under one mutex, and each change of a thread's status is announced on one condition. A
 * clock thread blocks by marking its own record Blocked; Advance or SignalEvent marks it Running
 * again, and a caller from outside the clock then waits until no clock thread is running. The
 * thread-local currentThread tells the methods which side is calling. The calendar functions at
 * the end share nothing with the clock: they turn a date into a day count and back.
 */
#include "virtual_clock.h"

#include "sync.h"

namespace seatkeeper::sim {

namespace {

enum class ThreadStatus { Running, Blocked, Finished };

struct EventRecord {
    bool set = false;
};

struct ThreadRecord {
    const void* owner;
    uint64_t sequence;
    ThreadStatus status = ThreadStatus::Running;
    uint64_t deadline = 0;
    bool timed = true;                  // a blocked thread wakes at its deadline
    EventRecord* waitingFor = nullptr;  // the event a blocked thread waits for, if any
    bool signalled = false;             // the last wait ended by the event, not the deadline
};

// The record of the clock thread running on this thread, if any.
thread_local ThreadRecord* currentThread = nullptr;

}  // namespace

struct VirtualClock::State {
    mutable Mutex mutex;
    Condition changed;
    uint64_t now = 0;
    uint32_t tickBase = 0;
    // Part of the condition blocked threads wait for: once it is true, a thread marked Running
    // still does not resume.
    bool shutDown = false;
    // Records are appended and not erased, and each has its own allocation, so raw pointers to
    // them stay good while State lives, and the index order is the start order.
    std::vector<std::unique_ptr<ThreadRecord>> threads;
    std::vector<std::unique_ptr<EventRecord>> events;

    bool Idle() const {
        for (const auto& thread : threads) {
            if (thread->status == ThreadStatus::Running) {
                return false;
            }
        }
        return true;
    }

    // Finds the blocked thread with the earliest deadline up to and including target, or null.
    // Waits without a deadline are passed over, so only SignalEvent can end them.
    ThreadRecord* NextSleeper(uint64_t target) const {
        ThreadRecord* next = nullptr;
        for (const auto& thread : threads) {
            if (thread->status == ThreadStatus::Blocked && thread->timed &&
                thread->deadline <= target &&
                (next == nullptr || thread->deadline < next->deadline)) {
                next = thread.get();  // threads are in start order: ties keep the first
            }
        }
        return next;
    }
};

VirtualClock::VirtualClock(uint32_t tickCount) : state_(std::make_shared<State>()) {
    state_->tickBase = tickCount;
}

VirtualClock::~VirtualClock() {
    std::lock_guard lock(state_->mutex);
    state_->shutDown = true;
    state_->changed.NotifyAll();
}

uint32_t VirtualClock::TickCount() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<uint32_t>(state_->tickBase + state_->now);
}

void VirtualClock::SetTickCount(uint32_t tickCount) {
    std::lock_guard lock(state_->mutex);
    // The base takes up the difference, modulo 2^32, so virtual time and pending deadlines stay as
    // they are. With 5000 ms elapsed and a count of 1000 asked for, it becomes 4294963296, and
    // adding 5000 wraps to 1000.
    state_->tickBase = static_cast<uint32_t>(tickCount - state_->now);
}

uint64_t VirtualClock::Elapsed() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

bool VirtualClock::OnClockThread() const {
    return currentThread != nullptr && currentThread->owner == state_.get();
}

void VirtualClock::Sleep(uint32_t milliseconds) {
    if (!OnClockThread()) {
        Advance(milliseconds);
        return;
    }
    if (milliseconds == 0) {
        return;
    }
    // Only the shared state is touched while blocked: the clock object may be gone by then.
    std::shared_ptr<State> state = state_;
    ThreadRecord* self = currentThread;
    std::unique_lock lock(state->mutex);
    self->deadline = state->now + milliseconds;
    self->timed = true;
    self->status = ThreadStatus::Blocked;
    state->changed.NotifyAll();
    state->changed.Wait(lock,
                        [&] { return self->status == ThreadStatus::Running && !state->shutDown; });
}

void VirtualClock::Advance(uint32_t milliseconds) {
    std::unique_lock lock(state_->mutex);
    State& state = *state_;
    // Fixed before any thread wakes, so a woken thread that sleeps again is woken within the same
    // call if its new deadline still fits. With a target of 2200, a thread that sleeps 700 at a
    // time from 0 wakes at 700, 1400 and 2100, and time then ends at 2200.
    uint64_t target = state.now + milliseconds;
    state.changed.Wait(lock, [&] { return state.Idle(); });
    while (ThreadRecord* next = state.NextSleeper(target)) {
        if (next->deadline > state.now) {
            state.now = next->deadline;
        }
        // Set here and not by the woken thread: Idle() must be false at once, or the wait below
        // would end before that thread has run.
        next->status = ThreadStatus::Running;
        next->waitingFor = nullptr;  // a wait for an event ends without it
        next->signalled = false;
        state.changed.NotifyAll();
        state.changed.Wait(lock, [&] { return state.Idle(); });
    }
    state.now = target;
}

void VirtualClock::WaitUntilIdle() {
    std::unique_lock lock(state_->mutex);
    state_->changed.Wait(lock, [&] { return state_->Idle(); });
}

void* VirtualClock::StartThread(std::function<void()> body) {
    std::shared_ptr<State> state = state_;
    ThreadRecord* record;
    {
        std::lock_guard lock(state->mutex);
        state->threads.push_back(std::make_unique<ThreadRecord>(
            ThreadRecord{state.get(), static_cast<uint64_t>(state->threads.size())}));
        record = state->threads.back().get();
    }
    StartDetachedThread([state, record, body = std::move(body)] {
        // Set before body runs, so that Sleep and WaitForEvent inside it block instead of
        // advancing the clock.
        currentThread = record;
        body();
        std::lock_guard lock(state->mutex);
        record->status = ThreadStatus::Finished;
        state->changed.NotifyAll();
    });
    std::unique_lock lock(state->mutex);
    state->changed.Wait(lock, [&] { return record->status != ThreadStatus::Running; });
    return record;
}

void* VirtualClock::MakeEvent() {
    std::lock_guard lock(state_->mutex);
    state_->events.push_back(std::make_unique<EventRecord>());
    return state_->events.back().get();
}

// Hands the signal straight to the first waiter or, failing that, stores it in set, not both; two
// signals with nobody waiting therefore release a single wait.
void VirtualClock::SignalEvent(void* handle) {
    auto* event = static_cast<EventRecord*>(handle);
    std::unique_lock lock(state_->mutex);
    State& state = *state_;
    ThreadRecord* waiter = nullptr;
    for (const auto& thread : state.threads) {
        if (thread->status == ThreadStatus::Blocked && thread->waitingFor == event) {
            waiter = thread.get();  // threads are in start order: the first one waiting
            break;
        }
    }
    if (waiter != nullptr) {
        waiter->waitingFor = nullptr;
        waiter->signalled = true;
        waiter->status = ThreadStatus::Running;
    } else {
        event->set = true;
    }
    state.changed.NotifyAll();
    // A clock thread is itself Running, so it would wait here for an idle state that cannot come.
    if (!OnClockThread()) {
        state.changed.Wait(lock, [&] { return state.Idle(); });
    }
}

bool VirtualClock::WaitForEvent(void* handle, uint32_t milliseconds) {
    auto* event = static_cast<EventRecord*>(handle);
    if (!OnClockThread()) {
        std::unique_lock lock(state_->mutex);
        if (milliseconds == platform::kWaitForever) {
            state_->changed.Wait(lock, [&] { return event->set; });
        } else if (!event->set) {
            // Advance takes the same mutex, which is not recursive.
            lock.unlock();
            Advance(milliseconds);
            lock.lock();
        }
        // Read again after the advance, since threads woken by it may have set the event.
        const bool wasSet = event->set;
        event->set = false;
        return wasSet;
    }
    // Only the shared state is touched while blocked: the clock object may be gone by then.
    std::shared_ptr<State> state = state_;
    ThreadRecord* self = currentThread;
    std::unique_lock lock(state->mutex);
    if (event->set) {
        event->set = false;
        return true;
    }
    if (milliseconds == 0) {
        return false;
    }
    // Without a deadline the sum below means nothing, and NextSleeper skips the record because
    // timed is false.
    self->timed = milliseconds != platform::kWaitForever;
    self->deadline = state->now + milliseconds;
    self->waitingFor = event;
    self->signalled = false;
    self->status = ThreadStatus::Blocked;
    state->changed.NotifyAll();
    state->changed.Wait(lock,
                        [&] { return self->status == ThreadStatus::Running && !state->shutDown; });
    return self->signalled;
}

namespace {

// Marks an attached thread as ended when it exits.
class Attachment {
  public:
    Attachment(std::shared_ptr<void> state, Mutex& mutex, Condition& changed, ThreadRecord* record)
        : state_(std::move(state)), mutex_(mutex), changed_(changed), record_(record) {}
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment() {
        std::lock_guard lock(mutex_);
        record_->status = ThreadStatus::Finished;
        changed_.NotifyAll();
    }

  private:
    std::shared_ptr<void> state_;  // keeps the mutex and the record alive
    Mutex& mutex_;
    Condition& changed_;
    ThreadRecord* record_;
};
// Destroyed when its thread exits, which is how the clock learns of the end of a thread it did not
// start; a record left Running would keep Advance waiting for good.
thread_local std::unique_ptr<Attachment> attachment;

}  // namespace

void VirtualClock::AttachCurrentThread() {
    if (OnClockThread()) {
        return;
    }
    attachment.reset();  // an attachment to another clock ends here
    std::lock_guard lock(state_->mutex);
    state_->threads.push_back(std::make_unique<ThreadRecord>(
        ThreadRecord{state_.get(), static_cast<uint64_t>(state_->threads.size())}));
    ThreadRecord* record = state_->threads.back().get();
    currentThread = record;
    attachment = std::make_unique<Attachment>(state_, state_->mutex, state_->changed, record);
}

size_t VirtualClock::SleepingThreads() const {
    std::lock_guard lock(state_->mutex);
    size_t sleeping = 0;
    for (const auto& thread : state_->threads) {
        sleeping += thread->status == ThreadStatus::Blocked ? 1 : 0;
    }
    return sleeping;
}

// --- Calendar -----------------------------------------------------------------------------------

namespace {

// Days since 1970-01-01 of a civil date, and back (the algorithms of H. Hinnant's "chrono-
// compatible low-level date algorithms").
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Counts years from March, which puts the leap day last, in eras of 400 years or 146097 days.
    // For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306; 584388 +
    // 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far in the era, so that a plain division by 365 gives the
    // year: 135080 becomes 134991, hence 369.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Rounds down where C++ rounds towards zero: -1 by 86400 gives -1, not 0.
int64_t FloorDivide(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    return quotient - ((value % divisor != 0 && (value < 0) != (divisor < 0)) ? 1 : 0);
}

}  // namespace

platform::LocalTime AddSeconds(const platform::LocalTime& start, int64_t seconds) {
    int64_t total = DaysFromCivil(start.year, start.month, start.day) * 86400 + start.hour * 3600 +
                    start.minute * 60 + start.second + seconds;
    // Rounding down keeps inDay within 0 to 86399 for times before 1970 too. One second before
    // 1970-01-01 00:00:00 is total -1: day -1 and 86399 seconds, so 1969-12-31 23:59:59.
    int64_t days = FloorDivide(total, 86400);
    int64_t inDay = total - days * 86400;
    platform::LocalTime result{};
    CivilFromDays(days, result.year, result.month, result.day);
    result.hour = static_cast<int>(inDay / 3600);
    result.minute = static_cast<int>(inDay / 60 % 60);
    result.second = static_cast<int>(inDay % 60);
    return result;
}

}  // namespace seatkeeper::sim
