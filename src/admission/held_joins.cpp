// The held-back joins and their lookups. See held_joins.h for the sharing rule.
#include "admission/held_joins.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// How far ahead of the record it looks at the sweep fetches the copy it is likely to release.
constexpr size_t kCopiesAhead = 8;

CopyAllocator copyAllocator = &HeapAllocate;
CopyRelease copyRelease = &HeapRelease;

// The lock held for a scope, let go for a while where the holder calls out (the decision).
class Holding {
  public:
    explicit Holding(HeldJoins::Lock& lock) : lock_(lock) { lock_.lock(); }
    ~Holding() {
        if (held_) {
            lock_.unlock();
        }
    }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

    void Release() {
        lock_.unlock();
        held_ = false;
    }
    void Take() {
        lock_.lock();
        held_ = true;
    }

  private:
    HeldJoins::Lock& lock_;
    bool held_ = true;
};

void Wake(platform::EventHandle event) {
    if (event != nullptr) {
        platform::SetEvent(event);
    }
}

}  // namespace

void SetCopyAllocator(CopyAllocator allocator) {
    copyAllocator = allocator != nullptr ? allocator : &HeapAllocate;
}

void SetCopyRelease(CopyRelease release) {
    copyRelease = release != nullptr ? release : &HeapRelease;
}

HeldJoins::~HeldJoins() {
    Clear();
}

// --- The main thread ---

namespace {

bool SamePatterns(const AddressPatterns& a, const AddressPatterns& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const reserved::AddressPattern& x, const reserved::AddressPattern& y) {
                          return std::memcmp(&x, &y, sizeof x) == 0;
                      });
}

}  // namespace

bool HeldJoins::Queue(const host::HostJoinRequest* request, const AddressPatterns& addressPatterns,
                      uint32_t queuedTick) {
    auto* copy = static_cast<host::HostJoinRequest*>(copyAllocator(sizeof(host::HostJoinRequest)));
    if (copy == nullptr) {
        return false;
    }
    platform::EventHandle wake = nullptr;
    try {
        PendingJoin record;
        record.connectionCopy = copy;
        record.queuedTick = queuedTick;
        record.state = PendingState::Queued;
        std::memcpy(copy, request, sizeof(host::HostJoinRequest));
        record.address = AddressOf(copy);

        Holding holding(lock_);
        if (!records_.empty() && SamePatterns(*records_.back().addressPatterns, addressPatterns)) {
            record.addressPatterns = records_.back().addressPatterns;
        } else {
            record.addressPatterns = std::make_shared<const AddressPatterns>(addressPatterns);
        }
        if (UnderLookup(record.address)) {
            record.state = PendingState::Resolving;  // the answer under way serves it too
        } else if (passUnderWay_) {
            wake = passEvent_;  // the resolver hands it out now, not after its pause
        }
        records_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // The plug-in's allocation operations are exhausted: the join lapses like one without a
        // copy, and nothing else has changed.
        copyRelease(copy);
        return false;
    } catch (...) {
        copyRelease(copy);
        throw;  // the join's entry point tells the operator
    }
    Wake(wake);
    return true;
}

void HeldJoins::Sweep(uint32_t now, Decision decide) {
    Holding holding(lock_);
    // Finished records leave in one walk: each record that stays moves up at most once.
    size_t kept = 0;
    for (size_t position = 0; position < records_.size(); ++position) {
        // The copies of a flood's joins lie far apart and long out of the caches: ask for the
        // ones a few records on while this one is looked at, so that their release does not wait.
        if (position + kCopiesAhead < records_.size()) {
            __builtin_prefetch(records_[position + kCopiesAhead].connectionCopy);
        }
        PendingJoin& record = records_[position];
        if (record.state == PendingState::Decided || Lapsed(record.queuedTick, now)) {
            // Everything the record holds goes while it is at hand.
            copyRelease(record.connectionCopy);
            record.connectionCopy = nullptr;
            record.addressPatterns.reset();
            continue;
        }
        if (kept != position) {
            records_[kept] = std::move(record);
        }
        ++kept;
    }
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(kept), records_.end());

    // Every record left is within its window at now. Only this thread adds or removes records,
    // so positions hold while the lock is let go for a decision; the lookups only resolve
    // records in place.
    for (size_t position = 0; position < records_.size(); ++position) {
        PendingJoin& record = records_[position];
        if (record.state != PendingState::Resolved) {
            continue;
        }
        PendingJoin decision;
        decision.connectionCopy = record.connectionCopy;
        std::memcpy(decision.hostName, record.hostName, sizeof decision.hostName);
        decision.state = record.state;
        decision.addressPatterns = record.addressPatterns;
        decision.queuedTick = record.queuedTick;
        decision.address = record.address;
        record.state = PendingState::Decided;
        holding.Release();
        decide(decision);
        holding.Take();
    }
}

void HeldJoins::Clear() {
    Holding holding(lock_);
    for (PendingJoin& record : records_) {
        copyRelease(record.connectionCopy);
    }
    records_.clear();
}

// --- The resolver ---

bool HeldJoins::BeginPass(Lookups& lookups) {
    {
        Holding holding(lock_);
        if (records_.empty()) {
            idle_ = 1;
            return false;
        }
        idle_ = 0;
        passUnderWay_ = true;
        threadStartFailed_ = false;
        if (lookups == Lookups::OnThisThread || passEvent_ != nullptr) {
            return true;
        }
    }
    // The first pass on lookup threads makes the resolver's event; without one it cannot wait
    // for them, and looks up on its own thread.
    platform::EventHandle event = platform::CreateEventW();
    Holding holding(lock_);
    passEvent_ = event;
    if (event == nullptr) {
        lookups = Lookups::OnThisThread;
    }
    return true;
}

HeldJoins::Step HeldJoins::Next(Lookups lookups) {
    Holding holding(lock_);
    // Windows are the frame's to judge: every queued record the frames have kept may still be
    // decided, so none is passed over.
    // After a lookup that raised the pass claims nothing more: it ends once the lookups under way
    // are done.
    const PendingJoin* claimed = nullptr;
    for (const PendingJoin& record : records_) {
        if (fault_ != nullptr) {
            break;
        }
        if (record.state == PendingState::Queued && !UnderLookup(record.address)) {
            claimed = &record;
            break;
        }
    }

    Step step;
    bool busy = resolverLooking_;
    bool haveThread = false;
    for (const Slot& slot : slots_) {
        busy = busy || slot.use == Slot::Use::Busy;
        haveThread = haveThread || slot.use != Slot::Use::NoThread;
    }
    if (claimed != nullptr) {
        const uint32_t address = claimed->address;
        Slot* free = nullptr;
        Slot* empty = nullptr;
        if (lookups == Lookups::OnLookupThreads) {
            for (Slot& slot : slots_) {
                if (free == nullptr && slot.use == Slot::Use::Free) {
                    free = &slot;
                }
                if (empty == nullptr && slot.use == Slot::Use::NoThread) {
                    empty = &slot;
                }
            }
        }
        if (free != nullptr) {
            free->use = Slot::Use::Busy;
            free->address = address;
            free->lookupGiven = true;
            MarkResolving(address);
            step.kind = Step::Kind::Wake;
            step.event = free->event;
            return step;
        }
        if (empty != nullptr && !threadStartFailed_) {
            empty->use = Slot::Use::Starting;
            step.kind = Step::Kind::StartThread;
            step.slot = static_cast<int>(empty - slots_);
            return step;
        }
        if (lookups == Lookups::OnThisThread || !haveThread) {
            resolverLooking_ = true;
            resolverAddress_ = address;
            MarkResolving(address);
            step.kind = Step::Kind::LookUpHere;
            step.address = address;
            return step;
        }
        // Every lookup thread is busy: the claim waits for the first of them to finish.
    }
    step.kind = busy ? Step::Kind::Wait : Step::Kind::Done;
    return step;
}

void HeldJoins::StartLookupThread(int slot, platform::ThreadFunction body) {
    platform::EventHandle event;
    {
        Holding holding(lock_);
        event = slots_[slot].event;
    }
    if (event == nullptr) {
        event = platform::CreateEventW();  // kept for a later start when the thread fails
        Holding holding(lock_);
        slots_[slot].event = event;
    }
    // The slot is Starting: the new thread finds it in EnterLookupThread, even before this
    // call learns that the thread runs.
    const bool started = event != nullptr && platform::CreateThread(body) != nullptr;
    Holding holding(lock_);
    Slot& starting = slots_[slot];
    if (!started) {
        starting.use = Slot::Use::NoThread;
        threadStartFailed_ = true;
    } else if (starting.use == Slot::Use::Starting) {
        starting.use = Slot::Use::Free;
    }
}

platform::EventHandle HeldJoins::PassEvent() const {
    Holding holding(lock_);
    return passEvent_;
}

void HeldJoins::EndPass() {
    Holding holding(lock_);
    passUnderWay_ = false;
    idle_ = 1;
}

// --- The lookup threads ---

int HeldJoins::EnterLookupThread() {
    Holding holding(lock_);
    for (int slot = 0; slot < kLookupThreads; ++slot) {
        Slot& candidate = slots_[slot];
        if (!candidate.attached &&
            (candidate.use == Slot::Use::Starting || candidate.use == Slot::Use::Free ||
             candidate.use == Slot::Use::Busy)) {
            candidate.attached = true;
            if (candidate.use == Slot::Use::Starting) {
                candidate.use = Slot::Use::Free;
            }
            return slot;
        }
    }
    return -1;
}

uint32_t HeldJoins::AwaitLookup(int slot) {
    platform::EventHandle event;
    {
        Holding holding(lock_);
        event = slots_[slot].event;
    }
    for (;;) {
        platform::WaitForSingleObject(event, platform::kWaitForever);
        Holding holding(lock_);
        Slot& mine = slots_[slot];
        if (mine.lookupGiven) {
            mine.lookupGiven = false;
            return mine.address;
        }
    }
}

void HeldJoins::Publish(int slot, const char (&hostName)[kHostNameCapacity]) {
    platform::EventHandle wake = nullptr;
    {
        Holding holding(lock_);
        const uint32_t address = FinishLookup(slot, wake);
        for (PendingJoin& record : records_) {
            if (record.address == address &&
                (record.state == PendingState::Queued || record.state == PendingState::Resolving)) {
                std::memcpy(record.hostName, hostName, sizeof record.hostName);
                record.state = PendingState::Resolved;
            }
        }
    }
    Wake(wake);
}

void HeldJoins::Abandon(int slot, std::exception_ptr fault) {
    platform::EventHandle wake = nullptr;
    {
        Holding holding(lock_);
        const uint32_t address = FinishLookup(slot, wake);
        for (PendingJoin& record : records_) {
            if (record.address == address && record.state == PendingState::Resolving) {
                record.state = PendingState::Queued;
            }
        }
        if (fault_ == nullptr) {
            fault_ = std::move(fault);
        }
    }
    Wake(wake);
}

std::exception_ptr HeldJoins::TakeFault() {
    Holding holding(lock_);
    std::exception_ptr fault = std::move(fault_);
    fault_ = nullptr;
    return fault;
}

// --- Inspection ---

bool HeldJoins::Idle() const {
    Holding holding(lock_);
    return idle_ != 0;
}

size_t HeldJoins::Size() const {
    Holding holding(lock_);
    return records_.size();
}

std::vector<HeldJoinView> HeldJoins::Snapshot() const {
    Holding holding(lock_);
    std::vector<HeldJoinView> views;
    for (const PendingJoin& record : records_) {
        views.push_back({record.address, record.state, record.hostName, record.queuedTick,
                         record.connectionCopy, *record.addressPatterns});
    }
    return views;
}

int HeldJoins::LookupsUnderWay() const {
    Holding holding(lock_);
    int underWay = resolverLooking_ ? 1 : 0;
    for (const Slot& slot : slots_) {
        underWay += slot.use == Slot::Use::Busy ? 1 : 0;
    }
    return underWay;
}

// --- Helpers (lock held) ---

uint32_t HeldJoins::FinishLookup(int slot, platform::EventHandle& wake) {
    if (slot == kResolverSlot) {
        resolverLooking_ = false;
        return resolverAddress_;
    }
    slots_[slot].use = Slot::Use::Free;
    wake = passEvent_;  // the resolver may hand the slot its next lookup
    return slots_[slot].address;
}

bool HeldJoins::UnderLookup(uint32_t address) const {
    if (resolverLooking_ && resolverAddress_ == address) {
        return true;
    }
    for (const Slot& slot : slots_) {
        if (slot.use == Slot::Use::Busy && slot.address == address) {
            return true;
        }
    }
    return false;
}

void HeldJoins::MarkResolving(uint32_t address) {
    for (PendingJoin& record : records_) {
        if (record.address == address && record.state == PendingState::Queued) {
            record.state = PendingState::Resolving;
        }
    }
}

}  // namespace seatkeeper::admission
