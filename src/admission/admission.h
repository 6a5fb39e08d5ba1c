// Admission control: the decision on each connecting player, joins held back for a host-name
// lookup, expiry of temporary slots, and the serial check.
#pragma once

#include "host/host.h"
#include "reserved/slot_manager.h"

namespace seatkeeper::admission {

inline constexpr const char* kResolverThreadName = "Reserved Slot hostname resolver";
inline constexpr uint32_t kPendingWindowMs = 60000;
inline constexpr uint32_t kTemporarySlotLifetimeMs = 900000;
inline constexpr uint32_t kResolverPauseMs = 1000;
inline constexpr int32_t kRefusalReason = 3;

// Stands in for the host's acceptance call at the join site.
int32_t HandleJoinRequest(host::HostJoinRequest* request);

// Limit 127 around HostAcceptJoin, then the saved limit.
void AdmitOverLimit(host::HostJoinRequest* request);
void QueuePendingJoin(const reserved::ReservedNick& entry, const host::HostJoinRequest* request);
void StartResolver();
unsigned long SK_THREAD_PROC ResolverThread(void* unused);
void FrameCallback();
void DecidePendingJoin(PendingJoin& record);

// Serial-hash hook: kicks a reserved player whose serial the entry does not allow.
void SerialHashCallback(void* record);

}  // namespace seatkeeper::admission
