/*
 * Recognizes the plug-in's lines in a daily log by the same format strings it prints them with,
 * and turns them into typed entries with a day and a time. One table ties each kind to its format,
 * its fields and its texts; the formats are cut into pieces on first use, and MatchMessage tries
 * them against a line until one fits. ReadDailyLog walks a file line by line, follows the day past
 * midnight, carries details from one line to a later one that lacks them, and hands the result to
 * a sink. The texts in an entry are views into the file's bytes, which live only until
 * ReadDailyLog returns, so a sink must copy what it keeps. The date functions count days from 1
 * January 1970.
 */
#include "tools/nickscheck/logs/daily_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <system_error>

#include "log/messages.h"
#include "log/server_log.h"
#include "tools/nickscheck/list/loaded_list.h"
#include "tools/nickscheck/output/exit_status.h"

namespace seatkeeper::nickscheck {

namespace msg = log::messages;

namespace {

// A row's position must equal its kind's value, because EntryOf and the compiled formats are
// indexed by the kind. The field list follows the conversions of the format from left to right; a
// wrong order there would put one field's text into another. The flag after the two names marks
// the kinds that count as a refusal of a player. The last two texts are null exactly where the
// concern is None, so test them before use. Row order is also matching order (see MatchOrder):
// where two formats fit one line, the earlier row wins.
constexpr LogKindEntry kKinds[] = {
    {LogKind::Banned,
     msg::kBannedJoin,
     {LogField::Address, LogField::Nickname},
     "banned",
     "banned",
     true,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::DisallowedAddress,
     msg::kDisallowedAddress,
     {LogField::Address, LogField::Nickname},
     "disallowed-address",
     "disallowed address",
     true,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::DisallowedHostName,
     msg::kDisallowedHostName,
     {LogField::Address, LogField::HostName, LogField::Nickname},
     "disallowed-host-name",
     "disallowed address/host name",
     true,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::DisallowedSerial,
     msg::kDisallowedSerial,
     {LogField::Address, LogField::Serial, LogField::Nickname},
     "disallowed-serial",
     "disallowed serial",
     true,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::Kicked,
     msg::kKicked,
     {LogField::Nickname},
     "kicked",
     "kicked",
     true,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::TemporaryGranted,
     msg::kTemporarySlotAdded,
     {LogField::Nickname},
     "temporary-slot-granted",
     "temporary slot granted",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::AlreadyListed,
     msg::kAlreadyListed,
     {LogField::Nickname},
     "already-listed",
     "temporary slot not granted (already listed)",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::TemporaryLapsed,
     msg::kTemporarySlotLapsed,
     {LogField::Nickname},
     "temporary-slot-lapsed",
     "temporary slot lapsed",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::ListReloaded,
     msg::kListReloaded,
     {},
     "reloaded",
     "list reloaded",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::LimitSet,
     msg::kLimitSet,
     {LogField::Number},
     "limit-set",
     "player limit set",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::LimitInvalid,
     msg::kLimitInvalid,
     {LogField::Number},
     "limit-invalid",
     "player limit refused (above 127)",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::LimitNotReady,
     msg::kLimitNotReady,
     {},
     "limit-not-ready",
     "player limit refused (server not ready)",
     false,
     Concern::Harmless,
     "`plimit` was typed before the server was ready; the limit did not change.",
     "Type it again once the server runs."},
    {LogKind::LoadNotReady,
     msg::kLoadNotReady,
     {},
     "load-not-ready",
     "reload refused (server not ready)",
     false,
     Concern::Harmless,
     "A reload (`reloadnicklist`) came before the server was ready: the plug-in did not read "
     "`Nicks.cfg`, and the list stayed as it was.",
     "Nothing to fix: every level load reads the file. If you changed it, reload once the server "
     "runs."},
    {LogKind::LoadOutOfMemory,
     msg::kLoadOutOfMemory,
     {},
     "load-out-of-memory",
     "reload cut short (out of memory)",
     false,
     Concern::Error,
     "The server ran out of memory while the plug-in read `Nicks.cfg`: the list holds only the "
     "sections before that point, so the nicknames after them are unlisted (bans included) until "
     "the next load.",
     "Free memory on the server machine or restart the server, then type `reloadnicklist`."},
    {LogKind::LoadNotOpened,
     msg::kLoadNotOpened,
     {},
     "load-not-opened",
     "Nicks.cfg not opened",
     false,
     Concern::Error,
     "The plug-in could not open `Nicks.cfg` in the server's folder (missing, renamed, or held by "
     "another program): every listed nickname is unlisted, bans included, and only the temporary "
     "slots remain until the next load.",
     "Put `Nicks.cfg` back in the folder the server starts in (check that Windows did not save it "
     "as `Nicks.cfg.txt`), close any program that holds it, then type `reloadnicklist`."},
    {LogKind::LobbyModule,
     msg::kLobbyModuleError,
     {},
     "lobby-module",
     "lobby-service module not patched",
     false,
     Concern::Warning,
     "The lobby-service module's code is not what the plug-in expects, so players who come "
     "through the lobby service are not let into a full channel. The plug-in also writes this "
     "line at every pass after the one that patched the module; lobby players then do get in.",
     "Nothing to set. If lobby players cannot join a full channel, the module is a version the "
     "plug-in does not know."},
    {LogKind::CutShort,
     msg::kCutShort,
     {LogField::Text, LogField::Text, LogField::Text},
     "cut-short",
     "plug-in work cut short",
     false,
     Concern::Error,
     "The plug-in met a fault (most often the server ran out of memory) in the work the line names "
     "and stopped that work; the server and the plug-in kept running. The end of the line says "
     "what it means for the players.",
     "If it happened once, nothing. If it repeats, restart the server at a quiet moment and keep "
     "the day's log for whoever looks after the server."},
    {LogKind::UnconfirmedHostName,
     msg::kUnconfirmedHostName,
     {LogField::Address, LogField::HostName, LogField::Nickname},
     "unconfirmed-host-name",
     "disallowed address/host name (name not leading back)",
     true,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::JoinsNotHeld,
     msg::kJoinsNotHeld,
     {LogField::Number, LogField::Number, LogField::Number, LogField::Number, LogField::Number},
     "joins-not-held",
     "joins not held for a host-name lookup",
     false,
     Concern::Warning,
     "More joins came in than the plug-in holds back for host-name lookups at once: those joins "
     "were not answered (the game tries again). Many joins from one address, or very many in "
     "all, are most often someone trying to keep the server busy.",
     "Nothing to set. If your regulars with host-name lines cannot get in while this repeats, give "
     "them an `IP` line with their address or a `Serial` line."},
    {LogKind::RefusalsNotWritten,
     msg::kRefusalsNotWritten,
     {LogField::Address, LogField::Number, LogField::Nickname, LogField::Reason},
     "refusals-not-written",
     "refusals not written (counted)",
     true,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::RefusalNotWritten,
     msg::kRefusalNotWritten,
     {LogField::Address, LogField::Nickname, LogField::Reason},
     "refusal-not-written",
     "refusal not written (counted)",
     true,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::RefusalsNotKept,
     msg::kRefusalsNotKept,
     {LogField::Number, LogField::Number},
     "refusals-not-kept",
     "refusals not written (too many different ones)",
     false,
     Concern::Warning,
     "So many different nicknames and addresses were refused within one minute that the plug-in "
     "only counted the rest, to keep the log from filling the disk: most often a flood of joins "
     "from many addresses.",
     "Nothing to set. If it repeats, the server is being flooded; your host or firewall can block "
     "the addresses."},
    {LogKind::EditNotReady,
     msg::kEditNotReady,
     {LogField::Text},
     "edit-not-ready",
     "Nicks.cfg not changed (server not ready)",
     false,
     Concern::Harmless,
     "A command that changes `Nicks.cfg` was typed before the server was ready; the file did not "
     "change.",
     "Type it again once the server runs."},
    {LogKind::EditBadNickname,
     msg::kEditBadNickname,
     {LogField::Text},
     "edit-bad-nickname",
     "Nicks.cfg not changed (not a nickname)",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::EditBadPattern,
     msg::kEditBadPattern,
     {},
     "edit-bad-pattern",
     "Nicks.cfg not changed (not a pattern)",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::BanAdded,
     msg::kBanAdded,
     {LogField::Nickname, LogField::Number},
     "ban-added",
     "banned from the console",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::BanAddedSection,
     msg::kBanAddedSection,
     {LogField::Nickname, LogField::Number},
     "ban-added-section",
     "banned from the console (new section)",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::BanAlready,
     msg::kBanAlready,
     {LogField::Nickname, LogField::Number},
     "ban-already",
     "already banned",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::UnbanLine,
     msg::kUnbanLine,
     {LogField::Nickname, LogField::Number},
     "unban-line",
     "unbanned from the console",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::UnbanSection,
     msg::kUnbanSection,
     {LogField::Nickname, LogField::Number, LogField::Number},
     "unban-section",
     "unbanned from the console (section removed)",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::UnbanNotBanned,
     msg::kUnbanNotBanned,
     {LogField::Nickname},
     "unban-not-banned",
     "not banned",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::SeatAdded,
     msg::kSeatAdded,
     {LogField::Nickname, LogField::Number, LogField::Text},
     "seat-added",
     "seat added from the console",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::SeatAddedSection,
     msg::kSeatAddedSection,
     {LogField::Nickname, LogField::Number, LogField::Text},
     "seat-added-section",
     "seat added from the console (new section)",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::SeatAnyAddress,
     msg::kSeatAnyAddress,
     {LogField::Nickname},
     "seat-any-address",
     "seat from any address",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::SeatBanned,
     msg::kSeatBanned,
     {LogField::Nickname, LogField::Number},
     "seat-banned",
     "seat refused (banned)",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::Deleted,
     msg::kDeleted,
     {LogField::Nickname, LogField::Number, LogField::Number},
     "deleted",
     "removed from the console",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::DeleteNotListed,
     msg::kDeleteNotListed,
     {LogField::Nickname},
     "delete-not-listed",
     "not in Nicks.cfg",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::EditUtf16,
     msg::kEditUtf16,
     {},
     "edit-utf-16",
     "Nicks.cfg not changed (UTF-16)",
     false,
     Concern::Warning,
     "A console command could not change `Nicks.cfg`: it is saved as UTF-16, which the plug-in "
     "cannot read at all.",
     "Save the file as ANSI in your editor, type `reloadnicklist`, then the command again."},
    {LogKind::EditByteOrderMark,
     msg::kEditByteOrderMark,
     {},
     "edit-byte-order-mark",
     "Nicks.cfg not changed (byte-order mark)",
     false,
     Concern::Warning,
     "A console command could not change `Nicks.cfg`: it starts with a UTF-8 byte-order mark, "
     "which hides its first line from the plug-in.",
     "Save the file as ANSI in your editor, then type the command again."},
    {LogKind::EditZeroByte,
     msg::kEditZeroByte,
     {LogField::Number},
     "edit-zero-byte",
     "Nicks.cfg not changed (zero byte)",
     false,
     Concern::Warning,
     "A console command could not change `Nicks.cfg`: a line holds a zero byte, where the plug-in "
     "stops reading it.",
     "Remove it in your editor (`nickscheck` shows where), then type the command again."},
    {LogKind::EditUtf8Header,
     msg::kEditUtf8Header,
     {LogField::Number},
     "edit-utf-8-header",
     "Nicks.cfg not changed (UTF-8 section name)",
     false,
     Concern::Warning,
     "A console command could not change `Nicks.cfg`: a section name is saved as UTF-8, which the "
     "plug-in reads as other letters.",
     "Save the file as ANSI in your editor, then type the command again."},
    {LogKind::EditLongLine,
     msg::kEditLongLine,
     {LogField::Number},
     "edit-long-line",
     "Nicks.cfg not changed (line too long)",
     false,
     Concern::Warning,
     "A console command could not change `Nicks.cfg`: a line is longer than the 1022 characters "
     "the plug-in reads at once.",
     "Shorten the line in your editor, then type the command again."},
    {LogKind::EditReadFailed,
     msg::kEditReadFailed,
     {LogField::Text},
     "edit-read-failed",
     "Nicks.cfg not read",
     false,
     Concern::Error,
     "A console command could not read `Nicks.cfg`, so it changed nothing.",
     "Close any program that holds the file, check the folder's permissions, then type the command "
     "again."},
    {LogKind::EditWriteFailed,
     msg::kEditWriteFailed,
     {LogField::Text, LogField::Text},
     "edit-write-failed",
     "Nicks.cfg not written",
     false,
     Concern::Error,
     "A console command could not write `Nicks.cfg`; the file is as it was, and the change was not "
     "made.",
     "Free disk space or fix what the line names (a read-only file or folder, another program "
     "holding it), then type the command again."},
    {LogKind::EditTemporaryLeft,
     msg::kEditTemporaryLeft,
     {LogField::Text},
     "edit-temporary-left",
     "Nicks.cfg.tmp left behind",
     false,
     Concern::Warning,
     "After a failed change the plug-in could not remove its temporary file `Nicks.cfg.tmp`; "
     "`Nicks.cfg` is as it was.",
     "Delete `Nicks.cfg.tmp` by hand."},
    {LogKind::ShowBanned,
     msg::kShowBanned,
     {LogField::Nickname},
     "show-banned",
     "shown: banned",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::ShowReserved,
     msg::kShowReserved,
     {LogField::Nickname, LogField::Text, LogField::Text},
     "show-reserved",
     "shown: reserved",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::ShowTemporary,
     msg::kShowTemporary,
     {LogField::Nickname, LogField::Number},
     "show-temporary",
     "shown: temporary slot",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::ShowNotListed,
     msg::kShowNotListed,
     {LogField::Nickname},
     "show-not-listed",
     "shown: not listed",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::ListCounts,
     msg::kListCounts,
     {LogField::Number, LogField::Number, LogField::Number},
     "list-counts",
     "list counted",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::ListName,
     msg::kListName,
     {LogField::Nickname, LogField::Text},
     "list-name",
     "listed nickname",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::ListMore,
     msg::kListMore,
     {LogField::Number},
     "list-more",
     "more nicknames listed",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::SeatUsed,
     msg::kSeatUsed,
     {LogField::Address, LogField::Nickname, LogField::SeatReason},
     "seat-used",
     "reserved slot taken",
     false,
     Concern::None,
     nullptr,
     nullptr},
    {LogKind::SeatUsedHostName,
     msg::kSeatUsedHostName,
     {LogField::Address, LogField::HostName, LogField::Nickname, LogField::SeatReason},
     "seat-used-host-name",
     "reserved slot taken (by host name)",
     false,
     Concern::None,
     nullptr,
     nullptr},
};

// Runs at compile time, so a row in the wrong place stops the build instead of making EntryOf
// return another kind's texts.
constexpr bool InKindOrder() {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (static_cast<size_t>(kKinds[i].kind) != i)
            return false;
    }
    return true;
}
// Both halves are needed: the order check alone would pass a table that lacks its last rows.
static_assert(InKindOrder() && std::size(kKinds) == kLogKindCount,
              "the table lists every kind once, in the enumeration's order");

// --- Formats as pieces ------------------------------------------------------------------------

// A piece of a format: literal text, or a field (a conversion) with the most characters it can
// print (its precision; 0 for no limit).
struct Piece {
    // A view into the format string of the table's row, not a copy.
    std::string_view literal;
    bool field = false;
    size_t most = 0;
};

// The nth field piece belongs to fields[n]; MatchFrom relies on this when it counts the field
// pieces before its own.
struct Compiled {
    std::vector<Piece> pieces;
    std::vector<LogField> fields;  // one per field piece
};

// The format without its line end, as pieces. Two fields never stand side by side in the
// plug-in's formats; a format that broke that would be matched wrongly, so it stops the tool.
Compiled Compile(const LogKindEntry& entry) {
    std::string_view format = entry.format;
    if (!format.empty() && format.back() == '\n')
        format.remove_suffix(1);
    // For example, "a %.15s b %d" becomes the literal "a ", a field of at most 15, the literal " b
    // " and a field without a limit. The start index marks where the literal not yet stored
    // begins, and at is the place being looked at.
    Compiled compiled;
    size_t start = 0;
    size_t at = 0;
    while (at < format.size()) {
        if (format[at] != '%') {
            ++at;
            continue;
        }
        if (at > start)
            compiled.pieces.push_back({format.substr(start, at - start)});
        size_t end = at + 1;
        size_t most = 0;
        if (end < format.size() && format[end] == '.') {
            ++end;
            while (end < format.size() && format[end] >= '0' && format[end] <= '9') {
                most = most * 10 + static_cast<size_t>(format[end] - '0');
                ++end;
            }
        }
        // Three things stop the tool here: a conversion other than s, S or d (a width such as
        // "%5d" or a "%%" counts as one), a field right after a field, and more conversions than a
        // row has room for. The second matters because MatchFrom finds the end of a field by the
        // literal that follows it; the third keeps the index into entry.fields and the values
        // array of MatchMessage within bounds.
        if (end >= format.size() || std::strchr("sSd", format[end]) == nullptr ||
            (!compiled.pieces.empty() && compiled.pieces.back().field) ||
            compiled.fields.size() == std::size(entry.fields)) {
            std::fprintf(stderr, "nickscheck: cannot read the log format \"%s\"\n", entry.format);
            std::abort();
        }
        compiled.pieces.push_back({{}, true, most});
        compiled.fields.push_back(entry.fields[compiled.fields.size()]);
        start = at = end + 1;
    }
    // The literal after the last field; a format that ends in a field has none.
    if (start < format.size())
        compiled.pieces.push_back({format.substr(start)});
    return compiled;
}

// Compiled once, at the first call, and kept for the whole run, so views and references into it
// stay valid. The result has the table's order and can be indexed by the kind.
const std::vector<Compiled>& CompiledKinds() {
    static const std::vector<Compiled> compiled = [] {
        std::vector<Compiled> all;
        for (const LogKindEntry& entry : kKinds)
            all.push_back(Compile(entry));
        return all;
    }();
    return compiled;
}

// --- Fields -----------------------------------------------------------------------------------

// A dotted quad as inet_ntoa writes it: four numbers 0 to 255 without leading zeros.
bool IsDottedQuad(std::string_view text) {
    int parts = 0;
    size_t at = 0;
    // Reads one number per round and wants a dot after the first three. At most three digits are
    // taken, so a fourth one, as in "1234.1.1.1", is met where the dot should be and fails the
    // test.
    while (parts < 4) {
        size_t digits = 0;
        int value = 0;
        while (at + digits < text.size() && text[at + digits] >= '0' && text[at + digits] <= '9' &&
               digits < 3) {
            value = value * 10 + (text[at + digits] - '0');
            ++digits;
        }
        // A lone "0" is allowed, but "01" is not, and neither is 256. Being this strict helps
        // MatchFrom reject wrong places to end an address.
        if (digits == 0 || value > 255 || (digits > 1 && text[at] == '0'))
            return false;
        at += digits;
        ++parts;
        if (parts < 4) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
    }
    // Anything left after the fourth number, be it a digit, a dot or a space, makes the text no
    // address.
    return at == text.size();
}

// Reads a whole text as a decimal number with an optional minus sign. A plus sign, a blank, an
// empty text or a lone "-" gives nothing.
std::optional<int32_t> ReadNumber(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    // Ten digits are enough for every 32-bit value and cannot overflow the 64-bit sum, so the
    // range can be checked at the end: "-2147483648" passes and "2147483648" does not.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// The plug-in writes every control character of an outside text as '?'.
bool IsPrintedText(std::string_view text) {
    // The bytes are read as unsigned: as signed ones, those from 0x80 up would be negative, fall
    // below 0x20 and make a nickname with accented letters fail.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// The whole text must equal one of the listed reasons. ReadDailyLog later tells the refused kind
// from the reason's place in that list.
bool IsRefusalReason(std::string_view text) {
    return std::find(std::begin(msg::kRefusalReasons), std::end(msg::kRefusalReasons), text) !=
           std::end(msg::kRefusalReasons);
}

bool IsSeatReason(std::string_view text) {
    return std::find(std::begin(msg::kSeatUseReasons), std::end(msg::kSeatUseReasons), text) !=
           std::end(msg::kSeatUseReasons);
}

// Decides whether a piece of text could have been printed for this field. MatchFrom calls it for
// each place where a field might end, so the stricter the test, the fewer wrong splits get
// through. The limit counts bytes, as a precision does for a narrow string. An empty text fits the
// fields in the default case, but no address or number.
bool FieldFits(LogField field, size_t most, std::string_view text) {
    if (most != 0 && text.size() > most)
        return false;
    switch (field) {
        case LogField::Reason:
            return IsRefusalReason(text);
        case LogField::SeatReason:
            return IsSeatReason(text);
        case LogField::Address:
            return IsDottedQuad(text);
        case LogField::Number:
            return ReadNumber(text).has_value();
        default:
            return IsPrintedText(text);
    }
}

// The longest a dotted quad can be; an address field is never looked for further on.
constexpr size_t kDottedQuadMost = 15;

// Matches pieces [piece, end) against text from at; fields take as much as they can while the
// rest still matches.
bool MatchFrom(const Compiled& compiled, size_t piece, std::string_view text, size_t at,
               std::string_view* values) {
    // Works by recursion, one level per piece: a literal must stand at the current place, and a
    // field tries its possible ends and lets the next level check the rest. The values are written
    // only once the rest has matched, on the way back, so a failed try leaves nothing in them. At
    // the end of the pieces the text must be used up too, or a longer line would pass for a
    // shorter format.
    const std::vector<Piece>& pieces = compiled.pieces;
    if (piece == pieces.size())
        return at == text.size();
    const Piece& current = pieces[piece];
    if (!current.field) {
        // The index never passes the end of the text, as it moves only over characters already
        // matched, so substr does not throw; near the end it returns a shorter text, which then
        // differs from the literal.
        if (text.substr(at, current.literal.size()) != current.literal)
            return false;
        return MatchFrom(compiled, piece + 1, text, at + current.literal.size(), values);
    }
    size_t fieldIndex = 0;
    // Counts the fields before this piece to find its place in compiled.fields and in values.
    for (size_t i = 0; i < piece; ++i)
        fieldIndex += pieces[i].field ? 1 : 0;
    const LogField field = compiled.fields[fieldIndex];
    // A last field has no literal after it to end at, so it must take all that is left or fail.
    if (piece + 1 == pieces.size()) {
        std::string_view value = text.substr(at);
        if (!FieldFits(field, current.most, value))
            return false;
        values[fieldIndex] = value;
        return true;
    }
    // This is a literal, since Compile refuses two fields in a row.
    const std::string_view next = pieces[piece + 1].literal;
    size_t limit = text.size();
    // The literal after an address can begin at most 15 characters on, so the search window ends
    // where such a literal would end.
    if (field == LogField::Address)
        limit = std::min(limit, at + kDottedQuadMost + next.size());
    const std::string_view window = text.substr(0, limit);
    // Searches from the right, so a nickname that holds the literal itself is still read whole.
    // With ", " after the field and "a, b, c" as the text, the field is tried as "a, b" first, and
    // as "a" only if the rest does not match.
    size_t found = window.rfind(next);
    while (found != std::string_view::npos && found >= at) {
        std::string_view value = text.substr(at, found - at);
        // The cheap test of the field comes first and spares the recursion. The next level starts
        // at the literal itself, not after it.
        if (FieldFits(field, current.most, value) &&
            MatchFrom(compiled, piece + 1, text, found, values)) {
            values[fieldIndex] = value;
            return true;
        }
        // Without this stop, found - 1 would wrap around to the largest size_t and rfind would
        // start again from the end, without end.
        if (found == 0)
            break;
        found = window.rfind(next, found - 1);
    }
    return false;
}

// The kinds in the order they are tried: a line whose host name was not confirmed would also
// read as an ordinary host-name refusal whose name holds the words ", which does not lead back
// to this address", so its own kind comes first.
const std::vector<LogKind>& MatchOrder() {
    // Apart from the one moved to the front, the kinds keep the table's order. MatchMessage
    // returns the first that fits, so this order decides between formats that can read the same
    // line.
    static const std::vector<LogKind> order = [] {
        std::vector<LogKind> kinds;
        kinds.push_back(LogKind::UnconfirmedHostName);
        for (const LogKindEntry& entry : kKinds) {
            if (entry.kind != LogKind::UnconfirmedHostName)
                kinds.push_back(entry.kind);
        }
        return kinds;
    }();
    return order;
}

// A message longer than this is none of the plug-in's: its longest line holds a host name of
// 127 characters and a nickname of 256.
constexpr size_t kLongestMessage = 1024;

// "[HH:MM:SS] " at the start of a line: the seconds since midnight.
constexpr size_t kTimePrefixLength = 11;
std::optional<int32_t> ReadTimePrefix(std::string_view line) {
    // The length is tested first, which makes the fixed indexes here and in the lambda valid. A
    // line with nothing after the prefix still passes and leaves an empty message.
    if (line.size() < kTimePrefixLength || line[0] != '[' || line[3] != ':' || line[6] != ':' ||
        line[9] != ']' || line[10] != ' ')
        return std::nullopt;
    // Reads two digits; -1 for anything else fails the range tests below.
    auto two = [&line](size_t at) -> int {
        if (line[at] < '0' || line[at] > '9' || line[at + 1] < '0' || line[at + 1] > '9')
            return -1;
        return (line[at] - '0') * 10 + (line[at + 1] - '0');
    };
    const int hours = two(1), minutes = two(4), seconds = two(7);
    // A second of 60 is let through for a leap second.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 60)
        return std::nullopt;
    // Keeps 23:59:60 within the day: the sum would be 86400, which is the next midnight, so it
    // becomes 86399.
    return std::min(hours * 3600 + minutes * 60 + seconds, 86399);
}

// The plug-in takes the file's date and the entry's time from two readings of the clock, so an
// entry written at midnight may carry a time of the new day in the day before's file.
constexpr int32_t kLastMinute = 23 * 3600 + 59 * 60;
// An exclusive end: 00:00:59 still counts as the first minute, 00:01:00 does not.
constexpr int32_t kFirstMinuteEnd = 60;

// Folding keeps the length, so texts of different sizes are told apart without folding them.
bool FoldedEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && FoldNickname(a) == FoldNickname(b);
}

}  // namespace

// --- Dates ------------------------------------------------------------------------------------

Day DayOf(int year, int month, int day) {
    // Days from the civil date, in the proleptic Gregorian calendar.
    year -= month <= 2 ? 1 : 0;
    // The year is counted from March, which puts the leap day at its end; January and February
    // therefore belong to the year before. An era is 400 years, after which the calendar repeats.
    // The 399 makes the division round down for negative years, where C++ would round toward zero.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // Days since 1 March. The fraction 153/5 gives the lengths of the months from March on: 1 May
    // has two months before it, and (153 * 2 + 2) / 5 is 61, the 31 days of March and the 30 of
    // April.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    // One leap day for each fourth year, less one for each hundredth; the 400th year's falls at
    // the end of the era and is part of the 146097 days.
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970, so that date gives 0.
    // Traced: the year becomes 1969, the era 4, the year of the era 369 and the day of the year
    // 306, which makes 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

namespace {

// A date as people write it, with the month from 1 to 12 and the day from 1.
struct Civil {
    int year, month, day;
};

// The reverse of DayOf, by the same steps backward; the two must change together, because
// CheckedDay compares a date with its way there and back.
Civil CivilOf(Day days) {
    const int z = days + 719468;
    // Rounds down for days before the first era as well, so that dayOfEra stays within 0 to
    // 146096.
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int dayOfEra = z - era * 146097;
    // Takes the leap days out before dividing by 365; otherwise they would add up over the era and
    // push late days into the following year. The result is 0 to 399.
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The month counted from March: 0 is March and 11 is February. Day 306 gives (5 * 306 + 2) /
    // 153 = 10, which is January.
    const int mp = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int month = mp + (mp < 10 ? 3 : -9);
    // January and February go back to the calendar year they belong to, undoing the shift made in
    // DayOf.
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Digits only, at most `most` of them, at least one.
std::optional<int> Digits(std::string_view text, size_t most) {
    // The limit on the length also keeps the sum from overflowing; the callers here ask for 4
    // digits at most.
    if (text.empty() || text.size() > most)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Takes optionals so that callers can pass the results of Digits straight on: one bad part makes
// the whole date bad.
std::optional<Day> CheckedDay(std::optional<int> year, std::optional<int> month,
                              std::optional<int> day) {
    // There is no upper limit for the day here, because the way there and back finds a day the
    // month does not have.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *year < 1970)
        return std::nullopt;
    const Day result = DayOf(*year, *month, *day);
    const Civil back = CivilOf(result);
    // DayOf counts on past the end of a month, so 2-30-2009 comes back as 2 March 2009, and the
    // month no longer agrees.
    if (back.month != *month || back.day != *day)
        return std::nullopt;  // 2-30-2009
    return result;
}

// Splits "a-b-c" into its three parts.
std::optional<std::array<std::string_view, 3>> ThreeParts(std::string_view text) {
    const size_t first = text.find('-');
    if (first == std::string_view::npos)
        return std::nullopt;
    const size_t second = text.find('-', first + 1);
    // A third hyphen is refused as well. The parts may be empty, as in "1--2009"; Digits turns
    // those down.
    if (second == std::string_view::npos || text.find('-', second + 1) != std::string_view::npos)
        return std::nullopt;
    return std::array<std::string_view, 3>{
        text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
}

}  // namespace

std::string DateText(Day day) {
    // The year comes first and the numbers are padded with zeros, so the texts of four-digit years
    // sort in the order of the days: "2009-03-05" stands before "2009-10-01".
    const Civil civil = CivilOf(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", civil.year, civil.month, civil.day);
    return text;
}

std::optional<Day> ParseDate(std::string_view text) {
    const auto parts = ThreeParts(text);
    if (!parts)
        return std::nullopt;
    // The length of the first part tells the two orders apart: "2009-3-5" is read as year, month,
    // day, and "3-5-2009" as month, day, year. A short year is not completed: in "3-5-09" the year
    // is 9, which CheckedDay refuses.
    if ((*parts)[0].size() == 4) {
        return CheckedDay(Digits((*parts)[0], 4), Digits((*parts)[1], 2), Digits((*parts)[2], 2));
    }
    return CheckedDay(Digits((*parts)[2], 4), Digits((*parts)[0], 2), Digits((*parts)[1], 2));
}

// Expects seconds since midnight, 0 to 86399; 3725 gives "01:02:05".
std::string ClockText(int32_t second) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600, second / 60 % 60,
                  second % 60);
    return text;
}

std::string TimeText(LogTime time) {
    return DateText(time.day) + " " + ClockText(time.second);
}

// --- Kinds ------------------------------------------------------------------------------------

std::span<const LogKindEntry> LogKinds() {
    return kKinds;
}

// The kind is used as an index without a check, so it must be one of the enumeration's kinds.
const LogKindEntry& EntryOf(LogKind kind) {
    return kKinds[static_cast<size_t>(kind)];
}

bool IsSeatUse(LogKind kind) {
    return kind == LogKind::SeatUsed || kind == LogKind::SeatUsedHostName;
}

// Read from the row's field list, so a new kind with a nickname needs no change here. LogSummary
// counts by nickname just the kinds for which this is true.
bool NamesNickname(LogKind kind) {
    const LogKindEntry& entry = EntryOf(kind);
    return std::find(std::begin(entry.fields), std::end(entry.fields), LogField::Nickname) !=
           std::end(entry.fields);
}

// Shows a kind's line with "..." for each field: the format "a %s b" gives "a ... b". Compile has
// already removed the line end.
std::string LineText(LogKind kind) {
    std::string text;
    for (const Piece& piece : CompiledKinds()[static_cast<size_t>(kind)].pieces)
        text += piece.field ? std::string_view("...") : piece.literal;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::optional<LogMessage> MatchMessage(std::string_view message) {
    // The limit also bounds the work of MatchFrom, which may try many splits on a long line.
    if (message.size() > kLongestMessage)
        return std::nullopt;
    const std::vector<Compiled>& compiled = CompiledKinds();
    for (const LogKind kind : MatchOrder()) {
        const size_t k = static_cast<size_t>(kind);
        const std::vector<Piece>& pieces = compiled[k].pieces;
        // The literal ends of the format first: most lines fail there.
        if (!pieces.front().field && !message.starts_with(pieces.front().literal))
            continue;
        if (!pieces.back().field && !message.ends_with(pieces.back().literal))
            continue;
        // One place for each field a row can have; Compile has made sure that no format has more.
        std::string_view values[std::size(LogKindEntry{}.fields)];
        if (!MatchFrom(compiled[k], 0, message, 0, values))
            continue;
        // The texts set below are views into the message passed in, so the result must not outlive
        // it.
        LogMessage result;
        result.kind = kKinds[k].kind;
        bool numbered = false;
        for (size_t f = 0; f < compiled[k].fields.size(); ++f) {
            switch (compiled[k].fields[f]) {
                case LogField::Address:
                    result.address = values[f];
                    break;
                case LogField::HostName:
                    // The plug-in prints a fixed text where it has no host name; that becomes an
                    // empty optional and not a name.
                    if (values[f] != msg::kNoHostName)
                        result.hostName = values[f];
                    break;
                case LogField::Serial:
                    result.serial = values[f];
                    break;
                case LogField::Nickname:
                    result.nickname = values[f];
                    break;
                case LogField::Number:
                    // Keeps the first number of the line; later ones, such as the others of the
                    // joins-not-held line, have to match but are dropped. FieldFits has already
                    // read the text as a number, so the 0 does not come into play.
                    if (!numbered)
                        result.number = ReadNumber(values[f]).value_or(0);
                    numbered = true;
                    break;
                // The two sorts of reason share one member; the kind tells which list it comes
                // from.
                case LogField::Reason:
                case LogField::SeatReason:
                    result.reason = values[f];
                    break;
                // These texts helped to recognize the line, but the message has no place for them.
                case LogField::None:
                case LogField::Text:
                    break;
            }
        }
        return result;
    }
    return std::nullopt;
}

// --- Files ------------------------------------------------------------------------------------

std::optional<Day> DayOfLogName(std::string_view fileName) {
    // The name as the plug-in's log writer makes it.
    constexpr std::string_view kPrefix = log::kDailyLogPrefix;
    constexpr std::string_view kSuffix = log::kDailyLogSuffix;
    // The length test makes sure that the prefix and the suffix do not overlap and that something
    // stands between them; without it the subtraction below could wrap around.
    if (fileName.size() <= kPrefix.size() + kSuffix.size() || !fileName.starts_with(kPrefix) ||
        !fileName.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view date =
        fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    const auto parts = ThreeParts(date);
    // The order is month, day, year, with a year of four digits. Month and day may have a leading
    // zero or not, so two file names can mean the same day.
    if (!parts || (*parts)[2].size() != 4)
        return std::nullopt;
    return CheckedDay(Digits((*parts)[2], 4), Digits((*parts)[0], 2), Digits((*parts)[1], 2));
}

std::vector<DailyLogFile> FindDailyLogs(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<DailyLogFile> files;
    fs::directory_iterator it(fs::path(folder), error);
    if (error)
        throw UnreadableFile(folder, error.message());
    // The increment reports a failure through error and can leave the iterator at the end, so the
    // loop stops without reaching its own check. The check after the loop then keeps a folder read
    // in part from passing as complete.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            throw UnreadableFile(folder, error.message());
        const std::string name = it->path().filename().string();
        const std::optional<Day> day = DayOfLogName(name);
        std::error_code typeError;
        // A folder named like a log is passed over. If the type cannot be told, the entry stays in
        // the list.
        if (day && !it->is_directory(typeError))
            files.push_back({it->path().string(), name, *day});
    }
    if (error)
        throw UnreadableFile(folder, error.message());
    // A folder is listed in no set order. Sorting by day and then by name gives the same list each
    // time, even when two names mean one day.
    std::sort(files.begin(), files.end(), [](const DailyLogFile& a, const DailyLogFile& b) {
        return a.day != b.day ? a.day < b.day : a.name < b.name;
    });
    return files;
}

void ReadDailyLog(const DailyLogFile& file, size_t index, LogSink& sink) {
    // Owns the text that all views below point into, among them those in lastHostName and in the
    // entries given to the sink.
    const std::string bytes = ReadNickFile(file.path);
    const std::string_view all = bytes;
    Day day = file.day;
    std::optional<int32_t> previousTime;
    // The serial line a kick may belong to: the plug-in writes the kick line right after it.
    std::optional<LogMessage> serialBefore;
    // The host name of the last host-name refusal of each address and nickname.
    std::map<std::pair<std::string, std::string>, std::optional<std::string_view>> lastHostName;
    int lineNumber = 0;
    size_t at = 0;
    // The last line needs no line end, and a line end at the close of the file does not add an
    // empty line. Lines are counted from 1, unknown ones included.
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        std::string_view line = all.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? all.size() : end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const std::optional<int32_t> time = ReadTimePrefix(line);
        if (time) {
            // After 23:59:58 a line at 00:00:03 belongs to the next day, and so do the lines after
            // it. Both times must lie close to midnight, so a clock set back during the day does
            // not move the date, and the day moves on once per file at most.
            if (previousTime && *previousTime >= kLastMinute && *time < kFirstMinuteEnd &&
                day == file.day)
                day = file.day + 1;
            // Set for any line with a readable time, even if its message turns out to be unknown,
            // so the step past midnight is not missed.
            previousTime = time;
        }
        std::optional<LogMessage> message;
        if (time)
            message = MatchMessage(line.substr(kTimePrefixLength));
        // Covers lines without a time, empty lines and messages that fit no format. Such a line
        // also parts a serial refusal from a kick after it, hence the reset.
        if (!message) {
            sink.Unknown({index, lineNumber, day, line});
            serialBefore.reset();
            continue;
        }
        // The kick line names just the player. The address and serial of the line before let a
        // summary file the kick under its origin.
        if (message->kind == LogKind::Kicked && serialBefore &&
            FoldedEqual(serialBefore->nickname, message->nickname)) {
            message->address = serialBefore->address;
            message->serial = serialBefore->serial;
        }
        // Cleared after its one use and before it is set again, so a serial refusal reaches no
        // further than the next line.
        serialBefore.reset();
        if (message->kind == LogKind::DisallowedSerial)
            serialBefore = message;
        // A later refusal of the same address and nickname replaces the name, also when it had
        // none. The nickname is folded, so a change of case does not make a second entry.
        if (message->kind == LogKind::DisallowedHostName ||
            message->kind == LogKind::UnconfirmedHostName) {
            lastHostName[{std::string(message->address), FoldNickname(message->nickname)}] =
                message->hostName;
        }
        if (message->kind == LogKind::RefusalsNotWritten ||
            message->kind == LogKind::RefusalNotWritten) {
            // The sum stands for that many lines of the refused kind (one for the line of a
            // single refusal); a host-name refusal takes the name of the last such line of the
            // address and nickname.
            message->refusals = message->kind == LogKind::RefusalNotWritten ? 1 : message->number;
            // The kind follows from the reason's place in the list: the first is a ban, the second
            // a disallowed address, and the rest a host name. A line that counts 12 refusals for
            // the second reason reaches the sink as DisallowedAddress with refusals at 12, so the
            // sink does not see the two not-written kinds. A new reason or a new order in that
            // list needs a change here.
            message->kind = message->reason == msg::kRefusalReasons[0] ? LogKind::Banned
                            : message->reason == msg::kRefusalReasons[1]
                                ? LogKind::DisallowedAddress
                                : LogKind::DisallowedHostName;
            if (message->kind == LogKind::DisallowedHostName) {
                // Looks only at lines read earlier in this same file; with none found, the host
                // name stays unset.
                const auto last = lastHostName.find(
                    {std::string(message->address), FoldNickname(message->nickname)});
                if (last != lastHostName.end())
                    message->hostName = last->second;
            }
        } else if (message->kind == LogKind::RefusalsNotKept) {
            // The first of the line's two numbers is the count. The kind stays as it is, and with
            // no nickname in the line it adds to the totals and the day but to no player.
            message->refusals = message->number;
        }
        // The time can be read here without a test, because a message is matched only when the
        // line had one.
        sink.Entry({*message, {day, *time}, index, lineNumber});
    }
}

// Changes A to Z and leaves all other bytes alone, whatever the locale, so accented letters in
// different cases remain different. It is the key under which nicknames are compared and grouped,
// so both sides of a comparison must pass through it.
std::string FoldNickname(std::string_view nickname) {
    std::string folded(nickname);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

}  // namespace seatkeeper::nickscheck
