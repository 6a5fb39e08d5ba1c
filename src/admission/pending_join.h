// PendingJoin: a join held back until the resolver has looked up the player's host name.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/host.h"
#include "reserved/patterns.h"

namespace seatkeeper::admission {

enum class PendingState : int32_t { Queued = 0, Resolving = 1, Resolved = 2, Decided = 3 };

inline constexpr int kHostNameCapacity = 128;  // 127 characters and the terminator
inline constexpr uint32_t kPendingWindowMs = 60000;

using AddressPatterns = std::vector<reserved::AddressPattern>;

// A record lives in HeldJoins, which guards every field with its lock. The lookups write only
// hostName and state, and find the records they serve by address.
struct PendingJoin {
    // Copy of the first 608 bytes of the request, from the general heap; owned by the record
    // and released (free) when HeldJoins removes the record.
    host::HostJoinRequest* connectionCopy = nullptr;
    char hostName[kHostNameCapacity] = {};
    PendingState state = PendingState::Queued;
    // What the decision needs of the matched entry, copied when the join is queued: the
    // reserved list moves and is reloaded while the join waits, so a waiting join is decided by
    // the patterns its entry had when the player connected. Joins queued one after another with
    // the same patterns (a flood under one nickname) share one copy. Never null in a held record.
    std::shared_ptr<const AddressPatterns> addressPatterns;
    uint32_t queuedTick = 0;
    // The peer's IPv4 address (network order) as the copy holds it: what is looked up.
    uint32_t address = 0;
};

}  // namespace seatkeeper::admission
