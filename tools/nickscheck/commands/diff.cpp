/*
 * Compares two loaded nick lists by the records that answer for each nickname, and reports what a
 * reload from the old to the new would change. Differences pairs those records by folded nickname
 * and keeps the pairs that differ, while ShadowedAdditions finds new sections that have no effect
 * because an earlier one answers. Run loads both lists, ties the new file's errors to the changed
 * nicknames, and prints the result as text or JSON. The maps and lookups hold pointers into the
 * lists' records, so both lists must stay alive and unchanged while they are in use.
 */
#include "tools/nickscheck/commands/diff.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <limits>
#include <map>
#include <ostream>

#include "reserved/slot_manager.h"
#include "tools/nickscheck/list/checker.h"
#include "tools/nickscheck/list/encoding.h"
#include "tools/nickscheck/list/loaded_list.h"
#include "tools/nickscheck/list/verdicts.h"

namespace seatkeeper::nickscheck {

namespace {

using nlohmann::ordered_json;

// The nickname as lookups compare it: A-Z as a-z.
std::u16string Key(std::u16string nickname) {
    // Only the ASCII letters are folded, so `[TaG]` and `[tag]` share a key, while accented
    // letters that differ in case stay apart.
    for (char16_t& c : nickname) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return nickname;
}

// The records that answer a lookup, by nickname: the first of each.
std::map<std::u16string, const RecordView*> Answering(const LoadedList& list) {
    std::map<std::u16string, const RecordView*> answering;
    for (const Verdict& verdict : Verdicts(list)) {
        // The pointer goes into the caller's list, not into the temporary verdicts, so it holds as
        // long as the list does. emplace leaves an existing key alone, which is what keeps the
        // first record.
        answering.emplace(Key(verdict.nickname), &list.records[verdict.record]);
    }
    return answering;
}

// Texts in the order given, each once.
std::vector<std::string> Patterns(const RecordView* record, int kind) {
    // kind 0 picks plain address patterns, 1 host name patterns and 2 serial patterns. The first
    // two share one vector and are told apart by hostName. Compare relies on this numbering.
    std::vector<std::string> texts;
    if (record == nullptr) {
        return texts;
    }
    const std::vector<PatternView>& patterns =
        kind == 2 ? record->serialPatterns : record->addressPatterns;
    for (const PatternView& pattern : patterns) {
        if (kind != 2 && pattern.hostName != (kind == 1)) {
            continue;
        }
        if (std::find(texts.begin(), texts.end(), pattern.text) == texts.end()) {
            texts.push_back(pattern.text);
        }
    }
    return texts;
}

// Answers the texts of from that in lacks, in the order of from. They are compared raw and made
// printable only on the way out, so two texts that differ in bytes are not mistaken for one.
std::vector<std::string> Missing(const std::vector<std::string>& from,
                                 const std::vector<std::string>& in) {
    std::vector<std::string> missing;
    for (const std::string& text : from) {
        if (std::find(in.begin(), in.end(), text) == in.end()) {
            missing.push_back(Printable(text));
        }
    }
    return missing;
}

// Describes the step from one record to the other; null means the nickname is not listed on that
// side. At least one must be given, since the name is read from it, the new spelling being
// preferred. The standing and the error lines are left for the callers to fill in.
NicknameChange Compare(const RecordView* before, const RecordView* after) {
    NicknameChange change;
    const RecordView* named = after != nullptr ? after : before;
    change.nickname = Shown(named->nickname);
    if (before != nullptr)
        change.oldLine = before->line;
    if (after != nullptr)
        change.newLine = after->line;
    const bool wasBanned = before != nullptr && before->banned;
    const bool isBanned = after != nullptr && after->banned;
    // Set only when the ban state differs, so an empty value means no change. An unlisted side
    // counts as not banned: a banned nickname that leaves the list is reported as no longer
    // banned.
    if (wasBanned != isBanned)
        change.banned = isBanned;
    // A banned nickname is refused whatever its patterns say.
    const bool patternsMatter = before != nullptr && after != nullptr && !wasBanned && !isBanned;
    // Patterns are compared only when both records exist and neither is banned. The order of the
    // two arrays must follow the kinds of Patterns. With old {a, b} and new {b, c}, added gets c
    // and removed gets a.
    for (int kind = 0; patternsMatter && kind < 3; ++kind) {
        const std::vector<std::string> old = Patterns(before, kind);
        const std::vector<std::string> now = Patterns(after, kind);
        std::vector<std::string>* added[] = {&change.addressesAdded, &change.hostNamesAdded,
                                             &change.serialsAdded};
        std::vector<std::string>* removed[] = {&change.addressesRemoved, &change.hostNamesRemoved,
                                               &change.serialsRemoved};
        *added[kind] = Missing(now, old);
        *removed[kind] = Missing(old, now);
    }
    return change;
}

bool Changes(const NicknameChange& change) {
    return change.oldLine.has_value() != change.newLine.has_value() || change.banned ||
           !change.addressesAdded.empty() || !change.addressesRemoved.empty() ||
           !change.hostNamesAdded.empty() || !change.hostNamesRemoved.empty() ||
           !change.serialsAdded.empty() || !change.serialsRemoved.empty();
}

std::string Quoted(const std::vector<std::string>& texts) {
    std::vector<std::string> quoted;
    for (const std::string& text : texts)
        quoted.push_back("`" + text + "`");
    return ListText(quoted);
}

std::string ChangeText(const NicknameChange& change, const Painter& paint) {
    std::string out = paint.Bold(change.nickname) + ": ";
    std::vector<std::string> parts;
    if (!change.oldLine) {
        parts.push_back("now listed (line " + std::to_string(*change.newLine) +
                        "): " + change.standing);
    } else if (!change.newLine) {
        parts.push_back("no longer listed (was line " + std::to_string(*change.oldLine) +
                        "): the server's own limit applies to it");
    }
    if (change.banned) {
        parts.push_back(*change.banned ? "now banned" : "no longer banned");
    }
    auto both = [&](const char* what, const std::vector<std::string>& added,
                    const std::vector<std::string>& removed) {
        if (!added.empty())
            parts.push_back(std::string(what) + " added: " + Quoted(added));
        if (!removed.empty())
            parts.push_back(std::string(what) + " removed: " + Quoted(removed));
    };
    {
        both("addresses", change.addressesAdded, change.addressesRemoved);
        both("host names", change.hostNamesAdded, change.hostNamesRemoved);
        both("serials", change.serialsAdded, change.serialsRemoved);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : "; ") + parts[i];
    }
    if (!change.errorLines.empty()) {
        out += " (because of the error at " + LinesText(change.errorLines) + " above)";
    }
    return out + ".\n";
}

ordered_json ChangeJson(const NicknameChange& change) {
    // A default ordered_json is null, so a missing line appears in the report as null and its key
    // is still present.
    auto line = [](const std::optional<int>& l) { return l ? ordered_json(*l) : ordered_json(); };
    auto texts = [](const std::vector<std::string>& list) {
        // Created as an array explicitly, so that an empty list is written as [] and not as null.
        ordered_json array = ordered_json::array();
        for (const std::string& text : list)
            array.push_back(text);
        return array;
    };
    // A nickname present in both lists has null for listed, and an unchanged ban state has null
    // for banned, so that every change carries the same keys.
    return {{"nickname", change.nickname},
            {"oldLine", line(change.oldLine)},
            {"newLine", line(change.newLine)},
            {"listed", !change.oldLine   ? ordered_json("added")
                       : !change.newLine ? ordered_json("removed")
                                         : ordered_json()},
            {"standing", change.standing},
            {"banned", !change.banned ? ordered_json()
                                      : ordered_json(*change.banned ? "banned" : "unbanned")},
            {"addressesAdded", texts(change.addressesAdded)},
            {"addressesRemoved", texts(change.addressesRemoved)},
            {"hostNamesAdded", texts(change.hostNamesAdded)},
            {"hostNamesRemoved", texts(change.hostNamesRemoved)},
            {"serialsAdded", texts(change.serialsAdded)},
            {"serialsRemoved", texts(change.serialsRemoved)},
            {"errorLines", change.errorLines}};
}

// The findings on the file as a whole (its encoding, its line ends), which touch every line.
bool IsWholeFileFinding(FindingKind kind) {
    return kind == FindingKind::Utf16 || kind == FindingKind::ByteOrderMark ||
           kind == FindingKind::CrLineEnds || kind == FindingKind::Utf8Nicknames;
}

// The line after the section that begins at line: the next section header the loader took.
int SectionEnd(const LoadedList& list, int line) {
    // Stays at the largest int for the last section, which then reaches to the end of the file.
    // The minimum is taken over all later sections, so their order in the list does not matter.
    int end = std::numeric_limits<int>::max();
    for (const SectionFact& section : list.sections) {
        if (section.line > line)
            end = std::min(end, section.line);
    }
    return end;
}

}  // namespace

// Looks at each section of the new list that its nickname's verdict leaves unused, and keeps those
// with no equal record in the old list. An unused section the old list already held is thus not
// announced as an addition.
std::vector<ShadowedAddition> ShadowedAdditions(const LoadedList& oldList,
                                                const LoadedList& newList) {
    auto same = [](const RecordView& a, const RecordView& b) {
        auto texts = [](const std::vector<PatternView>& patterns) {
            std::vector<std::string> out;
            for (const PatternView& p : patterns)
                out.push_back(p.text);
            return out;
        };
        // Line numbers are left out, so a section that only moved is still the same. The nickname
        // must match in letter case here, and the patterns in order, unlike in the comparison of
        // answering records.
        return a.nickname == b.nickname && a.banned == b.banned &&
               texts(a.addressPatterns) == texts(b.addressPatterns) &&
               texts(a.serialPatterns) == texts(b.serialPatterns);
    };
    std::vector<ShadowedAddition> additions;
    for (const Verdict& verdict : Verdicts(newList)) {
        for (int line : verdict.unusedSections) {
            // Verdicts name unused sections by header line, so the record is looked up by that
            // line. A line without a record is skipped below.
            const RecordView* record = nullptr;
            for (const RecordView& view : newList.records) {
                if (view.line == line)
                    record = &view;
            }
            // Every old record is considered, not only the unused ones: a section that used to
            // answer and is now hidden behind an earlier one is no addition either.
            if (record == nullptr ||
                std::any_of(oldList.records.begin(), oldList.records.end(),
                            [&](const RecordView& old) { return same(old, *record); })) {
                continue;
            }
            additions.push_back({Shown(record->nickname), line, verdict.line});
        }
    }
    return additions;
}

// Answers the changes in the order of the new list's verdicts, followed by the nicknames found
// only in the old list. Each nickname is matched through Key, so a change of ASCII letter case
// alone is not reported.
std::vector<NicknameChange> Differences(const LoadedList& oldList, const LoadedList& newList) {
    const std::map<std::u16string, const RecordView*> before = Answering(oldList);
    const std::map<std::u16string, const RecordView*> after = Answering(newList);
    std::vector<NicknameChange> changes;
    auto add = [&changes](const RecordView* was, const RecordView* now) {
        NicknameChange change = Compare(was, now);
        if (Changes(change))
            changes.push_back(std::move(change));
    };
    for (const Verdict& verdict : Verdicts(newList)) {
        auto old = before.find(Key(verdict.nickname));
        // add may leave the vector as it was. The size before the call shows whether back() is
        // this nickname's change or an earlier one's, which must not be given this standing.
        const size_t first = changes.size();
        add(old == before.end() ? nullptr : old->second, &newList.records[verdict.record]);
        if (changes.size() > first) {
            changes.back().standing = StandingText(verdict);
        }
    }
    for (const Verdict& verdict : Verdicts(oldList)) {
        // Nicknames in both lists were compared in the loop above; only those that disappear are
        // added here, and their standing stays unset.
        if (after.count(Key(verdict.nickname)) == 0) {
            add(&oldList.records[verdict.record], nullptr);
        }
    }
    return changes;
}

void DiffCommand::Define(CLI::App& app) {
    subcommand_ = app.add_subcommand(
        "diff",
        "Tell what a reload from the list OLD to the list NEW would change for each nickname, "
        "after the errors of NEW");
    subcommand_->fallthrough();
    subcommand_->footer(ExitStatusHelp("diff"));
    subcommand_->add_option("OLD", oldFile_, "The list the server holds now")->required();
    subcommand_->add_option("NEW", newFile_, "The list a reload would read")->required();

    // The older form, kept for the scripts that use it.
    diffOption_ = app.add_option("--diff", files_, "The command diff OLD NEW")
                      ->expected(2)
                      ->allow_extra_args(false)
                      ->type_name("OLD NEW")
                      ->group(kOlderForms);
}

bool DiffCommand::Chosen() const {
    return (diffOption_ != nullptr && diffOption_->count() > 0) ||
           (subcommand_ != nullptr && subcommand_->parsed());
}

ExitStatus DiffCommand::Run(const CommonOptions& options, Output& output) {
    // The subcommand's two names are moved into the vector the older form fills, so that
    // everything below reads one place.
    if (subcommand_ != nullptr && subcommand_->parsed())
        files_ = {oldFile_, newFile_};
    // The old list is loaded first, so if neither can be read, the error names the old one.
    const LoadedList oldList = LoadListFile(files_.at(0));
    const LoadedList newList = LoadListFile(files_.at(1));
    std::vector<NicknameChange> changes = Differences(oldList, newList);
    const std::vector<ShadowedAddition> shadowed = ShadowedAdditions(oldList, newList);
    // Only changed nicknames raise the status. Errors in the new file and sections without effect
    // are printed but leave it Clean when nobody's standing changes.
    const ExitStatus status = changes.empty() ? ExitStatus::Clean : ExitStatus::Warnings;

    // The new file's errors, and those of each changed nickname's section in it.
    CheckResult errors;
    for (const Finding& finding : Check(newList).findings) {
        if (finding.GetSeverity() == Severity::Error)
            errors.findings.push_back(finding);
    }
    // Kept apart from the sections' errors and told once in the heading, rather than repeated
    // beside each nickname.
    std::vector<int> fileErrors;  // errors of the whole file: they change every nickname
    for (const Finding& finding : errors.findings) {
        if (IsWholeFileFinding(finding.kind))
            fileErrors.push_back(finding.line);
    }
    for (NicknameChange& change : changes) {
        // A nickname that left the list has no section in the new file to search for errors.
        if (!change.newLine)
            continue;
        const int end = SectionEnd(newList, *change.newLine);
        for (const Finding& finding : errors.findings) {
            if (finding.line >= *change.newLine && finding.line < end &&
                !IsWholeFileFinding(finding.kind))
                change.errorLines.push_back(finding.line);
        }
    }

    if (options.format == OutputFormat::Json) {
        ordered_json report;
        report["old"] = PathText(files_.at(0));
        report["new"] = PathText(files_.at(1));
        // The usual check report is built from the errors alone, and only its findings are taken,
        // so they have the same shape as in the check command.
        report["newErrors"] = CheckJson(newList, errors)["findings"];
        ordered_json list = ordered_json::array();
        for (const NicknameChange& change : changes)
            list.push_back(ChangeJson(change));
        report["changes"] = list;
        ordered_json unused = ordered_json::array();
        for (const ShadowedAddition& addition : shadowed)
            unused.push_back({{"nickname", addition.nickname},
                              {"newLine", addition.line},
                              {"answeringLine", addition.answeringLine}});
        report["shadowedAdditions"] = unused;
        output.out << JsonText(report);
        return status;
    }
    Painter paint(options.style);
    std::string out;
    if (!errors.findings.empty()) {
        out += paint.Bold(PathText(files_.at(1))) + " has " + std::to_string(errors.Errors()) +
               (errors.Errors() == 1 ? " error" : " errors") +
               "; a reload reads it as the plug-in does, with " +
               (errors.Errors() == 1 ? "it" : "them") + ":\n";
        // The findings without their heading: the line above introduces them.
        std::string findings = FindingsText(errors, paint);
        // The search starts at 1 to pass over a line break that may open the text, and the cut
        // ends after the next one. Were there none, npos + 1 would wrap to 0 and nothing would be
        // erased.
        findings.erase(0, findings.find('\n', 1) + 1);
        out += findings + "\n";
    }
    out += paint.Bold(PathText(files_.at(0)) + " -> " + PathText(files_.at(1))) + ": ";
    if (changes.empty()) {
        out += "a reload changes nothing about who gets in.\n";
    } else {
        out += std::to_string(changes.size()) +
               (changes.size() == 1 ? " nickname changes" : " nicknames change") + " on a reload";
        if (!fileErrors.empty()) {
            out += ", because of the new file's error at " + LinesText(fileErrors) +
                   " (above), which holds for every line of it";
        }
        out += ".\n";
    }
    for (const NicknameChange& change : changes)
        out += ChangeText(change, paint);
    // Told after the changes, and also when there are none: an operator who added a section sees
    // why the reload does nothing with it.
    for (const ShadowedAddition& addition : shadowed) {
        out += paint.Bold(addition.nickname) + ": the new section at line " +
               std::to_string(addition.line) + " changes nothing: the section at line " +
               std::to_string(addition.answeringLine) +
               " has the same nickname and answers first.\n";
    }
    output.out << out;
    return status;
}

}  // namespace seatkeeper::nickscheck
