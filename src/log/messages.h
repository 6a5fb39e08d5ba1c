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
// Identical refusals past the third in one minute, written once when the minute ends (a count of
// one has its own line below). The last %s is one of kRefusalReasons.
inline constexpr char kRefusalsNotWritten[] =
    "%s attempted to connect %d more times for nickname \"%S\" in the last minute (%s); those "
    "lines were not written.\n";
// The same for a single refusal past the third.
inline constexpr char kRefusalNotWritten[] =
    "%s attempted to connect once more for nickname \"%S\" in the last minute (%s); that line "
    "was not written.\n";
inline constexpr const char* kRefusalReasons[] = {"banned nickname", "disallowed IP",
                                                  "disallowed IP/RDNS"};

// A reserved admission: a listed nickname let in whatever the number of players, so that the
// operator can see who used a seat and when. The address comes first, with the reverse name when
// a host-name pattern let the player in; the last %s is one of kSeatUseReasons: how the player
// got the seat.
inline constexpr char kSeatUsed[] = "%s took a reserved slot for nickname \"%S\" (%s)\n";
inline constexpr char kSeatUsedHostName[] =
    "%s(RDNS: %s) took a reserved slot for nickname \"%S\" (%s)\n";
inline constexpr const char* kSeatUseReasons[] = {"allowed address", "allowed host name",
                                                  "temporary slot"};

// The serial check: the first line names the nickname as the list has it, the kick line as the
// player has it.
inline constexpr char kDisallowedSerial[] =
    "%s attempted to connect with disallowed serial(%s) for nickname \"%S\"\n";
inline constexpr char kKicked[] = "%S was kicked\n";

// Refusals that came while the refusal limiter already followed as many different refusals as it
// keeps, written once when their minute ends: the count, then how many it keeps.
inline constexpr char kRefusalsNotKept[] =
    "%d more refused joins in the last minute were not written: more than %d different "
    "nicknames and addresses were refused in it.\n";

// Console replies.
inline constexpr char kListReloaded[] = "Reserved Slots list has been reloaded.\n";
inline constexpr char kTemporarySlotAdded[] =
    "%.63S has been added to temporary reserved slot list.\n";
inline constexpr char kAlreadyListed[] = "%.63S is already in the reserved slot list.\n";
inline constexpr char kLimitNotReady[] = "Failed to set max players. Error: 1\n";
inline constexpr char kLimitInvalid[] = "Invalid value: %d\n";
inline constexpr char kLimitSet[] = "Max players limit has been set to %d.\n";

// The console's changes to Nicks.cfg (bannick, unbannick, addnick, delnick) and its views of the
// loaded list (shownick, listnicks). The first "%s" of a refusal is the command's name; line
// numbers count the file's lines from 1.
inline constexpr char kEditNotReady[] =
    "%s: the server is not ready yet, so Nicks.cfg was not changed. Run it again once the server "
    "is up.\n";
inline constexpr char kEditBadNickname[] =
    "%s: a nickname has 1 to 63 characters and no control characters; nothing was changed.\n";
inline constexpr char kEditBadPattern[] =
    "addnick: an address or host-name pattern has 1 to 127 characters and no control characters; "
    "nothing was changed.\n";
inline constexpr char kBanAdded[] = "%.63S is banned: line %d of Nicks.cfg now reads Banned.\n";
inline constexpr char kBanAddedSection[] =
    "%.63S is banned: a new section with Banned at line %d of Nicks.cfg.\n";
inline constexpr char kBanAlready[] =
    "%.63S is already banned by line %d of Nicks.cfg; nothing was changed.\n";
inline constexpr char kUnbanLine[] = "%.63S: removed the Banned line %d of Nicks.cfg.\n";
inline constexpr char kUnbanSection[] =
    "%.63S: removed the section at line %d of Nicks.cfg (%d lines), which held nothing but "
    "Banned: left empty, it would have reserved the nickname from any address.\n";
inline constexpr char kUnbanNotBanned[] =
    "%.63S is not banned in Nicks.cfg; nothing was changed.\n";
inline constexpr char kSeatAdded[] = "%.63S has a seat: line %d of Nicks.cfg now reads %s\n";
inline constexpr char kSeatAddedSection[] =
    "%.63S has a seat: a new section at line %d of Nicks.cfg, with %s\n";
inline constexpr char kSeatAnyAddress[] =
    "Warning: no address was given, so %.63S may join from any address (IP *).\n";
inline constexpr char kSeatBanned[] =
    "%.63S is banned by line %d of Nicks.cfg: unban first (unbannick); nothing was changed.\n";
inline constexpr char kDeleted[] =
    "%.63S: removed the section at line %d of Nicks.cfg (%d lines).\n";
inline constexpr char kDeleteNotListed[] = "%.63S is not in Nicks.cfg; nothing was changed.\n";
inline constexpr char kEditUtf16[] =
    "Nicks.cfg was not changed: it is saved as UTF-16 (\"Unicode\"), which the plug-in cannot "
    "read. Save it as ANSI in your editor, then run the command again.\n";
inline constexpr char kEditByteOrderMark[] =
    "Nicks.cfg was not changed: it starts with a UTF-8 byte-order mark, which hides its first "
    "line from the plug-in. Save it as ANSI in your editor, then run the command again.\n";
inline constexpr char kEditZeroByte[] =
    "Nicks.cfg was not changed: line %d holds a zero byte, where the plug-in stops reading the "
    "line. Remove it in your editor (or check the file with nickscheck), then run the command "
    "again.\n";
inline constexpr char kEditUtf8Header[] =
    "Nicks.cfg was not changed: the section name at line %d is saved as UTF-8, which the plug-in "
    "reads as other letters. Save the file as ANSI in your editor, then run the command again.\n";
inline constexpr char kEditLongLine[] =
    "Nicks.cfg was not changed: line %d is longer than 1022 characters, which the plug-in reads "
    "in pieces. Shorten it in your editor, then run the command again.\n";
inline constexpr char kEditReadFailed[] = "Nicks.cfg was not changed: it could not be read (%s).\n";
inline constexpr char kEditWriteFailed[] =
    "Nicks.cfg was not changed: %s failed (%s). The file is as it was.\n";
inline constexpr char kEditTemporaryLeft[] =
    "Nicks.cfg.tmp could not be removed (%s); delete it by hand.\n";
inline constexpr char kShowBanned[] = "%.63S is banned.\n";
inline constexpr char kShowReserved[] = "%.63S is reserved from %s; serials %s.\n";
inline constexpr char kShowTemporary[] =
    "%.63S has a temporary slot for one join, %d minutes left.\n";
inline constexpr char kShowNotListed[] = "%.63S is not listed.\n";
inline constexpr char kListCounts[] = "Reserved list: %d reserved, %d banned, %d temporary.\n";
inline constexpr char kListName[] = "  %.63S (%s)\n";
inline constexpr char kListMore[] = "  ... and %d more.\n";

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
