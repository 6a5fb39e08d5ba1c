/*
 * Judges a loaded nickname list and returns its findings in line order. Check works out the
 * verdicts once in Effects, then lets four passes append to one findings vector: encoding, single
 * lines, whole records, and leftovers of the example list. The order matters: the encoding pass
 * can end the check and tells the line pass whether a byte order mark cost the first header, and
 * the line pass collects the `*` serials that the record pass judges. Effects and LineChecks keep
 * references, so the LoadedList has to outlive them.
 */
#include "tools/nickscheck/list/checker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "support/ascii_case.h"
#include "support/dual_string.h"
#include "tools/nickscheck/list/encoding.h"
#include "tools/nickscheck/list/example_list.h"
#include "tools/nickscheck/list/pattern_reach.h"
#include "tools/nickscheck/list/verdicts.h"

namespace seatkeeper::nickscheck {

namespace {

using reserved::LineOutcome;

constexpr size_t kNicknameLength = reserved::kNicknameCapacity - 1;
// One below the capacity, and the limit itself is still allowed: a pattern of exactly this many
// characters is kept whole, and one more is reported as cut.
constexpr size_t kAddressLength = reserved::kAddressTextCapacity - 1;
constexpr size_t kSerialLength = 32;

// The lookups below hand out these very pointers, and IgnoredKeyEffect and WhatKeyDoes compare
// them by address. A key text from anywhere else, even with the same letters, would not be
// recognized there.
const char* const kKeys[] = {reserved::kBannedKey, reserved::kSeatkeeperKey, reserved::kAddressKey,
                             reserved::kSerialKey};

using support::FoldAsciiCase;

bool SameKey(const std::string& word, const char* key) {
    // The length is compared first, which also keeps std::equal from reading past the end of
    // `key`. Only A-Z is folded, so other letters have to match byte for byte.
    return word.size() == std::strlen(key) &&
           std::equal(word.begin(), word.end(), key,
                      [](char a, char b) { return FoldAsciiCase(a) == FoldAsciiCase(b); });
}

// Edit distance with A-Z folded, for naming the key a typo was meant to be.
size_t Distance(const std::string& a, const std::string& b) {
    // One row of the usual edit-distance table is enough: before round i, `row[j]` holds the
    // distance between the first i - 1 characters of `a` and the first j of `b`. The starting row
    // is the cost of inserting j characters.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because it is the diagonal neighbour of the next
            // column.
            size_t above = row[j];
            size_t change = diagonal + (FoldAsciiCase(a[i - 1]) == FoldAsciiCase(b[j - 1]) ? 0 : 1);
            // The cheapest of changing (or keeping) the character, inserting one and deleting one.
            // Swapped letters have no step of their own and cost two: `Sreial` is 2 away from
            // `Serial`.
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
        // On equal distance the key that comes first in kKeys stays. `Bannd` is 1 away from
        // `Banned` and accepted; `Ban` is 3 away and is not, which is why the table of other names
        // lists it.
        if (distance <= tolerated && (best == nullptr || distance < bestDistance)) {
            best = key;
            bestDistance = distance;
        }
    }
    return best;
}

// Words of a key line as the loader's tokenizer gives them, from the first.
std::vector<std::string> Words(const std::string& line) {
    // Uses the plug-in's own string class instead of splitting here, so that tabs and repeated
    // spaces give the same words the plug-in sees.
    support::ncDualString text;
    support::ncDualString::FromNarrow(text, line.c_str());
    std::vector<std::string> words;
    int32_t count = text.CountWords();
    // GetWord counts from 1, while the returned vector counts from 0: the key of a line is
    // `words[0]` and its first value `words[1]`.
    for (int32_t n = 1; n <= count; ++n) {
        support::ncDualString word;
        text.GetWord(n, word);
        // A word without text still gets an entry, so the positions in the vector stay in step
        // with the word numbers.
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
    // Empty text is not a star pattern, though the search alone would say so; `**` is one.
    return !text.empty() && text.find_first_not_of('*') == std::string::npos;
}

// Joins the half-open range from `from` up to but not including `to`; a `to` beyond the last word
// is cut to the end.
std::string JoinWords(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to && i < words.size(); ++i) {
        text += i == from ? "" : " ";
        text += words[i];
    }
    return text;
}

// Whether a word opens a comment in the ways other programs' files write one.
bool OpensComment(const std::string& word) {
    return !word.empty() && (word.front() == ';' || word.front() == '#' || word.starts_with("//"));
}

// Dashes, parentheses and braces that serials are written with when copied from elsewhere
// ("0123-4567-...", "{0123...}"): the serial without them.
std::string WithoutMarks(const std::string& word) {
    // `{01234567-89AB-CDEF-0123-456789ABCDEF}` has 38 characters; without 4 dashes and 2 braces,
    // 32 remain, the length a serial needs.
    std::string cleaned;
    for (char c : word) {
        if (std::strchr("-(){}", c) == nullptr)
            cleaned += c;
    }
    return cleaned;
}

// "dashes", "parentheses", "dashes and braces": the marks a serial holds.
std::string MarksText(const std::string& word) {
    std::vector<std::string> marks;
    if (word.find('-') != std::string::npos)
        marks.push_back("dashes");
    if (word.find_first_of("()") != std::string::npos)
        marks.push_back("parentheses");
    if (word.find_first_of("{}") != std::string::npos)
        marks.push_back("braces");
    std::string text;
    // The last mark is joined with " and ", earlier ones with a comma: three marks give "dashes,
    // parentheses and braces".
    for (size_t i = 0; i < marks.size(); ++i)
        text += (i == 0 ? "" : i + 1 == marks.size() ? " and " : ", ") + marks[i];
    return text;
}

// "a space", "a tab", "blanks": what stands before the first character of an indented line.
std::string BlankText(const std::string& blanks) {
    // The single characters are asked first, as they would also pass the tests for runs. Mixed
    // spaces and tabs reach the end. The caller must pass at least one blank, because empty text
    // would come out as "tabs".
    if (blanks == " ")
        return "a space";
    if (blanks == "\t")
        return "a tab";
    if (blanks.find_first_not_of('\t') == std::string::npos)
        return "tabs";
    if (blanks.find_first_not_of(' ') == std::string::npos)
        return "spaces";
    return "blanks";
}

// Names operators give the keys, taken from other servers' files and from plain slips.
struct OtherName {
    const char* word;
    const char* key;
};
// Looked up by whole word, and only after ClosestKey found nothing near enough. The second column
// has to be one of the reserved key constants, since the pointer itself is compared later.
constexpr OtherName kOtherNames[] = {
    {"ban", reserved::kBannedKey},          {"block", reserved::kBannedKey},
    {"blocked", reserved::kBannedKey},      {"kick", reserved::kBannedKey},
    {"address", reserved::kAddressKey},     {"adress", reserved::kAddressKey},
    {"addr", reserved::kAddressKey},        {"host", reserved::kAddressKey},
    {"hostname", reserved::kAddressKey},    {"ips", reserved::kAddressKey},
    {"reserved", reserved::kSeatkeeperKey}, {"reserve", reserved::kSeatkeeperKey},
    {"slot", reserved::kSeatkeeperKey},     {"vip", reserved::kSeatkeeperKey},
    {"serials", reserved::kSerialKey},      {"guid", reserved::kSerialKey},
    {"cdkey", reserved::kSerialKey},        {"hash", reserved::kSerialKey},
};

const char* OtherNameKey(const std::string& word) {
    for (const OtherName& other : kOtherNames) {
        if (SameKey(word, other.word))
            return other.key;
    }
    return nullptr;
}

const char* WhatKeyDoes(const char* key) {
    // Compares addresses, so the argument has to come from KnownKey, ClosestKey or OtherNameKey.
    // Whatever matches none of the three tests is described as the Seatkeeper key.
    if (key == reserved::kBannedKey)
        return "a ban";
    if (key == reserved::kAddressKey)
        return "addresses and host names";
    if (key == reserved::kSerialKey)
        return "serials";
    return "a reserved seat";
}

const char* KnownKey(const std::string& word) {
    // Returns the constant and not the word, so a suggested line built from the result has the key
    // in its proper capitals: `serial` gives `Serial`.
    for (const char* key : kKeys) {
        if (SameKey(word, key))
            return key;
    }
    return nullptr;
}

// What Windows-1252 (the ANSI code page of Western Windows) shows for the bytes 0x80 to 0x9F, as
// UTF-8; null for the five bytes it leaves unused.
const char* Windows1252Letter(unsigned char byte) {
    static const char* const kLetters[32] = {
        "\u20AC", nullptr,  "\u201A", "\u0192", "\u201E", "\u2026", "\u2020", "\u2021",
        "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", nullptr,  "\u017D", nullptr,
        nullptr,  "\u2018", "\u2019", "\u201C", "\u201D", "\u2022", "\u2013", "\u2014",
        "\u02DC", "\u2122", "\u0161", "\u203A", "\u0153", nullptr,  "\u017E", "\u0178"};
    return byte >= 0x80 && byte <= 0x9F ? kLetters[byte - 0x80] : nullptr;
}

// What the list means for each section, for the effects the findings name.
class Effects {
  public:
    explicit Effects(const LoadedList& list) : list_(list), verdicts_(Verdicts(list)) {
        // Maps a record number to the position of its verdict. The vector does not change after
        // construction, so the pointers the lookups return stay valid as long as this object
        // lives.
        for (size_t i = 0; i < verdicts_.size(); ++i) {
            byRecord_[verdicts_[i].record] = i;
        }
    }

    // The verdict of the record a section became, if that record answers its nickname.
    const Verdict* OfSection(std::optional<size_t> section) const {
        // Null covers three cases alike: no section at all, a section that became no record, and,
        // below, a record without a verdict. Callers have to test for it before they speak of an
        // effect.
        if (!section || !list_.sections[*section].record) {
            return nullptr;
        }
        auto found = byRecord_.find(*list_.sections[*section].record);
        return found == byRecord_.end() ? nullptr : &verdicts_[found->second];
    }

    const Verdict* OfRecord(size_t record) const {
        auto found = byRecord_.find(record);
        return found == byRecord_.end() ? nullptr : &verdicts_[found->second];
    }

    const std::vector<Verdict>& All() const { return verdicts_; }

  private:
    const LoadedList& list_;
    std::vector<Verdict> verdicts_;
    std::map<size_t, size_t> byRecord_;
};

// What a key line the plug-in ignores would have done, for whom; harmless when it would have
// changed nothing about who gets in.
struct KeyEffect {
    std::string text;
    bool harmless = false;
};

KeyEffect IgnoredKeyEffect(const char* key, const std::vector<std::string>& values,
                           const Verdict* verdict) {
    // Asked before the verdict is tested, because the answer for this key is the same with or
    // without one.
    if (key == reserved::kSeatkeeperKey) {
        return {"The Seatkeeper key changes nothing about who gets in, so this does no harm.",
                true};
    }
    if (verdict == nullptr) {
        // Without a verdict nothing can be said about the result, so the text is empty, but the
        // line is not called harmless: the finding keeps its stricter kind.
        return {"", false};
    }
    const std::string name = Shown(verdict->nickname);
    if (key == reserved::kBannedKey) {
        // A ban that is lost matters only if the nickname is not banned already.
        if (verdict->standing == Standing::Banned) {
            return {name + " is banned by another line anyway.", true};
        }
        return {name + " is NOT banned: " + StandingText(*verdict) + ".", false};
    }
    if (key == reserved::kAddressKey) {
        if (values.empty()) {
            return {"It names no pattern, so this does no harm.", true};
        }
        return {"Its patterns are NOT added: " + StandingText(*verdict) + ".", false};
    }
    // The remaining key is Serial. A word of any other length would have been skipped even on a
    // proper line, so losing a line without a single word of 32 characters changes nothing.
    const bool serial = std::any_of(values.begin(), values.end(),
                                    [](const std::string& v) { return v.size() == kSerialLength; });
    if (!serial) {
        return {"It names no serial of " + std::to_string(kSerialLength) +
                    " characters, so this does no harm.",
                true};
    }
    return {"Its serials are NOT checked: " + StandingText(*verdict) + ".", false};
}

// What a pattern that matches nothing leaves of the record's seat.
std::string DeadPatternEffect(const Verdict* verdict) {
    if (verdict == nullptr) {
        return "";
    }
    const std::string name = Shown(verdict->nickname);
    // Banned and Refused return their own sentence; only a nickname that still has a seat leaves
    // the switch, to be told where that seat can still be reached from.
    switch (verdict->standing) {
        case Standing::Banned:
            return name + " is banned anyway.";
        case Standing::Refused:
            return "No pattern of " + name + " can match: every join of " + name +
                   " is refused (reason 3).";
        case Standing::Seat:
            break;
    }
    return name + " gets a reserved seat only from " + WhereText(*verdict) + ".";
}

// The findings of each piece of the file, in the order of the pieces.
class LineChecks {
  public:
    // `findings` is the vector of the whole check and may already hold entries of the encoding
    // pass, so anything taken back from its end has to be tested first, as TakeBrokenHeader does.
    LineChecks(const LoadedList& list, const Effects& effects, std::vector<Finding>& findings,
               bool byteOrderMark, bool headerLostToMark)
        : list_(list),
          effects_(effects),
          findings_(findings),
          byteOrderMark_(byteOrderMark),
          headerLostToMark_(headerLostToMark),
          utf8_(DetectEncoding(list.bytes) == TextEncoding::Utf8 ||
                DetectEncoding(list.bytes) == TextEncoding::Utf8ByteOrderMark),
          crOnly_(DetectLineEnds(list.bytes) == LineEnds::Cr) {}

    void Run() {
        if (crOnly_) {
            return;  // the lines the operator sees are not the plug-in's: the file's finding
        }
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
        // Files the finding under `line_`, so Take has to set that before any of the Take...
        // methods runs.
        findings_.push_back(MakeFinding(line_, kind, values));
    }

    std::string NameOf(const Verdict* verdict) const {
        return verdict != nullptr ? Shown(verdict->nickname) : "the nickname";
    }

    // One piece can give several findings: length, zero byte and carriage return are tested for
    // themselves, then the outcome the loader gave the piece picks the detailed check. The outcome
    // is not worked out again here, so the findings agree with what the loader did.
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
        // Lines that are ignored as too short or as comments are left out, since a stray CR
        // changes nothing about them.
        if (fact.outcome != LineOutcome::TooShort && fact.outcome != LineOutcome::Comment &&
            line.find('\r') != std::string::npos) {
            Add(FindingKind::CarriageReturn, {{"file", PathText(list_.file)}});
        }
        switch (fact.outcome) {
            case LineOutcome::TooShort:
                // A short comment is ignored as a comment would be.
                if (!line.empty() && line.front() != ';') {
                    // `[]` is also too short, but gets its own kind, whose fix speaks of the
                    // missing nickname.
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
            // Silent on purpose: the finding on the section's header already says that its key
            // lines are skipped.
            case LineOutcome::SkippedSectionKeyLine:
                break;
            case LineOutcome::OutsideSection:
            case LineOutcome::UnknownKey:
                TakeIgnoredKeyLine(fact);
                break;
            case LineOutcome::Banned:
            case LineOutcome::Seatkeeper: {
                const std::vector<std::string> words = Words(line);
                // These two keys take no values, so a second word is enough to report the line
                // once, however many words follow.
                if (words.size() > 1) {
                    Add(FindingKind::ExtraWords, {{"key", Printable(words[0])}});
                }
                break;
            }
            case LineOutcome::Address:
                TakeAddresses(line, effects_.OfSection(fact.section));
                break;
            case LineOutcome::Serial:
                TakeSerials(line, fact.section.value_or(0), effects_.OfSection(fact.section));
                break;
        }
        // Set after the line was handled, and only for a header the plug-in took; one skipped for
        // its long name does not count.
        if (fact.outcome == LineOutcome::Header) {
            seenHeader_ = true;
        }
    }

    void TakeHeader(const std::string& line) {
        // Drops the two brackets. A line with the outcome Header begins with '[' and ends with
        // ']'.
        const std::string name = line.substr(1, line.size() - 2);
        std::string bare = name;
        // A name of blanks only becomes empty here: the search finds nothing and erase removes
        // everything. The next line then works on empty text, where npos + 1 is 0.
        bare.erase(0, bare.find_first_not_of(' '));
        bare.erase(bare.find_last_not_of(' ') + 1);
        // Three characters at least, so something stands between the quotes, and both quotes must
        // be of the same sort. `[ "Bob" ]` passes through as ` "Bob" `, `"Bob"` and `Bob`, and
        // gives both the finding on quotes and the one on blanks.
        if (bare.size() >= 3 && bare.front() == bare.back() &&
            (bare.front() == '"' || bare.front() == '\'')) {
            std::string unquoted = bare.substr(1, bare.size() - 2);
            Add(FindingKind::QuotedName,
                {{"name", Printable(name)}, {"bare", Printable(unquoted)}});
            bare = unquoted;
        }
        // `bare` not being empty also guarantees that `name` has a first and a last character to
        // look at.
        if (!bare.empty() && (name.front() == ' ' || name.back() == ' ')) {
            Add(FindingKind::BlankInName, {{"name", Printable(name)}, {"bare", Printable(bare)}});
        }
        TakeControlsInName(name);
    }

    // Bytes 0x80 to 0x9F, which Windows-1252 shows as letters and signs (\u0161, \u20AC) and the
    // plug-in reads as the C1 control characters of the same codes. A file saved as UTF-8 has
    // them inside its sequences; its own finding covers that.
    void TakeControlsInName(const std::string& name) {
        if (utf8_) {
            return;
        }
        std::vector<std::string> bytes;
        std::vector<std::string> letters;
        // Read as unsigned, because where plain char is signed these bytes would be negative and
        // miss the range test.
        for (unsigned char c : name) {
            if (c < 0x80 || c > 0x9F) {
                continue;
            }
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", c);
            // A byte that occurs several times in the name is listed once.
            if (std::find(bytes.begin(), bytes.end(), code) != bytes.end()) {
                continue;
            }
            bytes.push_back(code);
            // A byte without a Windows-1252 character is listed among the bytes but adds no
            // letter, so the two lists can differ in length and singular and plural are chosen for
            // each by itself.
            if (const char* shown = Windows1252Letter(c)) {
                letters.push_back("`" + std::string(shown) + "`");
            }
        }
        if (bytes.empty()) {
            return;
        }
        const bool one = bytes.size() == 1;
        Add(FindingKind::ControlInName,
            {{"name", Printable(name)},
             {"bytes", (one ? "the byte " : "the bytes ") + ListText(bytes)},
             {"letters", letters.empty()
                             ? std::string("no character")
                             : (letters.size() == 1 ? "the character " : "the characters ") +
                                   ListText(letters)},
             {"those", letters.size() <= 1 ? "that character" : "those characters"}});
    }

    void TakeSkippedHeader(const std::string& line) {
        // The length reported is that of the name between the brackets, in bytes, because that is
        // what is held against the limit.
        const std::string name = line.substr(1, line.size() - 2);
        Add(FindingKind::LongName,
            {{"length", std::to_string(name.size())}, {"most", std::to_string(kNicknameLength)}});
    }

    // Where the key lines after a header the plug-in did not take end up.
    std::string Swallow(const LineFact& fact) const {
        // The text begins with a comma because it continues a sentence of the finding. UnknownKey
        // as the outcome means that the plug-in was inside a section at this line, so later key
        // lines land in that section.
        if (fact.outcome != LineOutcome::UnknownKey || !fact.section) {
            return ", and the key lines after it stand before any section, so the plug-in ignores "
                   "them";
        }
        const SectionFact& section = list_.sections[*fact.section];
        return ", and the key lines after it go on filling the section [" +
               Printable(ToBytes(section.nickname)) + "] of line " + std::to_string(section.line) +
               " before it";
    }

    std::string FirstHeaderText() const {
        // Returns in its first round; the loop is just a way to take the first section if there is
        // one.
        for (const SectionFact& section : list_.sections) {
            return "the first section header is [" + Printable(ToBytes(section.nickname)) +
                   "] at line " + std::to_string(section.line);
        }
        return "the file has no section header the plug-in takes";
    }

    // Handles a line that the plug-in read as a key line but did not use. The tests go from the
    // shape of the line to its wording, and the first that fits returns, so a line gets one
    // explanation: comment, broken header, no section, leading blank, tab, `=` or `:`, split key,
    // near miss, other name, and last an unknown key without a guess. Moving a test changes which
    // finding a line gets.
    void TakeIgnoredKeyLine(const LineFact& fact) {
        const std::string& line = fact.text;
        const bool inSection = fact.outcome == LineOutcome::UnknownKey;
        if (fact.line == 1 && byteOrderMark_) {
            return;  // the file's finding on the mark says what became of this line
        }
        // A line of nothing but blanks is left without a finding.
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            return;
        }
        const std::string blanks = line.substr(0, start);
        const std::string rest = line.substr(start);
        if (OpensComment(rest)) {
            // Skips the marks and the blanks after them: `// old entry` is rewritten as `; old
            // entry`. A line of marks alone finds no text and becomes a bare `; `.
            const size_t text = rest.find_first_not_of(";#/ \t");
            const char* why = start > 0   ? "a key line that begins with a blank"
                              : inSection ? "a key line whose first word is no key"
                                          : "a key line before any section";
            Add(FindingKind::CommentStyle,
                {{"why", why},
                 {"rewrite",
                  "; " + (text == std::string::npos ? "" : Printable(rest.substr(text)))}});
            return;
        }
        // Comes before the test for a section, so that a broken first header is reported as such
        // and not as a key line outside any section.
        if (rest.front() == '[') {
            TakeBrokenHeader(fact, blanks, rest);
            return;
        }
        if (!inSection) {
            // If the byte order mark cost the file its first header, the lines up to the next
            // header are that finding's consequence and stay silent; after a header was taken, the
            // rule applies again.
            if (!headerLostToMark_ || seenHeader_) {
                Add(FindingKind::BeforeSection, {{"where", FirstHeaderText()}});
            }
            return;
        }
        const Verdict* verdict = effects_.OfSection(fact.section);
        const std::vector<std::string> words = Words(rest);
        // `rest` begins with a character that is no blank, so there is at least one word to take.
        const std::string& key = words.front();
        // Copies the words from the given position on. The position is limited to the word count,
        // so asking for values on a line that has only its key gives an empty list.
        auto values = [&](size_t from) {
            return std::vector<std::string>(
                words.begin() + static_cast<long>(std::min(from, words.size())), words.end());
        };
        if (start > 0) {
            const char* meant = KnownKey(key);
            // A word that is no key even without the blanks would be ignored anyway, so the blank
            // did no harm and there is no effect to name.
            const KeyEffect effect = meant != nullptr ? IgnoredKeyEffect(meant, values(1), verdict)
                                                      : KeyEffect{"", true};
            Add(effect.harmless ? FindingKind::IndentedKeyLineHarmless
                                : FindingKind::IndentedKeyLine,
                {{"blank", BlankText(blanks)},
                 {"effect", effect.text},
                 {"rewrite", Printable(rest)}});
            return;
        }
        const size_t tab = key.find('\t');
        if (tab != std::string::npos) {
            if (const char* meant = KnownKey(key.substr(0, tab))) {
                std::string value = key.substr(tab + 1);
                // Several tabs in a row are dropped together; if only tabs follow the key, the
                // value becomes empty and is not added.
                value.erase(0, value.find_first_not_of('\t'));
                std::vector<std::string> given = values(1);
                if (!value.empty())
                    given.insert(given.begin(), value);
                const KeyEffect effect = IgnoredKeyEffect(meant, given, verdict);
                Add(effect.harmless ? FindingKind::TabAfterKeyHarmless : FindingKind::TabAfterKey,
                    {{"key", Printable(key.substr(0, tab))},
                     {"word", Printable(key)},
                     {"effect", effect.text},
                     {"rewrite", Printable(JoinWords(
                                     [&] {
                                         // Keeps the key as the operator spelled it, since the tab
                                         // is the only thing to mend here.
                                         std::vector<std::string> all{key.substr(0, tab)};
                                         all.insert(all.end(), given.begin(), given.end());
                                         return all;
                                     }(),
                                     0, given.size() + 1))}});
                return;
            }
        }
        const size_t sign = key.find_first_of("=:");
        if (sign != std::string::npos && sign > 0) {
            if (const char* meant = KnownKey(key.substr(0, sign))) {
                std::vector<std::string> given = values(1);
                const std::string value = key.substr(sign + 1);
                if (!value.empty())
                    given.insert(given.begin(), value);
                const KeyEffect effect = IgnoredKeyEffect(meant, given, verdict);
                std::vector<std::string> all{meant};
                all.insert(all.end(), given.begin(), given.end());
                Add(effect.harmless ? FindingKind::KeySignHarmless : FindingKind::KeySign,
                    {{"word", Printable(key)},
                     {"sign", std::string(1, key[sign])},
                     {"meant", meant},
                     {"effect", effect.text},
                     {"rewrite", Printable(JoinWords(all, 0, all.size()))}});
                return;
            }
        }
        if (words.size() >= 2) {
            // Tries the first two words as one key: `Seat keeper` becomes `Seatkeeper`, and the
            // values start at the third word. This has to come before the search for a near miss:
            // `Seria l` would otherwise count as a typo of `Serial` with `l` as its first value.
            if (const char* meant = KnownKey(key + words[1])) {
                const KeyEffect effect = IgnoredKeyEffect(meant, values(2), verdict);
                std::vector<std::string> all{meant};
                for (const std::string& value : values(2))
                    all.push_back(value);
                Add(effect.harmless ? FindingKind::KeySplitHarmless : FindingKind::KeySplit,
                    {{"word", Printable(key + " " + words[1])},
                     {"meant", meant},
                     {"effect", effect.text},
                     {"rewrite", Printable(JoinWords(all, 0, all.size()))}});
                return;
            }
        }
        const char* closest = ClosestKey(key);
        // The table of other names is asked only when no key is near in spelling, so at most one
        // of the two pointers is set and the finding below can tell a slip from another program's
        // word.
        const char* other = closest == nullptr ? OtherNameKey(key) : nullptr;
        if (const char* meant = closest != nullptr ? closest : other) {
            const KeyEffect effect = IgnoredKeyEffect(meant, values(1), verdict);
            std::vector<std::string> all{meant};
            for (const std::string& value : values(1))
                all.push_back(value);
            const std::string rewrite = Printable(JoinWords(all, 0, all.size()));
            if (closest != nullptr) {
                Add(effect.harmless ? FindingKind::UnknownKeyHarmless : FindingKind::UnknownKey,
                    {{"word", Printable(key)},
                     {"meant", meant},
                     {"effect", effect.text},
                     {"rewrite", rewrite}});
            } else {
                Add(effect.harmless ? FindingKind::KeyOtherNameHarmless : FindingKind::KeyOtherName,
                    {{"word", Printable(key)},
                     {"what", WhatKeyDoes(meant)},
                     {"meant", meant},
                     {"effect", effect.text},
                     {"rewrite", rewrite}});
            }
            return;
        }
        Add(FindingKind::UnknownKeyNoGuess, {{"word", Printable(key)}});
    }

    // A line that begins with '[' (after blanks) and that the plug-in did not take as a header.
    void TakeBrokenHeader(const LineFact& fact, const std::string& blanks,
                          const std::string& rest) {
        // '[' is the first character, so a closing bracket found here is at position 1 or later
        // and `close - 1` cannot wrap below zero.
        const size_t close = rest.find(']');
        // With something between the brackets, the indentation is all that kept this from being a
        // header, and the line without its blanks is the whole repair.
        if (!blanks.empty() && rest.size() >= 3 && rest.back() == ']') {
            Add(FindingKind::IndentedHeader, {{"blank", BlankText(blanks)},
                                              {"name", Printable(rest.substr(1, rest.size() - 2))},
                                              {"swallow", Swallow(fact)},
                                              {"rewrite", Printable(rest)}});
            return;
        }
        const bool carriageReturn = rest.find('\r') != std::string::npos;
        // A complete header with text behind it: `[Bob] friend` gives the name `Bob`, the comment
        // `friend` and the rewrite `[Bob]`. Lines with a carriage return are kept out, because the
        // text behind the bracket could be the next line of the file as the operator sees it.
        if (close != std::string::npos && close > 1 && !carriageReturn) {
            std::string comment = rest.substr(close + 1);
            comment.erase(0, comment.find_first_not_of(" \t"));
            Add(FindingKind::HeaderComment, {{"comment", Printable(comment)},
                                             {"name", Printable(rest.substr(1, close - 1))},
                                             {"swallow", Swallow(fact)},
                                             {"rewrite", Printable(rest.substr(0, close + 1))}});
            return;
        }
        // A CR right after the ']' is a line end of old Macs, which editors show as one: the
        // header does end with ']' to the operator's eye, so the finding speaks of the CR.
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == '\r') {
            // Take has just reported the CR of this same line in general terms. That entry gives
            // way to the more exact one; line and kind are both tested so that no other finding is
            // removed.
            if (!findings_.empty() && findings_.back().line == line_ &&
                findings_.back().kind == FindingKind::CarriageReturn) {
                findings_.pop_back();
            }
            Add(FindingKind::CarriageReturnInHeader,
                {{"name", Printable(rest.substr(1, close - 1))},
                 {"swallow", Swallow(fact)},
                 {"file", PathText(list_.file)}});
            return;
        }
        // Without a closing bracket the whole rest is taken as the name: `[Bob` gives `Bob` and
        // the rewrite `[Bob]`.
        const std::string name =
            close != std::string::npos ? rest.substr(1, close - 1) : rest.substr(1);
        Add(FindingKind::UnclosedHeader, {{"name", Printable(name)},
                                          {"swallow", Swallow(fact)},
                                          {"rewrite", Printable("[" + name + "]")}});
    }

    void TakeAddresses(const std::string& line, const Verdict* verdict) {
        const std::vector<std::string> words = Words(line);
        size_t end = words.size();
        for (size_t n = 1; n < words.size(); ++n) {
            if (OpensComment(words[n])) {
                end = n;
                break;
            }
        }
        if (end < words.size()) {
            std::vector<std::string> stored;
            bool letter = false;
            for (size_t n = end; n < words.size(); ++n) {
                // Shows the words cut to the length the plug-in keeps, since the finding tells
                // what is stored and not what was typed.
                stored.push_back("`" + Printable(words[n].substr(0, kAddressLength)) + "`");
                // One host-name pattern among the comment's words is enough to add the remark
                // about waiting for a lookup.
                letter = letter || reserved::IsHostNamePattern(words[n]);
            }
            const std::string name = NameOf(verdict);
            Add(FindingKind::InlineComment,
                {{"comment", Printable(JoinWords(words, end, words.size()))},
                 {"s", stored.size() == 1 ? "" : "s"},
                 {"stored", ListText(stored)},
                 {"name", name},
                 {"wait", letter ? ", and with a letter in it every join of " + name +
                                       " now waits for a host-name lookup"
                                 : ""},
                 {"rewrite", Printable(JoinWords(words, 0, end))}});
        }
        for (size_t n = 1; n < end; ++n) {
            if (const char* key = KnownKey(words[n])) {
                TakeKeyInAddressLine(words, n, end, key, verdict);
                // The words from the key on are covered by the finding just made; checking them as
                // patterns too would report each of them a second time.
                end = n;
                break;
            }
        }
        const std::string effect = DeadPatternEffect(verdict);
        for (size_t n = 1; n < end; ++n) {
            const std::string& word = words[n];
            // Tested first because a word that is cut is not matched as written, so a diagnosis of
            // its full text would not fit.
            if (word.size() > kAddressLength) {
                Add(FindingKind::LongAddress,
                    {{"length", std::to_string(word.size())},
                     {"most", std::to_string(kAddressLength)},
                     {"kept", Printable(word.substr(0, kAddressLength))}});
                continue;
            }
            if (word.find('\t') != std::string::npos) {
                std::string spaced = line;
                // Replaces the tabs of the whole line, so one rewrite mends all of its words at
                // once.
                std::replace(spaced.begin(), spaced.end(), '\t', ' ');
                Add(FindingKind::TabInPattern, {{"word", Printable(word)},
                                                {"effect", effect},
                                                {"rewrite", Printable(spaced)}});
                continue;
            }
            TakePattern(word, words, verdict, effect);
        }
    }

    // "IP 178.19.220.44 Serial 0123...": the words from the key on are patterns of the line.
    void TakeKeyInAddressLine(const std::vector<std::string>& words, size_t at, size_t end,
                              const char* key, const Verdict* verdict) {
        const std::string name = NameOf(verdict);
        std::vector<std::string> stored;
        for (size_t n = at; n < end; ++n) {
            stored.push_back("`" + Printable(words[n].substr(0, kAddressLength)) + "`");
        }
        std::string effect;
        const std::vector<std::string> after(words.begin() + static_cast<long>(at) + 1,
                                             words.begin() + static_cast<long>(end));
        // Only a lost serial or a lost ban gets an effect. A second IP or a Seatkeeper in the line
        // leaves the text empty, and so does a Serial with no word of full length after it.
        if (key == reserved::kSerialKey) {
            const bool serial = std::any_of(after.begin(), after.end(), [](const std::string& w) {
                return w.size() == kSerialLength;
            });
            if (serial && verdict != nullptr && verdict->anySerial) {
                effect = name + " is NOT tied to the serial: every serial is allowed.";
            } else if (serial) {
                effect = "The serial is NOT added to those " + name + " may play with.";
            }
        } else if (key == reserved::kBannedKey && verdict != nullptr &&
                   verdict->standing != Standing::Banned) {
            effect = name + " is NOT banned: " + StandingText(*verdict) + ".";
        }
        std::string before = JoinWords(words, 0, at);
        std::string rewrite;
        if (key == reserved::kAddressKey) {
            std::vector<std::string> all(words.begin(), words.begin() + static_cast<long>(at));
            all.insert(all.end(), after.begin(), after.end());
            rewrite = "`" + Printable(JoinWords(all, 0, all.size())) + "`";
        } else {
            std::vector<std::string> second{key};
            second.insert(second.end(), after.begin(), after.end());
            // `at` is 1 when the other key follows IP directly; no pattern stands before it then,
            // and the first line is left out of the rewrite.
            rewrite = (at > 1 ? "`" + Printable(before) + "` and, below it, " : std::string()) +
                      "`" + Printable(JoinWords(second, 0, second.size())) + "`";
        }
        Add(FindingKind::KeyInAddressLine,
            {{"key", Printable(words[at])},
             {"stored",
              ListText(stored) + (stored.size() == 1 ? " becomes a pattern" : " become patterns")},
             {"name", name},
             {"effect", effect},
             {"rewrite", rewrite}});
    }

    void TakePattern(const std::string& word, const std::vector<std::string>& words,
                     const Verdict* verdict, const std::string& effect) {
        const bool hostName = reserved::IsHostNamePattern(word);
        const PatternDiagnosis d = Diagnose(word, hostName);
        FindingKind kind;
        std::string what;
        std::string rewrite = d.rewrite;
        // Translates the diagnosis into a kind of finding. Cases that reach Add have to set
        // `kind`; `what` is set only where a message needs it, and `rewrite` starts as the
        // diagnosis proposes it.
        switch (d.fault) {
            case PatternFault::None:
                return;
            case PatternFault::Cidr:
                what = "a network with a prefix length (/" + std::to_string(d.prefix) + ")";
                // An empty rewrite means that the diagnosis found no single pattern to put in
                // place of the network, which calls for a differently worded finding.
                kind = d.rewrite.empty() ? FindingKind::CidrPartial : FindingKind::Cidr;
                break;
            case PatternFault::Range:
                what = "a range of addresses";
                kind = FindingKind::Range;
                break;
            case PatternFault::RangeAcross:
                what = "a range of addresses";
                kind = FindingKind::RangeAcross;
                break;
            case PatternFault::Comma: {
                what = hostName ? "host name" : "address";
                std::string spaced = JoinWords(words, 0, words.size());
                std::replace(spaced.begin(), spaced.end(), ',', ' ');
                rewrite = JoinWords(Words(spaced), 0, Words(spaced).size());
                kind = FindingKind::Comma;
                break;
            }
            case PatternFault::Ipv6:
                kind = hostName ? FindingKind::Ipv6HostName : FindingKind::Ipv6Address;
                break;
            case PatternFault::PartAbove255:
                kind = FindingKind::PartAbove255;
                break;
            case PatternFault::TooManyParts:
                kind = FindingKind::TooManyParts;
                break;
            case PatternFault::TooFewParts:
                kind = FindingKind::TooFewParts;
                break;
            case PatternFault::LeadingZero:
                kind = FindingKind::LeadingZero;
                break;
            case PatternFault::LetterForPart:
                kind = FindingKind::LetterForPart;
                break;
            case PatternFault::LookalikeDigit:
                kind = FindingKind::LookalikeDigit;
                break;
            case PatternFault::LetterInAddress:
                kind = FindingKind::LetterInAddress;
                break;
            case PatternFault::SingleAddress: {
                // A line that lists other addresses of the network one by one means this one.
                const std::string network = word.substr(0, word.rfind('.') + 1);
                const bool listed = std::count_if(words.begin() + 1, words.end(),
                                                  [&network](const std::string& other) {
                                                      return other.starts_with(network);
                                                  }) > 1;
                if (listed)
                    return;
                kind = FindingKind::SingleAddress;
                break;
            }
            case PatternFault::TrailingDot:
                kind = FindingKind::TrailingDot;
                break;
            case PatternFault::LeadingDot:
                kind = FindingKind::LeadingDot;
                break;
            case PatternFault::NoAddress:
                kind = FindingKind::NoAddress;
                break;
            case PatternFault::NoHostName:
            // Shares the last case so that `kind` has a value on every path to Add, even for a
            // fault added later.
            default:
                kind = FindingKind::NoHostName;
                break;
        }
        Add(kind, {{"pattern", Printable(word)},
                   {"what", what},
                   {"effect", effect},
                   {"rewrite", Printable(rewrite)},
                   {"first", d.first},
                   {"last", d.last},
                   {"wider", d.wider},
                   {"part", d.part},
                   {"parts", std::to_string(d.parts)},
                   {"name", NameOf(verdict)}});
    }

    void TakeSerials(const std::string& line, size_t section, const Verdict* verdict) {
        const std::vector<std::string> words = Words(line);
        // The key is the only word, so there was nothing to add.
        if (words.size() < 2) {
            Add(FindingKind::EmptySerialLine);
        }
        size_t end = words.size();
        for (size_t n = 1; n < words.size(); ++n) {
            if (OpensComment(words[n])) {
                end = n;
                break;
            }
        }
        if (end < words.size()) {
            Add(FindingKind::InlineCommentSerial,
                {{"comment", Printable(JoinWords(words, end, words.size()))},
                 {"rewrite", Printable(JoinWords(words, 0, end))}});
        }
        for (size_t n = 1; n < end; ++n) {
            if (words[n].size() == kSerialLength) {
                continue;  // taken
            }
            // Whether a skipped `*` does harm depends on the other serials of the section, which
            // may stand on later lines. It is only noted here and judged in CheckRecords.
            if (words[n] == "*") {
                skippedStars_.emplace_back(line_, section);
            } else if (words[n].find('\t') != std::string::npos) {
                std::string spaced = line;
                std::replace(spaced.begin(), spaced.end(), '\t', ' ');
                Add(FindingKind::TabInSerial,
                    {{"word", Printable(words[n])},
                     {"length", std::to_string(words[n].size())},
                     {"effect", verdict != nullptr
                                    ? "Its serials are NOT checked: " + StandingText(*verdict) + "."
                                    : ""},
                     {"rewrite", Printable(spaced)}});
            } else if (std::string cleaned = WithoutMarks(words[n]);
                       cleaned.size() == kSerialLength) {
                std::string effect;
                // If every serial is allowed, the loss is that the nickname is tied to none;
                // otherwise the player with this serial is shut out. A banned nickname gets no
                // effect text, unless its verdict allows every serial.
                if (verdict != nullptr && verdict->anySerial) {
                    effect = NameOf(verdict) + " is NOT tied to a serial: every serial is allowed.";
                } else if (verdict != nullptr && verdict->standing != Standing::Banned) {
                    effect = "A player of " + NameOf(verdict) + " with this serial is kicked.";
                }
                std::vector<std::string> rewritten = words;
                // Leaves the comment off and cleans this one word, so a line with two such serials
                // gives two findings, each rewriting its own.
                rewritten.resize(end);
                rewritten[n] = cleaned;
                Add(FindingKind::SerialPunctuation,
                    {{"serial", Printable(words[n])},
                     {"length", std::to_string(words[n].size())},
                     {"marks", MarksText(words[n])},
                     {"needed", std::to_string(kSerialLength)},
                     {"effect", effect},
                     {"rewrite", Printable(JoinWords(rewritten, 0, rewritten.size()))}});
            } else {
                Add(FindingKind::SerialLength, {{"serial", Printable(words[n])},
                                                {"length", std::to_string(words[n].size())},
                                                {"needed", std::to_string(kSerialLength)}});
            }
        }
    }

    const LoadedList& list_;
    const Effects& effects_;
    std::vector<Finding>& findings_;
    bool byteOrderMark_ = false;
    bool headerLostToMark_ = false;
    bool utf8_ = false;    // the file is UTF-8: its letters' bytes have the encoding's finding
    bool crOnly_ = false;  // CR-only line ends: the file's finding says what became of its lines
    // Ends the silence about key lines that a lost first header caused, see TakeIgnoredKeyLine.
    bool seenHeader_ = false;
    // The line number of the piece in work, under which Add files its findings.
    int line_ = 1;
    // Line number and index into the list's sections. Two `*` on one line give two entries.
    std::vector<std::pair<int, size_t>> skippedStars_;
};

// Findings that need the whole list: shadowed sections, skipped "*" serials, and address lists
// whose patterns cannot work as written.
void CheckRecords(const LoadedList& list, const Effects& effects,
                  const std::vector<std::pair<int, size_t>>& skippedStars,
                  std::vector<Finding>& findings) {
    const std::vector<RecordView>& records = list.records;
    for (size_t j = 0; j < records.size(); ++j) {
        // Looks for the earliest record with an equal nickname and stops there, so a third section
        // of the same name is reported once, against the first and not the second.
        for (size_t i = 0; i < j; ++i) {
            if (reserved::NicknamesEqual(records[i].nickname.c_str(),
                                         records[j].nickname.c_str())) {
                const Verdict* first = effects.OfRecord(i);
                // A ban that the first section overrides is worse than a doubled seat, so it has a
                // kind of its own, unless the first section bans as well.
                const bool banLost =
                    records[j].banned && first != nullptr && first->standing != Standing::Banned;
                findings.push_back(MakeFinding(
                    records[j].line, banLost ? FindingKind::ShadowedBan : FindingKind::Shadowed,
                    {{"name", Printable(ToBytes(records[j].nickname))},
                     {"first", std::to_string(records[i].line)},
                     {"effect", first != nullptr ? StandingText(*first) : std::string()}}));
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
        // Counts only patterns that carry a line number, as those were given in the file. With one
        // of them the section is limited to its serials; with none, the `*` changed nothing.
        bool listsSerials = std::any_of(view.serialPatterns.begin(), view.serialPatterns.end(),
                                        [](const PatternView& p) { return p.line.has_value(); });
        findings.push_back(MakeFinding(
            line, listsSerials ? FindingKind::StarSerialNarrows : FindingKind::StarSerialHarmless));
    }
    for (const RecordView& view : records) {
        const PatternView* star = nullptr;
        bool hostNames = false;
        for (const PatternView& pattern : view.addressPatterns) {
            // Keeps the first pattern of stars, while the loop goes on to learn whether a host
            // name stands anywhere in the record, before or after it.
            if (!pattern.hostName && OnlyStars(pattern.text) && star == nullptr)
                star = &pattern;
            hostNames = hostNames || pattern.hostName;
            // Capitals matter only together with a wildcard, so a plain host name in capitals is
            // left alone.
            if (pattern.hostName && HasCapital(pattern.text) &&
                pattern.text.find_first_of("*?") != std::string::npos) {
                findings.push_back(MakeFinding(pattern.line.value_or(view.line),
                                               FindingKind::HostNameCase,
                                               {{"pattern", Printable(pattern.text)},
                                                {"lower", Printable(Lower(pattern.text))}}));
            }
        }
        if (star != nullptr && hostNames && star->line) {
            findings.push_back(MakeFinding(star->line.value_or(view.line),
                                           FindingKind::StarWithHostNames,
                                           {{"star", Printable(star->text)}}));
        }
    }
    // Walks the verdicts and not the records, so a section without a verdict is not reported here.
    // What remains is a nickname that is not banned and has neither address nor serial of its own
    // in the file.
    for (const Verdict& verdict : effects.All()) {
        const RecordView& view = records[verdict.record];
        auto given = [](const PatternView& p) { return p.line.has_value(); };
        if (!view.banned &&
            std::none_of(view.addressPatterns.begin(), view.addressPatterns.end(), given) &&
            std::none_of(view.serialPatterns.begin(), view.serialPatterns.end(), given)) {
            findings.push_back(
                MakeFinding(view.line, FindingKind::OpenSeat, {{"name", Shown(view.nickname)}}));
        }
    }
}

// A section as the loader reads it: the line of its header, its name, and its key lines as text.
struct SectionText {
    int line = 0;
    std::string name;
    std::vector<std::string> keyLines;
    bool operator==(const SectionText& other) const {
        // Leaves the line number out, so that an example section still matches after it was moved
        // within the file.
        return name == other.name && keyLines == other.keyLines;
    }
};

std::vector<SectionText> SectionsOf(std::string_view text) {
    std::vector<reserved::ScannedPiece> pieces;
    reserved::ScanNickText(text, pieces);
    std::vector<SectionText> sections;
    int line = 1;
    for (const reserved::ScannedPiece& piece : pieces) {
        // Works on the trimmed piece, so blanks trimmed at the end of a line do not hide a match
        // with the example.
        const std::string_view trimmed = text.substr(piece.offset, piece.trimmedLength);
        switch (piece.outcome) {
            case LineOutcome::Header:
                sections.push_back({line, std::string(trimmed.substr(1, trimmed.size() - 2)), {}});
                break;
            // Only key lines that take effect are kept. Comments and ignored lines drop out, so a
            // copy of the example with its comments edited or removed still counts as the example.
            case LineOutcome::Banned:
            case LineOutcome::Seatkeeper:
            case LineOutcome::Address:
            case LineOutcome::Serial:
                if (!sections.empty())
                    sections.back().keyLines.emplace_back(trimmed);
                break;
            default:
                break;
        }
        // Counts up only at a line feed, so the pieces of one overlong line share its number, as
        // the lookup by line in CheckExample needs.
        line += piece.endsWithLineFeed ? 1 : 0;
    }
    return sections;
}

// The package's example list left in place, whole or in part: its nicknames get seats (Alice's
// 192.168.1.* is the range of many home networks) that nobody meant to give.
void CheckExample(const LoadedList& list, const Effects& effects, std::vector<Finding>& findings) {
    const std::vector<SectionText> example = SectionsOf(ExampleList());
    const std::vector<SectionText> sections = SectionsOf(list.bytes);
    auto verdictAt = [&](int line) -> const Verdict* {
        // Joins the sections scanned here with the loaded ones by the header's line number. A line
        // without a loaded section gives null, which the caller skips.
        for (size_t i = 0; i < list.sections.size(); ++i) {
            if (list.sections[i].line == line)
                return effects.OfSection(i);
        }
        return nullptr;
    };
    if (!sections.empty() && sections == example) {
        std::vector<std::string> effect;
        for (const Verdict& verdict : effects.All())
            effect.push_back(StandingText(verdict));
        std::string text;
        for (size_t i = 0; i < effect.size(); ++i)
            text += (i == 0 ? "" : "; ") + effect[i];
        findings.push_back(MakeFinding(1, FindingKind::ExampleList, {{"effect", text}}));
        return;
    }
    for (const SectionText& section : sections) {
        if (std::find(example.begin(), example.end(), section) == example.end())
            continue;
        const Verdict* verdict = verdictAt(section.line);
        if (verdict == nullptr || verdict->standing == Standing::Banned)
            continue;  // a ban gives no seat; a shadowed section has its own finding
        findings.push_back(
            MakeFinding(section.line, FindingKind::ExampleEntry,
                        {{"name", Printable(section.name)}, {"effect", StandingText(*verdict)}}));
    }
}

// "`Jürgen` (line 4) is held as `JÃ¼rgen`": the first nickname whose letters UTF-8 wrote as two
// bytes or more, as the player types it and as the plug-in holds it.
std::optional<std::string> Utf8NicknameEffect(const LoadedList& list) {
    for (const RecordView& record : list.records) {
        const std::string bytes = ToBytes(record.nickname);
        std::u16string typed;
        // Both tests are needed: plain ASCII reads the same either way, and bytes that do not
        // decode give no typed form to show.
        if (IsUtf8BeyondAscii(bytes) && DecodeUtf8(bytes, typed)) {
            const std::string shown = ShowHiddenControls(WideToUtf8(typed));
            return "the nickname `" + shown + "` of line " + std::to_string(record.line) +
                   " is read as `" + Printable(bytes) + "`, so a player who joins as " + shown +
                   " is NOT listed";
        }
    }
    return std::nullopt;
}

// The findings on the file's encoding; true when the file is UTF-16, which leaves nothing of the
// lines worth a finding of its own.
bool CheckEncoding(const LoadedList& list, std::vector<Finding>& findings, bool& headerLost) {
    const std::string& bytes = list.bytes;
    // Does not return: such a file still gets the encoding findings below, while LineChecks makes
    // none for it.
    if (DetectLineEnds(bytes) == LineEnds::Cr) {
        std::vector<std::string> names;
        for (const RecordView& record : list.records) {
            names.push_back("`" + Shown(record.nickname) + "`");
        }
        findings.push_back(MakeFinding(
            1, FindingKind::CrLineEnds,
            {{"effect", names.empty()
                            ? "lists no nickname and bans nobody"
                            : "lists only the nickname" +
                                  std::string(names.size() == 1 ? " " : "s ") + ListText(names)},
             {"file", PathText(list.file)}}));
    }
    if (LooksLikeUtf16(bytes)) {
        std::vector<std::string> names;
        for (const RecordView& record : list.records) {
            names.push_back("`" + Shown(record.nickname) + "`");
        }
        findings.push_back(MakeFinding(
            1, FindingKind::Utf16,
            {{"effect", names.empty() ? "lists no nickname from it"
                                      : "lists only the garbled nicknames " + ListText(names)}}));
        return true;
    }
    // Cuts the mark from the first line to see what the plug-in missed: the mark followed by
    // `[Bob]` leaves `[Bob]`, a lost header. The length is limited so that a first line shorter
    // than the mark gives empty text.
    if (StartsWithUtf8ByteOrderMark(bytes) && !list.lines.empty()) {
        const std::string first = list.lines.front().text.substr(
            std::min(kUtf8ByteOrderMark.size(), list.lines.front().text.size()));
        const bool header = first.size() >= 3 && first.front() == '[' && first.back() == ']';
        if (header) {
            // Only ever set to true here; the caller has to start it as false.
            headerLost = true;
            const std::string name = Printable(first.substr(1, first.size() - 2));
            findings.push_back(MakeFinding(
                1, FindingKind::ByteOrderMark,
                {{"effect", "it does not take `" + Printable(first) + "` as a section header, so " +
                                name +
                                " is NOT listed, and the key lines after it stand before any "
                                "section and are ignored"}}));
        } else {
            findings.push_back(MakeFinding(
                1, FindingKind::ByteOrderMarkHarmless,
                {{"effect", "as the first line is no section header, this does no harm here"}}));
        }
    }
    std::string_view text = bytes;
    // The mark itself lies beyond ASCII, so a plain ASCII file that begins with it would otherwise
    // count as one with UTF-8 letters.
    if (StartsWithUtf8ByteOrderMark(text))
        text.remove_prefix(kUtf8ByteOrderMark.size());
    if (IsUtf8BeyondAscii(text)) {
        // UTF-8 letters in comments alone are no reason for a finding; a nickname has to be
        // affected.
        if (std::optional<std::string> effect = Utf8NicknameEffect(list)) {
            findings.push_back(MakeFinding(1, FindingKind::Utf8Nicknames, {{"effect", *effect}}));
        }
    }
    return false;
}

}  // namespace

int CheckResult::Errors() const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
        return f.GetSeverity() == Severity::Error;
    }));
}

int CheckResult::Warnings() const {
    // Whatever is no error counts as a warning, so the two numbers add up to the number of
    // findings.
    return static_cast<int>(findings.size()) - Errors();
}

ExitStatus CheckResult::Status() const {
    // One error outweighs any number of warnings.
    return Errors() > 0 ? ExitStatus::Errors
                        : (Warnings() > 0 ? ExitStatus::Warnings : ExitStatus::Clean);
}

CheckResult Check(const LoadedList& list) {
    CheckResult result;
    const Effects effects(list);
    bool headerLost = false;
    if (CheckEncoding(list, result.findings, headerLost)) {
        return result;
    }
    LineChecks lines(list, effects, result.findings, StartsWithUtf8ByteOrderMark(list.bytes),
                     headerLost);
    lines.Run();
    // Has to follow Run, which fills the list of skipped stars.
    CheckRecords(list, effects, lines.SkippedStars(), result.findings);
    CheckExample(list, effects, result.findings);
    // Said only when nothing else was found, because any other finding on a list without records
    // already tells the operator more.
    if (list.records.empty() && result.findings.empty()) {
        result.findings.push_back(MakeFinding(1, FindingKind::ReservesNothing));
    }
    // The passes append one after another, so lines are mixed until here. The stable sort keeps
    // the order of the passes within a line, such as an overlong line before what is wrong inside
    // it.
    std::stable_sort(result.findings.begin(), result.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return result;
}

}  // namespace seatkeeper::nickscheck
