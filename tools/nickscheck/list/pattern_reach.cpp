#include "tools/nickscheck/list/pattern_reach.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace seatkeeper::nickscheck {

namespace {

// A text language as a small automaton: states numbered from 0 (the start), Dead for no way on.
constexpr int kDead = -1;

// The addresses as the plug-in writes them. A state is a part (0 to 3) and how far that part's
// digits have come; the classes below are those after which the same digits may follow.
class AddressLanguage {
  public:
    static constexpr int kStates = 4 * 7;
    // Every character an address holds: a wildcard may stand for any of them.
    static constexpr std::string_view kAlphabet = "0123456789.";

    static int Step(int state, char c) {
        const int part = state / 7;
        const int digits = state % 7;
        if (c == '.') {
            return digits != kNone && part < 3 ? (part + 1) * 7 + kNone : kDead;
        }
        if (c < '0' || c > '9') {
            return kDead;
        }
        const int next = NextDigits(digits, c);
        return next == kDead ? kDead : part * 7 + next;
    }
    static bool Accepts(int state) { return state / 7 == 3 && state % 7 != kNone; }

  private:
    // nothing yet; "0" (no digit may follow); "1"; "2"; one more digit of any value may follow
    // ("1d", "2[0-4]", "[3-9]"); "25"; complete (no digit may follow).
    enum { kNone, kZero, kOne, kTwo, kOneMore, kTwoFive, kFull };

    static int NextDigits(int digits, char c) {
        switch (digits) {
            case kNone:
                return c == '0' ? kZero : c == '1' ? kOne : c == '2' ? kTwo : kOneMore;
            case kOne:
                return kOneMore;
            case kTwo:
                return c <= '4' ? kOneMore : c == '5' ? kTwoFive : kFull;
            case kOneMore:
                return kFull;
            case kTwoFive:
                return c <= '5' ? kFull : kDead;
            default:  // kZero, kFull
                return kDead;
        }
    }
};

// Reverse-DNS names: labels of letters, digits, '-' and '_' joined by single dots.
class HostNameLanguage {
  public:
    static constexpr int kStates = 2;
    // One character of each kind: a wildcard standing for a letter behaves as for a digit.
    static constexpr std::string_view kAlphabet = "a.";

    static int Step(int state, char c) {
        const bool labelCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                    (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (labelCharacter) {
            return kInLabel;
        }
        return c == '.' && state == kInLabel ? kLabelStart : kDead;
    }
    static bool Accepts(int state) { return state == kInLabel; }

  private:
    enum { kLabelStart, kInLabel };
};

// Whether the wildcard pattern matches some text of the language: a search over pairs of a
// position in the pattern and a state of the language's automaton.
template <class Language>
bool MatchesSome(std::string_view pattern) {
    const size_t positions = pattern.size() + 1;
    std::vector<bool> seen(positions * Language::kStates, false);
    std::vector<std::pair<size_t, int>> work;
    auto visit = [&](size_t at, int state) {
        if (state == kDead || seen[at * Language::kStates + state]) {
            return;
        }
        seen[at * Language::kStates + state] = true;
        work.emplace_back(at, state);
    };
    visit(0, 0);
    while (!work.empty()) {
        const auto [at, state] = work.back();
        work.pop_back();
        if (at == pattern.size()) {
            if (Language::Accepts(state)) {
                return true;
            }
            continue;
        }
        const char c = pattern[at];
        if (c == '*') {
            visit(at + 1, state);  // the empty run
            for (char any : Language::kAlphabet) {
                visit(at, Language::Step(state, any));
            }
        } else if (c == '?') {
            for (char any : Language::kAlphabet) {
                visit(at + 1, Language::Step(state, any));
            }
        } else {
            visit(at + 1, Language::Step(state, c));
        }
    }
    return false;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        text += i == 0 ? "" : ".";
        text += parts[i];
    }
    return text;
}

// The parts of an address written with digits only (1 to 4 parts, each 0 to 255), missing parts
// taken as 0 as a network's short form does ("10/8").
std::optional<std::vector<int>> NumericParts(std::string_view text, size_t most) {
    std::vector<std::string_view> parts = Split(text, '.');
    if (parts.size() > most) {
        return std::nullopt;
    }
    std::vector<int> values;
    for (std::string_view part : parts) {
        if (!AllDigits(part) || part.size() > 3) {
            return std::nullopt;
        }
        int value = 0;
        for (char c : part)
            value = value * 10 + (c - '0');
        if (value > 255) {
            return std::nullopt;
        }
        values.push_back(value);
    }
    return values;
}

std::vector<std::string> Texts(const std::vector<int>& values) {
    std::vector<std::string> texts;
    for (int value : values)
        texts.push_back(std::to_string(value));
    return texts;
}

// Parts fixed by the prefix are kept, the rest become "*": the patterns of whole parts that list
// a network, and the one pattern of whole parts that holds it.
std::optional<PatternDiagnosis> DiagnoseCidr(std::string_view pattern) {
    const size_t slash = pattern.find('/');
    if (slash == std::string_view::npos || pattern.find('/', slash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view bitsText = pattern.substr(slash + 1);
    std::optional<std::vector<int>> parts = NumericParts(pattern.substr(0, slash), 4);
    if (!AllDigits(bitsText) || bitsText.size() > 2 || !parts) {
        return std::nullopt;
    }
    const int prefix = std::stoi(std::string(bitsText));
    if (prefix > 32) {
        return std::nullopt;
    }
    std::vector<int> values = *parts;
    values.resize(4, 0);
    PatternDiagnosis diagnosis;
    diagnosis.fault = PatternFault::Cidr;
    diagnosis.prefix = prefix;
    const size_t whole = static_cast<size_t>(prefix / 8);
    const int bits = prefix % 8;
    const std::vector<std::string> texts = Texts(values);
    auto withStar = [](std::string fixed) { return fixed.empty() ? "*" : fixed + ".*"; };
    if (bits == 0) {
        diagnosis.rewrite = whole == 4 ? Join(texts, 4) : withStar(Join(texts, whole));
        return diagnosis;
    }
    const int span = 1 << (8 - bits);
    const int low = values[whole] & ~(span - 1);
    std::vector<std::string> first = texts;
    std::vector<std::string> last = texts;
    first[whole] = std::to_string(low);
    last[whole] = std::to_string(low + span - 1);
    if (whole == 3) {
        diagnosis.first = Join(first, 4);
        diagnosis.last = Join(last, 4);
    } else {
        diagnosis.first = Join(first, whole + 1) + ".*";
        diagnosis.last = Join(last, whole + 1) + ".*";
    }
    diagnosis.wider = withStar(Join(texts, whole));
    return diagnosis;
}

// "a.b.c.d-e.f.g.h" or "a.b.c.d-h": the pattern of the parts both ends share.
std::optional<PatternDiagnosis> DiagnoseRange(std::string_view pattern) {
    const size_t dash = pattern.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::vector<int>> from = NumericParts(pattern.substr(0, dash), 4);
    std::optional<std::vector<int>> to = NumericParts(pattern.substr(dash + 1), 4);
    if (!from || !to || from->size() != 4 || (to->size() != 4 && to->size() != 1)) {
        return std::nullopt;
    }
    std::vector<int> end = *from;
    if (to->size() == 1) {
        end[3] = to->front();
    } else {
        end = *to;
    }
    size_t shared = 0;
    while (shared < 4 && (*from)[shared] == end[shared]) {
        ++shared;
    }
    PatternDiagnosis diagnosis;
    if (shared == 0) {
        diagnosis.fault = PatternFault::RangeAcross;
        return diagnosis;
    }
    diagnosis.fault = PatternFault::Range;
    const std::vector<std::string> texts = Texts(*from);
    diagnosis.wider = shared == 4 ? Join(texts, 4) : Join(texts, shared) + ".*";
    return diagnosis;
}

bool LooksLikeIpv6(std::string_view pattern) {
    if (pattern.find(':') == std::string_view::npos) {
        return false;
    }
    return std::all_of(pattern.begin(), pattern.end(), [](char c) {
        return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
               c == '.' || c == '*' || c == '?';
    });
}

// The digit a letter is easily typed for: O and o for 0, l and I for 1.
char LookalikeDigit(char c) {
    return c == 'O' || c == 'o' ? '0' : c == 'l' || c == 'I' ? '1' : '\0';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "the letter O (for 0)", "the small letter l (for 1)", "the letter h".
std::string LetterText(char c) {
    std::string text = c == 'l'   ? "the small letter l"
                       : c == 'I' ? "the capital letter I"
                                  : std::string("the letter ") + c;
    if (const char digit = LookalikeDigit(c))
        text += std::string(" (for ") + digit + ")";
    return text;
}

// A dotted number with letters in it: "192.168.1.x" (x for a whole part), "81.2.69.16O" (a letter
// that looks like a digit), "10.0.0.5a" (a stray letter). Two to four parts, each made of digits
// and wildcards with at most one letter that is no look-alike, or of x's alone; at least one
// digit in the word. A host name's labels ("dsl", "example") have more letters than that.
std::optional<PatternDiagnosis> DiagnoseLettersInNumber(std::string_view pattern) {
    std::vector<std::string_view> parts = Split(pattern, '.');
    if (parts.size() < 2 || parts.size() > 4) {
        return std::nullopt;
    }
    bool digit = false;
    bool forPart = false;
    std::string lookalikes;
    std::string others;
    std::string rewrite;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        rewrite += i == 0 ? "" : ".";
        if (part.empty()) {
            return std::nullopt;
        }
        if (std::all_of(part.begin(), part.end(), [](char c) { return c == 'x' || c == 'X'; })) {
            forPart = true;
            rewrite += "*";
            continue;
        }
        int stray = 0;
        for (char c : part) {
            if (IsDigit(c) || c == '*' || c == '?') {
                digit = digit || IsDigit(c);
                rewrite += c;
            } else if (const char looks = LookalikeDigit(c)) {
                lookalikes += lookalikes.find(c) == std::string::npos ? std::string(1, c) : "";
                rewrite += looks;
            } else if (IsLetter(c)) {
                others += others.find(c) == std::string::npos ? std::string(1, c) : "";
                rewrite += c;
                ++stray;
            } else {
                return std::nullopt;
            }
        }
        if (stray > 1 || (stray == 1 && part.size() == 1)) {
            return std::nullopt;
        }
    }
    if (!digit || (lookalikes.empty() && others.empty() && !forPart)) {
        return std::nullopt;
    }
    auto letters = [](const std::string& chars) {
        std::string text;
        for (size_t i = 0; i < chars.size(); ++i) {
            text += i == 0 ? "" : i + 1 == chars.size() ? " and " : ", ";
            text += LetterText(chars[i]);
        }
        return text;
    };
    PatternDiagnosis diagnosis;
    if (!others.empty()) {
        diagnosis.fault = PatternFault::LetterInAddress;
        diagnosis.part = letters(others);
        return diagnosis;
    }
    // "10.x.x.x" is "10.*.*.*", which "10.*" says more simply.
    while (rewrite.size() >= 4 && rewrite.ends_with(".*.*")) {
        rewrite.erase(rewrite.size() - 2);
    }
    diagnosis.fault =
        lookalikes.empty() ? PatternFault::LetterForPart : PatternFault::LookalikeDigit;
    diagnosis.part = letters(lookalikes);
    diagnosis.rewrite = rewrite;
    return diagnosis;
}

// "192.168.1.0": four parts of digits, the last 0, as operators write a network. The network's
// pattern keeps the parts before the trailing zeros.
std::optional<PatternDiagnosis> DiagnoseSingleAddress(std::string_view pattern) {
    std::vector<std::string_view> parts = Split(pattern, '.');
    if (parts.size() != 4 || parts.back() != "0" ||
        !std::all_of(parts.begin(), parts.end(), [](std::string_view p) { return AllDigits(p); })) {
        return std::nullopt;
    }
    size_t kept = 4;
    while (kept > 1 && parts[kept - 1] == "0") {
        --kept;
    }
    PatternDiagnosis diagnosis;
    diagnosis.fault = PatternFault::SingleAddress;
    for (size_t i = 0; i < kept; ++i) {
        diagnosis.rewrite += std::string(parts[i]) + ".";
    }
    diagnosis.rewrite += "*";
    return diagnosis;
}

PatternDiagnosis DiagnoseDeadAddress(std::string_view pattern) {
    PatternDiagnosis diagnosis;
    std::vector<std::string_view> parts = Split(pattern, '.');
    for (std::string_view part : parts) {
        if (AllDigits(part) && std::stoul(std::string(part.substr(0, 9))) > 255) {
            diagnosis.fault = PatternFault::PartAbove255;
            diagnosis.part = std::string(part);
            return diagnosis;
        }
    }
    bool leadingZero = false;
    std::string stripped;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (AllDigits(part) && part.size() > 1 && part.front() == '0') {
            leadingZero = true;
            part = part.substr(std::min(part.find_first_not_of('0'), part.size() - 1));
        }
        stripped += i == 0 ? "" : ".";
        stripped += part;
    }
    if (leadingZero && MatchesSomeAddress(stripped)) {
        diagnosis.fault = PatternFault::LeadingZero;
        diagnosis.rewrite = stripped;
        return diagnosis;
    }
    if (parts.size() > 4) {
        diagnosis.fault = PatternFault::TooManyParts;
        diagnosis.parts = static_cast<int>(parts.size());
        return diagnosis;
    }
    std::string_view head = pattern;
    while (head.ends_with('.')) {
        head.remove_suffix(1);
    }
    const bool star = head.find('*') != std::string_view::npos;
    const size_t count = head.empty() ? 0 : Split(head, '.').size();
    if (!star && count > 0 && count < 4 && MatchesSomeAddress(std::string(head) + ".*")) {
        diagnosis.fault = PatternFault::TooFewParts;
        diagnosis.parts = static_cast<int>(count);
        diagnosis.rewrite = std::string(head) + ".*";
        return diagnosis;
    }
    diagnosis.fault = PatternFault::NoAddress;
    return diagnosis;
}

PatternDiagnosis DiagnoseDeadHostName(std::string_view pattern) {
    PatternDiagnosis diagnosis;
    std::string_view inner = pattern;
    const bool trailing = inner.ends_with('.');
    const bool leading = inner.starts_with('.');
    while (inner.ends_with('.'))
        inner.remove_suffix(1);
    while (inner.starts_with('.'))
        inner.remove_prefix(1);
    if (!inner.empty() && MatchesSomeHostName(inner)) {
        if (trailing) {
            diagnosis.fault = PatternFault::TrailingDot;
            diagnosis.rewrite = std::string(leading ? "*." : "") + std::string(inner);
            return diagnosis;
        }
        if (leading) {
            diagnosis.fault = PatternFault::LeadingDot;
            diagnosis.rewrite = "*.";
            diagnosis.rewrite += inner;
            return diagnosis;
        }
    }
    diagnosis.fault = PatternFault::NoHostName;
    return diagnosis;
}

}  // namespace

bool MatchesSomeAddress(std::string_view pattern) {
    return MatchesSome<AddressLanguage>(pattern);
}

bool MatchesSomeHostName(std::string_view pattern) {
    return MatchesSome<HostNameLanguage>(pattern);
}

bool WrittenAsAddress(std::string_view pattern) {
    return DiagnoseLettersInNumber(pattern).has_value();
}

bool MatchesEveryAddress(std::string_view pattern) {
    return !pattern.empty() && pattern.find_first_not_of('*') == std::string_view::npos;
}

PatternDiagnosis Diagnose(std::string_view pattern, bool hostName) {
    PatternDiagnosis diagnosis;
    if (pattern.find(',') != std::string_view::npos) {
        diagnosis.fault = PatternFault::Comma;
        return diagnosis;
    }
    if (LooksLikeIpv6(pattern)) {
        diagnosis.fault = PatternFault::Ipv6;
        return diagnosis;
    }
    if (hostName) {
        if (std::optional<PatternDiagnosis> letters = DiagnoseLettersInNumber(pattern)) {
            return *letters;
        }
        return MatchesSomeHostName(pattern) ? diagnosis : DiagnoseDeadHostName(pattern);
    }
    if (MatchesSomeAddress(pattern)) {
        return DiagnoseSingleAddress(pattern).value_or(diagnosis);
    }
    if (std::optional<PatternDiagnosis> cidr = DiagnoseCidr(pattern)) {
        return *cidr;
    }
    if (std::optional<PatternDiagnosis> range = DiagnoseRange(pattern)) {
        return *range;
    }
    return DiagnoseDeadAddress(pattern);
}

}  // namespace seatkeeper::nickscheck
