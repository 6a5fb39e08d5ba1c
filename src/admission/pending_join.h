// PendingJoin: a join held back until a lookup thread has looked up the player's host name.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace seatkeeper::admission {

// Waiting: for the answer of its address's lookup. Answered: the next frame decides it.
// Decided: a later frame removes it.
enum class PendingState : int32_t { Waiting = 0, Answered = 1, Decided = 2 };

inline constexpr int kHostNameCapacity = 128;  // 127 characters and the terminator
inline constexpr uint32_t kPendingWindowMs = 60000;

// A record lives in HeldJoins, which guards every field with its lock. The lookups write only
// hostName, confirmed and state, and find the records they serve by address. The decision reads
// the reserved list as it stands then, so a record keeps nothing of the entry it matched.
struct PendingJoin {
    // Copy of the first 608 bytes of the request, from the general heap; owned by the record
    // and released (free) when HeldJoins removes the record.
    host::HostJoinRequest* connectionCopy = nullptr;
    char hostName[kHostNameCapacity] = {};
    // Whether a forward lookup of hostName led back to the address.
    bool confirmed = false;
    PendingState state = PendingState::Waiting;
    uint32_t queuedTick = 0;
    // The peer's IPv4 address (network order) as the copy holds it: what is looked up.
    uint32_t address = 0;
};

}  // namespace seatkeeper::admission
