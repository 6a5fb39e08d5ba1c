// `nickscheck doctor`'s look at the folder the server starts in: the plug-in's files where the
// plug-in looks for them, Nicks.cfg with the checker's findings, the last days of the daily logs
// (failures, refusals that a line of Nicks.cfg would turn into admissions, bans that no longer
// hold) and the memory tracker's files. It reads them and changes nothing.
//
// What it finds is a catalogue of kinds like the checker's: each kind has a code, a severity, a
// message and a fix, in one table; the exit status is that of the worst finding.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/nickscheck/list/encoding.h"
#include "tools/nickscheck/logs/daily_log.h"
#include "tools/nickscheck/logs/log_summary.h"
#include "tools/nickscheck/output/exit_status.h"
#include "tools/nickscheck/output/text.h"
#include "tools/nickscheck/server/pe_version.h"

namespace seatkeeper::nickscheck {

class Painter;

// A note needs nothing done; it does not change the exit status.
enum class DoctorSeverity : uint8_t { Note, Warning, Error };
const char* SeverityName(DoctorSeverity severity);
// The severity for people, coloured as the check's severities are (a note plain).
std::string SeverityWord(DoctorSeverity severity, const Painter& paint);

enum class DoctorKind : uint8_t {
    PluginMissing,
    PluginNotLibrary,
    HooksMissing,
    HooksNotLibrary,
    NicksMissing,
    NicksUnreadable,
    NicksErrors,
    NicksWarnings,
    NoLogs,
    LogFailureHarmless,
    LogFailureWarning,
    LogFailureError,
    RefusedAddress,
    RefusedSerial,
    BanLost,
    SectionGone,
    MemoryLeaks,
    MemoryLog,
    RefusedFromManyNetworks,
    // The console's safe rewrite of Nicks.cfg: a temporary file left behind, a backup kept.
    NicksTemporaryLeft,
    NicksBackup,
    // Who took a reserved slot in the days looked at.
    SeatUse,
    // A failed opening of Nicks.cfg that a later load made good.
    NicksFoundAgain,
    // The folder is the unpacked release package, not the server's.
    PackageFolder,
};

struct DoctorEntry {
    DoctorKind kind;
    const char* code;
    DoctorSeverity severity;
    const char* message;  // templates: "{name}" stands for a value
    const char* fix;      // null when there is nothing to do
};

std::span<const DoctorEntry> DoctorCatalogue();
const DoctorEntry& EntryOf(DoctorKind kind);

// A line the doctor suggests adding to Nicks.cfg.
struct SuggestedLine {
    std::string section;             // the nickname between the brackets, as the file has it
    std::optional<int> sectionLine;  // none: a new section
    std::string text;                // "IP 203.0.113.*"
};

struct DoctorFinding {
    DoctorKind kind = DoctorKind::NoLogs;
    std::string message;
    std::string fix;  // empty when none
    std::optional<SuggestedLine> add;
    // The nickname the finding is about, as the log wrote it; empty for the others.
    std::string nickname;
    const DoctorEntry& Entry() const { return EntryOf(kind); }
};

DoctorFinding MakeDoctorFinding(DoctorKind kind, std::initializer_list<TemplateValue> values = {},
                                std::optional<SuggestedLine> add = std::nullopt);

// One of the plug-in's files as found in the folder.
struct LibraryFacts {
    std::string name;  // "Seatkeeper.dll"
    bool present = false;
    std::optional<WindowsImage> image;  // none: present but no Windows image
};

struct NickListFacts {
    bool present = false;
    std::string unreadable;  // the reason, when it cannot be read
    TextEncoding encoding = TextEncoding::Empty;
    LineEnds lineEnds = LineEnds::None;
    int errors = 0;
    int warnings = 0;
    int records = 0;
};

struct LogFacts {
    int files = 0;  // every daily log of the folder
    int days = 0;   // the days looked at
    std::optional<Day> from;
    std::optional<Day> to;
    std::optional<Day> firstLog;  // the oldest daily log, from which bans are looked at
};

struct MemoryFacts {
    bool leakReport = false;
    std::optional<int> leaks;  // as memleaks.log reports them; none when it says no number
    bool memoryLog = false;
    int memoryLogLines = 0;
};

struct DoctorReport {
    std::string folder;  // as given
    std::string path;    // the full path looked at
    LibraryFacts plugin;
    LibraryFacts hooks;
    NickListFacts nickList;
    LogFacts logs;
    MemoryFacts memory;
    std::vector<DoctorFinding> findings;  // errors first, then warnings, then notes

    int Count(DoctorSeverity severity) const;
    ExitStatus Status() const;
};

// The number of days looked at when the command line names none.
inline constexpr int kDefaultDoctorDays = 7;

// Looks at the folder. Throws UnreadableFile when the folder cannot be read.
DoctorReport ExamineServerFolder(const std::string& folder, int days);

// What the logs ask of the operator for each nickname, against the list as the plug-in loads it
// from the bytes of Nicks.cfg: the line to add for the refusals that the list turns away
// (refused-address, refused-serial; none when they come from many networks), from the logs of
// `refusals`, and the bans that the logs of `bans` show and the list no longer holds (ban-lost).
// Nothing for a file of CR-only line ends, which the plug-in reads as one line: the check's
// finding on the line ends comes first. Throws std::runtime_error when the plug-in's scratch
// folder cannot be had.
std::vector<DoctorFinding> AdviseNicknames(const std::string& nickListBytes,
                                           const LogSummary& refusals, const LogSummary& bans);

// The number of leaks memleaks.log reports (0 for its "no leaks" line), or none.
std::optional<int> LeaksReported(const std::string& report);

}  // namespace seatkeeper::nickscheck
