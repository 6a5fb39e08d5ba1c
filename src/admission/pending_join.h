// PendingJoin: a join held back until the resolver has looked up the player's host name.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"
#include "reserved/patterns.h"

namespace seatkeeper::admission {

enum class PendingState : int32_t { Queued = 0, Resolving = 1, Resolved = 2, Decided = 3 };

inline constexpr int kHostNameCapacity = 128;  // 127 characters and the terminator

// Every field is shared with the resolver thread and guarded by SlotManager::pendingLock. The
// resolver reads connectionCopy's address and writes hostName and state; it never touches
// addressPatterns, never allocates and never moves a record.
struct PendingJoin {
    // Copy of the first 608 bytes of the request, from the general heap; owned by the record
    // and released (free) when the record is removed.
    host::HostJoinRequest* connectionCopy = nullptr;
    char hostName[kHostNameCapacity] = {};
    PendingState state = PendingState::Queued;
    // What the decision needs of the matched entry, copied when the join is queued: the
    // reserved list moves and is reloaded while the join waits, so a waiting join is decided by
    // the patterns its entry had when the player connected.
    std::vector<reserved::AddressPattern> addressPatterns;
    uint32_t queuedTick = 0;
};

}  // namespace seatkeeper::admission
