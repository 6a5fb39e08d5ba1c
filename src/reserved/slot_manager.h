// The reserved list: the SlotManager with its reserved nicknames, their address and serial
// patterns and temporary slots, the nickname comparison and the wildcard matcher.
#pragma once

#include <atomic>
#include <cstdint>

#include "reserved/reserved_list.h"
#include "support/thread_registry.h"

namespace seatkeeper::reserved {

struct SlotManager {
    SlotManager();  // savedPlayerLimit starts as the host's current limit

    support::ncThread* resolverThread = nullptr;
    int32_t savedPlayerLimit = 0;
    ReservedList reservedNicks;

    bool IsReservedNick(const char16_t* nickname) const;
    // Grants a one-join slot from any address with any serial, stamped with the tick count.
    // The nickname is cut to 63 characters first; false (and no change) when that nickname is
    // listed already.
    bool AddTemporaryNick(const char16_t* nickname);
    // Removes every record loaded from the file; temporary records stay, in order.
    void ClearForReload();
    // Gives empty pattern lists the pattern "*" (an empty address list also clears
    // needsHostName) and appends a copy of the record; answers the copy's index in the list.
    size_t CommitNick(ReservedNick& record);
    // The first record whose nickname equals nickname, or null.
    ReservedNick* FindReservedNick(const char16_t* nickname);
};

namespace detail {
// Read by the resolver thread as well as the main thread; published once the manager is
// completely constructed. Defined here so that every frame reads it inline.
inline constinit std::atomic<SlotManager*> processManager{nullptr};
}  // namespace detail

// The process-wide manager: null until the start-up callback has made it.
inline SlotManager* GetSlotManager() {
    return detail::processManager.load(std::memory_order_acquire);
}
void SetSlotManager(SlotManager* manager);

// A-Z equal a-z; every other character compares by its code.
bool NicknamesEqual(const char16_t* a, const char16_t* b);
// Whole-text match: "*" any run, "?" one character, case-sensitive, no escapes.
bool WildcardMatch(const char* pattern, const char* text);

}  // namespace seatkeeper::reserved
