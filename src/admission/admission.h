// Admission control: the decision on each connecting player, joins held back for a host-name
// lookup, expiry of temporary slots, and the serial check.
#pragma once

#include <cstddef>

#include "admission/held_joins.h"
#include "host/host.h"
#include "platform/platform.h"
#include "reserved/slot_manager.h"

namespace seatkeeper::admission {

inline constexpr const char* kResolverThreadName = "Reserved Slot hostname resolver";
inline constexpr uint32_t kTemporarySlotLifetimeMs = 900000;
inline constexpr uint32_t kResolverPauseMs = 1000;
inline constexpr int32_t kRefusalReason = 3;
inline constexpr int32_t kNicknameBufferSize = 256;  // characters, for HostReadJoinNickname

// Stands in for the host's acceptance call at the join site. Answers HostAcceptJoin's result
// where the handler called it (not ready, unlisted, admitted over the limit), else 0. Entered from
// host code: a join whose handling is cut short is left unanswered (it lapses like a held-back
// join whose lookup never finished) and the operator is told.
int32_t HandleJoinRequest(host::HostJoinRequest* request) noexcept;

// How a reserved player got the seat: the position of its wording in kSeatUseReasons.
enum class SeatReason : uint8_t { Address, HostName, TemporarySlot };

// A reserved admission as the seat-use line tells it.
struct SeatUse {
    const char* dottedQuad;
    const char16_t* nickname;  // as the player typed it
    const char* hostName;      // the confirmed reverse name that let the player in, else null
    SeatReason reason;
};

// Limit 127 around HostAcceptJoin, then the saved limit, also when the acceptance call raises;
// then the seat-use line, so that every reserved admission leaves one. Answers HostAcceptJoin's
// result.
int32_t AdmitOverLimit(host::HostJoinRequest* request, const SeatUse& use);

// Holds a join back for a host-name lookup in the process's HeldJoins, with a heap copy of the
// request. A join that is not held (its address has kJoinsPerAddress waiting, kJoinsHeldInAll
// wait in all, or no copy can be had) lapses unanswered, as one whose lookup never finished.
void QueuePendingJoin(const host::HostJoinRequest* request);

// The unit of work of a lookup: the reverse name of address, then a forward lookup of that name,
// which confirms it when it yields the address.
LookupAnswer LookUp(uint32_t address);

// Starts the one resolver thread of the process and records it in the manager. Out of memory,
// std::bad_alloc leaves it; when the thread has started all the same
// (support::ThreadNotRegistered), the manager has its record.
void StartResolver();
// The resolver thread: the first lookup thread, which keeps the resolver's cadence.
unsigned long SK_THREAD_PROC ResolverThread(void* unused) noexcept;
// Every further lookup thread, started by HeldJoins as lookups need them.
unsigned long SK_THREAD_PROC LookupThread(void* unused) noexcept;
// Every lookup that may start now, made on the calling thread one after another, with the same
// claims and answers as the lookup threads; returns when nothing is left to claim (tests, tools).
void RunResolverRound(HeldJoins& held);

// Once per host frame, with one reading of the tick count: expiry of temporary slots, then the
// held-back joins' sweep (finished ones leave, answered ones are decided), then the once-a-minute
// count of joins not held. A frame with no temporary slot, no held join and nothing to tell
// takes no lock.
void FrameCallback() noexcept;
// The decision for an answered record, by the reserved list as it stands: a nickname no longer
// listed lapses, a banned one is refused with the banned line, else admission over the limit when
// a pattern allows the confirmed host name or the address, else refusal and the RDNS line. Main
// thread only; the record is one the lookups no longer touch.
void DecidePendingJoin(PendingJoin& record);

// Serial-hash hook: kicks a reserved player whose serial the entry does not allow.
void SerialHashCallback(void* record) noexcept;

// The source of the held-back copies of join requests (the general heap, malloc); replaceable
// so that an exhausted heap can be shown. Null restores malloc.
using CopyAllocator = void* (*)(size_t size);
void SetCopyAllocator(CopyAllocator allocator);
// Where the copies go back when their records are removed; it must take what the allocator gave.
// Null restores free.
using CopyRelease = void (*)(void* copy);
void SetCopyRelease(CopyRelease release);

}  // namespace seatkeeper::admission
