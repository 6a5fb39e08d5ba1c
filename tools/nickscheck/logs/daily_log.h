// The reading of the server's daily logs, korvathlog_M-D-YYYY.txt, for every command that looks
// at what happened on the server. Each entry of such a file is the time "[HH:MM:SS] " and a
// message; the date comes from the file's name. A line is one of the plug-in's when its message is
// what one of the plug-in's own formats writes (log/messages.h): the table of line kinds below
// holds those formats, with a word for people and for JSON and, for the lines that report a
// failure, what it means for the operator and what to do. Every other line (the server's own, a
// damaged one, one that holds more than one entry) is reported as unknown with its file and line
// number, never dropped.
//
// Texts in a line that come from outside (nicknames, host names, serials) may hold anything the
// plug-in prints: a nickname or host name may even repeat the words around it. A line is matched
// against a format with each field as long as the rest still matches, the dotted quad as an
// address and a number as a number, so the text a stranger chose stays inside its field.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace seatkeeper::nickscheck {

// --- Dates and times --------------------------------------------------------------------------

// A calendar day as the number of days since 1970-01-01.
using Day = int32_t;
Day DayOf(int year, int month, int day);
// "2009-01-18"
std::string DateText(Day day);
// A date as the operator types it: "2009-01-18" or the log's own "1-18-2009". None when it is
// neither or no such day exists.
std::optional<Day> ParseDate(std::string_view text);

// The moment of an entry: its day and the seconds since that day's midnight.
struct LogTime {
    Day day = 0;
    int32_t second = 0;
    auto operator<=>(const LogTime&) const = default;
};
// "2009-01-18 15:50:45"
std::string TimeText(LogTime time);
// "15:50:45"
std::string ClockText(int32_t second);

// --- Line kinds -------------------------------------------------------------------------------

enum class LogKind : uint8_t {
    Banned,
    DisallowedAddress,
    DisallowedHostName,
    DisallowedSerial,
    Kicked,
    TemporaryGranted,
    AlreadyListed,
    TemporaryLapsed,
    ListReloaded,
    LimitSet,
    LimitInvalid,
    LimitNotReady,
    LoadNotReady,
    LoadOutOfMemory,
    LoadNotOpened,
    LobbyModule,
    CutShort,
    UnconfirmedHostName,
    JoinsNotHeld,
    // Read as the refusals it counts (see LogMessage::refusals); never a kind of an entry.
    RefusalsNotWritten,
    RefusalNotWritten,
    RefusalsNotKept,
    // The console's changes to Nicks.cfg and its views of the list.
    EditNotReady,
    EditBadNickname,
    EditBadPattern,
    BanAdded,
    BanAddedSection,
    BanAlready,
    UnbanLine,
    UnbanSection,
    UnbanNotBanned,
    SeatAdded,
    SeatAddedSection,
    SeatAnyAddress,
    SeatBanned,
    Deleted,
    DeleteNotListed,
    EditUtf16,
    EditByteOrderMark,
    EditZeroByte,
    EditUtf8Header,
    EditLongLine,
    EditReadFailed,
    EditWriteFailed,
    EditTemporaryLeft,
    ShowBanned,
    ShowReserved,
    ShowTemporary,
    ShowNotListed,
    ListCounts,
    ListName,
    ListMore,
    // A reserved admission: who took a reserved slot, from where and how.
    SeatUsed,
    SeatUsedHostName,
};
inline constexpr size_t kLogKindCount = static_cast<size_t>(LogKind::SeatUsedHostName) + 1;

// Whether the line tells of a reserved admission.
bool IsSeatUse(LogKind kind);

// What a field of a line stands for.
// Text is the plug-in's own wording, kept in the line alone.
// Reason is one of the refusal reasons of a line that sums up refusals not written.
// SeatReason is how a reserved admission got its seat (allowed address, host name, temporary slot).
enum class LogField : uint8_t {
    None,
    Address,
    HostName,
    Serial,
    Nickname,
    Number,
    Text,
    Reason,
    SeatReason
};

// How much a failure line matters to the operator: a harmless one needs nothing done.
enum class Concern : uint8_t { None, Harmless, Warning, Error };

struct LogKindEntry {
    LogKind kind;
    const char* format;    // the plug-in's own format of the line
    LogField fields[5];    // one per conversion of the format, in order
    const char* jsonName;  // "disallowed-address"
    const char* label;     // for people: "disallowed address"
    bool refusal;          // a join refused or a player kicked, per nickname
    Concern concern;       // None for a line that reports no failure
    const char* meaning;   // failures: what the line means for the operator
    const char* action;    // failures: what to do about it
};

// Every kind, in the order of the enumeration.
std::span<const LogKindEntry> LogKinds();
const LogKindEntry& EntryOf(LogKind kind);
// Whether the lines of the kind name a nickname.
bool NamesNickname(LogKind kind);
// The line as the log shows it, without the time and the line end: the format's own text, each
// field shown as "..." ("Error - Unable to load reserved slot. [1]").
std::string LineText(LogKind kind);

// --- Reading ----------------------------------------------------------------------------------

// The fields of a message the plug-in wrote, as views into the message.
struct LogMessage {
    LogKind kind = LogKind::Banned;
    std::string_view address;
    std::optional<std::string_view> hostName;  // none for the plug-in's "None"
    std::string_view serial;
    std::string_view nickname;
    int32_t number = 0;  // the first number of the line
    // How many refusals the line stands for: 1, or the count of a line that sums up refusals not
    // written. The reader gives a sum of identical refusals the kind of those refusals (and the
    // host name of the last such line before it).
    int32_t refusals = 1;
    std::string_view reason;  // a sum's reason, or how a seat was taken, as the line words it
};

// The message (without the time and the line end) as one of the plug-in's lines, or none.
std::optional<LogMessage> MatchMessage(std::string_view message);

// One of the plug-in's lines in a daily log. A kick's message takes the address and the serial
// of the serial line right before it, which names the same nickname (the plug-in writes the two
// one after the other); both stay empty when there is no such line.
struct LogEntry {
    LogMessage message;
    LogTime time;     // the day from the file's name (the next one after midnight), the time
    size_t file = 0;  // the position of the file in the list that was read
    int line = 0;     // from 1
};

// A line that is none of the plug-in's, with the file's day and, where it has one, its time.
struct UnknownLine {
    size_t file = 0;
    int line = 0;
    Day day = 0;
    std::string_view text;  // without the line end
};

// Takes what a reading finds, in the order of the files and lines.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Entry(const LogEntry& entry) = 0;
    virtual void Unknown(const UnknownLine& line) = 0;
};

struct DailyLogFile {
    std::string path;
    std::string name;  // the file's name, korvathlog_1-18-2009.txt
    Day day = 0;
};

// The day a daily log's file name gives (korvathlog_M-D-YYYY.txt), or none.
std::optional<Day> DayOfLogName(std::string_view fileName);

// The daily logs of a folder, by day (then by name). Throws UnreadableFile when the folder
// cannot be listed.
std::vector<DailyLogFile> FindDailyLogs(const std::string& folder);

// Reads one file and hands its lines to the sink; index is the file's position in the list.
// Throws UnreadableFile when the file cannot be read.
void ReadDailyLog(const DailyLogFile& file, size_t index, LogSink& sink);

// The nickname as the plug-in compares it: A-Z taken as a-z, every other character as it is.
std::string FoldNickname(std::string_view nickname);

}  // namespace seatkeeper::nickscheck
