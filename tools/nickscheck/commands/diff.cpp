#include "tools/nickscheck/commands/diff.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <ostream>

#include "reserved/slot_manager.h"
#include "tools/nickscheck/loaded_list.h"
#include "tools/nickscheck/verdicts.h"

namespace seatkeeper::nickscheck {

namespace {

using nlohmann::ordered_json;

// The nickname as lookups compare it: A-Z as a-z.
std::u16string Key(std::u16string nickname) {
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
        answering.emplace(Key(verdict.nickname), &list.records[verdict.record]);
    }
    return answering;
}

// Texts in the order given, each once.
std::vector<std::string> Patterns(const RecordView* record, int kind) {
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
    if (wasBanned != isBanned)
        change.banned = isBanned;
    // A banned nickname is refused whatever its patterns say.
    const bool patternsMatter = before != nullptr && after != nullptr && !wasBanned && !isBanned;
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
    return out + ".\n";
}

ordered_json ChangeJson(const NicknameChange& change) {
    auto line = [](const std::optional<int>& l) { return l ? ordered_json(*l) : ordered_json(); };
    auto texts = [](const std::vector<std::string>& list) {
        ordered_json array = ordered_json::array();
        for (const std::string& text : list)
            array.push_back(text);
        return array;
    };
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
            {"serialsRemoved", texts(change.serialsRemoved)}};
}

}  // namespace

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
        const size_t first = changes.size();
        add(old == before.end() ? nullptr : old->second, &newList.records[verdict.record]);
        if (changes.size() > first) {
            changes.back().standing = StandingText(verdict);
        }
    }
    for (const Verdict& verdict : Verdicts(oldList)) {
        if (after.count(Key(verdict.nickname)) == 0) {
            add(&oldList.records[verdict.record], nullptr);
        }
    }
    return changes;
}

void DiffCommand::Define(CLI::App& app) {
    diffOption_ =
        app.add_option("--diff", files_,
                       "Tell what a reload from the list OLD to the list NEW would change "
                       "for each nickname; status 0 when nothing changes who gets in, 1 "
                       "otherwise")
            ->expected(2)
            ->allow_extra_args(false)
            ->type_name("OLD NEW");
}

bool DiffCommand::Chosen() const {
    return diffOption_ != nullptr && diffOption_->count() > 0;
}

ExitStatus DiffCommand::Run(const CommonOptions& options, Output& output) {
    const LoadedList oldList = LoadListFile(files_.at(0));
    const LoadedList newList = LoadListFile(files_.at(1));
    const std::vector<NicknameChange> changes = Differences(oldList, newList);
    const ExitStatus status = changes.empty() ? ExitStatus::Clean : ExitStatus::Warnings;
    if (options.format == OutputFormat::Json) {
        ordered_json report;
        report["old"] = Latin1ToUtf8(files_.at(0));
        report["new"] = Latin1ToUtf8(files_.at(1));
        ordered_json list = ordered_json::array();
        for (const NicknameChange& change : changes)
            list.push_back(ChangeJson(change));
        report["changes"] = list;
        output.out << JsonText(report);
        return status;
    }
    Painter paint(options.style);
    std::string out =
        paint.Bold(Latin1ToUtf8(files_.at(0)) + " -> " + Latin1ToUtf8(files_.at(1))) + ": ";
    out += changes.empty() ? std::string("a reload changes nothing about who gets in.\n")
                           : std::to_string(changes.size()) +
                                 (changes.size() == 1 ? " nickname changes" : " nicknames change") +
                                 " on a reload.\n";
    for (const NicknameChange& change : changes)
        out += ChangeText(change, paint);
    output.out << out;
    return status;
}

}  // namespace seatkeeper::nickscheck
