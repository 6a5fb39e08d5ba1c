// HeldJoins: the joins held back for a reverse host-name lookup, shared by the host's main thread,
// the resolver thread and the lookup threads. It owns the records (each with its heap copy of the
// request), the one lock around them, the resolver's idle state and the table of lookups under
// way, and offers only the operations those threads need; nothing else takes the lock or frees
// a copy.
//
// Lookups go by address: at most one lookup of an address is under way at a time, and its answer
// serves every record waiting on that address, also those queued while it was under way. A record
// is found again by its address, never by its position, so the main thread removes finished
// records whenever it likes. Lookups of different addresses run side by side on a small fixed
// number of lookup threads, so a few lookups that stall cannot hold back the joins of other
// addresses, and neither threads nor memory grow with a flood: the records are those of one
// window at most (the frames remove the rest), the table has a fixed size.
//
// The sharing rule: every access to the records, the idle state and the table happens under the
// lock; no lock is held during a lookup; the main thread never waits for a lookup, only for the
// lock, which every holder keeps for a walk over the records at most. The threads wake each
// other through events, which are set only after the lock is let go.
//
// A record's window is judged by the frame alone, on its one reading of the tick count: it
// removes the records that have passed their window and decides the others once their answer is
// in. The resolver claims every queued record the frames have kept, and an answer serves every
// record of its address, so a record that a frame would still decide is never passed over as
// lapsed by a reading taken at another moment (a tick count set back by a scenario between two
// frames cannot make the resolver drop a join that the next frame sees in its window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "admission/pending_join.h"
#include "host/host.h"
#include "platform/platform.h"
#include "reserved/patterns.h"

namespace seatkeeper::admission {

// Lookup threads of the resolver at most. With k addresses whose lookups stall s seconds, a join
// from any other address waits for a free thread at most ceil((k - n + 1) / n) * s seconds
// (n threads; the stalled addresses are served in queue order): none while k < n.
inline constexpr int kLookupThreads = 8;

// Whether the record queued at queuedTick has passed its window at the tick count now: the age is
// taken modulo 2^32, so that it stays right across the wrap of the counter.
inline bool Lapsed(uint32_t queuedTick, uint32_t now) {
    return static_cast<uint32_t>(now - queuedTick) > kPendingWindowMs;
}

// A record as the inspection sees it.
struct HeldJoinView {
    uint32_t address;
    PendingState state;
    std::string hostName;
    uint32_t queuedTick;
    const host::HostJoinRequest* copy;
    AddressPatterns addressPatterns;
};

class HeldJoins {
  public:
    // The lock of the records: swapped for another lock type here alone.
    using Lock = platform::Lock;

    // Where a lookup is made: on the resolver's own thread, one after another (as a resolver
    // round run by a test or a tool does, and as the resolver does when it cannot start a lookup
    // thread), or on the lookup threads, side by side.
    enum class Lookups { OnThisThread, OnLookupThreads };

    // What the resolver does next in its pass.
    struct Step {
        enum class Kind {
            LookUpHere,   // look `address` up on this thread, then Publish(kResolverSlot, ...)
            Wake,         // set `event`: a lookup thread has its next lookup
            StartThread,  // StartLookupThread(slot, ...)
            Wait,         // lookups are under way: wait for PassEvent()
            Done,         // nothing under way and nothing to claim: EndPass()
        };
        Kind kind = Kind::Done;
        uint32_t address = 0;
        platform::EventHandle event = nullptr;
        int slot = 0;
    };
    // The slot of the lookup the resolver makes on its own thread.
    static constexpr int kResolverSlot = -1;

    HeldJoins() = default;
    // Releases the copies of the records still held (a manager that ends: tests and tools).
    ~HeldJoins();
    HeldJoins(const HeldJoins&) = delete;
    HeldJoins& operator=(const HeldJoins&) = delete;

    // --- The main thread ---

    // Holds a join back: a heap copy of the request, the entry's address patterns as they are now,
    // the tick count read when the join came. False when the copy or the record cannot be had:
    // the join is not held back and lapses unanswered. A record queued while the resolver is in a
    // pass is handed out at once.
    bool Queue(const host::HostJoinRequest* request, const AddressPatterns& addressPatterns,
               uint32_t queuedTick);
    // The frame's work at the tick count now: decided records and those whose window has passed
    // leave the list in one walk that keeps the order of the rest, and their copies are released;
    // then each record whose answer is in is marked decided and handed to decide, in list order,
    // with the lock free (decide calls the host and the log). The record that decide gets holds
    // the copy and the patterns, which stay with the listed record until a later frame removes
    // it.
    using Decision = void (*)(PendingJoin& record);
    void Sweep(uint32_t now, Decision decide);
    // Removes every record and releases its copy. Lookups under way find nothing to serve.
    void Clear();

    // --- The resolver ---

    // Begins a pass: false, with the resolver idle, when nothing is held. Answers in `lookups`
    // where this pass makes its lookups: on this thread when the lookup threads cannot be used.
    bool BeginPass(Lookups& lookups);
    // The next step of the pass: the first record in queue order that is queued and of an
    // address not being looked up is claimed (it and every other record of its address wait for
    // that lookup) and given to a free lookup thread, to a new one, or to the resolver itself when
    // no lookup thread can be had.
    Step Next(Lookups lookups);
    // Starts the lookup thread of slot (Step::StartThread): its event first, then the thread
    // running body, which calls EnterLookupThread. When either cannot be had the pass goes on
    // with the threads it has, or with lookups on the resolver's thread when it has none.
    void StartLookupThread(int slot, platform::ThreadFunction body);
    // The event the resolver waits for in a pass: set when a lookup is published and when a join
    // is queued during a pass.
    platform::EventHandle PassEvent() const;
    // Ends the pass: the resolver is idle.
    void EndPass();
    // The fault of a lookup that raised since the last call (see Abandon), or none.
    std::exception_ptr TakeFault();

    // --- The lookup threads ---

    // The slot of the calling thread, just started by StartLookupThread; -1 when none waits for a
    // thread.
    int EnterLookupThread();
    // Waits for the slot's next lookup and answers its address.
    uint32_t AwaitLookup(int slot);
    // The lookup of slot is done: every record waiting on its address takes the name (empty when
    // none was found) and is resolved, and the resolver learns of it.
    void Publish(int slot, const char (&hostName)[kHostNameCapacity]);
    // The lookup of slot raised fault instead of answering: the records waiting on its address
    // are queued again, and the pass claims nothing more; they wait for the next pass, and the
    // resolver learns the fault when the pass ends (TakeFault).
    void Abandon(int slot, std::exception_ptr fault);

    // --- Inspection ---
    bool Idle() const;
    size_t Size() const;
    std::vector<HeldJoinView> Snapshot() const;
    // Lookups under way now.
    int LookupsUnderWay() const;

  private:
    struct Slot {
        enum class Use { NoThread, Starting, Free, Busy };
        Use use = Use::NoThread;
        bool attached = false;     // the thread has entered
        bool lookupGiven = false;  // a lookup waits for the thread to take it
        uint32_t address = 0;
        platform::EventHandle event = nullptr;
    };

    bool UnderLookup(uint32_t address) const;
    // The lookup of slot is over (answered or abandoned): the slot is free again, and wake is set
    // to the event that tells the resolver so. Answers the address it looked up.
    uint32_t FinishLookup(int slot, platform::EventHandle& wake);
    // Every queued record of address waits for the lookup of address now under way.
    void MarkResolving(uint32_t address);

    mutable Lock lock_;
    std::vector<PendingJoin> records_;
    uint8_t idle_ = 0;
    bool passUnderWay_ = false;
    bool threadStartFailed_ = false;  // in this pass: no more lookup threads are started
    platform::EventHandle passEvent_ = nullptr;
    Slot slots_[kLookupThreads];
    bool resolverLooking_ = false;  // the resolver's own lookup, of resolverAddress_
    std::exception_ptr fault_;      // of a lookup that raised; no claims while it is set
    uint32_t resolverAddress_ = 0;
};

}  // namespace seatkeeper::admission
