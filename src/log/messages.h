// The lines the plug-in writes to the daily log, each the format its caller hands ServerLog.
// The callers take them from here, and so does nickscheck's reader of the daily logs, which
// recognises each line by the format that wrote it: a text changed here changes both.
//
// "%s" takes narrow text (a dotted quad, a host name, a serial), "%S" and "%.63S" a nickname,
// "%d" a number. Every message ends with its own line end.
#pragma once

namespace seatkeeper::log::messages {

// Join admission and the held-back joins.
inline constexpr char kBannedJoin[] = "%s attempted to connect with a banned nickname \"%S\"\n";
inline constexpr char kDisallowedAddress[] =
    "%s attempted to connect from disallowed IP for nickname \"%S\"\n";
inline constexpr char kDisallowedHostName[] =
    "%s(RDNS: %s) attempted to connect with disallowed IP/RDNS for nickname \"%S\"\n";
// The host name of a disallowed join whose address has no reverse name.
inline constexpr char kNoHostName[] = "None";
inline constexpr char kTemporarySlotLapsed[] =
    "%S has been removed from temporary reserved slot due to timeout.\n";
// A held-back join refused when its reverse name did not lead back to its address: the name was
// treated as no name, and no address pattern allowed the address.
inline constexpr char kUnconfirmedHostName[] =
    "%s(RDNS: %s, which does not lead back to this address) attempted to connect with "
    "disallowed IP/RDNS for nickname \"%S\"\n";
// Once a minute at most: joins that were not held back for a lookup, by cause.
inline constexpr char kJoinsNotHeld[] =
    "%d joins were not held for a host-name lookup in the last minute: %d from addresses that "
    "already had %d joins waiting, %d because %d joins were waiting in all.\n";

// The serial check: the first line names the nickname as the list has it, the kick line as the
// player has it.
inline constexpr char kDisallowedSerial[] =
    "%s attempted to connect with disallowed serial(%s) for nickname \"%S\"\n";
inline constexpr char kKicked[] = "%S was kicked\n";

// Console replies.
inline constexpr char kListReloaded[] = "Reserved Slots list has been reloaded.\n";
inline constexpr char kTemporarySlotAdded[] =
    "%.63S has been added to temporary reserved slot list.\n";
inline constexpr char kAlreadyListed[] = "%.63S is already in the reserved slot list.\n";
inline constexpr char kLimitNotReady[] = "Failed to set max players. Error: 1\n";
inline constexpr char kLimitInvalid[] = "Invalid value: %d\n";
inline constexpr char kLimitSet[] = "Max players limit has been set to %d.\n";

// The loader and the lobby routine.
inline constexpr char kLoadNotReady[] = "Error - Unable to load reserved slot. [1]\n";
inline constexpr char kLoadOutOfMemory[] =
    "Error - Out of memory while loading Nicks.cfg: the reserved list holds only the sections "
    "read before.\n";
inline constexpr char kLoadNotOpened[] =
    "Error - Unable to open Nicks.cfg: the reserved list holds only the temporary slots.\n";
inline constexpr char kLobbyModuleError[] =
    "Error - Failed to initial Ostrel functions. Players can NOT join via Ostrel if the channel "
    "is full. \n";

// An entry point of the plug-in that ended on a fault: the work cut short, the reason and what
// that means for the server. A thread other than the main one keeps the line for the main thread,
// which writes it with the same text.
inline constexpr char kCutShort[] = "Error - Seatkeeper.dll could not finish %s (%s): %s.\n";

}  // namespace seatkeeper::log::messages
