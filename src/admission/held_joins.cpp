// The held-back joins and their lookups. See held_joins.h for the sharing rule.
#include "admission/held_joins.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "admission/admission.h"
#include "admission/join_request.h"

namespace seatkeeper::admission {

namespace {

void* HeapAllocate(size_t size) {
    return std::malloc(size);
}

void HeapRelease(void* block) {
    std::free(block);
}

// Both pointers serve the whole process. A copy goes back through whichever release is set when
// its record leaves, not the one set when it was made, so a change of allocator while joins are
// held needs a release that takes the older copies too.
CopyAllocator copyAllocator = &HeapAllocate;
CopyRelease copyRelease = &HeapRelease;

using Holding = std::unique_lock<HeldJoins::Lock>;

}  // namespace

void SetCopyAllocator(CopyAllocator allocator) {
    copyAllocator = allocator != nullptr ? allocator : &HeapAllocate;
}

void SetCopyRelease(CopyRelease release) {
    copyRelease = release != nullptr ? release : &HeapRelease;
}

// The release store lets a thread that loads the pointer with acquire order see the finished
// object behind it. Ownership does not pass here.
void SetHeldJoins(HeldJoins* held) {
    detail::processHeldJoins.store(held, std::memory_order_release);
}

// With a null worker Dispatch starts no thread, so lookups happen only through callers that claim
// work themselves.
HeldJoins::HeldJoins(platform::ThreadFunction worker) : worker_(worker) {
    if (worker_ != nullptr) {
        // Without an event the threads look for work once a pause instead of being woken.
        event_ = platform::CreateEventW();
    }
}

HeldJoins::~HeldJoins() {
    Clear();
}

// --- The main thread ---

Hold HeldJoins::Queue(const host::HostJoinRequest* request, uint32_t queuedTick) {
    // Both limits are tested before anything is allocated, so a refused join costs a lookup in the
    // map and a counter. Records already answered or decided still count towards the limits until
    // Sweep removes them.
    const uint32_t address = AddressOf(request);
    bool wake = false;
    bool start = false;
    {
        Holding holding(lock_);
        const auto found = byAddress_.find(address);
        Hold refused = Hold::Held;
        if (found != byAddress_.end() && found->second.held >= kJoinsPerAddress) {
            refused = Hold::AddressFull;
            ++notHeld_.forAddress;
        } else if (records_.size() >= static_cast<size_t>(kJoinsHeldInAll)) {
            refused = Hold::AllFull;
            ++notHeld_.inAll;
        }
        if (refused != Hold::Held) {
            // A sum of 1 means this is the first refusal since TakeNotHeld last reset the tally,
            // so since holds the tick of the earliest one. NoMemory results are not counted.
            if (notHeld_.forAddress + notHeld_.inAll == 1) {
                notHeld_.since = queuedTick;
            }
            return refused;
        }

        auto* copy =
            static_cast<host::HostJoinRequest*>(copyAllocator(sizeof(host::HostJoinRequest)));
        if (copy == nullptr) {
            return Hold::NoMemory;
        }
        std::memcpy(copy, request, sizeof(host::HostJoinRequest));
        PendingJoin record;
        record.connectionCopy = copy;
        record.queuedTick = queuedTick;
        record.address = address;
        try {
            records_.push_back(record);
            // The record and its count must appear together. If the map cannot grow, the record
            // just appended is taken off again; otherwise Forget would later find no entry for it.
            try {
                Counts& counts = byAddress_[address];
                ++counts.held;
                ++counts.waiting;
            } catch (...) {
                records_.pop_back();
                throw;
            }
        } catch (const std::bad_alloc&) {
            // The plug-in's allocation operations are exhausted: the join lapses like one
            // without a copy, and nothing else has changed.
            copyRelease(copy);
            return Hold::NoMemory;
        }
        held_.store(records_.size(), std::memory_order_release);
        if (passOpen_) {
            Dispatch(wake, start);  // handed out now, not after the pause
        }
    }
    // Act takes lock_ itself when a thread cannot be started, so it is called after the block has
    // let the lock go.
    Act(wake, start);
    return Hold::Held;
}

NotHeld HeldJoins::TakeNotHeld() {
    NotHeld taken = notHeld_;
    notHeld_ = NotHeld{};
    return taken;
}

// Keeps byAddress_ in step with a record about to leave: waiting counts its address's records in
// state Waiting, held those in any state. The entry goes when held reaches 0, so the map does not
// keep addresses without joins. Call it while the record still has its final state.
void HeldJoins::Forget(const PendingJoin& record) {
    const auto found = byAddress_.find(record.address);
    if (found == byAddress_.end()) {
        return;
    }
    if (record.state == PendingState::Waiting) {
        --found->second.waiting;
    }
    if (--found->second.held == 0) {
        byAddress_.erase(found);
    }
}

void HeldJoins::Sweep(uint32_t now, Decision decide) {
    bool wake = false;
    bool start = false;
    Holding holding(lock_);
    // Finished records leave in one walk that keeps the order of the rest.
    size_t kept = 0;
    bool lapsedWaiting = false;
    for (size_t position = 0; position < records_.size(); ++position) {
        PendingJoin& record = records_[position];
        if (record.state == PendingState::Decided || Lapsed(record.queuedTick, now)) {
            lapsedWaiting = lapsedWaiting || record.state == PendingState::Waiting;
            Forget(record);
            copyRelease(record.connectionCopy);
            continue;
        }
        // Compacts in place. With A, B, C, D and B lapsed, C moves to position 1 and D to 2, then
        // the resize to 3 drops the stale last element. Arrival order survives, which Candidate
        // relies on to find the oldest join.
        if (kept != position) {
            records_[kept] = record;
        }
        ++kept;
    }
    records_.resize(kept);
    held_.store(kept, std::memory_order_release);
    // A lookup whose joins have all lapsed no longer counts: its place may go to another address.
    if (lapsedWaiting && passOpen_) {
        Dispatch(wake, start);
    }

    // Every record left is within its window at now. Only this thread adds or removes records,
    // so positions hold while the lock is let go for a decision; the lookups only answer
    // records in place.
    for (size_t position = 0; position < records_.size(); ++position) {
        if (records_[position].state != PendingState::Answered) {
            continue;
        }
        // Marked before the lock is let go, so the record is decided once and the next Sweep
        // removes it. The callback gets a copy of the record, but the connection copy it points to
        // still belongs to the record and must not be released there.
        records_[position].state = PendingState::Decided;
        PendingJoin decision = records_[position];
        holding.unlock();
        decide(decision);
        holding.lock();
    }
    holding.unlock();
    Act(wake, start);
}

// Leaves lookups_ alone: a lookup still under way finds no record to answer in Publish and merely
// gives its place back.
void HeldJoins::Clear() {
    Holding holding(lock_);
    for (const PendingJoin& record : records_) {
        copyRelease(record.connectionCopy);
    }
    records_.clear();
    byAddress_.clear();
    held_.store(0, std::memory_order_release);
}

// --- The lookup threads ---

bool HeldJoins::Looking(uint32_t address) const {
    for (int i = 0; i < lookupCount_; ++i) {
        if (lookups_[i] == address) {
            return true;
        }
    }
    return false;
}

// Counts just the lookups some join still waits for, so a slow lookup whose joins have lapsed does
// not use up kLookupsUnderWay.
int HeldJoins::CountedLookups() const {
    int counted = 0;
    for (int i = 0; i < lookupCount_; ++i) {
        const auto found = byAddress_.find(lookups_[i]);
        counted += found != byAddress_.end() && found->second.waiting > 0 ? 1 : 0;
    }
    return counted;
}

// Answers the position of the record to look up next, or records_.size() when nothing may start.
// The caller holds lock_.
size_t HeldJoins::Candidate() const {
    if (CountedLookups() >= kLookupsUnderWay) {
        return records_.size();
    }
    // Lookups with a waiting join by network, for the few networks being looked up.
    uint32_t networks[kLookupThreads];
    int perNetwork[kLookupThreads];
    int networkCount = 0;
    for (int i = 0; i < lookupCount_; ++i) {
        const auto found = byAddress_.find(lookups_[i]);
        if (found == byAddress_.end() || found->second.waiting == 0) {
            continue;
        }
        const uint32_t network = NetworkOf(lookups_[i]);
        int n = 0;
        while (n < networkCount && networks[n] != network) {
            ++n;
        }
        if (n == networkCount) {
            networks[networkCount] = network;
            perNetwork[networkCount++] = 0;
        }
        ++perNetwork[n];
    }
    // The oldest waiting record of a network with the fewest lookups under way.
    size_t best = records_.size();
    // Starting at the limit shuts out networks that already have kLookupsPerNetwork lookups. The
    // strict comparison below favours the older record on a tie: with loads 2, 1, 1 in arrival
    // order and a limit above 2, the second is chosen. A load of 0 cannot be beaten, so the walk
    // ends there.
    int bestLoad = kLookupsPerNetwork;
    for (size_t position = 0; position < records_.size(); ++position) {
        const PendingJoin& record = records_[position];
        if (record.state != PendingState::Waiting || Looking(record.address)) {
            continue;
        }
        const uint32_t network = NetworkOf(record.address);
        int load = 0;
        for (int n = 0; n < networkCount; ++n) {
            if (networks[n] == network) {
                load = perNetwork[n];
            }
        }
        if (load < bestLoad) {
            best = position;
            bestLoad = load;
            if (load == 0) {
                break;
            }
        }
    }
    return best;
}

// Decides under the lock what Act does after it. A waiting thread is preferred to a new one;
// without an event neither is needed, as waiting threads look again after their sleep.
void HeldJoins::Dispatch(bool& wake, bool& start) {
    wake = false;
    start = false;
    if (Candidate() == records_.size()) {
        return;
    }
    if (waiting_ > 0) {
        // started_ stops at kLookupThreads - 1 because the resolver thread, started elsewhere, is
        // the remaining one. It is raised here, before the thread exists, so that another Dispatch
        // in between cannot exceed the limit; Act takes it back on failure.
        wake = event_ != nullptr;
    } else if (worker_ != nullptr && !startFailed_ && started_ < kLookupThreads - 1 &&
               lookupCount_ < kLookupThreads) {
        ++started_;
        start = true;
    }
}

void HeldJoins::Act(bool wake, bool start) {
    if (wake) {
        platform::SetEvent(event_);
    }
    if (start && platform::CreateThread(worker_) == nullptr) {
        Holding holding(lock_);
        --started_;
        // Blocks further starts until a Claim after the pause clears the flag, so a failing system
        // is not asked again for each join.
        startFailed_ = true;  // the threads there are serve this pass
    }
}

HeldJoins::Work HeldJoins::Claim(Claiming how) {
    Work work;
    bool wake = false;
    bool start = false;
    {
        Holding holding(lock_);
        // The matching increment is made below when Work::Kind::Wait is handed out, so a thread
        // told to wait must come back with AfterWait or the count stays too high.
        if (how == Claiming::AfterWait) {
            --waiting_;
        }
        if (stopping_) {
            // Ending passes from thread to thread. With three waiting, Stop wakes one, which
            // lowers the count to 2 and wakes the next; the last finds 0 and wakes nobody.
            wake = waiting_ > 0 && event_ != nullptr;  // the next waiting thread ends too
            holding.unlock();
            Act(wake, false);
            return work;  // Done
        }
        if (how == Claiming::AfterPause) {
            pausing_ = false;
            passOpen_ = true;
            startFailed_ = false;
        }
        const bool mayClaim = how == Claiming::Here || passOpen_;
        const size_t position = mayClaim ? Candidate() : records_.size();
        if (position < records_.size()) {
            work.kind = Work::Kind::LookUp;
            work.address = records_[position].address;
            // Recorded before Dispatch runs, so that the next candidate is chosen with this lookup
            // counted. The place is given back by Publish alone, so each claimed address must be
            // published, even when its lookup found no name.
            lookups_[lookupCount_++] = work.address;
            if (how != Claiming::Here) {
                Dispatch(wake, start);  // more to claim: another thread takes it
            }
        } else if (how == Claiming::Here) {
            work.kind = Work::Kind::Done;
        } else if ((passOpen_ && CountedLookups() > 0) || pausing_) {
            // The pass lasts while lookups with waiting joins are under way; between passes
            // only the thread that ended the last one pauses.
            work.kind = Work::Kind::Wait;
            ++waiting_;
        } else {
            work.kind = Work::Kind::Pause;
            passOpen_ = false;
            pausing_ = true;
        }
    }
    Act(wake, start);
    return work;
}

// One lookup answers every join still waiting from the address, including those queued after it
// began. Joins that lapsed meanwhile are simply absent.
void HeldJoins::Publish(uint32_t address, const LookupAnswer& answer) {
    Holding holding(lock_);
    for (PendingJoin& record : records_) {
        if (record.address == address && record.state == PendingState::Waiting) {
            std::memcpy(record.hostName, answer.hostName, sizeof record.hostName);
            record.confirmed = answer.confirmed;
            record.state = PendingState::Answered;
        }
    }
    const auto found = byAddress_.find(address);
    if (found != byAddress_.end()) {
        found->second.waiting = 0;
    }
    for (int i = 0; i < lookupCount_; ++i) {
        if (lookups_[i] == address) {
            // The last entry fills the gap, as order does not matter here: publishing A from A, B,
            // C leaves C, B.
            lookups_[i] = lookups_[--lookupCount_];
            break;
        }
    }
}

// Does not wait for the threads to end. Each one sees the flag at its next Claim, so a lookup
// under way is still finished and published first.
void HeldJoins::Stop() {
    bool wake = false;
    {
        Holding holding(lock_);
        stopping_ = true;
        wake = waiting_ > 0 && event_ != nullptr;
    }
    Act(wake, false);
}

void HeldJoins::WaitForWork() {
    if (event_ != nullptr) {
        platform::WaitForSingleObject(event_, platform::kWaitForever);
    } else {
        // Without an event a waiting thread notices new work, or Stop, up to kResolverPauseMs
        // (1000 ms) late.
        platform::Sleep(kResolverPauseMs);
    }
}

// --- Inspection ---

bool HeldJoins::Idle() const {
    Holding holding(lock_);
    return !passOpen_;
}

size_t HeldJoins::Size() const {
    Holding holding(lock_);
    return records_.size();
}

std::vector<HeldJoinView> HeldJoins::Snapshot() const {
    Holding holding(lock_);
    std::vector<HeldJoinView> views;
    for (const PendingJoin& record : records_) {
        views.push_back({record.address, record.state, record.hostName, record.confirmed,
                         record.queuedTick, record.connectionCopy});
    }
    return views;
}

int HeldJoins::LookupsUnderWay() const {
    Holding holding(lock_);
    return CountedLookups();
}

// Counts threads started through Dispatch, including one Act is just creating. The number does not
// fall when a thread ends.
int HeldJoins::ThreadsStarted() const {
    Holding holding(lock_);
    return started_;
}

}  // namespace seatkeeper::admission
