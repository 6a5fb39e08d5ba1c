#include "tools/nickscheck/checker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "support/dual_string.h"
#include "tools/nickscheck/plugin_run.h"

namespace seatkeeper::nickscheck {

namespace {

namespace fs = std::filesystem;
using reserved::LineOutcome;
using reserved::LineReport;

constexpr size_t kNicknameLength = reserved::kNicknameCapacity - 1;
constexpr size_t kAddressLength = reserved::kAddressTextCapacity - 1;
constexpr size_t kSerialLength = 32;

const char* const kKeys[] = {reserved::kBannedKey, reserved::kSeatkeeperKey, reserved::kAddressKey,
                             reserved::kSerialKey};

char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameKey(const std::string& word, const char* key) {
    return word.size() == std::strlen(key) &&
           std::equal(word.begin(), word.end(), key,
                      [](char a, char b) { return Fold(a) == Fold(b); });
}

// Edit distance with A-Z folded, for naming the key a typo was meant to be.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            size_t change = diagonal + (Fold(a[i - 1]) == Fold(b[j - 1]) ? 0 : 1);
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
        if (distance <= tolerated && (best == nullptr || distance < bestDistance)) {
            best = key;
            bestDistance = distance;
        }
    }
    return best;
}

// Words of a key line as the loader's tokenizer gives them, from the first.
std::vector<std::string> Words(const char* line) {
    support::ncDualString text;
    support::ncDualString::FromNarrow(text, line);
    std::vector<std::string> words;
    int32_t count = text.CountWords();
    for (int32_t n = 1; n <= count; ++n) {
        support::ncDualString word;
        text.GetWord(n, word);
        words.emplace_back(word.narrow != nullptr ? word.narrow : "");
    }
    return words;
}

// `text` for messages.
std::string Quote(const std::string& bytes) {
    std::string quoted(1, '`');
    quoted += Printable(bytes);
    quoted += '`';
    return quoted;
}

bool HasCapital(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), Fold);
    return text;
}

// The lines each pattern of one section came from, in the section's order.
struct SectionLines {
    int header = 0;
    std::vector<int> addresses;
    std::vector<int> serials;
};

// What the observer learns while the loader reads the file.
class LineWatcher {
  public:
    explicit LineWatcher(std::vector<Finding>& findings) : findings_(findings) {}

    static void Observe(const LineReport& report, void* context) {
        static_cast<LineWatcher*>(context)->Take(report);
    }

    const std::vector<SectionLines>& Sections() const { return sections_; }
    // Lines where a "*" was skipped on a Serial line, with the section.
    const std::vector<std::pair<int, size_t>>& SkippedStars() const { return skippedStars_; }

  private:
    void Add(Severity severity, std::string code, std::string message, std::string fix = {}) {
        findings_.push_back({line_, severity, std::move(code), std::move(message), std::move(fix)});
    }

    void Take(const LineReport& report) {
        // A piece of full length without its line end is followed by the rest of the same line.
        if (cutPieceBefore_ && !longLineReported_) {
            longLineReported_ = true;
            Add(Severity::Error, "long-line",
                "The line is longer than " + std::to_string(reserved::kLinePieceLength) +
                    " characters; the plug-in reads it in pieces of " +
                    std::to_string(reserved::kLinePieceLength) +
                    ", each as a line of its own, so from character " +
                    std::to_string(reserved::kLinePieceLength + 1) +
                    " on the rest is read as a separate line.",
                "Split the line: an IP or Serial key may be given on several lines.");
        }
        const std::string line(report.line, report.length);
        if (report.holdsNul) {
            Add(Severity::Error, "nul-byte",
                "The line holds a zero byte (NUL); the plug-in reads the line only up to it and "
                "sees " +
                    Quote(line) + ".",
                "Remove the zero byte; save the file as plain text.");
        }
        if (report.outcome != LineOutcome::TooShort && report.outcome != LineOutcome::Comment &&
            line.find('\r') != std::string::npos) {
            Add(Severity::Error, "carriage-return",
                "A carriage return (CR) stands inside the line, not as part of a CR LF line end; "
                "the plug-in keeps it as a character of the word it stands in.",
                "Save the file with LF or CR LF line ends only.");
        }
        switch (report.outcome) {
            case LineOutcome::TooShort:
                // A short comment is ignored as a comment would be.
                if (report.length > 0 && line.front() != ';') {
                    Add(Severity::Warning, "short-line",
                        "The line " + Quote(line) +
                            " is too short to mean anything: the plug-in ignores every line of 2 "
                            "characters or fewer.",
                        line == "[]" ? "A section header needs a nickname between the brackets."
                                     : "");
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
            case LineOutcome::SkippedSectionKeyLine:
                break;
            case LineOutcome::OutsideSection:
            case LineOutcome::UnknownKey:
                TakeIgnoredKeyLine(line, report.outcome);
                break;
            case LineOutcome::Banned:
            case LineOutcome::Seatkeeper:
                if (Words(report.line).size() > 1) {
                    Add(Severity::Warning, "extra-words",
                        "The plug-in reads only the key " + Quote(Words(report.line)[0]) +
                            " here and ignores the words after it.",
                        "Write the key alone on its line.");
                }
                break;
            case LineOutcome::Address:
                TakeAddresses(report);
                break;
            case LineOutcome::Serial:
                TakeSerials(report);
                break;
        }
        cutPieceBefore_ = !report.endsWithLineFeed &&
                          report.pieceLength == static_cast<size_t>(reserved::kLinePieceLength);
        if (report.endsWithLineFeed) {
            ++line_;
            longLineReported_ = false;
        }
    }

    void TakeHeader(const std::string& line) {
        sections_.push_back({line_, {}, {}});
        const std::string name = line.substr(1, line.size() - 2);
        if (name.front() == ' ' || name.back() == ' ') {
            Add(Severity::Warning, "blank-in-name",
                "The section name " + Quote(name) +
                    " has a blank at its edge; the plug-in keeps it as part of the nickname.",
                "Write the nickname right after '[' and right before ']'.");
        }
    }

    // The section makes no record, so it takes no place in the list of sections.
    void TakeSkippedHeader(const std::string& line) {
        const std::string name = line.substr(1, line.size() - 2);
        Add(Severity::Error, "long-name",
            "The section name has " + std::to_string(name.size()) +
                " characters; a nickname holds at most " + std::to_string(kNicknameLength) +
                ", so the plug-in skips the section with its key lines.",
            "Shorten the name to the nickname the player really uses.");
    }

    // The end of a sentence about a header the plug-in did not take: inside a section, what
    // follows it still fills that section.
    static std::string WhatFollows(LineOutcome outcome) {
        return outcome == LineOutcome::UnknownKey
                   ? ", and the key lines after it go on filling the section before it."
                   : ".";
    }

    void TakeIgnoredKeyLine(const std::string& line, LineOutcome outcome) {
        size_t start = line.find_first_not_of(' ');
        std::string rest = start == std::string::npos ? "" : line.substr(start);
        if (line.front() == ' ') {
            if (!rest.empty() && rest.front() == '[' && rest.back() == ']') {
                Add(Severity::Error, "leading-blank",
                    "The section header begins with a blank, so the plug-in does not take it as a "
                    "header: it reads a key line with an empty key and ignores it" +
                        WhatFollows(outcome),
                    "Remove the blanks before '['.");
            } else {
                Add(Severity::Error, "leading-blank",
                    "The key line begins with a blank, so its first word is empty: the plug-in "
                    "ignores the line.",
                    "Remove the blanks at the start of the line.");
            }
            return;
        }
        if (line.front() == '[') {
            Add(Severity::Error, "unclosed-header",
                "The line begins with '[' but does not end with ']', so it is no section header: "
                "the plug-in ignores it" +
                    WhatFollows(outcome),
                "End the line with ']' and put nothing after it.");
            return;
        }
        if (outcome == LineOutcome::OutsideSection) {
            Add(Severity::Error, "before-section",
                "The key line stands before any section header; the plug-in ignores it.",
                "Move it into the section of the nickname it is meant for.");
            return;
        }
        const std::string key = Words(line.c_str()).front();
        size_t tab = key.find('\t');
        if (tab != std::string::npos) {
            const std::string glued = key.substr(0, tab);
            for (const char* known : kKeys) {
                if (SameKey(glued, known)) {
                    Add(Severity::Error, "tab-after-key",
                        "A tab joins the key " + Quote(glued) +
                            " to its value; the plug-in splits words at spaces only, so it sees "
                            "the word " +
                            Quote(key) + ", which is no key, and ignores the line.",
                        "Put a space, not a tab, after " + Quote(glued) + ".");
                    return;
                }
            }
        }
        const char* closest = ClosestKey(key);
        Add(Severity::Error, "unknown-key",
            Quote(key) +
                " is no key; the plug-in ignores the line. The keys are Banned, "
                "Seatkeeper, IP and Serial.",
            closest != nullptr ? "Did you mean " + Quote(closest) + "?" : "");
    }

    void TakeAddresses(const LineReport& report) {
        SectionLines& section = sections_.back();
        std::vector<std::string> words = Words(report.line);
        const auto& patterns = report.section->addressPatterns;
        for (size_t i = section.addresses.size(); i < patterns.size(); ++i) {
            section.addresses.push_back(line_);
        }
        for (size_t n = 1; n < words.size(); ++n) {
            if (words[n].size() > kAddressLength) {
                Add(Severity::Error, "long-address",
                    "The pattern has " + std::to_string(words[n].size()) +
                        " characters; the plug-in cuts it to its first " +
                        std::to_string(kAddressLength) + ": " +
                        Quote(words[n].substr(0, kAddressLength)) + ".",
                    "Shorten the pattern; a '*' can stand for a long run of characters.");
            }
        }
    }

    void TakeSerials(const LineReport& report) {
        SectionLines& section = sections_.back();
        std::vector<std::string> words = Words(report.line);
        if (words.size() < 2) {
            Add(Severity::Warning, "empty-key",
                "The Serial line names no serial; the plug-in adds nothing.",
                "Give the serial hashes after the key, separated by spaces.");
        }
        const auto& patterns = report.section->serialPatterns;
        size_t next = section.serials.size();
        for (size_t n = 1; n < words.size(); ++n) {
            if (next < patterns.size() && words[n] == patterns[next].text) {
                section.serials.push_back(line_);
                ++next;
            } else if (words[n] == "*") {
                skippedStars_.emplace_back(line_, sections_.size() - 1);
            } else {
                Add(Severity::Error, "serial-length",
                    "The serial " + Quote(words[n]) + " has " + std::to_string(words[n].size()) +
                        " characters; the plug-in takes only words of exactly " +
                        std::to_string(kSerialLength) + " characters and skips this one.",
                    "A serial hash has 32 characters: copy it whole.");
            }
        }
    }

    std::vector<Finding>& findings_;
    int line_ = 1;
    bool cutPieceBefore_ = false;
    bool longLineReported_ = false;
    std::vector<SectionLines> sections_;
    std::vector<std::pair<int, size_t>> skippedStars_;
};

RecordView View(const reserved::ReservedNick& record, const SectionLines& lines) {
    RecordView view;
    view.nickname = record.nickname;
    view.line = lines.header;
    view.banned = record.banned != 0;
    view.slotGranted = record.slotGranted != 0;
    view.needsHostName = record.needsHostName != 0;
    for (size_t i = 0; i < record.addressPatterns.size(); ++i) {
        const reserved::AddressPattern& pattern = record.addressPatterns[i];
        view.addressPatterns.push_back(
            {pattern.text, pattern.isHostName != 0,
             i < lines.addresses.size() ? std::optional<int>(lines.addresses[i]) : std::nullopt});
    }
    for (size_t i = 0; i < record.serialPatterns.size(); ++i) {
        view.serialPatterns.push_back(
            {record.serialPatterns[i].text, false,
             i < lines.serials.size() ? std::optional<int>(lines.serials[i]) : std::nullopt});
    }
    return view;
}

bool OnlyStars(const std::string& text) {
    return !text.empty() && text.find_first_not_of('*') == std::string::npos;
}

// Findings that need the whole list: shadowed sections, skipped "*" serials, and address lists
// whose patterns cannot work as written.
void CheckRecords(const reserved::ReservedList& records, const std::vector<RecordView>& views,
                  const std::vector<std::pair<int, size_t>>& skippedStars,
                  std::vector<Finding>& findings) {
    for (size_t j = 0; j < records.size(); ++j) {
        for (size_t i = 0; i < j; ++i) {
            if (reserved::NicknamesEqual(records[i].nickname, records[j].nickname)) {
                findings.push_back(
                    {views[j].line, Severity::Error, "shadowed",
                     "The section " + Quote("[" + ToBytes(views[j].nickname) + "]") +
                         " has the same nickname as the section at line " +
                         std::to_string(views[i].line) +
                         " (the plug-in compares nicknames with A-Z equal to a-z); the first "
                         "section answers every join, so this one never takes effect.",
                     "Merge the two sections into one."});
                break;
            }
        }
    }
    for (const auto& [line, index] : skippedStars) {
        const RecordView& view = views[index];
        bool listsSerials = std::any_of(view.serialPatterns.begin(), view.serialPatterns.end(),
                                        [](const PatternView& p) { return p.line.has_value(); });
        if (listsSerials) {
            findings.push_back(
                {line, Severity::Error, "star-serial",
                 "The plug-in skips `*` on a Serial line (it is not 32 characters long), so the "
                 "section allows only the serials it lists: a player with any other serial is "
                 "kicked.",
                 "To allow every serial, remove the section's Serial lines."});
        } else {
            findings.push_back(
                {line, Severity::Warning, "star-serial",
                 "The plug-in skips `*` on a Serial line (it is not 32 characters long); the "
                 "section allows every serial anyway, as it lists no serial of 32 characters.",
                 "Remove the `*`."});
        }
    }
    for (const RecordView& view : views) {
        const PatternView* star = nullptr;
        bool hostNames = false;
        for (const PatternView& pattern : view.addressPatterns) {
            if (!pattern.hostName && OnlyStars(pattern.text) && star == nullptr)
                star = &pattern;
            hostNames = hostNames || pattern.hostName;
            if (pattern.hostName && HasCapital(pattern.text) &&
                pattern.text.find_first_of("*?") != std::string::npos) {
                findings.push_back(
                    {pattern.line.value_or(view.line), Severity::Warning, "host-name-case",
                     "The host-name pattern " + Quote(pattern.text) +
                         " has capital letters; with a wildcard the plug-in matches it "
                         "case-sensitively, and reverse-DNS names usually come in lower case.",
                     "Write it in lower case: " + Quote(Lower(pattern.text)) + "."});
            }
        }
        if (star != nullptr && hostNames) {
            findings.push_back(
                {star->line.value_or(view.line), Severity::Warning, "star-with-host-names",
                 "The address pattern " + Quote(star->text) +
                     " admits every address, so the host-name patterns beside it decide nothing; "
                     "they only make every join of this nickname wait for the reverse lookup.",
                 "Remove " + Quote(star->text) +
                     " to admit only the listed names, or remove the host-name patterns."});
        }
    }
}

}  // namespace

std::string ToBytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text)
        bytes += static_cast<char>(c <= 0xFF ? c : '?');
    return bytes;
}

std::string Printable(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return Latin1ToUtf8(shown);
}

std::u16string WideFromBytes(const std::string& bytes) {
    std::u16string text;
    for (unsigned char c : bytes)
        text += static_cast<char16_t>(c);
    return text;
}

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    return Latin1ToUtf8(ToBytes(text));
}

int CheckResult::Errors() const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
        return f.severity == Severity::Error;
    }));
}

int CheckResult::Warnings() const {
    return static_cast<int>(findings.size()) - Errors();
}

int CheckResult::ExitStatus() const {
    return Errors() > 0 ? 2 : (Warnings() > 0 ? 1 : 0);
}

Outcome Run(const std::string& fileName, const std::string& bytes,
            const std::optional<JoinQuestion>& question) {
    Outcome outcome;
    outcome.check.file = fileName;

    PluginRun run(bytes);
    LineWatcher watcher(outcome.check.findings);
    reserved::SetLineObserver(&LineWatcher::Observe, &watcher);
    run.Load();
    reserved::SetLineObserver(nullptr, nullptr);

    const reserved::ReservedList& records = run.Manager().reservedNicks;
    const std::vector<SectionLines>& sections = watcher.Sections();
    for (size_t i = 0; i < records.size() && i < sections.size(); ++i) {
        outcome.check.records.push_back(View(records[i], sections[i]));
    }
    CheckRecords(records, outcome.check.records, watcher.SkippedStars(), outcome.check.findings);
    std::stable_sort(outcome.check.findings.begin(), outcome.check.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });

    if (question) {
        // The section that answers: the first record with the nickname, as the join looks it up.
        std::optional<int> entryLine;
        std::u16string nickname = WideFromBytes(question->nickname);
        for (size_t i = 0; i < records.size() && i < outcome.check.records.size(); ++i) {
            if (reserved::NicknamesEqual(records[i].nickname, nickname.c_str())) {
                entryLine = outcome.check.records[i].line;
                break;
            }
        }
        outcome.join = run.Join(*question);
        outcome.join->entryLine = entryLine;
    }
    return outcome;
}

}  // namespace seatkeeper::nickscheck
