// Admission control: the decision on each connecting player, joins held back for a host-name
// lookup, expiry of temporary slots, and the serial check.
#pragma once

#include <cstddef>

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

// Limit 127 around HostAcceptJoin, then the saved limit, also when the acceptance call raises;
// answers HostAcceptJoin's result.
int32_t AdmitOverLimit(host::HostJoinRequest* request);

// Holds a join back for a host-name lookup in the manager's HeldJoins. The record takes a heap
// copy of the request and a copy of the entry's address patterns; it does not refer to the
// entry itself. When the copy cannot be had the join is not held back and lapses unanswered, as
// one whose lookup never finished.
void QueuePendingJoin(const reserved::ReservedNick& entry, const host::HostJoinRequest* request);

// Starts the one resolver thread of the process and records it in the manager. Out of memory,
// std::bad_alloc leaves it; when the thread has started all the same
// (support::ThreadNotRegistered), the manager has its record.
void StartResolver();
// A pass that is cut short is told to the operator (at the main thread's next frame, once for a
// run of failing passes) and the resolver goes on after its pause.
unsigned long SK_THREAD_PROC ResolverThread(void* unused) noexcept;
// One round of the resolver on the manager: everything the thread does between its pauses. When
// joins are held, a pass: it hands the claimable records to lookups in queue order and lasts
// until no lookup is under way and none is left to claim; a record queued meanwhile is handed
// out at once. The resolver thread makes its lookups on lookup threads, side by side; a round
// run elsewhere (tests, tools) makes them on its own thread, one after another.
void RunResolverRound(reserved::SlotManager& manager,
                      HeldJoins::Lookups lookups = HeldJoins::Lookups::OnThisThread);

// Once per host frame, with one reading of the tick count: expiry of temporary slots, then the
// held-back joins' sweep (finished ones leave, answered ones are decided).
void FrameCallback() noexcept;
// The decision for a resolved record: admission over the limit when a pattern allows the host
// name or the address, else refusal and the RDNS line. Main thread only; the record is one the
// resolver no longer touches.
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
