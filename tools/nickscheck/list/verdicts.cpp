/*
 * Reduces a loaded list to one verdict per nickname and puts those verdicts into words. Verdicts
 * walks the records in order, lets the first record of a nickname answer, and sorts its patterns
 * into those that can match and those that cannot; the standing follows from what is left. The
 * text functions read only the finished Verdict, so they rely on what Verdicts guarantees between
 * its fields. Where, ListText and LinesText supply the phrases that the sentences for findings and
 * for the report share.
 */
#include "tools/nickscheck/list/verdicts.h"

#include <algorithm>
#include <map>

#include "reserved/slot_manager.h"
#include "tools/nickscheck/list/pattern_reach.h"
#include "tools/nickscheck/output/text.h"

namespace seatkeeper::nickscheck {

namespace {

// The nickname as the plug-in compares it, A-Z taken as a-z: one key per nickname.
std::u16string Folded(std::u16string nickname) {
    // Letters outside A-Z keep their case, so two nicknames that differ only in the case of an
    // accented letter stay two keys.
    for (char16_t& c : nickname) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return nickname;
}

// "192.168.1.*, 10.0.0.5 (line 20), 10.0.0.9 (line 21)": the patterns with their lines, one
// mention of a line for each run of patterns from it.
std::string PatternsWithLines(const std::vector<PatternRef>& patterns) {
    std::string text;
    for (size_t i = 0; i < patterns.size(); ++i) {
        text += i == 0 ? "" : ", ";
        text += Printable(patterns[i].text);
        const bool lastOfLine =
            i + 1 == patterns.size() || patterns[i + 1].line != patterns[i].line;
        if (lastOfLine && patterns[i].line) {
            text += " (line " + std::to_string(*patterns[i].line) + ")";
        }
    }
    return text;
}

// The patterns for a sentence: the first few, and how many more.
std::vector<std::string> Texts(const std::vector<PatternRef>& patterns) {
    // Seven patterns become five texts and "2 more", which ListText then joins as "a, b, c, d, e
    // and 2 more".
    constexpr size_t kShown = 5;
    std::vector<std::string> texts;
    for (size_t i = 0; i < patterns.size() && i < kShown; ++i)
        texts.push_back(Printable(patterns[i].text));
    if (patterns.size() > kShown)
        texts.push_back(std::to_string(patterns.size() - kShown) + " more");
    return texts;
}

std::string Where(const Verdict& verdict, bool withLines) {
    if (verdict.everyAddress) {
        // The search finds a pattern because Verdicts sets everyAddress only together with adding
        // that pattern to addresses; star is dereferenced below on that ground. The other
        // addresses and the host names go unmentioned, since they admit nobody further.
        auto star = std::find_if(verdict.addresses.begin(), verdict.addresses.end(),
                                 [](const PatternRef& p) { return MatchesEveryAddress(p.text); });
        if (!withLines) {
            return "every address";
        }
        return star->line ? "every address (`" + star->text + "`, line " +
                                std::to_string(*star->line) + ")"
                          : "every address (no IP line)";
    }
    std::vector<std::string> parts;
    // Adds one phrase for each kind that has patterns. With lines every pattern is written out,
    // without them only the first few.
    auto kind = [&](const std::vector<PatternRef>& patterns, const char* one, const char* many) {
        if (patterns.empty())
            return;
        parts.push_back(std::string(patterns.size() == 1 ? one : many) + " " +
                        (withLines ? PatternsWithLines(patterns) : ListText(Texts(patterns))));
    };
    kind(verdict.addresses, "the address", "the addresses");
    kind(verdict.hostNames, "the host name", "the host names");
    return ListText(parts);
}

}  // namespace

const char* JsonName(Standing standing) {
    switch (standing) {
        case Standing::Banned:
            return "banned";
        case Standing::Seat:
            return "seat";
        case Standing::Refused:
            return "refused";
    }
    return "seat";
}

// "192.168.1.x" has the form of a host name, yet counts as unable to match because it is an
// address mistyped. A record with only such patterns therefore ends up refused.
bool CanMatch(const PatternView& pattern) {
    return pattern.hostName ? MatchesSomeHostName(pattern.text) && !WrittenAsAddress(pattern.text)
                            : MatchesSomeAddress(pattern.text);
}

std::string Shown(const std::u16string& nickname) {
    return Printable(ToBytes(nickname));
}

std::vector<Verdict> Verdicts(const LoadedList& list) {
    std::vector<Verdict> verdicts;
    std::map<std::u16string, size_t> byNickname;
    for (size_t i = 0; i < list.records.size(); ++i) {
        const RecordView& record = list.records[i];
        // The index stored is the one the new verdict gets when it is pushed at the end of this
        // pass, so each new key must lead to exactly one push. On a repeated nickname emplace
        // leaves the first entry as it is.
        const auto [found, added] = byNickname.emplace(Folded(record.nickname), verdicts.size());
        if (!added) {
            // Only the header line of a later section is kept; its patterns, bans and serials have
            // no effect on the verdict.
            verdicts[found->second].unusedSections.push_back(record.line);
            continue;
        }
        Verdict verdict;
        verdict.record = i;
        verdict.nickname = record.nickname;
        verdict.line = record.line;
        verdict.bannedLines = record.bannedLines;
        for (const PatternView& pattern : record.addressPatterns) {
            PatternRef ref{pattern.text, pattern.line};
            // Noted before CanMatch is asked: a host-name pattern that can match nothing still
            // makes the joins wait for the lookup.
            if (pattern.hostName && pattern.line) {
                verdict.lookupLines.push_back(*pattern.line);
            }
            if (!CanMatch(pattern)) {
                verdict.neverMatch.push_back(ref);
            } else if (pattern.hostName) {
                verdict.hostNames.push_back(ref);
            } else {
                verdict.everyAddress = verdict.everyAddress || MatchesEveryAddress(pattern.text);
                verdict.addresses.push_back(ref);
            }
        }
        // unique drops only neighbours, which is enough for several host-name patterns that follow
        // each other from one line.
        verdict.lookupLines.erase(
            std::unique(verdict.lookupLines.begin(), verdict.lookupLines.end()),
            verdict.lookupLines.end());
        for (const LineFact& fact : list.lines) {
            if (fact.outcome == reserved::LineOutcome::Serial && fact.section == record.section)
                verdict.serialLines.push_back(fact.line);
        }
        // A pattern without a line was not written in the file, so it leaves anySerial true; one
        // that was written restricts the seat to the serials listed.
        for (const PatternView& pattern : record.serialPatterns) {
            if (pattern.line) {
                verdict.anySerial = false;
                verdict.serials.push_back({pattern.text, pattern.line});
            }
        }
        verdict.standing = record.banned ? Standing::Banned
                           : verdict.addresses.empty() && verdict.hostNames.empty()
                               ? Standing::Refused
                               : Standing::Seat;
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}

std::string WhereText(const Verdict& verdict) {
    return Where(verdict, false);
}

std::string StandingText(const Verdict& verdict) {
    const std::string name = Shown(verdict.nickname);
    switch (verdict.standing) {
        case Standing::Banned:
            return name + " is banned";
        case Standing::Refused:
            return "no pattern of " + name + " can match: every join of " + name + " is refused";
        case Standing::Seat:
            break;
    }
    return name + " gets a reserved seat from " + WhereText(verdict) +
           (verdict.anySerial ? ", with any serial" : ", only with the serials listed");
}

std::string VerdictText(const Verdict& verdict) {
    std::string text = Shown(verdict.nickname) + " (line " + std::to_string(verdict.line) + "): ";
    switch (verdict.standing) {
        case Standing::Banned:
            text += "banned (" + LinesText(verdict.bannedLines) + "): refused on every join";
            break;
        case Standing::Refused:
            // Both lists of matching patterns are empty here, so neverMatch holds every pattern of
            // the record.
            text += "refused on every join: no pattern can match (" +
                    PatternsWithLines(verdict.neverMatch) + ")";
            break;
        case Standing::Seat:
            text += "reserved seat from " + Where(verdict, true);
            if (!verdict.lookupLines.empty()) {
                text += "; every join waits for a host-name lookup (" +
                        LinesText(verdict.lookupLines) + ")";
            }
            if (!verdict.neverMatch.empty()) {
                text += "; never matching: " + PatternsWithLines(verdict.neverMatch);
            }
            text += verdict.anySerial && verdict.serialLines.empty()
                        ? "; any serial (no Serial line)"
                    : verdict.anySerial
                        ? "; any serial (" +
                              std::string(verdict.serialLines.size() == 1 ? "the Serial line, "
                                                                          : "the Serial lines, ") +
                              LinesText(verdict.serialLines) +
                              (verdict.serialLines.size() == 1 ? ", names" : ", name") +
                              " no serial of 32 characters)"
                        : "; serials checked: " + PatternsWithLines(verdict.serials) +
                              ", any other is kicked";
            break;
    }
    if (!verdict.unusedSections.empty()) {
        text += "; the section" + std::string(verdict.unusedSections.size() == 1 ? "" : "s") +
                " with the same nickname at " + LinesText(verdict.unusedSections) + " never " +
                (verdict.unusedSections.size() == 1 ? "answers" : "answer");
    }
    return text + ".";
}

// Takes a copy, because the runs below need sorted lines without duplicates.
std::string LinesText(std::vector<int> lines) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::vector<std::string> runs;
    for (size_t i = 0; i < lines.size();) {
        size_t end = i;
        while (end + 1 < lines.size() && lines[end + 1] == lines[end] + 1) {
            ++end;
        }
        runs.push_back(end >= i + 2 ? std::to_string(lines[i]) + " to " + std::to_string(lines[end])
                                    : std::to_string(lines[i]));
        if (end == i + 1) {
            runs.push_back(std::to_string(lines[end]));
        }
        i = end + 1;
    }
    const bool one = lines.size() == 1;
    return (one ? "line " : "lines ") + ListText(runs);
}

std::string ListText(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The first item is tested before the last, so a single item gets no separator; an empty
        // list gives an empty text.
        text += i == 0 ? "" : i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace seatkeeper::nickscheck
