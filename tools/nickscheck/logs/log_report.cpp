#include "tools/nickscheck/logs/log_report.h"

#include <cstdio>

#include "tools/nickscheck/output/text.h"

namespace seatkeeper::nickscheck {

namespace {

using nlohmann::ordered_json;

// Line numbers of unknown lines shown in the text report per file; the JSON report has all.
constexpr size_t kRunsShown = 20;

std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

const char* ConcernName(Concern concern) {
    switch (concern) {
        case Concern::Harmless:
            return "harmless";
        case Concern::Warning:
            return "warning";
        case Concern::Error:
            return "error";
        case Concern::None:
            break;
    }
    return "none";
}

// The concern for people, coloured as the findings' severities are.
std::string ConcernWord(Concern concern, const Painter& paint) {
    if (concern == Concern::Error)
        return paint.Red(ConcernName(concern));
    if (concern == Concern::Warning)
        return paint.Yellow(ConcernName(concern));
    return ConcernName(concern);
}

std::string OriginText(LogKind kind, const Origin& origin) {
    if (origin.address.empty())
        return "no serial line before it";
    std::string text = "from " + origin.address;
    if (kind == LogKind::SeatUsedHostName)
        text += " (RDNS: " + Printable(origin.hostName.value_or("")) + ")";
    if (IsSeatUse(kind))
        return text + ", " + origin.how;
    if (kind == LogKind::DisallowedHostName)
        text += " (RDNS: " + (origin.hostName ? Printable(*origin.hostName) : "None") + ")";
    if (kind == LogKind::DisallowedSerial || kind == LogKind::Kicked)
        text += " with serial " + Printable(origin.serial);
    return text;
}

// "2026-12-01 2, 2026-12-03 1"
std::string SeatDaysText(const NicknameSummary& nickname) {
    std::string text;
    for (const auto& [day, count] : nickname.seatsPerDay)
        text += (text.empty() ? "" : ", ") + DateText(day) + " " + std::to_string(count);
    return text;
}

std::string SeenRow(const Seen& seen, const std::string& what) {
    return "  " + Padded(std::to_string(seen.count), 6) + "  " + TimeText(seen.first) + "  " +
           TimeText(seen.last) + "  " + what + "\n";
}

// "203.0.113.0/24: 40 addresses"
std::string NetworkText(const NetworkGroup& group) {
    return "from " + Printable(group.network) + ": " +
           Plural(group.addresses, "address", "addresses");
}

// The rows of where a kind's lines came from: one per origin, or one per /24 network when they
// came from many addresses.
std::string OriginRows(LogKind kind, const std::map<Origin, Seen>& origins) {
    std::string out;
    if (const auto groups = GroupByNetwork(origins)) {
        for (const NetworkGroup& group : *groups) {
            out += SeenRow(group.seen, "  " + (group.only != nullptr ? OriginText(kind, *group.only)
                                                                     : NetworkText(group)));
        }
        return out;
    }
    for (const auto& [origin, seen] : origins)
        out += SeenRow(seen, "  " + OriginText(kind, origin));
    return out;
}

// Whether the failure lines are made good by a later reading of Nicks.cfg.
bool ReadSince(const LogSummary& summary, LogKind kind, const Seen& seen) {
    return summary.ConcernOf(kind, seen) != EntryOf(kind).concern;
}

std::string ReadSinceText(const LogSummary& summary) {
    return "the plug-in has read Nicks.cfg since (the last time at " +
           TimeText(*summary.ListLastRead()) +
           "): the reserved list and the bans were back; nothing to do.";
}

// The advice of each nickname that has some, in the order of the report's nicknames.
std::vector<std::pair<const NicknameSummary*, std::vector<const DoctorFinding*>>> AdviceByNickname(
    const LogSummary& summary, const LogAdvice& advice) {
    std::vector<std::pair<const NicknameSummary*, std::vector<const DoctorFinding*>>> grouped;
    for (const NicknameSummary* nickname : summary.NicknamesByRefusals()) {
        const std::string folded = FoldNickname(nickname->nickname);
        std::vector<const DoctorFinding*> findings;
        for (const DoctorFinding& finding : advice.findings) {
            if (FoldNickname(finding.nickname) == folded)
                findings.push_back(&finding);
        }
        if (!findings.empty())
            grouped.emplace_back(nickname, std::move(findings));
    }
    return grouped;
}

// What to do, first: each failure that needs the operator now, then per nickname the doctor's
// findings with the line to add to Nicks.cfg.
std::string WhatToDoText(const LogSummary& summary, const LogAdvice& advice, const Painter& paint) {
    std::string out = "\n";
    out += paint.Bold("What to do");
    out += "\n";
    bool any = false;
    for (const LogKindEntry& entry : LogKinds()) {
        const Seen& seen = summary.Totals()[static_cast<size_t>(entry.kind)];
        if (seen.count == 0 || summary.ConcernOf(entry.kind, seen) != Concern::Error)
            continue;
        out += ConcernWord(Concern::Error, paint) + ": \"" + LineText(entry.kind) + "\" " +
               Plural(seen.count, "time", "times") + ", last " + TimeText(seen.last) + "\n";
        out += "    to do: " + std::string(entry.action) + "\n";
        any = true;
    }
    for (const auto& [nickname, findings] : AdviceByNickname(summary, advice)) {
        out += paint.Bold(Printable(nickname->nickname)) + ":\n";
        for (const DoctorFinding* finding : findings) {
            out += "  " + SeverityWord(finding->Entry().severity, paint) + ": " + finding->message +
                   "\n";
            if (!finding->fix.empty())
                out += "    to do: " + finding->fix + "\n";
        }
        any = true;
    }
    if (!advice.nickList.empty() && !advice.unavailable.empty())
        out += "Nothing is said per nickname: " + advice.unavailable + "\n";
    else if (!any)
        out += "Nothing: no failure needs you, and no nickname's refusals ask for a change.\n";
    return out;
}

std::string NicknamesText(const LogSummary& summary, const Painter& paint) {
    std::string out;
    const std::vector<const NicknameSummary*> nicknames = summary.NicknamesByRefusals();
    out += "\n";
    out += paint.Bold("Nicknames");
    out += "\n";
    if (nicknames.empty())
        out += "(no line names a nickname)\n";
    for (const NicknameSummary* nickname : nicknames) {
        out += paint.Bold(Printable(nickname->nickname)) + ": " +
               Plural(nickname->Refusals(), "refusal or kick", "refusals and kicks");
        if (nickname->SeatsTaken() > 0)
            out += ", " +
                   Plural(nickname->SeatsTaken(), "reserved slot taken", "reserved slots taken");
        out += "\n";
        out += "   count  first                last\n";
        for (const LogKindEntry& entry : LogKinds()) {
            const NicknameKind& kind = nickname->kinds[static_cast<size_t>(entry.kind)];
            if (kind.seen.count == 0)
                continue;
            out += SeenRow(kind.seen, entry.label);
            out += OriginRows(entry.kind, kind.origins);
        }
        if (!nickname->seatsPerDay.empty())
            out += "  reserved slots taken per day: " + SeatDaysText(*nickname) + "\n";
    }
    return out;
}

std::string DaysText(const LogSummary& summary, const Painter& paint) {
    std::string out = "\n";
    out += paint.Bold("Days");
    out += "\n";
    for (const auto& [day, days] : summary.Days()) {
        std::string counts;
        for (const LogKindEntry& entry : LogKinds()) {
            const int count = days.kinds[static_cast<size_t>(entry.kind)].count;
            if (count > 0)
                counts += (counts.empty() ? "" : ", ") + std::string(entry.label) + " " +
                          std::to_string(count);
        }
        if (days.unknown > 0)
            counts += (counts.empty() ? "" : ", ") +
                      Plural(days.unknown, "unknown line", "unknown lines");
        if (days.files.empty())
            counts +=
                (counts.empty() ? "" : "; ") + std::string("after midnight in the file before");
        out += DateText(day) + "  " + (counts.empty() ? "no lines" : counts) + "\n";
        for (const LogKindEntry& entry : LogKinds()) {
            const Seen& seen = days.kinds[static_cast<size_t>(entry.kind)];
            if (entry.concern == Concern::None || seen.count == 0)
                continue;
            out += "            " + ConcernWord(summary.ConcernOf(entry.kind, seen), paint) + " " +
                   ClockText(seen.first.second);
            if (seen.count > 1)
                out += " (" + std::to_string(seen.count) + " times, last " +
                       ClockText(seen.last.second) + ")";
            out += ": " + LineText(entry.kind) + "\n";
        }
    }
    return out;
}

std::string ErrorsText(const LogSummary& summary, const Painter& paint) {
    std::string out;
    for (const LogKindEntry& entry : LogKinds()) {
        const Seen& seen = summary.Totals()[static_cast<size_t>(entry.kind)];
        if (entry.concern == Concern::None || seen.count == 0)
            continue;
        if (out.empty()) {
            out += "\n";
            out += paint.Bold("What the failures mean");
            out += "\n";
        }
        out += LineText(entry.kind) + "\n";
        out += "    " + Plural(seen.count, "time", "times") + ", last " + TimeText(seen.last) +
               "; " + ConcernWord(summary.ConcernOf(entry.kind, seen), paint) + "\n";
        out += "    means: " + std::string(entry.meaning) + "\n";
        if (ReadSince(summary, entry.kind, seen)) {
            out += "    since: " + ReadSinceText(summary) + "\n";
            continue;
        }
        out += "    to do: " + std::string(entry.action) + "\n";
    }
    return out;
}

std::string UnknownText(const LogSummary& summary, const Painter& paint) {
    if (summary.UnknownCount() == 0)
        return "";
    std::string out = "\n";
    out += paint.Bold("Lines that are not the plug-in's (the server's own, or damaged): " +
                      std::to_string(summary.UnknownCount()));
    out += "\n";
    for (const UnknownInFile& inFile : summary.UnknownLines()) {
        out += summary.Files()[inFile.file].name + ": " +
               Plural(static_cast<int>(inFile.lines.size()), "line", "lines") + ": " +
               LineRuns(inFile.lines, kRunsShown) + "\n";
        for (const auto& [line, text] : inFile.examples)
            out += "    line " + std::to_string(line) + ": " + Printable(text) + "\n";
    }
    return out;
}

ordered_json TimeJson(LogTime time) {
    return TimeText(time);
}

ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? ordered_json(nullptr) : ordered_json(Latin1ToUtf8(text));
}

ordered_json SeenJson(const Seen& seen) {
    return {{"count", seen.count}, {"first", TimeJson(seen.first)}, {"last", TimeJson(seen.last)}};
}

ordered_json OriginJson(LogKind kind, const Origin& origin, const Seen& seen) {
    ordered_json item = {{"address", TextOrNull(origin.address)},
                         {"hostName", origin.hostName ? ordered_json(Latin1ToUtf8(*origin.hostName))
                                                      : ordered_json(nullptr)},
                         {"serial", TextOrNull(origin.serial)}};
    if (IsSeatUse(kind))
        item["how"] = origin.how;
    item.update(SeenJson(seen));
    return item;
}

// Null when the origins are few enough to be shown one by one; else one item per /24 network,
// with the network's one origin where it has only one.
ordered_json NetworksJson(LogKind kind, const std::map<Origin, Seen>& origins) {
    const auto groups = GroupByNetwork(origins);
    if (!groups)
        return nullptr;
    ordered_json networks = ordered_json::array();
    for (const NetworkGroup& group : *groups) {
        ordered_json item = {{"network", Latin1ToUtf8(group.network)},
                             {"addresses", group.addresses}};
        item.update(SeenJson(group.seen));
        item["origin"] = group.only != nullptr
                             ? OriginJson(kind, *group.only, origins.at(*group.only))
                             : ordered_json(nullptr);
        networks.push_back(item);
    }
    return networks;
}

ordered_json CountsJson(const std::array<Seen, kLogKindCount>& kinds) {
    ordered_json counts = ordered_json::object();
    for (const LogKindEntry& entry : LogKinds())
        counts[entry.jsonName] = kinds[static_cast<size_t>(entry.kind)].count;
    return counts;
}

ordered_json NicknamesJson(const LogSummary& summary) {
    ordered_json nicknames = ordered_json::array();
    for (const NicknameSummary* nickname : summary.NicknamesByRefusals()) {
        ordered_json kinds = ordered_json::array();
        for (const LogKindEntry& entry : LogKinds()) {
            const NicknameKind& kind = nickname->kinds[static_cast<size_t>(entry.kind)];
            if (kind.seen.count == 0)
                continue;
            ordered_json row = {{"kind", entry.jsonName}};
            row.update(SeenJson(kind.seen));
            if (entry.refusal || IsSeatUse(entry.kind)) {
                ordered_json origins = ordered_json::array();
                for (const auto& [origin, seen] : kind.origins)
                    origins.push_back(OriginJson(entry.kind, origin, seen));
                row["origins"] = origins;
                row["networks"] = NetworksJson(entry.kind, kind.origins);
            }
            kinds.push_back(row);
        }
        ordered_json seatDays = ordered_json::array();
        for (const auto& [day, count] : nickname->seatsPerDay)
            seatDays.push_back({{"date", DateText(day)}, {"count", count}});
        nicknames.push_back({{"nickname", Latin1ToUtf8(nickname->nickname)},
                             {"refusals", nickname->Refusals()},
                             {"seats", nickname->SeatsTaken()},
                             {"seatDays", seatDays},
                             {"kinds", kinds}});
    }
    return nicknames;
}

ordered_json DaysJson(const LogSummary& summary) {
    ordered_json days = ordered_json::array();
    for (const auto& [day, days_] : summary.Days()) {
        ordered_json files = ordered_json::array();
        for (const std::string& file : days_.files)
            files.push_back(Latin1ToUtf8(file));
        ordered_json counts = CountsJson(days_.kinds);
        counts["unknown"] = days_.unknown;
        ordered_json failures = ordered_json::array();
        for (const LogKindEntry& entry : LogKinds()) {
            const Seen& seen = days_.kinds[static_cast<size_t>(entry.kind)];
            if (entry.concern == Concern::None || seen.count == 0)
                continue;
            failures.push_back({{"kind", entry.jsonName},
                                {"concern", ConcernName(summary.ConcernOf(entry.kind, seen))},
                                {"count", seen.count},
                                {"first", ClockText(seen.first.second)},
                                {"last", ClockText(seen.last.second)}});
        }
        days.push_back({{"date", DateText(day)},
                        {"files", files},
                        {"counts", counts},
                        {"failures", failures}});
    }
    return days;
}

ordered_json FailuresJson(const LogSummary& summary) {
    ordered_json failures = ordered_json::array();
    for (const LogKindEntry& entry : LogKinds()) {
        const Seen& seen = summary.Totals()[static_cast<size_t>(entry.kind)];
        if (entry.concern == Concern::None || seen.count == 0)
            continue;
        ordered_json item = {{"kind", entry.jsonName},
                             {"line", LineText(entry.kind)},
                             {"concern", ConcernName(summary.ConcernOf(entry.kind, seen))},
                             {"meaning", entry.meaning},
                             {"action", entry.action}};
        item.update(SeenJson(seen));
        item["listLastRead"] = ReadSince(summary, entry.kind, seen)
                                   ? ordered_json(TimeText(*summary.ListLastRead()))
                                   : ordered_json(nullptr);
        failures.push_back(item);
    }
    return failures;
}

ordered_json NickListJson(const LogAdvice& advice) {
    if (advice.nickList.empty())
        return nullptr;
    return {{"path", Latin1ToUtf8(advice.nickList)},
            {"read", advice.unavailable.empty()},
            {"reason", advice.unavailable.empty() ? ordered_json(nullptr)
                                                  : ordered_json(advice.unavailable)}};
}

ordered_json ToDoJson(const LogSummary& summary, const LogAdvice& advice) {
    ordered_json toDo = ordered_json::array();
    for (const auto& [nickname, findings] : AdviceByNickname(summary, advice)) {
        ordered_json items = ordered_json::array();
        for (const DoctorFinding* finding : findings) {
            ordered_json add = nullptr;
            if (finding->add) {
                add = {{"section", Latin1ToUtf8(finding->add->section)},
                       {"sectionLine", finding->add->sectionLine
                                           ? ordered_json(*finding->add->sectionLine)
                                           : ordered_json(nullptr)},
                       {"line", Latin1ToUtf8(finding->add->text)}};
            }
            items.push_back(
                {{"severity", SeverityName(finding->Entry().severity)},
                 {"code", finding->Entry().code},
                 {"message", finding->message},
                 {"fix", finding->fix.empty() ? ordered_json(nullptr) : ordered_json(finding->fix)},
                 {"add", add}});
        }
        toDo.push_back({{"nickname", Latin1ToUtf8(nickname->nickname)}, {"items", items}});
    }
    return toDo;
}

ordered_json UnknownJson(const LogSummary& summary) {
    ordered_json unknown = ordered_json::array();
    for (const UnknownInFile& inFile : summary.UnknownLines()) {
        ordered_json examples = ordered_json::array();
        for (const auto& [line, text] : inFile.examples)
            examples.push_back({{"line", line}, {"text", Latin1ToUtf8(text)}});
        unknown.push_back({{"file", Latin1ToUtf8(summary.Files()[inFile.file].name)},
                           {"count", inFile.lines.size()},
                           {"lines", inFile.lines},
                           {"examples", examples}});
    }
    return unknown;
}

ordered_json OptionalDate(const std::optional<Day>& day) {
    return day ? ordered_json(DateText(*day)) : ordered_json(nullptr);
}

int PluginLines(const LogSummary& summary) {
    int lines = 0;
    for (const Seen& seen : summary.Totals())
        lines += seen.count;
    return lines;
}

std::vector<const DailyLogFile*> FilesInRange(const LogSummary& summary) {
    std::vector<const DailyLogFile*> files;
    for (const DailyLogFile& file : summary.Files()) {
        if (summary.Filter().Takes(file.day))
            files.push_back(&file);
    }
    return files;
}

}  // namespace

std::string LineRuns(const std::vector<int>& lines, size_t most) {
    std::string text;
    size_t runs = 0;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1)
            ++j;
        if (runs == most) {
            text += ", ... (" + std::to_string(lines.size() - i) + " more)";
            break;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(lines[i]);
        if (j > i)
            text += "-" + std::to_string(lines[j]);
        ++runs;
        i = j + 1;
    }
    return text;
}

std::string LogText(const LogSummary& summary, const Painter& paint, const LogAdvice& advice) {
    const std::vector<const DailyLogFile*> files = FilesInRange(summary);
    const LogFilter& filter = summary.Filter();
    std::string out;
    if (files.empty()) {
        out += "No daily logs (korvathlog_M-D-YYYY.txt) in " + summary.Source();
        out += filter.since || filter.until ? " in the days asked for.\n" : ".\n";
        return out;
    }
    out += paint.Bold("Daily logs") + ": " +
           Plural(static_cast<int>(files.size()), "file", "files") + ", " +
           DateText(files.front()->day) + " to " + DateText(files.back()->day) + "; " +
           Plural(PluginLines(summary), "line", "lines") + " of the plug-in, " +
           std::to_string(summary.UnknownCount()) + " unknown.\n";
    if (filter.nickname)
        out += "Only the lines that name " + Printable(*filter.nickname) +
               " (in any capitals), and the unknown ones.\n";
    out += WhatToDoText(summary, advice, paint);
    out += NicknamesText(summary, paint);
    out += DaysText(summary, paint);
    out += ErrorsText(summary, paint);
    out += UnknownText(summary, paint);
    return out;
}

ordered_json LogJson(const LogSummary& summary, const LogAdvice& advice) {
    const LogFilter& filter = summary.Filter();
    ordered_json report;
    ordered_json files = ordered_json::array();
    for (const DailyLogFile* file : FilesInRange(summary))
        files.push_back({{"file", Latin1ToUtf8(file->name)}, {"date", DateText(file->day)}});
    report["source"] = summary.Source();
    report["files"] = files;
    report["filter"] = {{"since", OptionalDate(filter.since)},
                        {"until", OptionalDate(filter.until)},
                        {"nickname", filter.nickname ? ordered_json(Latin1ToUtf8(*filter.nickname))
                                                     : ordered_json(nullptr)}};
    report["totals"] = {{"lines", PluginLines(summary)},
                        {"unknown", summary.UnknownCount()},
                        {"counts", CountsJson(summary.Totals())}};
    report["nickList"] = NickListJson(advice);
    report["toDo"] = ToDoJson(summary, advice);
    report["nicknames"] = NicknamesJson(summary);
    report["days"] = DaysJson(summary);
    report["failures"] = FailuresJson(summary);
    report["unknown"] = UnknownJson(summary);
    return report;
}

std::string JsonForScript(const ordered_json& data) {
    const std::string json = data.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (json.compare(i, 3, "\xE2\x80\xA8") == 0) {
            out += "\\u2028";
            i += 2;
        } else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) {
            out += "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace seatkeeper::nickscheck
