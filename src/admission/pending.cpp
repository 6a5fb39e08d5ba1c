// Joins held back for a reverse host-name lookup: queueing on the main thread, the resolver
// thread's passes with their lookup threads, and the frame callback that decides, drops and
// expires. The records and everything the threads share live in HeldJoins (held_joins.h), which
// keeps the sharing rule. The resolver and the lookup threads never allocate through the
// plug-in's allocation operations (the memory tracker serves the main thread only).
#include <cstring>
#include <exception>
#include <new>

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
constexpr host::EntryPoint kResolverEntry = {"a pass of the host-name resolver",
                                             "held-back joins wait for its next pass",
                                             host::Report::NextFrame};
// A pass that fails right after a failed one: the operator knows already.
constexpr host::EntryPoint kResolverAgainEntry = {kResolverEntry.work, kResolverEntry.consequence,
                                                  host::Report::None};
constexpr host::EntryPoint kLookupThreadEntry = {
    "a host-name lookup thread",
    "it has stopped; held-back joins are looked up on the other lookup threads",
    host::Report::NextFrame};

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

// The body of every lookup thread: it serves the slot the resolver started it for, one lookup
// after another, for as long as the process runs. A lookup that raises gives its records back
// to the queue; the pass ends and the resolver tells the operator.
void ServeLookups() {
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr) {
        return;
    }
    HeldJoins& held = manager->heldJoins;
    const int slot = held.EnterLookupThread();
    if (slot < 0) {
        return;
    }
    for (;;) {
        const uint32_t address = held.AwaitLookup(slot);
        char hostName[kHostNameCapacity];
        try {
            CopyHostName(platform::GetHostByAddr(address), hostName);
        } catch (...) {
            held.Abandon(slot, std::current_exception());
            continue;
        }
        held.Publish(slot, hostName);
    }
}

unsigned long SK_THREAD_PROC LookupThread(void*) noexcept {
    host::Contain(kLookupThreadEntry, [] { ServeLookups(); });
    return 0;
}

bool PatternAllows(const reserved::AddressPattern& pattern, const char* hostName,
                   const char* dottedQuad) {
    const char* text = pattern.isHostName != 0 && pattern.text[0] != '\0' ? hostName : dottedQuad;
    return EqualIgnoringCase(pattern.text, text) || reserved::WildcardMatch(pattern.text, text);
}

}  // namespace

void QueuePendingJoin(const reserved::ReservedNick& entry, const host::HostJoinRequest* request) {
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr) {
        return;
    }
    // Without a copy or a record the join is not held back: it lapses unanswered.
    manager->heldJoins.Queue(request, entry.addressPatterns, platform::GetTickCount());
}

void RunResolverRound(reserved::SlotManager& manager, HeldJoins::Lookups lookups) {
    HeldJoins& held = manager.heldJoins;
    if (!held.BeginPass(lookups)) {
        return;
    }
    try {
        for (;;) {
            const HeldJoins::Step step = held.Next(lookups);
            switch (step.kind) {
                case HeldJoins::Step::Kind::LookUpHere: {
                    char hostName[kHostNameCapacity];
                    try {
                        CopyHostName(platform::GetHostByAddr(step.address), hostName);
                    } catch (...) {
                        held.Abandon(HeldJoins::kResolverSlot, std::current_exception());
                        break;
                    }
                    held.Publish(HeldJoins::kResolverSlot, hostName);
                    break;
                }
                case HeldJoins::Step::Kind::Wake:
                    platform::SetEvent(step.event);
                    break;
                case HeldJoins::Step::Kind::StartThread:
                    held.StartLookupThread(step.slot, &LookupThread);
                    break;
                case HeldJoins::Step::Kind::Wait:
                    platform::WaitForSingleObject(held.PassEvent(), platform::kWaitForever);
                    break;
                case HeldJoins::Step::Kind::Done: {
                    held.EndPass();
                    // A lookup of this pass that raised ended it: its records wait for the next
                    // pass, and the fault goes to whoever runs the pass.
                    if (std::exception_ptr fault = held.TakeFault()) {
                        std::rethrow_exception(fault);
                    }
                    return;
                }
            }
        }
    } catch (...) {
        held.EndPass();
        throw;
    }
}

namespace {

constexpr host::EntryPoint kResolverThreadEntry = {
    "the host-name resolver", "it has stopped; held-back joins lapse until the server restarts",
    host::Report::NextFrame};

// The resolver's life: a round, its pause, again. A round that is cut short is told once and the
// next round tries again; the thread itself ends only without a manager.
void RunResolver() {
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr) {
        return;
    }
    bool passed = host::Contain(kResolverEntry, false, [manager] {
        manager->heldJoins.EndPass();  // idle until a pass finds records
        return true;
    });
    for (;;) {
        passed = host::Contain(passed ? kResolverEntry : kResolverAgainEntry, false, [manager] {
            RunResolverRound(*manager, HeldJoins::Lookups::OnLookupThreads);
            return true;
        });
        platform::Sleep(kResolverPauseMs);
        manager = reserved::GetSlotManager();
        if (manager == nullptr) {
            return;  // no manager to work on, as at the start
        }
    }
}

}  // namespace

unsigned long SK_THREAD_PROC ResolverThread(void*) noexcept {
    host::Contain(kResolverThreadEntry, [] { RunResolver(); });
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
    host::Contain(kFrameEntry, [] {
        reserved::SlotManager* manager = reserved::GetSlotManager();
        if (manager == nullptr) {
            return;
        }
        // One reading for the whole frame: every record it judges was queued or granted before
        // it.
        const uint32_t now = platform::GetTickCount();
        ExpireTemporarySlots(*manager, now);
        manager->heldJoins.Sweep(now, &DecidePendingJoin);
        log::FlushRefusals(now);
    });
}

void DecidePendingJoin(PendingJoin& record) {
    host::HostJoinRequest* request = record.connectionCopy;
    char dottedQuad[support::kDottedQuadCapacity];
    support::FormatDottedQuad(AddressOf(request), dottedQuad);

    for (const reserved::AddressPattern& pattern : *record.addressPatterns) {
        if (PatternAllows(pattern, record.hostName, dottedQuad)) {
            AdmitOverLimit(request);
            return;
        }
    }

    host::HostRefuseJoin(PeerAddressOf(request), kRefusalReason);
    JoinNickname nickname(request);
    log::LogRefusal(log::RefusalReason::DisallowedHostName, dottedQuad, nickname.Text(),
                    log::messages::kDisallowedHostName, dottedQuad,
                    record.hostName[0] != '\0' ? record.hostName : log::messages::kNoHostName,
                    nickname.Text());
}

}  // namespace seatkeeper::admission
