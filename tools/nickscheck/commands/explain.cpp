/*
 * Tells what one join would do against a nick list by running it in a PluginScope, then prints the
 * outcome beside the findings on the file. Run builds a JoinQuestion from the subcommand or the
 * older --explain form, loads the list and runs the join inside the scope, and checks the list
 * after the scope has ended. Both forms write the host name, serial and forward addresses into the
 * same members, so Given looks at the options of both. The exit status follows the check of the
 * whole file, not the decision on the join.
 */
#include "tools/nickscheck/commands/explain.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>

#include "reserved/slot_manager.h"
#include "sim/harness/plugin_scope.h"
#include "sim/host/host_model.h"
#include "tools/nickscheck/list/checker.h"
#include "tools/nickscheck/list/encoding.h"
#include "tools/nickscheck/list/join_run.h"
#include "tools/nickscheck/list/loaded_list.h"
#include "tools/nickscheck/list/verdicts.h"

namespace seatkeeper::nickscheck {

namespace {

using nlohmann::ordered_json;

// An absent value becomes null, while an empty text stays "", so a script can tell the two apart.
ordered_json OptionalText(const std::optional<std::string>& text) {
    return text ? ordered_json(Latin1ToUtf8(*text)) : ordered_json(nullptr);
}

// Works for each outcome type that has a JsonName overload.
template <class Outcome>
ordered_json OptionalName(const std::optional<Outcome>& outcome) {
    return outcome ? ordered_json(JsonName(*outcome)) : ordered_json(nullptr);
}

// "Troll is not banned: the section at line 3 answers first (the section at line 7 bans it).":
// the bans of later sections of the nickname, which the answering section keeps from taking effect.
std::string SkippedBans(const LoadedList& list, int entryLine) {
    // Points into list.records, so that the loop below can leave out this very record by its
    // address. The first record at the line is taken.
    const RecordView* answering = nullptr;
    for (const RecordView& record : list.records) {
        if (record.line == entryLine && answering == nullptr)
            answering = &record;
    }
    // Without an answering record there is nothing to compare, and where that record bans the
    // nickname itself a later ban makes no difference.
    if (answering == nullptr || answering->banned)
        return "";
    std::string out;
    for (const RecordView& record : list.records) {
        if (&record == answering || !record.banned || record.line < entryLine ||
            !reserved::NicknamesEqual(record.nickname.c_str(), answering->nickname.c_str()))
            continue;
        out += Shown(record.nickname) + " is not banned: the section at line " +
               std::to_string(entryLine) + " answers first (the section at line " +
               std::to_string(record.line) + " bans it).\n";
    }
    return out;
}

std::string JoinText(const LoadedList& list, const JoinQuestion& question, const JoinAnswer& answer,
                     const Painter& paint) {
    std::string out = "\n";
    out += paint.Bold("Join of " + WideToUtf8(question.nickname) + " from " + question.address);
    out += "\n";
    if (answer.entryLine) {
        out += "Listed: the section at line " + std::to_string(*answer.entryLine) + " answers.\n";
        out += SkippedBans(list, *answer.entryLine);
    }
    out += "Decision: " + Text(answer.decision, question);
    // The lookup is mentioned only for a held join; one without a recorded outcome is worded as
    // lapsed.
    if (answer.decision == JoinDecision::Held) {
        out += " " + Text(answer.lookup.value_or(LookupOutcome::Lapsed));
    }
    out += "\n";
    // Printed only when the question holds a serial. An answer without a serial outcome is worded
    // as NotIn.
    if (question.serial) {
        out += "Serial " + Latin1ToUtf8(*question.serial) + ": " +
               Text(answer.serial.value_or(SerialOutcome::NotIn)) + "\n";
    }
    out += "The server shows:\n";
    if (answer.transcript.empty()) {
        out += "  (nothing)\n";
    }
    for (const std::string& line : answer.transcript) {
        out += "  " + Latin1ToUtf8(line) + "\n";
    }
    return out;
}

// Gives the answer as recorded: a missing lookup or serial outcome is null here, where JoinText
// puts a default wording in its place.
ordered_json JoinJson(const JoinQuestion& question, const JoinAnswer& answer) {
    ordered_json transcript = ordered_json::array();
    for (const std::string& line : answer.transcript) {
        transcript.push_back(Latin1ToUtf8(line));
    }
    return {{"nickname", WideToUtf8(question.nickname)},
            {"address", question.address},
            {"hostName", OptionalText(question.hostName)},
            {"serial", OptionalText(question.serial)},
            {"entryLine", answer.entryLine ? ordered_json(*answer.entryLine) : nullptr},
            {"decision", JsonName(answer.decision)},
            {"lookup", OptionalName(answer.lookup)},
            {"serialCheck", OptionalName(answer.serial)},
            {"transcript", transcript}};
}

// The findings that bear on the join: those of the whole file (its encoding, its line ends), those
// of the lines of the section that answers, from its header to the next header the loader read,
// taken or skipped (an over-long name ends this section too, and opens none), and those of the
// later sections of the nickname, which never answer.
CheckResult BearingOn(const LoadedList& list, const CheckResult& check,
                      std::optional<int> entryLine) {
    // Only findings are copied, in the order of the check. The result is for display; the exit
    // status has to come from the full check.
    CheckResult bearing;
    // The section runs to the end of the file unless a header follows it.
    int end = std::numeric_limits<int>::max();
    for (const LineFact& fact : list.lines) {
        const bool header = fact.outcome == reserved::LineOutcome::Header ||
                            fact.outcome == reserved::LineOutcome::SkippedSectionHeader;
        if (entryLine && header && fact.line > *entryLine) {
            end = std::min(end, fact.line);
        }
    }
    // The later sections of the nickname, whose findings say what they do not do.
    std::vector<int> laterSections;
    const RecordView* answering = nullptr;
    for (const RecordView& record : list.records) {
        if (entryLine && record.line == *entryLine && answering == nullptr)
            answering = &record;
    }
    // Stays empty when no section answers, so an unlisted nickname brings in no shadowing
    // findings.
    for (const RecordView& record : list.records) {
        if (answering != nullptr && &record != answering &&
            reserved::NicknamesEqual(record.nickname.c_str(), answering->nickname.c_str()))
            laterSections.push_back(record.line);
    }
    for (const Finding& finding : check.findings) {
        // Such a finding is matched by its line, which has to be the header line of one of the
        // sections collected above; shadowing of other nicknames is left out.
        const bool shadowed =
            (finding.kind == FindingKind::Shadowed || finding.kind == FindingKind::ShadowedBan) &&
            std::find(laterSections.begin(), laterSections.end(), finding.line) !=
                laterSections.end();
        const bool wholeFile = shadowed || finding.kind == FindingKind::CrLineEnds ||
                               finding.kind == FindingKind::Utf16 ||
                               finding.kind == FindingKind::ByteOrderMark ||
                               finding.kind == FindingKind::ByteOrderMarkHarmless ||
                               finding.kind == FindingKind::Utf8Nicknames;
        // The end is exclusive, as that line belongs to the next header. Without an answering
        // section only the findings on the whole file pass.
        if (wholeFile || (entryLine && finding.line >= *entryLine && finding.line < end)) {
            bearing.findings.push_back(finding);
        }
    }
    return bearing;
}

}  // namespace

// Called once for each form. Both calls bind the same members but keep their option pointers apart
// in the JoinOptions passed in.
void ExplainCommand::DefineJoinOptions(CLI::App& on, CLI::Option* explain, JoinOptions& options) {
    options.host = on.add_option(
        "--host", hostName_, "The reverse-DNS name the lookup answers for ADDR (default: none)");
    options.serial = on.add_option("--serial", serial_,
                                   "The serial hash the server reports once the player is in")
                         ->type_name("HASH");
    options.forward =
        on.add_option("--forward", forward_,
                      "The addresses a lookup of the --host name answers, separated by commas "
                      "(default: ADDR; none: no answer); a name that does not lead back to ADDR "
                      "counts as no name")
            ->needs(options.host)
            ->expected(1, -1)
            ->allow_extra_args(false)
            ->delimiter(',')
            ->type_name("ADDR,...");
    // In the older form these options stand on the tool's own command line, so they are refused
    // without --explain. The forward option needs no such line: it needs host, which needs
    // explain.
    if (explain != nullptr) {
        options.host->needs(explain);
        options.serial->needs(explain);
    }
}

void ExplainCommand::Define(CLI::App& app) {
    subcommand_ = app.add_subcommand(
        "explain",
        "Run a join of nickname NICK from the IPv4 address ADDR against the file: what "
        "the plug-in decides and what the server shows, with the file's findings that "
        "bear on it");
    subcommand_->fallthrough();
    subcommand_->footer(ExitStatusHelp("explain"));
    // Positional arguments are filled in the order they are added, so NICK, ADDR and FILE must
    // stay in this order. Only FILE may be left out.
    subcommand_->add_option("NICK", nickname_, "The nickname, as the player types it")->required();
    subcommand_->add_option("ADDR", address_, "The IPv4 address the player joins from")->required();
    subcommand_->add_option("FILE", file_, "The nick list (default: Nicks.cfg)");
    DefineJoinOptions(*subcommand_, nullptr, own_);

    // The older form, kept for the scripts that use it.
    explainOption_ = app.add_option("--explain", explain_, "The command explain NICK ADDR")
                         ->expected(2)
                         ->allow_extra_args(false)
                         ->type_name("NICK ADDR")
                         ->group(kOlderForms);
    // Has to follow the creation of explainOption_, which the options are made to need.
    DefineJoinOptions(app, explainOption_, older_);
    for (CLI::Option* option : {older_.host, older_.serial, older_.forward})
        option->group(kOlderForms);
}

bool ExplainCommand::Chosen() const {
    return (explainOption_ != nullptr && explainOption_->count() > 0) ||
           (subcommand_ != nullptr && subcommand_->parsed());
}

// The member pointer names the same option in both structs: Given(&JoinOptions::host) looks at
// older_.host and own_.host. It counts uses instead of testing the text, so an option left out
// differs from one given an empty value.
bool ExplainCommand::Given(CLI::Option* JoinOptions::*option) const {
    return (older_.*option != nullptr && (older_.*option)->count() > 0) ||
           (own_.*option != nullptr && (own_.*option)->count() > 0);
}

ExitStatus ExplainCommand::Run(const CommonOptions& given, Output& output) {
    CommonOptions options = given;
    // A FILE after the subcommand wins over the common file option; the older form leaves file_
    // empty and keeps the common one.
    if (!file_.empty())
        options.file = file_;
    // The nickname as the player's game would send it, not as the bytes of the command line: a
    // file saved as UTF-8 holds other characters than the game sends for the same name.
    const bool older = explainOption_ != nullptr && explainOption_->count() > 0;
    // expected(2) on --explain makes sure that both elements exist when the older form is used.
    JoinQuestion question{TypedNickname(older ? explain_.at(0) : nickname_),
                          older ? explain_.at(1) : address_, std::nullopt, std::nullopt};
    // Addresses are checked before the file is read, so a mistyped one is reported as a usage
    // error first.
    if (!sim::ParseAddress(question.address)) {
        throw UsageError(question.address + " is no IPv4 address (a.b.c.d, each part 0 to 255)");
    }
    if (Given(&JoinOptions::host))
        question.hostName = hostName_;
    if (Given(&JoinOptions::serial))
        question.serial = serial_;
    std::vector<uint32_t> forward;
    for (const std::string& text : forward_) {
        // Skipped words add no address: "none" alone leaves the list empty, which stands for a
        // lookup without an answer.
        if (text.empty() || text == "none")
            continue;
        const std::optional<uint32_t> leadsTo = sim::ParseAddress(text);
        if (!leadsTo)
            throw UsageError(text + " is no IPv4 address (a.b.c.d, each part 0 to 255)");
        forward.push_back(*leadsTo);
    }

    // Read before the scope takes over standard output.
    const std::string bytes = ReadNickFile(options.file);
    // Declared outside the block because the check and the report use both after the scope has
    // ended.
    LoadedList list;
    JoinAnswer answer;
    {
        // The scope holds the process's standard output: the report is printed after it ends.
        PluginScope scope(bytes);
        list = LoadList(scope, options.file);
        // Must come between the start of the scope and RunJoin, as the lookup during the join has
        // to find these addresses. Without --forward nothing is set here.
        if (Given(&JoinOptions::forward))
            scope.Host().Environment().SetForwardName(hostName_, forward, 0);
        answer = RunJoin(scope, list, question);
    }
    const CheckResult check = Check(list);

    // JSON carries the full check with the join added under "explain". The text sums up the full
    // check too but lists only the findings that bear on the join, so its totals can be higher
    // than the findings shown.
    if (options.format == OutputFormat::Json) {
        ordered_json report = CheckJson(list, check);
        report["explain"] = JoinJson(question, answer);
        output.out << JsonText(report);
    } else {
        Painter paint(options.style);
        output.out << SummaryText(list, check, paint)
                   << FindingsText(BearingOn(list, check, answer.entryLine), paint)
                   << JoinText(list, question, answer, paint);
    }
    // Counts findings on the whole file, including those the text left out.
    return check.Status();
}

}  // namespace seatkeeper::nickscheck
