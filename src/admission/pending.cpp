// Joins held back for a reverse host-name lookup: queueing on the main thread, the resolver
// thread's passes, and the frame callback that decides, drops and expires.
//
// Sharing rule: the main thread and the resolver share pendingJoins, its records and
// resolverIdle, and touch them only while holding the manager's pendingLock. The resolver
// clears resolverIdle for the length of a pass. Only the main thread removes records, and never
// the one the resolver is looking up (the only record in the Resolving state); the resolver finds
// that record again by its copy when the lookup returns, since finished records ahead of it may
// have gone meanwhile. So decided and lapsed joins leave the list in the next frame even while a
// flood of slow lookups keeps the resolver in one long pass, and the list never holds more than
// the joins of one window. The resolver never holds the lock during a lookup and never allocates
// through the plug-in's allocation operations (the memory tracker serves the main thread only).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "admission/admission.h"
#include "admission/join_request.h"
#include "admission/text_compare.h"
#include "log/log_line.h"
#include "support/dotted_quad.h"
#include "support/thread_registry.h"

namespace seatkeeper::admission {

namespace {

void* HeapAllocate(size_t size) {
    return std::malloc(size);
}

void HeapRelease(void* block) {
    std::free(block);
}

CopyAllocator copyAllocator = &HeapAllocate;
CopyRelease copyRelease = &HeapRelease;

// Tick arithmetic modulo 2^32: the age stays right across the wrap of the counter.
bool OlderThan(uint32_t since, uint32_t period) {
    return static_cast<uint32_t>(platform::GetTickCount() - since) > period;
}

void ExpireTemporarySlots(reserved::SlotManager& manager) {
    // Only temporary records expire, so the walk visits them alone, in list order; a frame
    // without any costs nothing whatever the length of the list.
    reserved::ReservedList& list = manager.reservedNicks;
    const std::vector<uint32_t>& temporaries = list.TemporaryPositions();
    for (size_t i = 0; i < temporaries.size();) {
        const reserved::ReservedNick& record = list[temporaries[i]];
        if (record.temporary != 0 && OlderThan(record.createdTick, kTemporarySlotLifetimeMs)) {
            log::LogLine("%S has been removed from temporary reserved slot due to timeout.\n",
                         record.nickname);
            // The next temporary record takes place i.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(temporaries[i]));
        } else {
            ++i;
        }
    }
}

void DecideOrDropPendingJoins(reserved::SlotManager& manager) {
    std::unique_lock<platform::Lock> lock(manager.pendingLock);
    std::vector<PendingJoin>& records = manager.pendingJoins;
    for (size_t i = 0; i < records.size();) {
        PendingJoin& record = records[i];
        const bool finished =
            record.state == PendingState::Decided || OlderThan(record.queuedTick, kPendingWindowMs);
        if (finished) {
            if (record.state != PendingState::Resolving) {
                copyRelease(record.connectionCopy);
                records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;  // the resolver is looking it up: removal waits for a later frame
            }
            continue;
        }
        if (record.state == PendingState::Resolved) {
            // The resolver is done with this record. The decision calls the host and the log,
            // so it runs on a snapshot with the lock free; the record keeps its copy (released
            // at removal) and its position, as only this thread removes records.
            PendingJoin decision;
            decision.connectionCopy = record.connectionCopy;
            std::memcpy(decision.hostName, record.hostName, sizeof decision.hostName);
            decision.state = record.state;
            decision.addressPatterns = std::move(record.addressPatterns);
            decision.queuedTick = record.queuedTick;
            record.state = PendingState::Decided;
            lock.unlock();
            DecidePendingJoin(decision);
            lock.lock();
        }
        ++i;
    }
}

// Copies the lookup's answer, at most 127 characters, into a zeroed host-name field.
void CopyHostName(const char* found, char (&out)[kHostNameCapacity]) {
    std::memset(out, 0, sizeof out);
    if (found == nullptr) {
        return;
    }
    for (int i = 0; i < kHostNameCapacity - 1 && found[i] != '\0'; ++i) {
        out[i] = found[i];
    }
}

// The position of the record that holds this copy, or the list's length when none does (the
// main thread keeps the record being looked up, so it is found).
size_t FindByCopy(const std::vector<PendingJoin>& records, const host::HostJoinRequest* copy) {
    size_t position = 0;
    while (position < records.size() && records[position].connectionCopy != copy) {
        ++position;
    }
    return position;
}

bool PatternAllows(const reserved::AddressPattern& pattern, const char* hostName,
                   const char* dottedQuad) {
    const char* text = pattern.isHostName != 0 && pattern.text[0] != '\0' ? hostName : dottedQuad;
    return EqualIgnoringCase(pattern.text, text) || reserved::WildcardMatch(pattern.text, text);
}

}  // namespace

void SetCopyAllocator(CopyAllocator allocator) {
    copyAllocator = allocator != nullptr ? allocator : &HeapAllocate;
}

void SetCopyRelease(CopyRelease release) {
    copyRelease = release != nullptr ? release : &HeapRelease;
}

void QueuePendingJoin(const reserved::ReservedNick& entry, const host::HostJoinRequest* request) {
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr) {
        return;
    }
    auto* copy = static_cast<host::HostJoinRequest*>(copyAllocator(sizeof(host::HostJoinRequest)));
    if (copy == nullptr) {
        return;  // nothing to hold the join with: it lapses unanswered
    }
    try {
        PendingJoin record;
        record.connectionCopy = copy;
        record.queuedTick = platform::GetTickCount();
        record.state = PendingState::Queued;
        record.addressPatterns = entry.addressPatterns;
        std::memcpy(copy, request, sizeof(host::HostJoinRequest));

        std::lock_guard<platform::Lock> lock(manager->pendingLock);
        manager->pendingJoins.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // The plug-in's allocation operations are exhausted: the join lapses like one without a
        // copy, and the exception does not reach the host's join processing.
        copyRelease(copy);
    }
}

void RunResolverRound(reserved::SlotManager& manager) {
    std::unique_lock<platform::Lock> lock(manager.pendingLock);
    if (manager.pendingJoins.empty()) {
        manager.resolverIdle = 1;
        return;
    }
    manager.resolverIdle = 0;
    // The length is read afresh before every record, so records appended during the pass are
    // visited in it.
    for (size_t position = 0; position < manager.pendingJoins.size(); ++position) {
        PendingJoin& record = manager.pendingJoins[position];
        if (record.state != PendingState::Queued) {
            continue;
        }
        // A join whose window has passed is dropped undecided by the next frames whatever its
        // lookup finds: it is passed over, so that a queue of slow lookups cannot make the joins
        // behind it lapse too, and the pass reaches its end at the speed of the frames.
        if (OlderThan(record.queuedTick, kPendingWindowMs)) {
            continue;
        }
        record.state = PendingState::Resolving;
        const host::HostJoinRequest* copy = record.connectionCopy;
        const uint32_t address = AddressOf(copy);

        lock.unlock();
        char hostName[kHostNameCapacity];
        CopyHostName(platform::GetHostByAddr(address), hostName);
        lock.lock();

        // The frames may have removed finished records ahead of this one during the lookup, but
        // never this one: find it again by its copy and go on from where it is now.
        position = FindByCopy(manager.pendingJoins, copy);
        if (position == manager.pendingJoins.size()) {
            break;
        }
        PendingJoin& same = manager.pendingJoins[position];
        std::memcpy(same.hostName, hostName, sizeof same.hostName);
        same.state = PendingState::Resolved;
    }
    manager.resolverIdle = 1;
}

unsigned long SK_THREAD_PROC ResolverThread(void*) {
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr) {
        return 0;
    }
    {
        std::lock_guard<platform::Lock> lock(manager->pendingLock);
        manager->resolverIdle = 1;
    }
    for (;;) {
        RunResolverRound(*manager);
        platform::Sleep(kResolverPauseMs);
        manager = reserved::GetSlotManager();
        if (manager == nullptr) {
            return 0;  // no manager to work on, as at the start
        }
    }
}

void StartResolver() {
    support::ncThread* thread = nullptr;
    try {
        thread = support::CreateNamedThread(kResolverThreadName, &ResolverThread);
    } catch (const support::ThreadNotRegistered& unregistered) {
        // The resolver runs: the manager keeps its record, and the caller learns that the
        // registry does not hold it.
        if (reserved::SlotManager* manager = reserved::GetSlotManager()) {
            manager->resolverThread = unregistered.thread;
        }
        throw;
    }
    if (reserved::SlotManager* manager = reserved::GetSlotManager()) {
        manager->resolverThread = thread;
    }
}

void FrameCallback() {
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr) {
        return;
    }
    ExpireTemporarySlots(*manager);
    DecideOrDropPendingJoins(*manager);
}

void DecidePendingJoin(PendingJoin& record) {
    host::HostJoinRequest* request = record.connectionCopy;
    char dottedQuad[support::kDottedQuadCapacity];
    support::FormatDottedQuad(AddressOf(request), dottedQuad);

    for (const reserved::AddressPattern& pattern : record.addressPatterns) {
        if (PatternAllows(pattern, record.hostName, dottedQuad)) {
            AdmitOverLimit(request);
            return;
        }
    }

    host::HostRefuseJoin(PeerAddressOf(request), kRefusalReason);
    JoinNickname nickname(request);
    log::LogLine("%s(RDNS: %s) attempted to connect with disallowed IP/RDNS for nickname \"%S\"\n",
                 dottedQuad, record.hostName[0] != '\0' ? record.hostName : "None",
                 nickname.Text());
}

}  // namespace seatkeeper::admission
