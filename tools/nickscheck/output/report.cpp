/*
 * Turns a loaded list and the findings of its check into text for people and one JSON report for
 * scripts. The text builders share no state and each return a finished piece, headings and line
 * ends included, so a caller can join them as it likes; CheckJson puts the same material into one
 * object, which JsonText prints. The text and the JSON each work out the verdicts afresh from the
 * list. Nicknames arrive as UTF-16 and patterns as Latin-1 bytes, so both are turned into UTF-8 on
 * the way out, and the record text also has its control characters escaped.
 */
#include "tools/nickscheck/output/report.h"

#include <vector>

#include "tools/nickscheck/list/encoding.h"
#include "tools/nickscheck/list/verdicts.h"

namespace seatkeeper::nickscheck {

namespace {

using nlohmann::ordered_json;

// Only an "s" is added, so the word must have a regular plural: 0 gives "0 errors", 1 gives "1
// error".
std::string Count(int n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// A pattern the plug-in added itself has no line; it becomes an explicit null, so the key is still
// there for a script to read.
ordered_json OptionalLine(const std::optional<int>& line) {
    return line ? ordered_json(*line) : ordered_json(nullptr);
}

}  // namespace

// Whatever is not an Error comes out yellow, so a new severity would look like a warning until it
// gets a case here.
std::string Painter::SeverityWord(Severity severity) const {
    return severity == Severity::Error ? Red(SeverityName(severity))
                                       : Yellow(SeverityName(severity));
}

// The closing code resets every attribute, not just the one set here, so painted text must not be
// nested: after an inner piece, the rest of the outer one would lose its style.
std::string Painter::Paint(const char* code, const std::string& text) const {
    return style_.colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
}

std::string SummaryText(const LoadedList& list, const CheckResult& check, const Painter& paint) {
    return paint.Bold(PathText(list.file)) + ": " + Count(check.Errors(), "error") + ", " +
           Count(check.Warnings(), "warning") + ", " +
           Count(static_cast<int>(list.records.size()), "record") + ".\n";
}

std::string FindingsText(const CheckResult& check, const Painter& paint) {
    std::string out;
    if (!check.findings.empty()) {
        // Appended piece by piece: GCC 12 warns falsely about a text joined to a temporary.
        out += "\n";
        out += paint.Bold("Findings");
        out += "\n";
    }
    for (const Finding& finding : check.findings) {
        out += "line " + std::to_string(finding.line) + ": " +
               paint.SeverityWord(finding.GetSeverity()) + " [" + finding.Code() + "] " +
               finding.message + "\n";
        if (!finding.fix.empty()) {
            out += "    fix: " + finding.fix + "\n";
        }
    }
    return out;
}

std::string RecordsText(const LoadedList& list, const Painter& paint) {
    std::string out = "\n";
    out += paint.Bold("Records, in the order the plug-in looks them up");
    out += "\n";
    if (list.records.empty()) {
        out += "(none: every nickname is unlisted)\n";
    }
    int number = 0;
    for (const RecordView& record : list.records) {
        // Printable runs before Bold: the other way round it would escape the painter's own colour
        // codes. The leading number is the lookup position, counted from 1, not a line of the
        // file.
        out += std::to_string(++number) + ". " + paint.Bold(Printable(ToBytes(record.nickname))) +
               " (line " + std::to_string(record.line) + ")";
        std::vector<std::string> flags;
        if (record.banned)
            flags.push_back("banned");
        if (record.slotGranted)
            flags.push_back("Seatkeeper (a note: it changes nothing about who gets in)");
        if (record.needsHostName)
            flags.push_back("needsHostName: joins wait for the reverse lookup");
        for (size_t i = 0; i < flags.size(); ++i) {
            out += (i == 0 ? ": " : ", ") + flags[i];
        }
        out += "\n";
        // The kinds passed in are padded to nine characters, the length of "host name", so that
        // the patterns line up in one column.
        auto pattern = [&out](const char* kind, const PatternView& view) {
            out += "     " + std::string(kind) + " " + Printable(view.text);
            out += view.line ? "  (line " + std::to_string(*view.line) + ")\n"
                             : "  (added by the plug-in: none given)\n";
        };
        // Addresses and host names share this one list and are printed in its order; the flag in
        // the view tells them apart.
        for (const PatternView& view : record.addressPatterns) {
            pattern(view.hostName ? "host name" : "address  ", view);
        }
        for (const PatternView& view : record.serialPatterns) {
            pattern("serial   ", view);
        }
    }
    return out;
}

std::string VerdictsText(const LoadedList& list, const Painter& paint) {
    std::string out = "\n";
    out += paint.Bold("Who gets in, by nickname");
    out += "\n";
    const std::vector<Verdict> verdicts = Verdicts(list);
    if (verdicts.empty()) {
        out += "(nobody is listed: the server's own limit applies to everyone)\n";
    }
    for (const Verdict& verdict : verdicts) {
        out += VerdictText(verdict) + "\n";
    }
    return out;
}

namespace {

// Starting from array() matters: a default ordered_json is null, so an empty list of patterns
// would print as null instead of [].
ordered_json RefsJson(const std::vector<PatternRef>& refs) {
    ordered_json array = ordered_json::array();
    for (const PatternRef& ref : refs) {
        array.push_back({{"text", Latin1ToUtf8(ref.text)}, {"line", OptionalLine(ref.line)}});
    }
    return array;
}

ordered_json VerdictJson(const Verdict& verdict) {
    // Each inner pair starts with a string, which is how the library knows to build an object and
    // not an array of arrays. The keys print in the order written here, since ordered_json keeps
    // it.
    return {
        {"nickname", Utf16ToUtf8(verdict.nickname)}, {"line", verdict.line},
        {"standing", JsonName(verdict.standing)},    {"bannedLines", verdict.bannedLines},
        {"everyAddress", verdict.everyAddress},      {"addresses", RefsJson(verdict.addresses)},
        {"hostNames", RefsJson(verdict.hostNames)},  {"neverMatch", RefsJson(verdict.neverMatch)},
        {"lookupLines", verdict.lookupLines},        {"anySerial", verdict.anySerial},
        {"serials", RefsJson(verdict.serials)},      {"unusedSections", verdict.unusedSections}};
}

}  // namespace

ordered_json CheckJson(const LoadedList& list, const CheckResult& check) {
    ordered_json report;
    report["file"] = PathText(list.file);
    report["summary"] = {{"errors", check.Errors()},
                         {"warnings", check.Warnings()},
                         {"records", list.records.size()}};
    ordered_json findings = ordered_json::array();
    for (const Finding& finding : check.findings) {
        findings.push_back(
            {{"line", finding.line},
             {"severity", SeverityName(finding.GetSeverity())},
             {"code", finding.Code()},
             {"message", finding.message},
             {"fix", finding.fix.empty() ? ordered_json(nullptr) : ordered_json(finding.fix)}});
    }
    report["findings"] = findings;
    ordered_json records = ordered_json::array();
    for (const RecordView& record : list.records) {
        ordered_json addresses = ordered_json::array();
        for (const PatternView& view : record.addressPatterns) {
            // Unlike the text report, this does not go through Printable: a script gets the
            // pattern itself, with no escapes added to its characters.
            addresses.push_back({{"text", Latin1ToUtf8(view.text)},
                                 {"kind", view.hostName ? "host name" : "address"},
                                 {"line", OptionalLine(view.line)}});
        }
        ordered_json serials = ordered_json::array();
        for (const PatternView& view : record.serialPatterns) {
            serials.push_back(
                {{"text", Latin1ToUtf8(view.text)}, {"line", OptionalLine(view.line)}});
        }
        records.push_back({{"nickname", Utf16ToUtf8(record.nickname)},
                           {"line", record.line},
                           {"banned", record.banned},
                           {"slotGranted", record.slotGranted},
                           {"needsHostName", record.needsHostName},
                           {"addressPatterns", addresses},
                           {"serialPatterns", serials}});
    }
    report["records"] = records;
    ordered_json verdicts = ordered_json::array();
    for (const Verdict& verdict : Verdicts(list)) {
        verdicts.push_back(VerdictJson(verdict));
    }
    report["verdicts"] = verdicts;
    return report;
}

std::string JsonText(const ordered_json& report) {
    // Every text is made UTF-8 before it gets here; a reason from the system that is not is
    // shown with replacement characters rather than ending the run.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The reason goes in as received, without conversion, and relies on JsonText to cope with bytes
// that are not UTF-8.
std::string JsonReadError(const std::string& file, const std::string& reason) {
    ordered_json report;
    report["file"] = PathText(file);
    report["error"] = reason;
    return JsonText(report);
}

// The status is the word "failure" from the exit status names; it sets this report apart from that
// of JsonReadError, which has no such key.
std::string JsonFailure(const std::string& file, const std::string& reason) {
    ordered_json report;
    report["file"] = PathText(file);
    report["status"] = JsonName(ExitStatus::Failure);
    report["error"] = reason;
    return JsonText(report);
}

}  // namespace seatkeeper::nickscheck
