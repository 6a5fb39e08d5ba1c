// HeldJoins: the joins held back for a host-name lookup, shared by the host's main thread and the
// lookup threads. It owns the records (each with its heap copy of the request), the one lock
// around them and the table of lookups under way; nothing else takes the lock or frees a copy.
//
// The lookup threads are identical: each claims the oldest held join whose address may be looked
// up now, looks that address up without the lock, publishes the answer to every record of that
// address under the lock, and claims again; with nothing to claim it waits on the one event. The
// first of them is the resolver thread, which keeps the resolver's cadence: when a pass has
// nothing left to claim and no lookup with a waiting join is under way, the pass ends and the
// thread that ended it pauses for a second before the next pass. A join held during a pass is
// handed out at once; one held between passes waits for the next.
//
// The sharing rule: every access to the records and the lookups happens under the lock; no lock
// is held during a lookup; the main thread never waits for a lookup, only for the lock, which
// every holder keeps for a walk over the records at most. The event is set only after the lock
// is let go. The count of held records is also kept in an atomic, so that a frame learns without
// the lock that nothing is held; it is written under the lock by the main thread alone.
//
// Lifetime: the plug-in makes one HeldJoins at start-up and never destroys it, and the DLL pins
// itself in memory, so a lookup thread that stays in the system's call for as long as the process
// runs always returns to live code and a live object. Tests and tools that make their own run no
// lookup threads past its end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "admission/pending_join.h"
#include "host/host.h"
#include "platform/platform.h"

namespace seatkeeper::admission {

// Lookups under way that still have a waiting join, at most. A lookup whose joins have all lapsed
// no longer counts, so addresses whose lookups hang in the system's call cannot use up the
// lookups of everyone else: while fewer than this many strangers' addresses are stalled, a
// regular's lookup starts at once. Above twice the networks a flood comes from (16 networks
// take 32 with two each), so that a regular's network always finds a lookup free.
inline constexpr int kLookupsUnderWay = 40;
// Live lookup threads at most, the resolver's own included. Threads are started as lookups need
// them and run for as long as the process; a lookup that hangs keeps its thread, and when every
// thread hangs no further lookup starts until one returns.
inline constexpr int kLookupThreads = 64;
// Lookups under way with a waiting join for the addresses of one /24 network, at most: a stranger
// who owns a network gets two lookups at a time, and the queued addresses of other networks are
// served first, oldest first.
inline constexpr int kLookupsPerNetwork = 2;
// Joins held from one address at most; further joins from it are not held and lapse unanswered
// (the game tries again).
inline constexpr int kJoinsPerAddress = 4;
// Joins held in all at most (about 3 MB of copies); beyond it new joins are not held.
inline constexpr int kJoinsHeldInAll = 4096;

// Whether the record queued at queuedTick has passed its window at the tick count now: the age is
// taken modulo 2^32, so that it stays right across the wrap of the counter.
inline bool Lapsed(uint32_t queuedTick, uint32_t now) {
    return static_cast<uint32_t>(now - queuedTick) > kPendingWindowMs;
}

// The /24 network of an IPv4 address in network order: its first three bytes.
inline uint32_t NetworkOf(uint32_t addressNetworkOrder) {
    unsigned char bytes[4];
    static_assert(sizeof bytes == sizeof addressNetworkOrder);
    __builtin_memcpy(bytes, &addressNetworkOrder, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) << 16 | static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
}

// What one lookup found for an address: the reverse name (empty when none) and whether a forward
// lookup of that name led back to the address.
struct LookupAnswer {
    char hostName[kHostNameCapacity] = {};
    bool confirmed = false;
};

// A record as the inspection sees it.
struct HeldJoinView {
    uint32_t address;
    PendingState state;
    std::string hostName;
    bool confirmed;
    uint32_t queuedTick;
    const host::HostJoinRequest* copy;
};

// Whether a join was held, and if not, why.
enum class Hold { Held, AddressFull, AllFull, NoMemory };

// Joins not held since the last report, by cause.
struct NotHeld {
    int forAddress = 0;
    int inAll = 0;
    uint32_t since = 0;  // tick count of the first of them
};

class HeldJoins {
  public:
    // The lock of the records: swapped for another lock type here alone.
    using Lock = platform::Lock;

    // worker: the body of further lookup threads (null: none are started, as in tests and tools
    // that make their lookups on their own thread).
    explicit HeldJoins(platform::ThreadFunction worker = nullptr);
    // Releases the copies of the records still held.
    ~HeldJoins();
    HeldJoins(const HeldJoins&) = delete;
    HeldJoins& operator=(const HeldJoins&) = delete;

    // --- The main thread ---

    // Holds a join back: a heap copy of the request and the tick count read when the join came.
    // A join that is not held lapses unanswered; the causes are counted for the operator.
    Hold Queue(const host::HostJoinRequest* request, uint32_t queuedTick);
    // The frame's work at the tick count now: decided records and those whose window has passed
    // leave the list, their copies released; then each record whose answer is in is marked
    // decided and handed to decide, in list order, with the lock free (decide calls the host and
    // the log). The record decide gets holds the copy, which stays with the listed record until a
    // later frame removes it.
    using Decision = void (*)(PendingJoin& record);
    void Sweep(uint32_t now, Decision decide);
    // Removes every record and releases its copy. Lookups under way find nothing to serve.
    void Clear();
    // Whether no record is held, read without the lock (acquire order).
    bool Empty() const { return held_.load(std::memory_order_acquire) == 0; }
    // Joins not held since the last call; main thread only, no lock.
    bool AnyNotHeld() const { return notHeld_.forAddress + notHeld_.inAll != 0; }
    uint32_t PeekNotHeldSince() const { return notHeld_.since; }
    NotHeld TakeNotHeld();

    // --- The lookup threads ---

    // How a thread comes to claim: from its pause (it opens the next pass), from a wait on the
    // event, after its own lookup, or as a round on the caller's thread that returns when there
    // is nothing to claim (tests and tools).
    enum class Claiming { AfterPause, AfterWait, AfterLookup, Here };
    struct Work {
        enum class Kind { LookUp, Wait, Pause, Done };
        Kind kind = Kind::Done;
        uint32_t address = 0;  // LookUp
    };
    // The calling thread's next work. LookUp: the address is the thread's to look up, then
    // Publish. Wait: WaitForWork. Pause: the pass has ended; sleep the resolver's pause, then
    // claim AfterPause. Done: only for Here.
    Work Claim(Claiming how);
    // The lookup of address is done: every record waiting on it takes the answer.
    void Publish(uint32_t address, const LookupAnswer& answer);
    // Waits until work may be there (without an event: for the resolver's pause).
    void WaitForWork();
    // Every lookup thread ends once its lookup under way is done: Claim answers Done to all
    // (tests and tools that make their own, before its end; the plug-in's never stop).
    void Stop();

    // --- Inspection ---
    bool Idle() const;  // no pass under way
    size_t Size() const;
    std::vector<HeldJoinView> Snapshot() const;
    int LookupsUnderWay() const;  // with a waiting join
    int ThreadsStarted() const;   // lookup threads started besides the resolver's

  private:
    struct Counts {
        uint16_t held = 0;     // records of the address
        uint16_t waiting = 0;  // of them, still waiting for an answer
    };

    bool Looking(uint32_t address) const;
    int CountedLookups() const;
    // The position of the record to claim next, or records_.size().
    size_t Candidate() const;
    // With the lock held: whether another thread should be woken or started for the work left.
    void Dispatch(bool& wake, bool& start);
    // Without the lock.
    void Act(bool wake, bool start);
    void Forget(const PendingJoin& record);

    mutable Lock lock_;
    std::vector<PendingJoin> records_;
    std::unordered_map<uint32_t, Counts> byAddress_;
    uint32_t lookups_[kLookupThreads] = {};  // the addresses being looked up
    int lookupCount_ = 0;
    std::atomic<size_t> held_{0};
    bool passOpen_ = false;
    bool pausing_ = true;  // the resolver thread starts from its pause
    int waiting_ = 0;      // threads waiting on the event
    int started_ = 0;
    bool startFailed_ = false;  // no more threads are started in this pass
    bool stopping_ = false;
    platform::ThreadFunction worker_;
    platform::EventHandle event_ = nullptr;
    NotHeld notHeld_;  // main thread only
};

namespace detail {
// Defined here so that every frame reads it inline.
inline constinit std::atomic<HeldJoins*> processHeldJoins{nullptr};
}  // namespace detail

// The process's held joins: null until start-up has made them; never destroyed.
inline HeldJoins* GetHeldJoins() {
    return detail::processHeldJoins.load(std::memory_order_acquire);
}
void SetHeldJoins(HeldJoins* held);

}  // namespace seatkeeper::admission
