// Joins held back for a host-name lookup: queueing on the main thread, the lookup threads (the
// resolver thread first among them), and the frame callback that decides, drops and expires. The
// records and everything the threads share live in HeldJoins (held_joins.h), which keeps the
// sharing rule. The lookup threads never allocate through the plug-in's allocation operations
// (the memory tracker serves the main thread only).
#include <cstring>

#include "admission/admission.h"
#include "admission/join_request.h"
#include "admission/text_compare.h"
#include "host/entry_point.h"
#include "log/log_line.h"
#include "log/messages.h"
#include "log/refusals.h"
#include "support/dotted_quad.h"
#include "support/thread_registry.h"

namespace seatkeeper::admission {

namespace {

constexpr host::EntryPoint kFrameEntry = {
    "a server frame", "expired temporary slots and held-back joins wait for the next frame"};
constexpr host::EntryPoint kLookupThreadEntry = {
    "a host-name lookup thread",
    "it has stopped; held-back joins are looked up on the other lookup threads",
    host::Report::NextFrame};
constexpr host::EntryPoint kResolverThreadEntry = {
    "the host-name resolver",
    "it has stopped; held-back joins are looked up on the other lookup threads",
    host::Report::NextFrame};

// The longest name a lookup answers (a DNS name has at most 253 characters).
constexpr size_t kLongestHostName = 255;
// Addresses a forward lookup answers that are compared with the joining one, at most.
constexpr int kForwardAddresses = 16;

void ExpireTemporarySlots(reserved::SlotManager& manager, uint32_t now) {
    // Only temporary records expire, so the walk visits them alone, in list order; a frame
    // without any costs nothing whatever the length of the list. The ones that lapse together
    // leave in one walk.
    manager.reservedNicks.RemoveTemporaries(
        [now](const reserved::ReservedNick& record) {
            return static_cast<uint32_t>(now - record.createdTick) > kTemporarySlotLifetimeMs;
        },
        [](const reserved::ReservedNick& record) {
            log::LogLine(log::messages::kTemporarySlotLapsed, record.nickname);
        });
}

// Copies a name, at most 127 characters, into a zeroed host-name field.
void CopyHostName(const char* found, char (&out)[kHostNameCapacity]) {
    std::memset(out, 0, sizeof out);
    if (found == nullptr) {
        return;
    }
    for (int i = 0; i < kHostNameCapacity - 1 && found[i] != '\0'; ++i) {
        out[i] = found[i];
    }
}

// The work of a lookup thread: claim, look up without the lock, publish, until there is nothing
// to claim (Here) or for as long as the process runs.
void ServeLookups(HeldJoins& held, HeldJoins::Claiming how) {
    for (;;) {
        const HeldJoins::Work work = held.Claim(how);
        switch (work.kind) {
            case HeldJoins::Work::Kind::LookUp:
                held.Publish(work.address, LookUp(work.address));
                how = how == HeldJoins::Claiming::Here ? how : HeldJoins::Claiming::AfterLookup;
                break;
            case HeldJoins::Work::Kind::Wait:
                held.WaitForWork();
                how = HeldJoins::Claiming::AfterWait;
                break;
            case HeldJoins::Work::Kind::Pause:
                platform::Sleep(kResolverPauseMs);
                how = HeldJoins::Claiming::AfterPause;
                break;
            case HeldJoins::Work::Kind::Done:
                return;
        }
    }
}

// Whether the pattern is matched against the host name rather than the dotted quad.
bool MatchesHostName(const reserved::AddressPattern& pattern) {
    return pattern.isHostName != 0 && pattern.text[0] != '\0';
}

bool PatternAllows(const reserved::AddressPattern& pattern, const char* hostName,
                   const char* dottedQuad) {
    const char* text = MatchesHostName(pattern) ? hostName : dottedQuad;
    return EqualIgnoringCase(pattern.text, text) || reserved::WildcardMatch(pattern.text, text);
}

// Once a minute at most: how many joins were not held, and why.
void ReportNotHeld(HeldJoins& held, uint32_t now) {
    if (!held.AnyNotHeld() || !Lapsed(held.PeekNotHeldSince(), now)) {
        return;
    }
    const NotHeld notHeld = held.TakeNotHeld();
    log::LogLine(log::messages::kJoinsNotHeld, notHeld.forAddress + notHeld.inAll,
                 notHeld.forAddress, kJoinsPerAddress, notHeld.inAll, kJoinsHeldInAll);
}

}  // namespace

LookupAnswer LookUp(uint32_t address) {
    LookupAnswer answer;
    // The whole name is looked up forward (the system's answer of the reverse lookup is reused
    // by the forward one, so it is copied first); the record keeps 127 characters of it.
    char name[kLongestHostName + 1];
    const char* found = platform::GetHostByAddr(address);
    if (found == nullptr || found[0] == '\0') {
        return answer;
    }
    std::strncpy(name, found, kLongestHostName);
    name[kLongestHostName] = '\0';
    CopyHostName(name, answer.hostName);
    uint32_t forward[kForwardAddresses];
    const int count = platform::GetHostByName(name, forward, kForwardAddresses);
    for (int i = 0; i < count; ++i) {
        answer.confirmed = answer.confirmed || forward[i] == address;
    }
    return answer;
}

void QueuePendingJoin(const host::HostJoinRequest* request) {
    if (HeldJoins* held = GetHeldJoins()) {
        // A join that is not held lapses unanswered; the causes are told once a minute.
        held->Queue(request, platform::GetTickCount());
    }
}

void RunResolverRound(HeldJoins& held) {
    ServeLookups(held, HeldJoins::Claiming::Here);
}

unsigned long SK_THREAD_PROC LookupThread(void*) noexcept {
    host::Contain(kLookupThreadEntry, [] {
        if (HeldJoins* held = GetHeldJoins()) {
            ServeLookups(*held, HeldJoins::Claiming::AfterLookup);
        }
    });
    return 0;
}

unsigned long SK_THREAD_PROC ResolverThread(void*) noexcept {
    host::Contain(kResolverThreadEntry, [] {
        if (HeldJoins* held = GetHeldJoins()) {
            // The first pass at once, as after a pause.
            ServeLookups(*held, HeldJoins::Claiming::AfterPause);
        }
    });
    return 0;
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

void FrameCallback() noexcept {
    // A line that a thread of the plug-in kept is written here, on the main thread.
    host::WriteKeptReport();
    reserved::SlotManager* manager = reserved::GetSlotManager();
    HeldJoins* held = GetHeldJoins();
    // The idle frame: no temporary slot, no held join, nothing untold; no lock is taken.
    if (manager == nullptr ||
        (manager->reservedNicks.TemporaryPositions().empty() &&
         (held == nullptr || (held->Empty() && !held->AnyNotHeld())) && !log::RefusalsCounted())) {
        return;
    }
    host::Contain(kFrameEntry, [manager, held] {
        // One reading for the whole frame: every record it judges was queued or granted before
        // it.
        const uint32_t now = platform::GetTickCount();
        ExpireTemporarySlots(*manager, now);
        if (held != nullptr) {
            if (!held->Empty()) {
                held->Sweep(now, &DecidePendingJoin);
            }
            ReportNotHeld(*held, now);
        }
        log::FlushRefusals(now);
    });
}

void DecidePendingJoin(PendingJoin& record) {
    host::HostJoinRequest* request = record.connectionCopy;
    char dottedQuad[support::kDottedQuadCapacity];
    support::FormatDottedQuad(AddressOf(request), dottedQuad);
    JoinNickname nickname(request);

    // Decided by the list as it stands now, as a join of this nickname arriving now would be:
    // a reload meanwhile never admits what it has just forbidden.
    reserved::SlotManager* manager = reserved::GetSlotManager();
    reserved::ReservedNick* entry =
        manager != nullptr ? manager->FindReservedNick(nickname.Text()) : nullptr;
    if (entry == nullptr) {
        return;  // no longer listed: the join lapses, and the game tries again
    }
    if (entry->banned != 0) {
        host::HostRefuseJoin(PeerAddressOf(request), kRefusalReason);
        log::LogRefusal(log::RefusalReason::BannedNickname, dottedQuad, nickname.Text(),
                        log::messages::kBannedJoin, dottedQuad, nickname.Text());
        return;
    }
    // A name that does not lead back to the address is no name: host-name patterns cannot match.
    const char* hostName = record.confirmed ? record.hostName : "";
    for (const reserved::AddressPattern& pattern : entry->addressPatterns) {
        if (PatternAllows(pattern, hostName, dottedQuad)) {
            // The name tells the seat-use line only when a host-name pattern let the player in.
            const bool byName = MatchesHostName(pattern);
            SeatUse use{dottedQuad, nickname.Text(), byName ? hostName : nullptr,
                        byName ? SeatReason::HostName : SeatReason::Address};
            if (entry->temporary != 0) {
                use.reason = SeatReason::TemporarySlot;
                // A temporary slot is good for one join.
                manager->reservedNicks.erase(manager->reservedNicks.begin() +
                                             (entry - manager->reservedNicks.data()));
            }
            AdmitOverLimit(request, use);
            return;
        }
    }

    host::HostRefuseJoin(PeerAddressOf(request), kRefusalReason);
    if (entry->needsHostName == 0) {
        log::LogRefusal(log::RefusalReason::DisallowedAddress, dottedQuad, nickname.Text(),
                        log::messages::kDisallowedAddress, dottedQuad, nickname.Text());
    } else if (record.hostName[0] != '\0' && !record.confirmed) {
        log::LogRefusal(log::RefusalReason::DisallowedHostName, dottedQuad, nickname.Text(),
                        log::messages::kUnconfirmedHostName, dottedQuad, record.hostName,
                        nickname.Text());
    } else {
        log::LogRefusal(log::RefusalReason::DisallowedHostName, dottedQuad, nickname.Text(),
                        log::messages::kDisallowedHostName, dottedQuad,
                        record.hostName[0] != '\0' ? record.hostName : log::messages::kNoHostName,
                        nickname.Text());
    }
}

}  // namespace seatkeeper::admission
