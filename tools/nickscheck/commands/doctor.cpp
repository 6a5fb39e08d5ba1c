/*
 * Turns one examination of a server folder into a report and ties it to the `doctor` subcommand.
 * Run takes a single DoctorReport from ExamineServerFolder and hands it to DoctorText or
 * DoctorJson, so both forms show the same facts. The helpers above those two each word one part of
 * the report, testing the outer fact (is the file there) before the inner ones that depend on it.
 * Define has to run before the command line is parsed, because Chosen and Run read what it binds.
 * The exit status comes from the report, whatever the format.
 */
#include "tools/nickscheck/commands/doctor.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "tools/nickscheck/list/encoding.h"
#include "tools/nickscheck/output/report.h"

namespace seatkeeper::nickscheck {

namespace {

using nlohmann::ordered_json;

// The most days the command line may ask for: ten years of daily logs.
constexpr int kMostDays = 3660;

// Pads to 16 characters: "Nicks.cfg" has 9 and gets 7 spaces. A name of 16 or more gets one space;
// the test comes before the subtraction because an unsigned size would wrap round.
std::string Column(const std::string& name) {
    return name + std::string(name.size() < 16 ? 16 - name.size() : 1, ' ');
}

// Each early return guards the dereference after it: no file, then no program image, then no
// version resource. Later tests rely on that order.
std::string LibraryText(const LibraryFacts& facts) {
    if (!facts.present)
        return "not here";
    if (!facts.image)
        return "no Windows program file";
    std::string text = facts.image->library ? "a Windows library" : "a Windows program";
    text += facts.image->IsX86() ? " for 32-bit Windows" : " for another processor";
    if (!facts.image->version)
        return text + ", without a version resource";
    const VersionResource& version = *facts.image->version;
    if (version.fileVersion)
        text += ", file version " + *version.fileVersion;
    // Joins the texts that are there, with a separator only between two of them. Name "A", version
    // "1.2" and description "B" give " (A 1.2: B)"; a description alone gives " (B)", and none at
    // all leaves the brackets out.
    std::string about;
    for (const char* key : {"ProductName", "ProductVersion", "FileDescription"}) {
        const std::string* value = version.Text(key);
        if (value != nullptr && !value->empty())
            about += (about.empty()                           ? ""
                      : key == std::string("FileDescription") ? ": "
                                                              : " ") +
                     *value;
    }
    if (!about.empty())
        text += " (" + about + ")";
    return text;
}

// Only 1 takes the singular, so 0 reads "0 errors".
std::string Count(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The reason a list cannot be read stands in place of the encoding and the counts.
std::string NickListText(const NickListFacts& facts) {
    if (!facts.present)
        return "not here";
    if (!facts.unreadable.empty())
        return "cannot be read: " + facts.unreadable;
    return std::string(Description(facts.encoding)) + ", " + Description(facts.lineEnds) + "; " +
           Count(facts.errors, "error", "errors") + ", " +
           Count(facts.warnings, "warning", "warnings") + ", " +
           Count(facts.records, "record", "records");
}

// Once files is not 0, from, to and firstLog are dereferenced untested, so whoever fills LogFacts
// must set all three together with the count.
std::string LogsText(const LogFacts& facts) {
    if (facts.files == 0)
        return "none";
    return Count(facts.files, "file", "files") + "; the last " + Count(facts.days, "day", "days") +
           " up to the newest: " + DateText(*facts.from) + " to " + DateText(*facts.to) +
           "; bans since " + DateText(*facts.firstLog);
}

// Serves two rows of the report: leaks picks the leak report, otherwise the memory log. A leak
// report without a count is told apart from one that counts 0.
std::string MemoryText(const MemoryFacts& facts, bool leaks) {
    if (leaks) {
        if (!facts.leakReport)
            return "not here";
        return facts.leaks ? (*facts.leaks == 0
                                  ? "reports no leak"
                                  : "reports " + Count(*facts.leaks, "memory leak", "memory leaks"))
                           : "gives no count of leaks";
    }
    if (!facts.memoryLog)
        return "not here";
    return facts.memoryLogLines == 0 ? "empty" : Count(facts.memoryLogLines, "line", "lines");
}

// The object grows with what is known: a missing file has only "present", a file that is no
// Windows image adds "windowsImage": false, and an image without a version resource ends with
// "version": null. Scripts have to expect the later keys to be absent.
ordered_json LibraryJson(const LibraryFacts& facts) {
    ordered_json json = {{"present", facts.present}};
    if (!facts.present)
        return json;
    json["windowsImage"] = facts.image.has_value();
    if (!facts.image)
        return json;
    json["library"] = facts.image->library;
    json["x86"] = facts.image->IsX86();
    if (!facts.image->version) {
        json["version"] = nullptr;
        return json;
    }
    // Made an object at once, since a default value would print as null when the version resource
    // holds no texts.
    ordered_json texts = ordered_json::object();
    for (const auto& [key, value] : facts.image->version->strings)
        texts[key] = value;
    json["version"] = {{"fileVersion", facts.image->version->fileVersion
                                           ? ordered_json(*facts.image->version->fileVersion)
                                           : ordered_json(nullptr)},
                       {"texts", texts}};
    return json;
}

}  // namespace

std::string DoctorText(const DoctorReport& report, const Painter& paint) {
    std::string out = paint.Bold("Server folder") + ": " + PathText(report.path) + "\n\n";
    out += Column("Seatkeeper.dll") + LibraryText(report.plugin) + "\n";
    out += Column("Hooks.dll") + LibraryText(report.hooks) + "\n";
    out += Column("Nicks.cfg") + NickListText(report.nickList) + "\n";
    out += Column("Daily logs") + LogsText(report.logs) + "\n";
    out += Column("memleaks.log") + MemoryText(report.memory, true) + "\n";
    out += Column("memory.log") + MemoryText(report.memory, false) + "\n";
    // The heading appears only when there are findings; the line of counts at the end is printed
    // in either case.
    if (!report.findings.empty()) {
        out += "\n";
        out += paint.Bold("Findings");
        out += "\n";
    }
    for (const DoctorFinding& finding : report.findings) {
        out += SeverityWord(finding.Entry().severity, paint) + " [" + finding.Entry().code + "] " +
               finding.message + "\n";
        if (!finding.fix.empty())
            out += "    fix: " + finding.fix + "\n";
    }
    out += "\n" + Count(report.Count(DoctorSeverity::Error), "error", "errors") + ", " +
           Count(report.Count(DoctorSeverity::Warning), "warning", "warnings") + ", " +
           Count(report.Count(DoctorSeverity::Note), "note", "notes") + ".\n";
    return out;
}

// ordered_json keeps keys in the order they are first set, so moving an assignment here moves the
// key in the output.
ordered_json DoctorJson(const DoctorReport& report) {
    ordered_json json;
    json["folder"] = PathText(report.folder);
    json["path"] = PathText(report.path);
    json["summary"] = {{"errors", report.Count(DoctorSeverity::Error)},
                       {"warnings", report.Count(DoctorSeverity::Warning)},
                       {"notes", report.Count(DoctorSeverity::Note)}};
    json["plugin"] = LibraryJson(report.plugin);
    json["hooks"] = LibraryJson(report.hooks);
    const NickListFacts& list = report.nickList;
    json["nickList"] = {{"present", list.present}};
    // An unreadable list carries "error" instead of the encoding and the counts; a missing one
    // carries "present": false alone.
    if (list.present && !list.unreadable.empty()) {
        json["nickList"]["error"] = list.unreadable;
    } else if (list.present) {
        // update merges into the object, so the "present" key set above stays.
        json["nickList"].update({{"encoding", JsonName(list.encoding)},
                                 {"lineEnds", JsonName(list.lineEnds)},
                                 {"errors", list.errors},
                                 {"warnings", list.warnings},
                                 {"records", list.records}});
    }
    const LogFacts& logs = report.logs;
    auto date = [](const std::optional<Day>& day) {
        return day ? ordered_json(DateText(*day)) : ordered_json(nullptr);
    };
    json["logs"] = {{"files", logs.files},
                    {"days", logs.days},
                    {"from", date(logs.from)},
                    {"to", date(logs.to)},
                    {"bansSince", date(logs.firstLog)}};
    const MemoryFacts& memory = report.memory;
    // Null means that no count is known, 0 that the count is zero.
    json["leakReport"] = {{"present", memory.leakReport},
                          {"leaks", memory.leaks ? ordered_json(*memory.leaks) : nullptr}};
    json["memoryLog"] = {{"present", memory.memoryLog}, {"lines", memory.memoryLogLines}};
    // Starts as an array so that a report without findings gives [] and not null.
    ordered_json findings = ordered_json::array();
    for (const DoctorFinding& finding : report.findings) {
        // Stays null for a finding that proposes no line to add. The section and the line are
        // converted because JSON text has to be UTF-8.
        ordered_json add = nullptr;
        if (finding.add) {
            add = {
                {"section", Latin1ToUtf8(finding.add->section)},
                {"sectionLine", finding.add->sectionLine ? ordered_json(*finding.add->sectionLine)
                                                         : ordered_json(nullptr)},
                {"line", Latin1ToUtf8(finding.add->text)}};
        }
        findings.push_back(
            {{"severity", SeverityName(finding.Entry().severity)},
             {"code", finding.Entry().code},
             {"message", finding.message},
             {"fix", finding.fix.empty() ? ordered_json(nullptr) : ordered_json(finding.fix)},
             {"add", add}});
    }
    json["findings"] = findings;
    return json;
}

void DoctorCommand::Define(CLI::App& app) {
    subcommand_ = app.add_subcommand(
        "doctor",
        "One report on the folder the server starts in: Seatkeeper.dll and Hooks.dll, Nicks.cfg, "
        "the last days of the daily logs and the memory files, with what to do about each finding");
    // Lets options of the parent app be written after the word doctor as well.
    subcommand_->fallthrough();
    subcommand_->footer(ExitStatusHelp("doctor"));
    subcommand_->add_option("SERVERDIR", folder_, "The folder the server starts in")
        ->capture_default_str();
    // The range is checked during parsing, so a number outside 1 to 3660 is refused before Run.
    subcommand_
        ->add_option("--days", days_,
                     "How many days of the daily logs to look at, up to "
                     "the newest")
        ->check(CLI::Range(1, kMostDays))
        ->capture_default_str();
}

// The pointer is null until Define has run; parsed() turns true once the command line names the
// subcommand.
bool DoctorCommand::Chosen() const {
    return subcommand_ != nullptr && subcommand_->parsed();
}

ExitStatus DoctorCommand::Run(const CommonOptions& options, Output& output) {
    const DoctorReport report = ExamineServerFolder(folder_, days_);
    if (options.format == OutputFormat::Json) {
        output.out << JsonText(DoctorJson(report));
    } else {
        output.out << DoctorText(report, Painter(options.style));
    }
    return report.Status();
}

}  // namespace seatkeeper::nickscheck
