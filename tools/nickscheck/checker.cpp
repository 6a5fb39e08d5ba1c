/*
 * Turns a loaded nickname list into findings about lines that have no effect or a different one
 * than written. LineChecks walks the pieces of the file in order and judges each by the outcome
 * the loader gave it; CheckRecords then looks at the finished records for what no single line
 * shows. The "*" serials pass from the first step to the second, because their meaning depends on
 * the whole record. Check runs both and sorts the findings by line, and CheckResult derives counts
 * and exit status from their severities.
 */
#include "tools/nickscheck/checker.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "support/ascii_case.h"
#include "support/dual_string.h"

namespace seatkeeper::nickscheck {

namespace {

using reserved::LineOutcome;

// One below the capacity in each case; the findings quote these figures as the most characters
// taken.
constexpr size_t kNicknameLength = reserved::kNicknameCapacity - 1;
constexpr size_t kAddressLength = reserved::kAddressTextCapacity - 1;
constexpr size_t kSerialLength = 32;

// The order decides ties in ClosestKey: of two keys equally near, the earlier is suggested.
const char* const kKeys[] = {reserved::kBannedKey, reserved::kSeatkeeperKey, reserved::kAddressKey,
                             reserved::kSerialKey};

using support::FoldAsciiCase;

bool SameKey(const std::string& word, const char* key) {
    // The sizes are compared first, so std::equal never reads past the end of the key.
    return word.size() == std::strlen(key) &&
           std::equal(word.begin(), word.end(), key,
                      [](char a, char b) { return FoldAsciiCase(a) == FoldAsciiCase(b); });
}

// Edit distance with A-Z folded, for naming the key a typo was meant to be.
size_t Distance(const std::string& a, const std::string& b) {
    // One row of the usual table is enough: after round i, row[j] is the distance between the
    // first i characters of a and the first j of b. For "ac" and "abc" the row goes from 0 1 2 3
    // to 1 0 1 2 and then to 2 1 1 1, so the distance is 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Still the value of the previous round; it has to be saved before the overwrite
            // because the next column needs it as its diagonal.
            size_t above = row[j];
            size_t change = diagonal + (FoldAsciiCase(a[i - 1]) == FoldAsciiCase(b[j - 1]) ? 0 : 1);
            // The cheapest of changing or keeping a character, adding one and dropping one.
            row[j] = std::min({change, row[j - 1] + 1, above + 1});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The key a near miss was probably meant to be, or null.
const char* ClosestKey(const std::string& word) {
    const char* best = nullptr;
    size_t bestDistance = 0;
    for (const char* key : kKeys) {
        size_t distance = Distance(word, key);
        // Short keys tolerate one slip, long ones two.
        size_t tolerated = std::strlen(key) <= 2 ? 1 : 2;
        // The strict comparison keeps the earlier key on a tie; bestDistance means nothing until
        // best is set.
        if (distance <= tolerated && (best == nullptr || distance < bestDistance)) {
            best = key;
            bestDistance = distance;
        }
    }
    return best;
}

// Words of a key line as the loader's tokenizer gives them, from the first.
std::vector<std::string> Words(const std::string& line) {
    support::ncDualString text;
    support::ncDualString::FromNarrow(text, line.c_str());
    std::vector<std::string> words;
    int32_t count = text.CountWords();
    // GetWord numbers the words from 1, so the key, word 1, lands at index 0 of the result.
    for (int32_t n = 1; n <= count; ++n) {
        support::ncDualString word;
        text.GetWord(n, word);
        words.emplace_back(word.narrow != nullptr ? word.narrow : "");
    }
    return words;
}

bool HasCapital(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), FoldAsciiCase<char>);
    return text;
}

bool OnlyStars(const std::string& text) {
    // An empty text needs its own check, since the search finds no other character in it either.
    return !text.empty() && text.find_first_not_of('*') == std::string::npos;
}

// The findings of each piece of the file, in the order of the pieces.
class LineChecks {
  public:
    // Keeps references to both arguments, so they must outlive this object.
    LineChecks(const LoadedList& list, std::vector<Finding>& findings)
        : list_(list), findings_(findings) {}

    void Run() {
        for (size_t i = 0; i < list_.lines.size(); ++i) {
            const LineFact& fact = list_.lines[i];
            // The first piece after the cut is where the line is found too long.
            bool firstContinuation = fact.continuation && !list_.lines[i - 1].continuation;
            Take(fact, firstContinuation);
        }
    }

    // Serial lines' "*" words, with the section they stand in.
    const std::vector<std::pair<int, size_t>>& SkippedStars() const { return skippedStars_; }

  private:
    void Add(FindingKind kind, std::initializer_list<TemplateValue> values = {}) {
        // Stamps the finding with line_, which is why Take sets that before anything else.
        findings_.push_back(MakeFinding(line_, kind, values));
    }

    void Take(const LineFact& fact, bool firstContinuation) {
        line_ = fact.line;
        if (firstContinuation) {
            Add(FindingKind::LongLine, {{"piece", std::to_string(reserved::kLinePieceLength)},
                                        {"next", std::to_string(reserved::kLinePieceLength + 1)}});
        }
        const std::string& line = fact.text;
        if (fact.holdsNul) {
            Add(FindingKind::NulByte, {{"seen", Printable(line)}});
        }
        // Short lines and comments have no effect anyway, so a carriage return in them is not
        // worth a finding.
        if (fact.outcome != LineOutcome::TooShort && fact.outcome != LineOutcome::Comment &&
            line.find('\r') != std::string::npos) {
            Add(FindingKind::CarriageReturn);
        }
        switch (fact.outcome) {
            case LineOutcome::TooShort:
                // A short comment is ignored as a comment would be.
                if (!line.empty() && line.front() != ';') {
                    // "[]" is too short to reach the header case, so it is told apart here.
                    Add(line == "[]" ? FindingKind::EmptyHeader : FindingKind::ShortLine,
                        {{"line", Printable(line)}});
                }
                break;
            case LineOutcome::Comment:
                break;
            case LineOutcome::Header:
                TakeHeader(line);
                break;
            case LineOutcome::SkippedSectionHeader:
                TakeSkippedHeader(line);
                break;
            // Draws no finding of its own: the header of the skipped section has already been
            // reported.
            case LineOutcome::SkippedSectionKeyLine:
                break;
            case LineOutcome::OutsideSection:
            case LineOutcome::UnknownKey:
                TakeIgnoredKeyLine(line, fact.outcome);
                break;
            case LineOutcome::Banned:
            case LineOutcome::Seatkeeper: {
                const std::vector<std::string> words = Words(line);
                // These two keys take no values, so anything after the key is surplus.
                if (words.size() > 1) {
                    Add(FindingKind::ExtraWords, {{"key", Printable(words[0])}});
                }
                break;
            }
            case LineOutcome::Address:
                TakeAddresses(line);
                break;
            case LineOutcome::Serial:
                TakeSerials(line, fact.section.value_or(0));
                break;
        }
    }

    void TakeHeader(const std::string& line) {
        // Cuts off the brackets. front() and back() need at least one character between them,
        // which holds because "[]" arrives as TooShort.
        const std::string name = line.substr(1, line.size() - 2);
        if (name.front() == ' ' || name.back() == ' ') {
            Add(FindingKind::BlankInName, {{"name", Printable(name)}});
        }
    }

    void TakeSkippedHeader(const std::string& line) {
        const std::string name = line.substr(1, line.size() - 2);
        Add(FindingKind::LongName,
            {{"length", std::to_string(name.size())}, {"most", std::to_string(kNicknameLength)}});
    }

    void TakeIgnoredKeyLine(const std::string& line, LineOutcome outcome) {
        // Inside a section, a header the plug-in did not take leaves that section open.
        const bool inSection = outcome == LineOutcome::UnknownKey;
        // Blanks alone leave rest empty; such a line is then reported as an indented key line.
        size_t start = line.find_first_not_of(' ');
        std::string rest = start == std::string::npos ? "" : line.substr(start);
        if (line.front() == ' ') {
            if (!rest.empty() && rest.front() == '[' && rest.back() == ']') {
                Add(inSection ? FindingKind::IndentedHeaderInSection
                              : FindingKind::IndentedHeaderBeforeSections);
            } else {
                Add(FindingKind::IndentedKeyLine);
            }
            return;
        }
        // A complete header would have had another outcome, so a line that starts with '[' and
        // gets here was not closed.
        if (line.front() == '[') {
            Add(inSection ? FindingKind::UnclosedHeaderInSection
                          : FindingKind::UnclosedHeaderBeforeSections);
            return;
        }
        // Before the first section no key takes effect, so its spelling is not examined.
        if (!inSection) {
            Add(FindingKind::BeforeSection);
            return;
        }
        // The line does not begin with a blank at this point, so there is at least one word.
        const std::string key = Words(line).front();
        // Words are split at blanks and not at tabs, so a key, a tab and its value arrive as one
        // word. This is tried before the spelling guess, because the glued value would make a
        // correct key look like an unknown one.
        size_t tab = key.find('\t');
        if (tab != std::string::npos) {
            const std::string glued = key.substr(0, tab);
            for (const char* known : kKeys) {
                if (SameKey(glued, known)) {
                    Add(FindingKind::TabAfterKey,
                        {{"key", Printable(glued)}, {"word", Printable(key)}});
                    return;
                }
            }
        }
        if (const char* closest = ClosestKey(key)) {
            Add(FindingKind::UnknownKey, {{"word", Printable(key)}, {"meant", closest}});
        } else {
            Add(FindingKind::UnknownKeyNoGuess, {{"word", Printable(key)}});
        }
    }

    void TakeAddresses(const std::string& line) {
        const std::vector<std::string> words = Words(line);
        // Word 0 is the key, so the values start at 1, here and in TakeSerials.
        for (size_t n = 1; n < words.size(); ++n) {
            if (words[n].size() > kAddressLength) {
                Add(FindingKind::LongAddress,
                    {{"length", std::to_string(words[n].size())},
                     {"most", std::to_string(kAddressLength)},
                     {"kept", Printable(words[n].substr(0, kAddressLength))}});
            }
        }
    }

    void TakeSerials(const std::string& line, size_t section) {
        const std::vector<std::string> words = Words(line);
        if (words.size() < 2) {
            Add(FindingKind::EmptySerialLine);
        }
        for (size_t n = 1; n < words.size(); ++n) {
            if (words[n].size() == kSerialLength) {
                continue;  // taken
            }
            // Whether a lone "*" does harm depends on the other serials of its section, which may
            // follow on later lines. It is set aside with its line and section for CheckRecords.
            if (words[n] == "*") {
                skippedStars_.emplace_back(line_, section);
            } else {
                Add(FindingKind::SerialLength, {{"serial", Printable(words[n])},
                                                {"length", std::to_string(words[n].size())},
                                                {"needed", std::to_string(kSerialLength)}});
            }
        }
    }

    const LoadedList& list_;
    std::vector<Finding>& findings_;
    int line_ = 1;
    std::vector<std::pair<int, size_t>> skippedStars_;
};

// Findings that need the whole list: shadowed sections, skipped "*" serials, and address lists
// whose patterns cannot work as written.
void CheckRecords(const LoadedList& list, const std::vector<std::pair<int, size_t>>& skippedStars,
                  std::vector<Finding>& findings) {
    const std::vector<RecordView>& records = list.records;
    for (size_t j = 0; j < records.size(); ++j) {
        // Stops at the first earlier record with an equal name, so a record gets at most one
        // finding. With three equal names, the second and the third both point to the first.
        for (size_t i = 0; i < j; ++i) {
            if (reserved::NicknamesEqual(records[i].nickname.c_str(),
                                         records[j].nickname.c_str())) {
                findings.push_back(MakeFinding(records[j].line, FindingKind::Shadowed,
                                               {{"name", Printable(ToBytes(records[j].nickname))},
                                                {"first", std::to_string(records[i].line)}}));
                break;
            }
        }
    }
    for (const auto& [line, section] : skippedStars) {
        const std::optional<size_t> record = list.sections[section].record;
        if (!record) {
            continue;  // the section became no record: nothing of it takes effect
        }
        const RecordView& view = records[*record];
        // A pattern that carries a line stands for a serial listed in the file. Next to one of
        // those a skipped "*" leaves the record narrower than written; without one it changes
        // nothing.
        bool listsSerials = std::any_of(view.serialPatterns.begin(), view.serialPatterns.end(),
                                        [](const PatternView& p) { return p.line.has_value(); });
        findings.push_back(MakeFinding(
            line, listsSerials ? FindingKind::StarSerialNarrows : FindingKind::StarSerialHarmless));
    }
    for (const RecordView& view : records) {
        const PatternView* star = nullptr;
        bool hostNames = false;
        for (const PatternView& pattern : view.addressPatterns) {
            // Keeps the first pattern made of stars alone that is not a host name, so the finding
            // names one line however many there are.
            if (!pattern.hostName && OnlyStars(pattern.text) && star == nullptr)
                star = &pattern;
            hostNames = hostNames || pattern.hostName;
            // Reported only when capitals and a wildcard come together: "Host*" is, with "host*"
            // as the suggestion, while "Host" is not.
            if (pattern.hostName && HasCapital(pattern.text) &&
                pattern.text.find_first_of("*?") != std::string::npos) {
                findings.push_back(MakeFinding(pattern.line.value_or(view.line),
                                               FindingKind::HostNameCase,
                                               {{"pattern", Printable(pattern.text)},
                                                {"lower", Printable(Lower(pattern.text))}}));
            }
        }
        // Decided after the loop, since the star and the host name may stand in either order.
        if (star != nullptr && hostNames) {
            findings.push_back(MakeFinding(star->line.value_or(view.line),
                                           FindingKind::StarWithHostNames,
                                           {{"star", Printable(star->text)}}));
        }
    }
}

}  // namespace

int CheckResult::Errors() const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
        return f.GetSeverity() == Severity::Error;
    }));
}

int CheckResult::Warnings() const {
    // Whatever is not an error counts as a warning, so a third severity would be counted here too.
    return static_cast<int>(findings.size()) - Errors();
}

ExitStatus CheckResult::Status() const {
    // One error outweighs any number of warnings.
    return Errors() > 0 ? ExitStatus::Errors
                        : (Warnings() > 0 ? ExitStatus::Warnings : ExitStatus::Clean);
}

CheckResult Check(const LoadedList& list) {
    CheckResult result;
    LineChecks lines(list, result.findings);
    lines.Run();
    // Needs the finished run above, which collects the skipped stars.
    CheckRecords(list, lines.SkippedStars(), result.findings);
    // The record findings were appended after the line findings and are moved to their lines here.
    // The stable sort keeps findings of the same line in the order they were made, so those from
    // LineChecks come first.
    std::stable_sort(result.findings.begin(), result.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return result;
}

}  // namespace seatkeeper::nickscheck
