/*
 * Examines a server folder and gathers what it finds wrong or worth knowing into one report,
 * sorted by severity. ExamineServerFolder looks in turn at the two libraries, Nicks.cfg, the daily
 * logs and the memory files; the steps add to one list of findings, whose texts come from a
 * catalogue with values filled in. Advice drawn from the logs is tested by replaying the logged
 * joins through the plug-in's own code against the current list, so the scope that loaded the list
 * must still be alive then. AdviseNicknames gives the same per-nickname advice for list bytes and
 * log summaries that a caller already has.
 */
#include "tools/nickscheck/server/doctor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "memory/reports.h"
#include "sim/harness/plugin_scope.h"
#include "tools/nickscheck/list/checker.h"
#include "tools/nickscheck/list/join_run.h"
#include "tools/nickscheck/list/loaded_list.h"
#include "tools/nickscheck/logs/log_summary.h"
#include "tools/nickscheck/output/report.h"

namespace seatkeeper::nickscheck {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPluginFile = "Seatkeeper.dll";
constexpr const char* kHooksFile = "Hooks.dll";
constexpr const char* kNickListFile = "Nicks.cfg";

// Shared by the three log-failure kinds, which differ in severity alone; ReportFailures picks
// among them by the concern of the log line.
constexpr const char* kLogFailure = "The log shows \"{line}\" {times}, last {last}. {meaning}";

// EntryOf uses the kind as an index here, so the rows must stand in the enumeration's order. A
// name in braces is a placeholder, and the caller must give a value for each one in both the
// message and the fix, or Fill throws. A null fix means there is nothing to do. Codes may repeat:
// "ban-lost" serves both a section without its ban and a section that is gone.
constexpr DoctorEntry kCatalogue[] = {
    {DoctorKind::PluginMissing, "plugin-missing", DoctorSeverity::Warning,
     "Seatkeeper.dll is not in this folder.",
     "If your server loads its plug-ins from another folder, look for it there; otherwise copy it "
     "here from the release package."},
    {DoctorKind::PluginNotLibrary, "plugin-damaged", DoctorSeverity::Error,
     "Seatkeeper.dll is {what}: the server cannot load it as the plug-in.",
     "Copy Seatkeeper.dll again from the release package."},
    {DoctorKind::HooksMissing, "hooks-missing", DoctorSeverity::Error,
     "Hooks.dll is not in this folder. The plug-in looks for it in the folder the server starts "
     "in and nowhere else; without it the plug-in stays disabled (message box \"FATAL ERROR\").",
     "Put Hooks.dll, version 1.04 or later, into this folder."},
    {DoctorKind::HooksNotLibrary, "hooks-damaged", DoctorSeverity::Error,
     "Hooks.dll is {what}: the plug-in cannot load it and stays disabled.",
     "Copy Hooks.dll, version 1.04 or later, again from its package."},
    {DoctorKind::NicksMissing, "nicks-missing", DoctorSeverity::Error,
     "Nicks.cfg is not in this folder: at every level load the reserved list is emptied, so "
     "nobody has a reserved seat and nobody is banned.",
     "Put your Nicks.cfg into the folder the server starts in."},
    {DoctorKind::NicksUnreadable, "nicks-unreadable", DoctorSeverity::Error,
     "Nicks.cfg cannot be read ({reason}): the plug-in cannot read it either, so the reserved "
     "list is emptied at every level load.",
     "Make the file readable (close the program that holds it, check its permissions)."},
    {DoctorKind::NicksErrors, "nicks-errors", DoctorSeverity::Error,
     "nickscheck finds {count} in Nicks.cfg: {codes}.",
     "Run nickscheck Nicks.cfg for the lines and their fixes."},
    {DoctorKind::NicksWarnings, "nicks-warnings", DoctorSeverity::Warning,
     "nickscheck finds {count} in Nicks.cfg: {codes}.",
     "Run nickscheck Nicks.cfg for the lines and their fixes."},
    {DoctorKind::NoLogs, "no-logs", DoctorSeverity::Note,
     "There is no daily log (korvathlog_M-D-YYYY.txt) in this folder: the server has written none "
     "here yet.",
     nullptr},
    {DoctorKind::LogFailureHarmless, "log-failure", DoctorSeverity::Note, kLogFailure, "{action}"},
    {DoctorKind::LogFailureWarning, "log-failure", DoctorSeverity::Warning, kLogFailure,
     "{action}"},
    {DoctorKind::LogFailureError, "log-failure", DoctorSeverity::Error, kLogFailure, "{action}"},
    {DoctorKind::RefusedAddress, "refused-address", DoctorSeverity::Note,
     "{nickname} was refused from {addresses} ({times}, last {last}), which the section "
     "[{section}] "
     "does not allow.",
     "If {nickname} is your regular, add this line to the section [{section}] (line {line}): "
     "{add}"},
    {DoctorKind::RefusedSerial, "refused-serial", DoctorSeverity::Note,
     "{nickname} was kicked for the serial {serials} ({times}, last {last}), which the section "
     "[{section}] does not allow.",
     "If that is your regular's game, add this line to the section [{section}] (line {line}): "
     "{add}"},
    {DoctorKind::BanLost, "ban-lost", DoctorSeverity::Warning,
     "{nickname} was refused as banned ({times}, last {last}), but the section [{section}] (line "
     "{line}) no longer bans it: it has no Banned line, so {nickname} gets in now.",
     "If the ban still stands, add this line to the section [{section}] (line {line}): Banned"},
    {DoctorKind::SectionGone, "ban-lost", DoctorSeverity::Warning,
     "{nickname} was refused as banned ({times}, last {last}), but no section of Nicks.cfg names "
     "it any more, so {nickname} joins as an unlisted player now.",
     "If the ban still stands, add the section [{nickname}] with the line Banned."},
    {DoctorKind::MemoryLeaks, "memory-leaks", DoctorSeverity::Warning,
     "memleaks.log reports {count}. This build of the plug-in never writes that file: it comes "
     "from another build.",
     "Keep the file for whoever gave you that build, then delete it."},
    {DoctorKind::MemoryLog, "memory-log", DoctorSeverity::Warning,
     "memory.log holds {count} since the plug-in last started: it ran out of memory or found its "
     "memory damaged. The first: \"{first}\"",
     "Give the server machine more free memory; if the lines come back, keep the file for the "
     "plug-in's developers."},
    {DoctorKind::RefusedFromManyNetworks, "refused-address", DoctorSeverity::Note,
     "{nickname} was refused from {count} in {networks} different networks ({times}, last "
     "{last}), most often from {addresses}, which the section [{section}] does not allow.",
     "Someone else may be using the nickname {nickname}: no line is suggested, since one that "
     "let in all these networks would let that someone in too. If {nickname} is your regular, a "
     "Serial line with the serial of their game tells them apart from others (the section "
     "[{section}], line {line})."},
    {DoctorKind::NicksTemporaryLeft, "nicks-tmp-left", DoctorSeverity::Warning,
     "Nicks.cfg.tmp is left from a console command that could not finish writing Nicks.cfg; "
     "Nicks.cfg itself was kept as it was.",
     "Delete Nicks.cfg.tmp."},
    {DoctorKind::NicksBackup, "nicks-backup", DoctorSeverity::Note,
     "Nicks.cfg.bak holds the list as it was before the last console command changed it.",
     "See what that command changed: nickscheck diff Nicks.cfg.bak Nicks.cfg"},
    {DoctorKind::SeatUse, "seat-use", DoctorSeverity::Note,
     "{nickname} took a reserved slot {times}, on {days}; the last at {last}, from {from}.",
     nullptr},
    {DoctorKind::NicksFoundAgain, "nicks-found-again", DoctorSeverity::Note,
     "The log shows \"{line}\" {times}, last {last}, but the plug-in has read Nicks.cfg since "
     "({read}): the reserved list and the bans were back from then on.",
     nullptr},
    {DoctorKind::PackageFolder, "package-folder", DoctorSeverity::Error,
     "This folder is the unpacked Seatkeeper package (it holds Nicks.example.cfg and CHANGES.txt, "
     "and no Hooks.dll), not the folder the server starts in: the server never looks here.",
     "Copy Seatkeeper.dll and nickscheck.exe into the server's folder (the one that holds the "
     "server's program and Hooks.dll), save Nicks.example.cfg there as Nicks.cfg, then run "
     "nickscheck doctor in that folder."},
};

// Runs at compile time, so a row put in the wrong place stops the build instead of giving findings
// another kind's text.
constexpr bool InKindOrder() {
    for (size_t i = 0; i < std::size(kCatalogue); ++i) {
        if (static_cast<size_t>(kCatalogue[i].kind) != i)
            return false;
    }
    return true;
}
// The size test catches a row missing at the end, which the order test cannot see. It names the
// last kind, so a kind added after PackageFolder has to replace it here along with its new row.
static_assert(InKindOrder() &&
                  std::size(kCatalogue) == static_cast<size_t>(DoctorKind::PackageFolder) + 1,
              "the catalogue lists every kind once, in the enumeration's order");

// Fits into a sentence after a verb: 1 gives "once", 3 gives "3 times".
std::string Times(int count) {
    return count == 1 ? "once" : std::to_string(count) + " times";
}

// Takes both forms of the noun because some plurals are not formed with "s" alone, such as
// "addresses".
std::string Counted(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The list joined for a sentence: "a", "a and b", "a, b and c"; after `most`, "and N more".
std::string Listed(const std::vector<std::string>& items, size_t most) {
    std::string text;
    const size_t shown = std::min(items.size(), most);
    for (size_t i = 0; i < shown; ++i) {
        // The "and" comes before the last item when nothing is left out. With most at 5, three
        // items give "a, b and c", while seven give five items parted by commas and then "and 2
        // more".
        if (i > 0)
            text += i + 1 == shown && shown == items.size() ? " and " : ", ";
        text += items[i];
    }
    if (shown < items.size())
        text += " and " + std::to_string(items.size() - shown) + " more";
    return text;
}

// A file of the folder, or none when it is not there (or not a file).
// The file's path when the folder holds something of that name: a folder or another thing that is
// no file is there too, and then cannot be read, rather than missing.
std::optional<std::string> FileIn(const std::string& folder, const char* name) {
    const fs::path path = fs::path(folder) / name;
    std::error_code error;
    if (!fs::exists(path, error))
        return std::nullopt;
    return path.string();
}

// Adds at most one finding, for a library that is missing or damaged, and returns the facts in
// either case. A file that is there but cannot be read counts as present and damaged, with no
// image in the facts.
LibraryFacts ExamineLibrary(const std::string& folder, const char* name, DoctorKind missing,
                            DoctorKind damaged, std::vector<DoctorFinding>& findings) {
    LibraryFacts facts;
    facts.name = name;
    const std::optional<std::string> path = FileIn(folder, name);
    if (!path) {
        findings.push_back(MakeDoctorFinding(missing));
        return facts;
    }
    facts.present = true;
    // Stays empty while nothing is wrong. Otherwise it completes a sentence of the catalogue,
    // "Hooks.dll is {what}", so each text must read well after "is".
    std::string what;
    try {
        const std::string bytes = ReadNickFile(*path);
        facts.image = ReadWindowsImage(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        // The order matters: the image is read in the later tests, which are reached when there is
        // one. A program for another processor is therefore reported as a program, not for its
        // processor.
        if (!facts.image) {
            what = "no Windows program file (damaged, or another kind of file)";
        } else if (!facts.image->library) {
            what = "a Windows program, not a library";
        } else if (!facts.image->IsX86()) {
            // The machine number is padded to four hexadecimal digits, so 0x1C4 shows as 0x01C4;
            // the buffer has room for that and its ending zero.
            char machine[16];
            std::snprintf(machine, sizeof machine, "0x%04X", facts.image->machine);
            what = std::string("a library for another processor (machine ") + machine +
                   "), not for 32-bit Windows";
        }
    } catch (const UnreadableFile& error) {
        what = "unreadable (" + error.Reason() + ")";
    }
    if (!what.empty())
        findings.push_back(MakeDoctorFinding(damaged, {{"what", what}}));
    return facts;
}

std::string CodesText(const CheckResult& check, Severity severity) {
    std::map<std::string, std::vector<int>> lines;
    // The map sorts its keys by name, so this second list keeps the codes in the order they first
    // turn up in the check.
    std::vector<std::string> order;
    for (const Finding& finding : check.findings) {
        if (finding.GetSeverity() != severity)
            continue;
        if (lines.find(finding.Code()) == lines.end())
            order.push_back(finding.Code());
        lines[finding.Code()].push_back(finding.line);
    }
    std::vector<std::string> items;
    for (const std::string& code : order) {
        std::vector<std::string> numbers;
        for (int line : lines[code])
            numbers.push_back(std::to_string(line));
        items.push_back(code + " (line" + (numbers.size() == 1 ? " " : "s ") + Listed(numbers, 5) +
                        ")");
    }
    return Listed(items, 8);
}

// The addresses suggested for an IP line: the few a regular joins from most often. Never a
// wildcard: a stranger who joins under a regular's name from a nearby address must not be let in.
constexpr size_t kMostSuggestedAddresses = 3;
// Refusals from more /16 networks than this are not one regular's: no IP line is suggested.
constexpr size_t kMostRegularNetworks = 2;

// "203.0": the /16 network of a dotted quad.
std::string NetworkOf(const std::string& address) {
    // With fewer than two dots a search ends in npos, which substr takes as "to the end", so the
    // address comes back whole and stands as a network of its own.
    const size_t first = address.find('.');
    return address.substr(0, first == std::string::npos ? first : address.find('.', first + 1));
}

// A serial the plug-in would take from a Serial line: 32 characters, no blank between them.
bool FitsSerialLine(const std::string& serial) {
    return serial.size() == 32 && serial.find(' ') == std::string::npos;
}

// Collects distinct addresses or serials with how often the log shows them. items and itemTimes
// run in parallel: the same index belongs to the same item, and Add extends both together.
struct Gathered {
    std::vector<std::string> items;  // in the order first seen
    std::vector<int> itemTimes;      // the times of each item
    // The sum over the items, and also the sign that nothing has been added: last has a meaning
    // once this is above zero.
    int times = 0;
    LogTime last;
    void Add(const std::string& item, const Seen& seen) {
        const auto found = std::find(items.begin(), items.end(), item);
        if (found == items.end()) {
            items.push_back(item);
            itemTimes.push_back(seen.count);
        } else {
            itemTimes[static_cast<size_t>(found - items.begin())] += seen.count;
        }
        // The first time is taken as it is, so the default value of last does not enter the
        // comparison; after that the later one wins, whatever order the log entries arrive in.
        if (times == 0 || last < seen.last)
            last = seen.last;
        times += seen.count;
    }
    // The most frequent items, at most `most`, the more frequent first (ties: first seen).
    std::vector<std::string> MostFrequent(size_t most) const {
        std::vector<size_t> order(items.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Positions are sorted, not the items, so both vectors stay in step. Counts of 2, 5 and 2
        // give the order 1, 0, 2: the stable sort keeps the earlier of two equal items in front.
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return itemTimes[a] > itemTimes[b]; });
        std::vector<std::string> chosen;
        for (size_t i = 0; i < order.size() && i < most; ++i)
            chosen.push_back(items[order[i]]);
        return chosen;
    }
    // Lets a message count just the refusals of the addresses it names. With counts 5, 3, 2 and 1
    // and the first three chosen, the result is 10, not 11.
    int TimesOf(const std::vector<std::string>& chosen) const {
        int sum = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (std::find(chosen.begin(), chosen.end(), items[i]) != chosen.end())
                sum += itemTimes[i];
        }
        return sum;
    }
};

// What the log's refusals of one nickname suggest, asked of the plug-in's own join, frame and
// serial code against the list as it stands: a refusal the list now turns into an admission
// suggests nothing.
void SuggestForNickname(PluginScope& scope, const LoadedList& list, const NicknameSummary& nickname,
                        std::vector<DoctorFinding>& findings) {
    const RecordView* record = list.Answering(WideFromBytes(nickname.nickname));
    // Without a section there is no place to add a line, and on a banned nickname an IP or Serial
    // line is no remedy; CheckBans deals with the bans that have been lost.
    if (record == nullptr || record->banned)
        return;
    // The section that answers is the one to be edited, so its own name goes into the suggestion,
    // apart from the nickname the player used.
    const std::string section = ToBytes(record->nickname);
    Gathered addresses;
    std::vector<std::string> networks;  // the /16 networks of the refused addresses
    Gathered serials;
    for (LogKind kind :
         {LogKind::DisallowedAddress, LogKind::DisallowedHostName, LogKind::DisallowedSerial}) {
        for (const auto& [origin, seen] : nickname.kinds[static_cast<size_t>(kind)].origins) {
            // The logged join is asked again with its address and host name. The serial stays
            // empty here and is filled in for serial kicks, so address refusals are judged without
            // one.
            JoinQuestion question{WideFromBytes(nickname.nickname), origin.address, origin.hostName,
                                  std::nullopt};
            if (kind == LogKind::DisallowedSerial) {
                // A suggested line parts its serials by blanks, so a serial holding a blank would
                // turn into two, and one of another length would not be taken.
                if (!FitsSerialLine(origin.serial))
                    continue;
                question.serial = origin.serial;
                const JoinAnswer answer = RunJoin(scope, list, question);
                // NotIn counts as well: the list refuses the join before the serial can be
                // examined, so nothing shows that the serial is allowed now. A serial that now
                // passes is dropped.
                if (answer.serial == SerialOutcome::Kicked || answer.serial == SerialOutcome::NotIn)
                    serials.Add(origin.serial, seen);
                continue;
            }
            const JoinAnswer answer = RunJoin(scope, list, question);
            // A join can get in at once by its address or after waiting by its host name; either
            // way the list already lets it in and no line is needed.
            const bool admitted =
                answer.decision == JoinDecision::Admitted ||
                (answer.decision == JoinDecision::Held && answer.lookup == LookupOutcome::Admitted);
            if (admitted || answer.decision == JoinDecision::Banned ||
                answer.decision == JoinDecision::Unlisted)
                continue;
            // Host-name refusals are collected by address too, so one address seen with two names
            // becomes one item with the counts added.
            addresses.Add(origin.address, seen);
            const std::string network = NetworkOf(origin.address);
            if (std::find(networks.begin(), networks.end(), network) == networks.end())
                networks.push_back(network);
        }
    }
    const std::string shownSection = Printable(section);
    const std::string shownNickname = Printable(nickname.nickname);
    // Marks where this nickname's findings start, so that the loop at the end can put the nickname
    // on them and leave earlier ones alone.
    const size_t before = findings.size();
    // Three or more networks lead to a note without a line to add; with one or two, the branch
    // below suggests an IP line.
    if (networks.size() > kMostRegularNetworks) {
        findings.push_back(MakeDoctorFinding(
            DoctorKind::RefusedFromManyNetworks,
            {{"nickname", shownNickname},
             {"count", Counted(static_cast<int>(addresses.items.size()), "address", "addresses")},
             {"networks", std::to_string(networks.size())},
             {"times", Times(addresses.times)},
             {"last", TimeText(addresses.last)},
             {"addresses",
              Listed(addresses.MostFrequent(kMostSuggestedAddresses), kMostSuggestedAddresses)},
             {"section", shownSection},
             {"line", std::to_string(record->line)}}));
    } else if (!addresses.items.empty()) {
        // The line holds exactly the addresses the message names.
        const std::vector<std::string> chosen = addresses.MostFrequent(kMostSuggestedAddresses);
        // Builds "IP" followed by up to three addresses, most often refused first. The same text
        // goes into the message and into SuggestedLine, so what the operator reads is what would
        // be added.
        std::string line = "IP";
        for (const std::string& address : chosen)
            line += " " + address;
        findings.push_back(MakeDoctorFinding(DoctorKind::RefusedAddress,
                                             {{"nickname", shownNickname},
                                              {"addresses", Listed(chosen, chosen.size())},
                                              {"times", Times(addresses.TimesOf(chosen))},
                                              {"last", TimeText(addresses.last)},
                                              {"section", shownSection},
                                              {"line", std::to_string(record->line)},
                                              {"add", line}},
                                             SuggestedLine{section, record->line, line}));
    }
    // Serials are independent of the address branch above, so a nickname can get both findings.
    // The line holds all the serials gathered, while the message writes out five and counts the
    // rest. The message shows the line in printable form; SuggestedLine keeps the bytes as they
    // are.
    if (!serials.items.empty()) {
        std::string line = "Serial";
        for (const std::string& serial : serials.items)
            line += " " + serial;
        findings.push_back(MakeDoctorFinding(DoctorKind::RefusedSerial,
                                             {{"nickname", shownNickname},
                                              {"serials", Listed(serials.items, 5)},
                                              {"times", Times(serials.times)},
                                              {"last", TimeText(serials.last)},
                                              {"section", shownSection},
                                              {"line", std::to_string(record->line)},
                                              {"add", Printable(line)}},
                                             SuggestedLine{section, record->line, line}));
    }
    // The finding keeps the raw nickname, not the printable form used in its message.
    for (size_t i = before; i < findings.size(); ++i)
        findings[i].nickname = nickname.nickname;
}

// The bans the logs show that the list no longer holds.
void CheckBans(const LoadedList& list, const LogSummary& history,
               std::vector<DoctorFinding>& findings) {
    // Goes through the nicknames with refusals and keeps those refused as banned at least once.
    // One that the list still bans needs no finding; the others are split by whether a section
    // answers for them.
    for (const NicknameSummary* nickname : history.NicknamesByRefusals()) {
        const Seen& banned = nickname->kinds[static_cast<size_t>(LogKind::Banned)].seen;
        if (banned.count == 0)
            continue;
        const RecordView* record = list.Answering(WideFromBytes(nickname->nickname));
        if (record != nullptr && record->banned)
            continue;
        const std::string shown = Printable(nickname->nickname);
        // With no section left there is no line number to give, so the suggestion carries nullopt
        // and names the nickname itself as the section.
        if (record == nullptr) {
            findings.push_back(
                MakeDoctorFinding(DoctorKind::SectionGone,
                                  {{"nickname", shown},
                                   {"times", Times(banned.count)},
                                   {"last", TimeText(banned.last)}},
                                  SuggestedLine{nickname->nickname, std::nullopt, "Banned"}));
            findings.back().nickname = nickname->nickname;
            continue;
        }
        // Here a section does answer, so the suggestion points to it and its line, and the Banned
        // line belongs there even if the section is written differently from the nickname.
        const std::string section = ToBytes(record->nickname);
        findings.push_back(MakeDoctorFinding(DoctorKind::BanLost,
                                             {{"nickname", shown},
                                              {"times", Times(banned.count)},
                                              {"last", TimeText(banned.last)},
                                              {"section", Printable(section)},
                                              {"line", std::to_string(record->line)}},
                                             SuggestedLine{section, record->line, "Banned"}));
        findings.back().nickname = nickname->nickname;
    }
}

// The per-nickname findings: the lines the refusals suggest, then the bans lost.
void AdviseFromLogs(PluginScope& scope, const LoadedList& list, const LogSummary& refusals,
                    const LogSummary& bans, std::vector<DoctorFinding>& findings) {
    // The two summaries may cover different spans. ExamineServerFolder passes the recent days for
    // refusals and the whole history for bans, so an old ban that has gone from the list is still
    // noticed.
    for (const NicknameSummary* nickname : refusals.NicknamesByRefusals())
        SuggestForNickname(scope, list, *nickname, findings);
    CheckBans(list, bans, findings);
}

// Adds one finding for each kind of log line that is a cause for concern and occurs in the days
// looked at, with its count and last time.
void ReportFailures(const LogSummary& window, std::vector<DoctorFinding>& findings) {
    for (const LogKindEntry& entry : LogKinds()) {
        const Seen& seen = window.Totals()[static_cast<size_t>(entry.kind)];
        if (entry.concern == Concern::None || seen.count == 0)
            continue;
        // Once a later load has read the file, a missing Nicks.cfg is history, not a fault.
        if (entry.kind == LogKind::LoadNotOpened && window.ListLastRead() &&
            seen.last < *window.ListLastRead()) {
            // The test above asks for a strictly later read; with equal times the failure is
            // reported as one below. This finding is a note of its own kind, and the continue
            // keeps the same line from being reported twice.
            findings.push_back(MakeDoctorFinding(DoctorKind::NicksFoundAgain,
                                                 {{"line", LineText(entry.kind)},
                                                  {"times", Times(seen.count)},
                                                  {"last", TimeText(seen.last)},
                                                  {"read", TimeText(*window.ListLastRead())}}));
            continue;
        }
        // Error and warning concerns map to the kinds of the same name, and what remains, since
        // None was skipped above, becomes the harmless note.
        const DoctorKind kind = entry.concern == Concern::Error ? DoctorKind::LogFailureError
                                : entry.concern == Concern::Warning
                                    ? DoctorKind::LogFailureWarning
                                    : DoctorKind::LogFailureHarmless;
        findings.push_back(MakeDoctorFinding(kind, {{"line", LineText(entry.kind)},
                                                    {"times", Times(seen.count)},
                                                    {"last", TimeText(seen.last)},
                                                    {"meaning", entry.meaning},
                                                    {"action", entry.action}}));
    }
}

// Per nickname, the reserved slots taken in the days looked at: how many on which day, and from
// where and how.
void ReportSeatUse(const LogSummary& window, std::vector<DoctorFinding>& findings) {
    for (const auto& [folded, nickname] : window.Nicknames()) {
        // The days are recorded for reserved slots taken, so a nickname seen in the logs for other
        // reasons has none and is passed over.
        if (nickname.seatsPerDay.empty())
            continue;
        std::vector<std::string> days;
        // A day with one slot shows its date alone; a day with three has " (3 times)" after it.
        for (const auto& [day, count] : nickname.seatsPerDay)
            days.push_back(DateText(day) + (count == 1 ? "" : " (" + Times(count) + ")"));
        // Slots granted by address and by host name are kept as two kinds in the summary. This map
        // brings them together, so an origin found in both is listed once.
        std::map<Origin, int> origins;
        LogTime last;
        for (LogKind kind : {LogKind::SeatUsed, LogKind::SeatUsedHostName}) {
            const NicknameKind& byKind = nickname.kinds[static_cast<size_t>(kind)];
            // A kind that did not occur has no last time to offer, so it is left out of the
            // comparison.
            if (byKind.seen.count > 0 && last < byKind.seen.last)
                last = byKind.seen.last;
            for (const auto& [origin, seen] : byKind.origins)
                origins[origin] += seen.count;
        }
        std::vector<std::string> from;
        for (const auto& [origin, count] : origins) {
            std::string text = origin.address;
            if (origin.hostName)
                text += " (" + Printable(*origin.hostName) + ")";
            from.push_back(text + " (" + origin.how + ")");
        }
        findings.push_back(
            MakeDoctorFinding(DoctorKind::SeatUse, {{"nickname", Printable(nickname.nickname)},
                                                    {"times", Times(nickname.SeatsTaken())},
                                                    {"days", Listed(days, 7)},
                                                    {"last", TimeText(last)},
                                                    {"from", Listed(from, 5)}}));
    }
}

// Splits at line feeds and drops one carriage return before each. "a\r\nb\n" gives "a" and "b":
// the feed at the end starts no further line, though an empty line in the middle is kept. Empty
// input gives no lines.
std::vector<std::string> TextLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        // A last line without a line feed is still taken, since substr reads npos as the rest of
        // the text.
        std::string line = bytes.substr(at, end == std::string::npos ? end : end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end == std::string::npos ? bytes.size() : end + 1;
    }
    return lines;
}

// Records which of the two memory files are there and what they say. A file that cannot be read is
// still noted as present in the facts, but it gives no finding.
void ExamineMemoryFiles(const std::string& folder, MemoryFacts& facts,
                        std::vector<DoctorFinding>& findings) {
    if (const auto path = FileIn(folder, memory::kLeakReportName)) {
        facts.leakReport = true;
        try {
            // The count stays empty when the file cannot be read or holds no line LeaksReported
            // knows, and is 0 when the report says there were no leaks; neither leads to a
            // finding.
            facts.leaks = LeaksReported(ReadNickFile(*path));
        } catch (const UnreadableFile&) {
        }
        if (facts.leaks && *facts.leaks > 0) {
            findings.push_back(MakeDoctorFinding(
                DoctorKind::MemoryLeaks,
                {{"count", Counted(*facts.leaks, "memory leak", "memory leaks")}}));
        }
    }
    if (const auto path = FileIn(folder, memory::kMemoryLogName)) {
        facts.memoryLog = true;
        std::vector<std::string> lines;
        try {
            lines = TextLines(ReadNickFile(*path));
        } catch (const UnreadableFile&) {
        }
        // Zero both for an empty log and for one that could not be read. The test that follows
        // also guards lines.front(), which needs at least one line.
        facts.memoryLogLines = static_cast<int>(lines.size());
        if (!lines.empty()) {
            findings.push_back(MakeDoctorFinding(
                DoctorKind::MemoryLog, {{"count", Counted(facts.memoryLogLines, "line", "lines")},
                                        {"first", Printable(lines.front())}}));
        }
    }
}

}  // namespace

// The switch has no default, so a compiler that checks enumerations can point out a severity
// without a case; the return at the end serves Note.
const char* SeverityName(DoctorSeverity severity) {
    switch (severity) {
        case DoctorSeverity::Error:
            return "error";
        case DoctorSeverity::Warning:
            return "warning";
        case DoctorSeverity::Note:
            break;
    }
    return "note";
}

// Errors and warnings are painted, while a note stays plain so that the two stand out.
std::string SeverityWord(DoctorSeverity severity, const Painter& paint) {
    if (severity == DoctorSeverity::Error)
        return paint.Red(SeverityName(severity));
    if (severity == DoctorSeverity::Warning)
        return paint.Yellow(SeverityName(severity));
    return SeverityName(severity);
}

// The span views the constant table, which lasts as long as the program, so callers may keep it.
std::span<const DoctorEntry> DoctorCatalogue() {
    return kCatalogue;
}

// The kind is the index and no bounds are tested; the static assertion on the catalogue's order is
// what makes this lookup right.
const DoctorEntry& EntryOf(DoctorKind kind) {
    return kCatalogue[static_cast<size_t>(kind)];
}

// Fills both templates of the kind from the same values, so the list must cover the message and
// the fix together: "add" appears in the fix alone, "times" in the message alone. A kind without a
// fix gives an empty string. A name without a value makes Fill throw std::logic_error.
DoctorFinding MakeDoctorFinding(DoctorKind kind, std::initializer_list<TemplateValue> values,
                                std::optional<SuggestedLine> add) {
    const DoctorEntry& entry = EntryOf(kind);
    DoctorFinding finding;
    finding.kind = kind;
    finding.message = Fill(entry.message, values);
    finding.fix = entry.fix != nullptr ? Fill(entry.fix, values) : std::string();
    finding.add = std::move(add);
    return finding;
}

// The severity is looked up through the finding's entry, not stored in the finding, so changing a
// row of the catalogue changes the counts and the exit status too.
int DoctorReport::Count(DoctorSeverity severity) const {
    return static_cast<int>(std::count_if(
        findings.begin(), findings.end(),
        [severity](const DoctorFinding& finding) { return finding.Entry().severity == severity; }));
}

// The gravest severity present decides: one error among ten warnings gives Errors. Notes have no
// effect on the status.
ExitStatus DoctorReport::Status() const {
    if (Count(DoctorSeverity::Error) > 0)
        return ExitStatus::Errors;
    if (Count(DoctorSeverity::Warning) > 0)
        return ExitStatus::Warnings;
    return ExitStatus::Clean;
}

// Returns the first count the report states, 0 for its line about no leaks, or nothing when
// neither line is found.
std::optional<int> LeaksReported(const std::string& report) {
    for (const std::string& line : TextLines(report)) {
        if (line == memory::kNoLeaksLine)
            return 0;
        int count = 0;
        // Reading a leading number is a first sieve: lines that start with something else, and
        // counts below 1, are passed over.
        if (std::sscanf(line.c_str(), "%d", &count) != 1 || count < 1)
            continue;
        char expected[64];
        // The number is written back through the report's own format and the whole line compared,
        // so a line that merely begins with a number is not taken for the count. The format gets
        // "" for 1 and "s" otherwise.
        std::snprintf(expected, sizeof expected, memory::kLeakCountFormat, count,
                      count == 1 ? "" : "s");
        if (line == expected)
            return count;
    }
    return std::nullopt;
}

// Opens its own scope on the bytes, with the list loaded in it, and ends both before returning.
// The findings come in the order they were made, nicknames with refusals first and lost bans
// after, and are not sorted by severity.
std::vector<DoctorFinding> AdviseNicknames(const std::string& nickListBytes,
                                           const LogSummary& refusals, const LogSummary& bans) {
    std::vector<DoctorFinding> findings;
    // The same exception as in ExamineServerFolder: with CR-only line ends the plug-in sees one
    // line, so a suggested line might already be in the file. An empty result here does not mean
    // the logs show nothing.
    if (DetectLineEnds(nickListBytes) == LineEnds::Cr)
        return findings;
    PluginScope scope(nickListBytes);
    const LoadedList list = LoadList(scope, kNickListFile);
    AdviseFromLogs(scope, list, refusals, bans, findings);
    return findings;
}

// Throws UnreadableFile when the folder itself cannot be used; trouble with a file inside it
// becomes a finding, so the rest is still examined. The value of days should be at least 1.
DoctorReport ExamineServerFolder(const std::string& given, int days) {
    std::error_code error;
    if (!fs::is_directory(given, error)) {
        throw UnreadableFile(
            given, fs::exists(given, error) ? "it is not a folder" : "No such file or directory");
    }
    // The plug-in's scope below makes a scratch folder the current one: every name is taken
    // from the folder as given before that.
    const std::string folder = fs::absolute(given, error).string();
    if (error)
        throw UnreadableFile(given, error.message());
    DoctorReport report;
    // The report keeps the folder as the caller wrote it and, beside it, a resolved path, which
    // falls back to the absolute one when resolving fails.
    report.folder = given;
    report.path = fs::weakly_canonical(folder, error).string();
    if (error)
        report.path = folder;
    std::vector<DoctorFinding> findings;
    report.plugin = ExamineLibrary(folder, kPluginFile, DoctorKind::PluginMissing,
                                   DoctorKind::PluginNotLibrary, findings);
    report.hooks = ExamineLibrary(folder, kHooksFile, DoctorKind::HooksMissing,
                                  DoctorKind::HooksNotLibrary, findings);

    // The list as the plug-in loads it, in a scope that stays for the joins asked of it below.
    std::optional<std::string> nickBytes;
    if (const auto path = FileIn(folder, kNickListFile)) {
        // Present is set before reading, so a file that is there but unreadable has present and a
        // reason, and does not count as missing.
        report.nickList.present = true;
        try {
            nickBytes = ReadNickFile(*path);
        } catch (const UnreadableFile& unreadable) {
            report.nickList.unreadable = unreadable.Reason();
            findings.push_back(
                MakeDoctorFinding(DoctorKind::NicksUnreadable, {{"reason", unreadable.Reason()}}));
        }
    } else {
        findings.push_back(MakeDoctorFinding(DoctorKind::NicksMissing));
    }
    // Both stay empty when Nicks.cfg could not be read, and the later steps test for that. They
    // are declared out here so that they outlive the block below: the log advice asks its joins of
    // this scope.
    std::optional<PluginScope> scope;
    std::optional<LoadedList> list;
    if (nickBytes) {
        report.nickList.encoding = DetectEncoding(*nickBytes);
        report.nickList.lineEnds = DetectLineEnds(*nickBytes);
        // Building the scope changes the process's current folder until this function returns, so
        // file names used from here on have to start from the absolute folder.
        scope.emplace(*nickBytes);
        list = LoadList(*scope, kNickListFile);
        // The check works on the list already loaded, so the records counted here and the joins
        // replayed later rest on the same load.
        const CheckResult check = Check(*list);
        report.nickList.errors = check.Errors();
        report.nickList.warnings = check.Warnings();
        report.nickList.records = static_cast<int>(list->records.size());
        // Errors and warnings give one finding each with the codes and lines gathered in its text,
        // so a file full of mistakes does not bury the other findings.
        if (check.Errors() > 0) {
            findings.push_back(MakeDoctorFinding(
                DoctorKind::NicksErrors, {{"count", Counted(check.Errors(), "error", "errors")},
                                          {"codes", CodesText(check, Severity::Error)}}));
        }
        if (check.Warnings() > 0) {
            findings.push_back(
                MakeDoctorFinding(DoctorKind::NicksWarnings,
                                  {{"count", Counted(check.Warnings(), "warning", "warnings")},
                                   {"codes", CodesText(check, Severity::Warning)}}));
        }
    }

    const std::vector<DailyLogFile> logs = FindDailyLogs(folder);
    report.logs.files = static_cast<int>(logs.size());
    if (logs.empty()) {
        findings.push_back(MakeDoctorFinding(DoctorKind::NoLogs));
    } else {
        LogFilter recent;
        // The days are counted back from the newest log, not from today, so a server that has
        // stood still is still reported on. With 7 days and a newest log of the 20th, the range
        // runs from the 14th to the 20th, both included.
        recent.until = logs.back().day;
        recent.since = logs.back().day - (days - 1);
        report.logs.days = days;
        report.logs.from = recent.since;
        report.logs.to = recent.until;
        report.logs.firstLog = logs.front().day;
        LogSummary window(logs, recent);
        // The empty filter sets no limits of its own, in contrast to the window above.
        LogSummary history(logs, {});
        LogSummary* const summaries[] = {&window, &history};
        // Both summaries are handed over in one call, and must be filled before the reports below
        // draw on them.
        ReadDailyLogs(summaries);
        ReportFailures(window, findings);
        ReportSeatUse(window, findings);
        // A file of CR-only line ends is one line to the plug-in: lines that the log suggests
        // adding may be there already for the operator's eyes. The check's finding on the line
        // ends says what to do instead.
        if (list && report.nickList.lineEnds != LineEnds::Cr)
            AdviseFromLogs(*scope, *list, window, history, findings);
    }
    // Done outside the branch on the logs, so the memory files and the leftovers of Nicks.cfg are
    // examined in a folder without daily logs as well.
    ExamineMemoryFiles(folder, report.memory, findings);
    if (FileIn(folder, "Nicks.cfg.tmp"))
        findings.push_back(MakeDoctorFinding(DoctorKind::NicksTemporaryLeft));
    if (FileIn(folder, "Nicks.cfg.bak"))
        findings.push_back(MakeDoctorFinding(DoctorKind::NicksBackup));

    // In the unpacked package what is missing is the server itself: one finding says so, in
    // place of the advice to put the server's files here.
    if (!report.hooks.present && FileIn(folder, "Nicks.example.cfg") &&
        FileIn(folder, "CHANGES.txt")) {
        // Takes out the findings that follow from being in the wrong folder, so that PackageFolder
        // stands in their place. Others, such as a damaged Seatkeeper.dll, stay.
        std::erase_if(findings, [](const DoctorFinding& finding) {
            return finding.kind == DoctorKind::HooksMissing ||
                   finding.kind == DoctorKind::NicksMissing || finding.kind == DoctorKind::NoLogs;
        });
        findings.push_back(MakeDoctorFinding(DoctorKind::PackageFolder));
    }
    // Puts the greater severity first. The sort is stable, so findings of equal severity keep the
    // order of the examination: libraries, list, logs, memory files, leftovers.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const DoctorFinding& a, const DoctorFinding& b) {
                         return a.Entry().severity > b.Entry().severity;
                     });
    report.findings = std::move(findings);
    return report;
}

}  // namespace seatkeeper::nickscheck
