#include "sim/runner/scenario_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace seatkeeper::sim {

namespace {

namespace fs = std::filesystem;

// A relative name, so it resolves against the working directory, which RunSimulator has changed to
// the --dir directory when one is given.
constexpr const char* kNicksFileName = "Nicks.cfg";
// The bound for one show bytes line. ParseDecimal enforces it, so a larger count is a scenario
// error and not a shortened listing.
constexpr size_t kMaxShownBytes = 4096;

// Everything goes through the C runtime's standard output, the stream the plug-in prints its
// console lines on, and is flushed at once so that the two stay in order.
void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// A line of the stand-in host: its control characters shown as escapes.
void PrintLine(const std::string& line) {
    // ShownText also turns a NUL into the two characters \0. Print hands over a C string, so a raw
    // NUL would cut off the rest of the line.
    Print(ShownText(line) + "\n");
}

// A line of the scenario itself, echoed as written.
void PrintScenarioLine(const std::string& line) {
    Print(line + "\n");
}

// The pieces joined into one text.
std::string Text(std::initializer_list<std::string_view> pieces) {
    // The pieces may view temporaries such as std::to_string results. Those live until the
    // caller's full expression ends, so copying them here is early enough; the list itself must
    // not be kept.
    std::string text;
    for (std::string_view piece : pieces) {
        text += piece;
    }
    return text;
}

// TrimBlanks, SplitWords and the console command share this rule, so a change here moves the word
// boundaries in all of them.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The second loop stops at first, so a text of nothing but blanks gives an empty string and last
// cannot run below first.
std::string TrimBlanks(const std::string& text) {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) {
        ++first;
    }
    size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// --- Arguments ------------------------------------------------------------------------------

void ExpectWords(const std::vector<std::string>& words, size_t least, size_t most,
                 const char* usage) {
    // words[0] is the command itself and is not counted, so words must hold at least one entry or
    // the subtraction wraps. HandleLine ensures that by passing on only lines that are not blank.
    // In a show line the word after show counts as an argument.
    size_t arguments = words.size() - 1;
    if (arguments < least || arguments > most) {
        throw ScenarioError(std::string("usage: ") + usage);
    }
}

// A decimal number from 0 to most, digits only.
uint64_t ParseDecimal(const std::string& text, uint64_t most, const char* what) {
    // The largest uint64_t has 20 digits, so longer text is refused before the loop, even when the
    // extra digits are leading zeros.
    if (text.empty() || text.size() > 20) {
        throw ScenarioError(std::string("not ") + what + ": " + text);
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            throw ScenarioError(std::string("not ") + what + ": " + text);
        }
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value neither passes most nor overflows. With most 255 and
        // the text 256, value is 25 at the last digit and (255 - 6) / 10 is 24, so it is refused;
        // for 255 the bound is 25 and the digit is taken. Checking digit > most first keeps most -
        // digit from wrapping when most is below 9.
        if (digit > most || value > (most - digit) / 10) {
            throw ScenarioError(std::string("out of range (at most ") + std::to_string(most) +
                                "): " + text);
        }
        value = value * 10 + digit;
    }
    return value;
}

// The value of a hexadecimal digit, or -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A host address: 0x and one to eight hexadecimal digits.
uint32_t ParseHostAddress(const std::string& text) {
    // More than two characters means at least one digit after the prefix, and at most ten means no
    // more than eight digits, so the shifts below push nothing out of 32 bits. 0x1F becomes 1,
    // then 1 * 16 + 15 = 31.
    bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!prefixed || text.size() > 10) {
        throw ScenarioError("not a host address (0x and hexadecimal digits): " + text);
    }
    uint32_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            throw ScenarioError("not a host address (0x and hexadecimal digits): " + text);
        }
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// Turns ParseAddress's empty answer into a ScenarioError, so the callers can use the result
// without a test of their own.
uint32_t ParseIpv4(const std::string& text) {
    std::optional<uint32_t> address = ParseAddress(text);
    if (!address) {
        throw ScenarioError("not an IPv4 address: " + text);
    }
    return *address;
}

// Addresses written with a range in any of their four numbers ("203.0.113.0-63",
// "10.1.0-15.1-4"): every address of the ranges, the last number counting fastest. A plain
// address is a range of one.
constexpr size_t kMostRangeAddresses = 65536;
// Works in two passes: the first and last value of all four numbers are parsed and the size is
// checked before a single address is built, so an oversized range fails without filling the list.
std::vector<uint32_t> ParseAddressRange(const std::string& text) {
    if (text.find('-') == std::string::npos) {
        return {ParseIpv4(text)};
    }
    const std::string usage = "not an IPv4 address or range (such as 10.0.0-3.1-50): " + text;
    uint32_t first[4];
    uint32_t last[4];
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        // The fourth part takes all the remaining text. A fifth number lands in it and fails in
        // ParseDecimal, because a dot is no digit; too few parts end at the npos test.
        const size_t end = part < 3 ? text.find('.', start) : text.size();
        if (end == std::string::npos) {
            throw ScenarioError(usage);
        }
        const std::string number = text.substr(start, end - start);
        const size_t dash = number.find('-');
        // ParseDecimal's message would speak of one fragment only. A number above 255, an empty
        // side of a dash or a second dash therefore all end in the usage text, which shows the
        // whole range as written.
        try {
            first[part] = static_cast<uint32_t>(ParseDecimal(number.substr(0, dash), 255, "a"));
            last[part] =
                dash == std::string::npos
                    ? first[part]
                    : static_cast<uint32_t>(ParseDecimal(number.substr(dash + 1), 255, "a"));
        } catch (const ScenarioError&) {
            throw ScenarioError(usage);
        }
        if (last[part] < first[part]) {
            throw ScenarioError(usage);
        }
        start = end + 1;
    }
    // 64 bits are needed: four full ranges make 256 * 256 * 256 * 256 = 2^32, which would become 0
    // in a uint32_t and slip under the limit. 10.1.0-15.1-4 gives 1 * 1 * 16 * 4 = 64.
    uint64_t count = 1;
    for (int part = 0; part < 4; ++part) {
        count *= last[part] - first[part] + 1;
    }
    if (count > kMostRangeAddresses) {
        throw ScenarioError("a range of at most " + std::to_string(kMostRangeAddresses) +
                            " addresses: " + text);
    }
    std::vector<uint32_t> addresses;
    // Each address goes through its dotted text, so ParseIpv4 settles its numeric form just as for
    // a plain address. The bounds are at most 255, so no counter can wrap.
    for (uint32_t a = first[0]; a <= last[0]; ++a) {
        for (uint32_t b = first[1]; b <= last[1]; ++b) {
            for (uint32_t c = first[2]; c <= last[2]; ++c) {
                for (uint32_t d = first[3]; d <= last[3]; ++d) {
                    addresses.push_back(ParseIpv4(std::to_string(a) + "." + std::to_string(b) +
                                                  "." + std::to_string(c) + "." +
                                                  std::to_string(d)));
                }
            }
        }
    }
    return addresses;
}

// strtod decides what counts as a number, so nan and exponent forms pass. It leaves errno alone on
// success, hence the reset beforehand. The end pointer must reach the end of the text, which
// refuses 1.04x; empty text needs its own test because there the pointer is at the end from the
// start.
double ParseVersion(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) {
        throw ScenarioError("not a version number: " + text);
    }
    return value;
}

// Gives two digits for every byte, 0x0A becoming 0A. ShownText builds its \x escapes from this,
// and DecodeEscapes accepts such an escape only with exactly two digits.
std::string ByteText(uint8_t byte) {
    const char* digits = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0xF]};
}

// Replaces the whole content of the file. Binary mode keeps the line ends as the caller built
// them, which is what separates nicks from nicks-crlf.
void WriteWholeFile(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing before the test flushes the buffer, so a write that fails only then, as on a full
    // disk, still sets the stream's failure state and is reported.
    out.close();
    if (!out) {
        throw ScenarioError("cannot write " + name);
    }
}

// A nickname argument: the characters its escapes stand for.
std::u16string NicknameArgument(const std::string& word) {
    EscapeResult result = DecodeEscapes(word, true);
    if (!result.error.empty()) {
        throw ScenarioError(result.error);
    }
    return result.text;
}

// Any other argument of a line that takes escapes: the bytes they stand for.
std::string ByteArgument(const std::string& word) {
    EscapeResult result = DecodeEscapes(word, false);
    if (!result.error.empty()) {
        throw ScenarioError(result.error);
    }
    return NarrowText(result.text);
}

}  // namespace

// --- Escapes ------------------------------------------------------------------------------------

EscapeResult DecodeEscapes(std::string_view written, bool nickname) {
    constexpr const char* kEscapes = "; the escapes are \\\\ \\n \\r \\t \\0 \\xHH \\uHHHH";
    // At the first bad escape the function returns with error set and text holding only what was
    // decoded so far, so callers must look at error before they use text.
    EscapeResult result;
    size_t i = 0;
    while (i < written.size()) {
        const char c = written[i++];
        if (c != '\\') {
            // The step through unsigned char prevents sign extension: where char is signed, the
            // byte 0xE9 would otherwise become 0xFFE9 instead of 0x00E9.
            result.text += static_cast<char16_t>(static_cast<unsigned char>(c));
            continue;
        }
        if (i == written.size()) {
            result.error = std::string("a backslash ends the text") + kEscapes;
            return result;
        }
        // From here i stands behind the letter of the escape. Inside the switch, continue goes on
        // with the outer loop; only x and u break out of it to the digit reading below.
        const char kind = written[i++];
        switch (kind) {
            case '\\':
                result.text += u'\\';
                continue;
            case 'n':
                result.text += u'\n';
                continue;
            case 'r':
                result.text += u'\r';
                continue;
            case 't':
                result.text += u'\t';
                continue;
            case '0':
                result.text += u'\0';
                continue;
            case 'x':
            case 'u':
                break;
            default:
                // A printable character is quoted as it stands, while a blank, a control character
                // or a non-ASCII byte is named by its code. Bytes from 0x80 up take the second
                // form whether char is signed, when they fail the first comparison, or unsigned,
                // when they fail the second.
                result.error =
                    (kind > ' ' && kind < '\x7F' ? std::string("\\") + kind
                                                 : "a backslash before the byte 0x" +
                                                       ByteText(static_cast<uint8_t>(kind))) +
                    " is no escape" + kEscapes;
                return result;
        }
        // A value of up to 0xFFFF does not fit a byte argument, so it has to stop here, before
        // ByteArgument narrows the text.
        if (kind == 'u' && !nickname) {
            result.error = "\\u stands only in a nickname; write a byte as \\xHH";
            return result;
        }
        const size_t digits = kind == 'x' ? 2 : 4;
        unsigned value = 0;
        for (size_t n = 0; n < digits; ++n) {
            // A position past the end counts as a bad digit, so \x4 at the end of the text reports
            // the missing digit without an access outside the view.
            const int digit = i + n < written.size() ? HexDigit(written[i + n]) : -1;
            if (digit < 0) {
                result.error = std::string("\\") + kind + " needs " +
                               (kind == 'x' ? "two" : "four") + " hexadecimal digits";
                return result;
            }
            value = value << 4 | static_cast<unsigned>(digit);
        }
        // i moves on only once all the digits have proved good. For \x41 the value runs 4, then 4
        // * 16 + 1 = 65, the letter A.
        i += digits;
        result.text += static_cast<char16_t>(value);
    }
    return result;
}

// Only codes below 0x20 and 0x7F are replaced. Bytes from 0x80 up pass unchanged, so multi-byte
// characters stay whole.
std::string ShownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        // The comparisons need the unsigned value: where char is signed, a byte from 0x80 up is
        // negative and would be taken for a control character.
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\0') {
            shown += "\\0";
        } else {
            shown += "\\x" + ByteText(code);
        }
    }
    return shown;
}

// --- Words --------------------------------------------------------------------------------------

SplitResult SplitWords(const std::string& line) {
    // A quote has a meaning only at the start of a word, so a"b c gives the words a"b and c".
    // Escapes stay undecoded here, because Execute decides for each argument whether it takes them
    // and of which kind.
    SplitResult result;
    size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        // The one successful way out of the loop. It comes after the blanks are skipped, so
        // trailing blanks add no empty word.
        if (i == line.size()) {
            return result;
        }
        std::string word;
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                result.error = "a quoted word has no closing quote";
                return result;
            }
            // Two quotes with nothing between them give an empty word, which is still added and
            // counts as an argument. The next quote closes the word whatever stands before it, so
            // a quote inside has to be written \x22, in commands that take escapes.
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
            if (i < line.size() && !IsBlank(line[i])) {
                result.error = "a quoted word must be followed by a blank";
                return result;
            }
        } else {
            size_t start = i;
            while (i < line.size() && !IsBlank(line[i])) {
                ++i;
            }
            word = line.substr(start, i - start);
        }
        result.words.push_back(std::move(word));
    }
}

// This text is kept by hand, apart from the chain of comparisons in Execute, so a command added or
// changed there needs its entry here as well. RunSimulator's command-line options have their own
// text in UsageText.
const char* HelpText() {
    return "Scenario commands (one per line; '#' starts a comment; \"a b\" is one word):\n"
           "  set-up:\n"
           "    nicks ... end           the lines in between become Nicks.cfg (LF line ends)\n"
           "    nicks-crlf ... end      the same with CR LF line ends\n"
           "    nicks-file PATH         copy PATH (relative to the scenario) to Nicks.cfg\n"
           "    nicks-delete            remove Nicks.cfg\n"
           "    hooks absent            no Hooks.dll at load\n"
           "    hooks version V         Get_Version answers V (default 1.04; nan allowed)\n"
           "    limit N                 the host's own player limit (default 16)\n"
           "    lobby-module absent     the lobby-service module's bytes are not the expected "
           "ones\n"
           "    lobby-module unmapped   nothing is mapped at the lobby-service module's address\n"
           "    lobby-module execute-only\n"
           "                            the module's pages may only be executed (PAGE_EXECUTE)\n"
           "    command NAME ADDR       another module adds console command NAME, table at ADDR\n"
           "    rdns ADDR NAME [DELAY]  the resolver answers NAME for ADDR after DELAY ms; ADDR\n"
           "                            may hold ranges (10.0.1-2.1-50: every address of them)\n"
           "    forward NAME [ADDR...] [DELAY]\n"
           "                            a forward lookup of NAME answers the addresses after\n"
           "                            DELAY ms (none: no answer); by default the addresses\n"
           "                            whose rdns name NAME is\n"
           "    tick T                  set the tick count (default 1000)\n"
           "    fail OPERATION [N]      the plug-in's next (or Nth next) file operation of this\n"
           "                            kind fails with a full disk: read, create, write, flush,\n"
           "                            close, move, delete\n"
           "  host life:\n"
           "    load                    load the plug-in (static initialisation, hook binding)\n"
           "    start                   the start-up callback\n"
           "    ready                   the host passes its ready point\n"
           "    level                   a level loads\n"
           "    lobby                   the host passes its lobby-service point\n"
           "    frame [N]               N server frames (clock unchanged)\n"
           "    advance MS              the clock moves MS forward, the resolver runs, one frame\n"
           "  players:\n"
           "    join NICK ADDR          a player connects\n"
           "    flood NICK ADDRS RATE SECONDS\n"
           "                            from now on, RATE joins a second of NICK for SECONDS,\n"
           "                            from the addresses of ADDRS (a range as for rdns) in\n"
           "                            turn, each at its time while the clock advances, a\n"
           "                            frame before each; the host's refusals of flood\n"
           "                            addresses are counted, not shown\n"
           "    serial NICK HASH        the host reports the player's serial hash\n"
           "    leave NICK              the player leaves\n"
           "    players                 list the connected players\n"
           "  operator:\n"
           "    console LINE            the operator types LINE on the server console\n"
           "    commands                list the console's commands\n"
           "  inspection (ADDR as 0x and hexadecimal digits):\n"
           "    show limit              the host's player limit\n"
           "    show bytes ADDR N       N bytes of host memory\n"
           "    show word ADDR          the 32-bit word at ADDR\n"
           "    show log                today's daily log file\n"
           "    show file NAME          a file of the server folder, line by line, its line ends\n"
           "                            and control characters shown as escapes\n"
           "    show flood              the floods' joins so far and the host's refusals of them\n"
           "    show clock              how far advance lines have moved the clock\n"
           "    lobby-check             the lobby-service module runs its channel check\n"
           "  help                      this listing (end the input to quit)\n"
           "Escapes in the arguments of join, flood, rdns, forward, serial, leave, console and\n"
           "command, each one character: \\\\ \\n \\r \\t \\0, \\xHH (a byte; in a nickname the\n"
           "character of that code) and \\uHHHH (a 16-bit character, in a nickname only). The "
           "host\n"
           "shows control characters the same way.\n";
}

// --- The runner ---------------------------------------------------------------------------------

ScenarioRunner::ScenarioRunner(StandInTier& tier, Options options)
    : tier_(tier), options_(std::move(options)) {
    // Host events go through HostEvent, because flood refusals are counted in this runner's
    // fields. The sink captures this, so it can be called only while the runner exists. Message
    // boxes need no state and are printed directly.
    tier_.Model().SetEventSink([this](const std::string& line) { HostEvent(line); });
    tier_.SetMessageBoxSink([](const std::string& caption, const std::string& text) {
        PrintLine("host: message box \"" + caption + "\": " + text);
    });
}

// Reads until the input ends and returns kRunHadErrors if Error was called at any point, otherwise
// kRunClean. Every line read raises lineNumber_, blank lines, comments and nicks lines included,
// so the numbers in messages match the scenario file.
int ScenarioRunner::Run(std::istream& input) {
    std::string line;
    while (true) {
        if (options_.interactive) {
            Print(kPrompt);
        }
        if (!std::getline(input, line)) {
            break;
        }
        ++lineNumber_;
        // getline splits at the line feed only, so a scenario saved with CR LF leaves a carriage
        // return that would otherwise stick to the last word.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        HandleLine(std::move(line));
    }
    if (options_.interactive) {
        Print("\n");
    }
    // The input may end inside a block. The lines collected so far are then dropped, and the error
    // names the line that opened the block, since the last line read would not show where the end
    // is missing.
    if (nicksBlockLine_) {
        Error(*nicksBlockLine_, "the nicks block has no end line; Nicks.cfg is not written");
        nicksBlockLine_.reset();
    }
    return hadErrors_ ? kRunHadErrors : kRunClean;
}

// Marks the whole run, so later lines that succeed do not clear it. The line number is a parameter
// because an unclosed nicks block is reported at its first line, while other errors use the
// current one.
void ScenarioRunner::Error(int lineNumber, const std::string& why) {
    hadErrors_ = true;
    PrintLine(Text({"host: error: line ", std::to_string(lineNumber), ": ", why}));
}

// An open nicks block comes first and takes every line up to end, so blank lines, lines starting
// with # and even command names become file content. Only outside a block is a line treated as a
// comment or a command.
void ScenarioRunner::HandleLine(std::string line) {
    if (nicksBlockLine_) {
        if (options_.echo) {
            PrintScenarioLine("> " + line);
        }
        // The comparison ignores surrounding blanks, but the stored line keeps them. A file line
        // consisting only of end can therefore not come from a block; nicks-file can supply one.
        if (TrimBlanks(line) == "end") {
            FinishNicksBlock();
        } else {
            nicksLines_.push_back(std::move(line));
        }
        return;
    }

    std::string trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed[0] == '#') {
        // Comments and blank lines are the scenario's narration and layout: shown with the
        // commands when those are echoed.
        if (options_.echo) {
            PrintScenarioLine(trimmed);
        }
        return;
    }
    if (options_.echo) {
        PrintScenarioLine("> " + line);
    }

    SplitResult split = SplitWords(line);
    if (!split.error.empty()) {
        Error(lineNumber_, split.error);
        return;
    }
    try {
        // The untrimmed line goes along with the words because console cuts its text out of it,
        // where quotes and repeated blanks are still as typed.
        Execute(split.words, line);
    } catch (const ScenarioError& error) {
        Error(lineNumber_, error.what());
    } catch (const std::exception& error) {
        // Exceptions other than ScenarioError get the prefix failed:, which sets them apart from
        // mistakes in the scenario's wording. Both kinds leave the runner ready for the next line.
        Error(lineNumber_, std::string("failed: ") + error.what());
    }
}

// Picks the command by comparing words[0] and checks the argument count before acting. Each branch
// either does its work or throws, so no status is returned. Arguments that take escapes pass
// through NicknameArgument or ByteArgument, and the others are used as written.
void ScenarioRunner::Execute(const std::vector<std::string>& words, const std::string& line) {
    const std::string& command = words[0];
    HostModel& model = tier_.Model();

    // --- Set-up ---
    if (command == "nicks" || command == "nicks-crlf") {
        ExpectWords(words, 0, 0, "nicks (or nicks-crlf), the file's lines, then end");
        // Setting this switches HandleLine to collecting. The value serves both as the flag for an
        // open block and as the line to name if the block is never closed.
        nicksBlockLine_ = lineNumber_;
        nicksLineEnd_ = command == "nicks" ? "\n" : "\r\n";
        nicksLines_.clear();
    } else if (command == "end") {
        // Reached only when no block is open, because HandleLine deals with the end of a block
        // before any line gets here.
        throw ScenarioError("end without nicks");
    } else if (command == "nicks-file") {
        ExpectWords(words, 1, 1, "nicks-file PATH");
        CopyNicksFile(words[1]);
    } else if (command == "nicks-delete") {
        ExpectWords(words, 0, 0, "nicks-delete");
        // With the error code form, a file that is missing already, or one that cannot be removed,
        // throws nothing and the scenario goes on.
        std::error_code ignored;
        fs::remove(kNicksFileName, ignored);
    } else if (command == "hooks") {
        ExpectWords(words, 1, 2, "hooks absent | hooks version V");
        // Load passes hooksPresent_ to the tier just before it loads the plug-in, so a later
        // change would have no effect on it; the line is refused instead.
        if (loaded_) {
            throw ScenarioError("the plug-in is loaded already: hooks must come before load");
        }
        if (words[1] == "absent" && words.size() == 2) {
            hooksPresent_ = false;
        } else if (words[1] == "version" && words.size() == 3) {
            tier_.SetHookVersion(ParseVersion(words[2]));
        } else {
            throw ScenarioError("usage: hooks absent | hooks version V");
        }
    } else if (command == "limit") {
        ExpectWords(words, 1, 1, "limit N");
        // The INT32_MAX bound makes the cast keep the value; a larger number is reported as out of
        // range and does not turn negative.
        model.SetPlayerLimit(static_cast<int32_t>(ParseDecimal(words[1], INT32_MAX, "a limit")));
    } else if (command == "lobby-module") {
        constexpr const char* kUsage =
            "usage: lobby-module absent | lobby-module unmapped | lobby-module execute-only";
        ExpectWords(words, 1, 1, kUsage);
        if (words[1] == "absent") {
            model.SetLobbyModulePresent(false);
        } else if (words[1] == "unmapped") {
            tier_.UnmapLobbyModule();
        } else if (words[1] == "execute-only") {
            tier_.MakeLobbyModuleExecuteOnly();
        } else {
            throw ScenarioError(kUsage);
        }
    } else if (command == "command") {
        ExpectWords(words, 2, 2, "command NAME ADDR");
        model.AddForeignCommand(ByteArgument(words[1]), ParseHostAddress(ByteArgument(words[2])));
    } else if (command == "rdns") {
        ExpectWords(words, 2, 3, "rdns ADDR NAME [DELAY]");
        uint32_t delay =
            words.size() == 4
                ? static_cast<uint32_t>(ParseDecimal(ByteArgument(words[3]), UINT32_MAX, "a delay"))
                : 0;
        // Name, delay and the complete range are parsed before the first entry is set, so a faulty
        // line leaves the resolver as it was. Every address of the range gets the same name and
        // delay.
        const std::string name = ByteArgument(words[2]);
        for (uint32_t address : ParseAddressRange(ByteArgument(words[1]))) {
            tier_.SetReverseName(address, name, delay);
        }
    } else if (command == "fail") {
        constexpr const char* kUsage =
            "usage: fail read | create | write | flush | close | move | delete [N]";
        ExpectWords(words, 1, 2, kUsage);
        const auto passing =
            words.size() == 3
                ? static_cast<uint32_t>(ParseDecimal(words[2], 1000, "a call number") - 1)
                : 0;
        // The names come from the platform layer, so an operation added there is recognised here
        // without a change, though the usage text above would have to name it.
        bool known = false;
        for (int i = 0; i < platform::native::kFileOperationCount; ++i) {
            const auto operation = static_cast<platform::native::FileOperation>(i);
            if (words[1] == platform::native::FileOperationName(operation)) {
                tier_.FailFileOperation(operation, passing);
                known = true;
            }
        }
        if (!known) {
            throw ScenarioError(kUsage);
        }
    } else if (command == "forward") {
        // forward NAME [ADDR...] [DELAY]: a last word of digits alone is the delay.
        constexpr const char* kUsage = "forward NAME [ADDR...] [DELAY]";
        ExpectWords(words, 1, 64, kUsage);
        std::vector<uint32_t> addresses;
        uint32_t delay = 0;
        for (size_t i = 2; i < words.size(); ++i) {
            const std::string word = ByteArgument(words[i]);
            if (i + 1 == words.size() && word.find('.') == std::string::npos) {
                delay = static_cast<uint32_t>(ParseDecimal(word, UINT32_MAX, "a delay"));
            } else {
                addresses.push_back(ParseIpv4(word));
            }
        }
        tier_.SetForwardName(ByteArgument(words[1]), addresses, delay);
    } else if (command == "tick") {
        ExpectWords(words, 1, 1, "tick T");
        // This sets the tier's tick count only. clockMs_, which times the floods and is shown by
        // show clock, does not change.
        tier_.SetTickCount(static_cast<uint32_t>(ParseDecimal(words[1], UINT32_MAX, "a tick")));

        // --- Host life ---
    } else if (command == "load") {
        ExpectWords(words, 0, 0, "load");
        Load();
    } else if (command == "start") {
        ExpectWords(words, 0, 0, "start");
        if (started_) {
            throw ScenarioError("the host has started already");
        }
        // Set before the callback runs, so a start that ends in an exception still counts as the
        // one start. No earlier load is demanded here.
        started_ = true;
        tier_.FireStartUp();
    } else if (command == "ready") {
        ExpectWords(words, 0, 0, "ready");
        tier_.PassReadyPoint();
    } else if (command == "level") {
        ExpectWords(words, 0, 0, "level");
        tier_.FireLevelLoad();
    } else if (command == "lobby") {
        ExpectWords(words, 0, 0, "lobby");
        tier_.PassLobbyPoint();
    } else if (command == "frame") {
        ExpectWords(words, 0, 1, "frame [N]");
        // Without N one frame runs, and frame 0 runs none. The upper bound keeps a mistyped count
        // from holding up the run.
        uint64_t frames = words.size() == 2 ? ParseDecimal(words[1], 1000000, "a frame count") : 1;
        for (uint64_t i = 0; i < frames; ++i) {
            tier_.FireFrame();
        }
    } else if (command == "advance") {
        ExpectWords(words, 1, 1, "advance MS");
        Advance(static_cast<uint32_t>(ParseDecimal(words[1], UINT32_MAX, "a time")));

        // --- Players ---
    } else if (command == "join") {
        ExpectWords(words, 2, 2, "join NICK ADDR");
        Join(NicknameArgument(words[1]), ParseIpv4(ByteArgument(words[2])));
    } else if (command == "flood") {
        StartFlood(words);
    } else if (command == "serial") {
        ExpectWords(words, 2, 2, "serial NICK HASH");
        // The nickname is passed twice: as written for the error message, decoded for the search.
        Serial(words[1], NicknameArgument(words[1]), ByteArgument(words[2]));
    } else if (command == "leave") {
        ExpectWords(words, 1, 1, "leave NICK");
        Leave(words[1], NicknameArgument(words[1]));
    } else if (command == "players") {
        ExpectWords(words, 0, 0, "players");
        Players();

        // --- Operator ---
    } else if (command == "console") {
        // The rest of the line after "console" and one blank, exactly as the operator typed it.
        size_t start = line.find_first_not_of(" \t") + command.size();
        // Only one blank is dropped and any further ones belong to the typed text, so with two
        // blanks before say the operator's line starts with a blank.
        if (start < line.size() && IsBlank(line[start])) {
            ++start;
        }
        std::string typed = start < line.size() ? line.substr(start) : std::string();
        if (typed.empty()) {
            throw ScenarioError("usage: console LINE");
        }
        // Decoding comes after the cut, so a blank or tab written as an escape counts as text and
        // cannot be taken for the separator. Quotes have no grouping role here, since the text
        // comes from the line and not from the words.
        Console(ByteArgument(typed));
    } else if (command == "commands") {
        ExpectWords(words, 0, 0, "commands");
        Commands();

        // --- Inspection ---
    } else if (command == "show") {
        // The size test in each comparison keeps a bare show from reading a missing words[1]; it
        // falls through to the usage error at the end.
        if (words.size() >= 2 && words[1] == "limit") {
            ExpectWords(words, 1, 1, "show limit");
            PrintLine(Text({"host: player limit ", std::to_string(model.PlayerLimit())}));
        } else if (words.size() >= 2 && words[1] == "bytes") {
            ExpectWords(words, 3, 3, "show bytes ADDR N");
            ShowBytes(words[2], words[3]);
        } else if (words.size() >= 2 && words[1] == "word") {
            ExpectWords(words, 2, 2, "show word ADDR");
            ShowWord(words[2]);
        } else if (words.size() >= 2 && words[1] == "log") {
            ExpectWords(words, 1, 1, "show log");
            ShowLog();
        } else if (words.size() >= 2 && words[1] == "file") {
            ExpectWords(words, 2, 2, "show file NAME");
            ShowFile(words[2]);
        } else if (words.size() >= 2 && words[1] == "flood") {
            ExpectWords(words, 1, 1, "show flood");
            ShowFlood();
        } else if (words.size() >= 2 && words[1] == "clock") {
            ExpectWords(words, 1, 1, "show clock");
            // The remainder is padded to three digits: 61005 ms is shown as 61.005 s, where
            // without the padding it would read 61.5.
            char shown[48];
            std::snprintf(shown, sizeof shown, "host: clock %llu.%03u s",
                          static_cast<unsigned long long>(clockMs_ / 1000),
                          static_cast<unsigned>(clockMs_ % 1000));
            PrintLine(shown);
        } else {
            throw ScenarioError(
                "usage: show limit | show bytes ADDR N | show word ADDR | show log "
                "| show file NAME");
        }
    } else if (command == "lobby-check") {
        ExpectWords(words, 0, 0, "lobby-check");
        LobbyCheckResult check = tier_.RunLobbyCheck();
        PrintLine(
            Text({"host: lobby limit ", std::to_string(check.limit), ", pushed ",
                  std::to_string(check.firstPushed), " ", std::to_string(check.secondPushed)}));
    } else if (command == "help") {
        Print(HelpText());
    } else {
        throw ScenarioError("unknown scenario command " + command + " (try help)");
    }
}

// --- Set-up ---

void ScenarioRunner::FinishNicksBlock() {
    // Every line gets the line end chosen by the opening command, the last one included, so a
    // finished block ends with a line end. A block without lines produces an empty file.
    std::string content;
    for (const std::string& line : nicksLines_) {
        content += line + nicksLineEnd_;
    }
    nicksBlockLine_.reset();
    nicksLines_.clear();
    WriteWholeFile(kNicksFileName, content);
}

void ScenarioRunner::CopyNicksFile(const std::string& path) {
    // Relative paths start from the scenario's own directory and not from the working directory,
    // which --dir may have moved elsewhere before the run began.
    fs::path source(path);
    if (source.is_relative()) {
        source = fs::path(options_.scenarioDirectory) / source;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        throw ScenarioError("cannot read " + source.string());
    }
    // The source is read completely before WriteWholeFile truncates the target, and binary mode
    // carries its line ends over unchanged.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteWholeFile(kNicksFileName, content);
}

// --- Host life ---

void ScenarioRunner::Load() {
    if (loaded_) {
        throw ScenarioError("the plug-in is loaded already");
    }
    // Set before the work begins, so a load that fails part of the way cannot be tried again. The
    // hook library has to be placed first, because the plug-in binds its hooks while it loads.
    loaded_ = true;
    tier_.PlaceHookLibrary(hooksPresent_);
    tier_.LoadPlugin();
}

// --- Players and operator ---

void ScenarioRunner::Advance(uint32_t milliseconds) {
    // Moves the clock in steps, stopping at each time a flood join is due. From 1000, advance 500
    // with one join due at 1200 moves 200 ms, runs a frame, makes the join, then moves 300 ms and
    // runs a frame. The 64-bit sum lets many long advances add up without wrapping.
    const uint64_t end = clockMs_ + milliseconds;
    while (flood_ && flood_->NextAt() <= end) {
        const uint64_t at = flood_->NextAt();
        // When the next join is due at the present time there is no time to pass, so neither the
        // clock nor a frame runs again before it. As at is no later than end, the difference fits
        // in 32 bits.
        if (at > clockMs_) {
            tier_.AdvanceClock(static_cast<uint32_t>(at - clockMs_));
            clockMs_ = at;
            tier_.FireFrame();
        }
        // Makes at least the join that was due at this time, so the flood moves forward on every
        // pass and the loop comes to an end.
        FloodJoinsDue(at);
    }
    // The rest may be 0, for advance 0 or a join due exactly at the end. The tier is called and
    // the closing frame runs all the same.
    tier_.AdvanceClock(static_cast<uint32_t>(end - clockMs_));
    clockMs_ = end;
    tier_.FireFrame();
}

// Join lines and floods both come through here, so a flood's player reaches the tier by the same
// path as a single one.
void ScenarioRunner::Join(const std::u16string& nickname, uint32_t address) {
    host::HostJoinRequest request;
    FillJoinRequest(request, nickname, address);
    tier_.RunJoin(request);
}

// The flood is put together in a local object and moved into flood_ only when all arguments have
// passed, so a faulty line starts nothing and adds nothing to floodAddresses_. One flood can run
// at a time.
void ScenarioRunner::StartFlood(const std::vector<std::string>& words) {
    ExpectWords(words, 4, 4, "flood NICK ADDRS PER-SECOND SECONDS");
    if (flood_) {
        throw ScenarioError("a flood is under way already: advance the clock past its end first");
    }
    Flood flood;
    flood.written = words[1];
    flood.nickname = NicknameArgument(words[1]);
    flood.addresses = ParseAddressRange(ByteArgument(words[2]));
    flood.perSecond = ParseDecimal(words[3], 1000, "a rate of joins a second");
    const uint64_t seconds = ParseDecimal(words[4], 3600, "a number of seconds");
    // ParseDecimal admits 0, but with joins at 0 the count made would go from 0 to 1 and miss the
    // equality test that ends a flood in FloodJoinsDue.
    if (flood.perSecond == 0 || seconds == 0) {
        throw ScenarioError("a flood needs at least one join a second for at least one second");
    }
    flood.joins = flood.perSecond * seconds;
    flood.startMs = clockMs_;
    // Has to happen before the first join, so that HostEvent already knows the addresses when a
    // refusal comes in. The set only grows: refusals of a finished flood's addresses are still
    // counted and not shown.
    floodAddresses_.insert(flood.addresses.begin(), flood.addresses.end());
    flood_ = std::move(flood);
    // Makes the joins due at the present moment right away, without waiting for the next advance
    // line.
    FloodJoinsDue(clockMs_);
}

// Makes the joins due up to the given time but moves no clock; Advance has brought the clock there
// beforehand. The condition looks at flood_ again on each pass because the last join clears it.
void ScenarioRunner::FloodJoinsDue(uint64_t until) {
    while (flood_ && flood_->NextAt() <= until) {
        // The addresses take their turns in the order written.
        Flood& flood = *flood_;
        // The remainder wraps the turn around: with 3 addresses, the join after 4 made ones uses
        // index 4 % 3 = 1, the second address. ParseAddressRange returns at least one address or
        // throws, so the divisor is not 0.
        Join(flood.nickname, flood.addresses[flood.made % flood.addresses.size()]);
        ++flood.made;
        ++floodJoins_;
        // The closing line reads the flood's fields, so it must be printed before reset destroys
        // the object that flood refers to.
        if (flood.made == flood.joins) {
            PrintLine(
                Text({"host: flood of ", flood.written, " ended: ", std::to_string(flood.made),
                      " joins from ", std::to_string(flood.addresses.size()),
                      flood.addresses.size() == 1 ? " address" : " addresses"}));
            flood_.reset();
        }
    }
}

// Both totals run on from one flood to the next, so a scenario with several floods sees their sum.
void ScenarioRunner::ShowFlood() {
    PrintLine(Text({"host: flood joins ", std::to_string(floodJoins_), ", refused ",
                    std::to_string(floodRefused_)}));
}

// Receives the model's event lines and prints them, except refusals whose address belongs to a
// flood. Only the address decides, so the refusal of a single join line from such an address is
// counted here too.
void ScenarioRunner::HostEvent(const std::string& line) {
    constexpr std::string_view kRefused = "host: refused ";
    if (!floodAddresses_.empty() && line.compare(0, kRefused.size(), kRefused) == 0) {
        // The address runs from the end of the prefix to the next blank. Without a blank, end is
        // npos and substr simply takes the rest. This relies on the exact wording of the refusal
        // line; with other wording the line is printed and not counted.
        const size_t end = line.find(' ', kRefused.size());
        const std::optional<uint32_t> address =
            ParseAddress(std::string_view(line).substr(kRefused.size(), end - kRefused.size()));
        if (address && floodAddresses_.count(*address) != 0) {
            ++floodRefused_;
            return;
        }
    }
    PrintLine(line);
}

void ScenarioRunner::Serial(const std::string& written, const std::u16string& nickname,
                            const std::string& serial) {
    // The tier wants the player's id, so the nickname is looked up among the connected players
    // first. A player who has not joined or has left is a scenario error, shown with the nickname
    // as written.
    std::optional<int32_t> id = tier_.Model().FindPlayerId(nickname);
    if (!id) {
        throw ScenarioError("no connected player is called " + written);
    }
    tier_.FireSerialHash(*id, serial);
}

void ScenarioRunner::Leave(const std::string& written, const std::u16string& nickname) {
    HostModel& model = tier_.Model();
    // Looked up on each call, so a second leave for the same player finds no id and is reported as
    // an error, unless another player of that name is connected.
    std::optional<int32_t> id = model.FindPlayerId(nickname);
    if (!id) {
        throw ScenarioError("no connected player is called " + written);
    }
    model.RemovePlayer(*id);
}

void ScenarioRunner::Players() {
    HostModel& model = tier_.Model();
    std::string line = Text({"host: players ", std::to_string(model.PlayerCount()), "/",
                             std::to_string(model.PlayerLimit()), ":"});
    for (const HostModel::PlayerInfo& player : model.Players()) {
        line += ' ';
        line += NarrowText(player.nickname);
    }
    PrintLine(line);
}

void ScenarioRunner::Console(const std::string& line) {
    // The host's console: the command word up to the first blank, the text after that blank
    // unchanged as the argument text, none when nothing follows; the first listed command whose
    // name or alias is the word runs.
    size_t blank = line.find(' ');
    // For say hi there the word is say and the argument hi there. Only a space separates them
    // here, so a tab stays part of the word; without a space, npos makes substr take the whole
    // line.
    std::string word = line.substr(0, blank);
    std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);

    HostModel& model = tier_.Model();
    void* command = model.FindCommand(word);
    if (command == nullptr) {
        PrintLine("host: unknown command " + word);
    } else if (model.IsForeignCommand(command)) {
        // Another party's command does its own work, none of the plug-in's.
        PrintLine(Text({"host: ran ", model.CommandName(command), " (not the plug-in's)"}));
    } else {
        // A command typed with nothing after it, or with just one trailing blank, gets a null
        // pointer and not an empty string. The pointer otherwise refers to the local argument, so
        // it is valid only during this call.
        model.ExecuteCommand(command, argument.empty() ? nullptr : argument.c_str());
    }
}

void ScenarioRunner::Commands() {
    HostModel& model = tier_.Model();
    std::string line = "host: commands:";
    for (void* command : model.ConsoleCommandList()) {
        line += " ";
        line += model.CommandName(command);
        // A null alias means the command has none, and the name then stands alone; otherwise the
        // two are shown as name/alias.
        if (const char* alias = model.CommandAlias(command)) {
            line += "/";
            line += alias;
        }
    }
    PrintLine(line);
}

// --- Inspection ---

void ScenarioRunner::ShowBytes(const std::string& addressText, const std::string& countText) {
    uint32_t address = ParseHostAddress(addressText);
    size_t count = static_cast<size_t>(ParseDecimal(countText, kMaxShownBytes, "a byte count"));
    const MemoryImage& memory = tier_.Model().Memory();
    // ParseDecimal checks only the upper bound, so a count of 0 is refused here before the memory
    // is asked about an empty range.
    if (count == 0) {
        throw ScenarioError("show bytes needs a count of at least 1");
    }
    // The whole range must lie in the image before Bytes is called, so a count reaching past the
    // mapped memory gives an error and no partial listing.
    if (!memory.Contains(address, count)) {
        throw ScenarioError(Text({std::to_string(count), " bytes at ", FormatHexAddress(address),
                                  " are not in the stand-in host's memory"}));
    }
    std::string line = Text({"host: bytes at ", FormatHexAddress(address), ":"});
    for (uint8_t byte : memory.Bytes(address, count)) {
        line += ' ';
        line += ByteText(byte);
    }
    PrintLine(line);
}

void ScenarioRunner::ShowWord(const std::string& addressText) {
    uint32_t address = ParseHostAddress(addressText);
    const MemoryImage& memory = tier_.Model().Memory();
    // All four bytes of the word are checked, so an address whose first byte is mapped but whose
    // last is not is refused.
    if (!memory.Contains(address, sizeof(uint32_t))) {
        throw ScenarioError(Text(
            {"the word at ", FormatHexAddress(address), " is not in the stand-in host's memory"}));
    }
    PrintLine(Text(
        {"host: word at ", FormatHexAddress(address), ": ", std::to_string(memory.Word(address))}));
}

void ScenarioRunner::ShowLog() {
    // The host's daily log: korvathlog_M-D-YYYY.txt in the working directory, dated by the
    // local date the plug-in sees.
    platform::LocalTime now = tier_.LocalTime();
    char name[64];
    // Month and day are written without leading zeros, and only the year is padded, to four
    // digits. The name has to match the one the log is written under, or the log counts as empty.
    std::snprintf(name, sizeof name, "korvathlog_%d-%d-%04d.txt", now.month, now.day, now.year);
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return;  // nothing logged today
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The loop ends when start reaches the end of the content, so a final line feed does not
    // produce an extra empty line. A last line without one is still printed, and then the loop
    // stops. Unlike ShowFile, this drops the line ends.
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        std::string line =
            content.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        PrintLine("host: log: " + line);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

void ScenarioRunner::ShowFile(const std::string& name) {
    // Separators, a colon and the two dot names could lead to another directory or drive, so only
    // a plain name in the working directory is accepted.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." ||
        name == "..") {
        throw ScenarioError("show file takes the name of a file in the server folder: " + name);
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        PrintLine("host: file " + name + " is missing");
        return;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PrintLine(Text({"host: file ", name, ", ", std::to_string(content.size()), " bytes:"}));
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        // end is moved past the line feed so that the line end stays in the piece and PrintLine
        // shows it as an escape. A file holding a, CR, LF and b is shown as a\r\n and then b,
        // which makes a missing last line end visible.
        end = end == std::string::npos ? content.size() : end + 1;
        PrintLine("host: | " + content.substr(start, end - start));
        start = end;
    }
}

// --- Command line ---------------------------------------------------------------------------

const char* UsageText() {
    // ParseCommandLine prints this after each of its own errors, so an option added there needs
    // its line here.
    return "usage: seatkeeper-sim [--dir DIR] [--echo] [--system-resolver] [FILE]\n"
           "  Runs the scenario in FILE (or from standard input) against a stand-in host.\n"
           "  --dir DIR           the host's working directory (created if missing; Nicks.cfg,\n"
           "                      the daily log, memory.log and memleaks.log live there)\n"
           "  --echo              print each command as \"> LINE\" before its output\n"
           "  --system-resolver   ask the machine's reverse lookup for addresses without an\n"
           "                      rdns entry\n"
           "  Exit status: 0, or 2 when a scenario line was in error.\n";
}

// Returns nothing after an error, which fail has by then written to the standard error stream
// together with the usage text. Options and the file name may come in any order.
std::optional<CommandLine> ParseCommandLine(int argc, char** argv) {
    CommandLine commandLine;
    auto fail = [](const std::string& why) -> std::optional<CommandLine> {
        std::fprintf(stderr, "seatkeeper-sim: %s\n%s", why.c_str(), UsageText());
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            // Only noted here, and parsing goes on, so an unknown option after --help is still an
            // error. RunSimulator looks at neither showUsage nor systemResolver; its caller has to
            // act on them.
            commandLine.showUsage = true;
        } else if (argument == "--echo") {
            commandLine.echo = true;
        } else if (argument == "--system-resolver") {
            commandLine.systemResolver = true;
        } else if (argument == "--dir") {
            if (i + 1 >= argc) {
                return fail("--dir needs a directory");
            }
            // Takes the next argument whatever it looks like, even one that starts with a dash. If
            // --dir is given twice, the last one counts.
            commandLine.directory = argv[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            // The length test lets a single dash through, which is then taken as a file name and
            // not as an option.
            return fail("unknown option " + argument);
        } else if (!commandLine.file.empty()) {
            return fail("only one scenario file can be given");
        } else {
            commandLine.file = argument;
        }
    }
    return commandLine;
}

int RunSimulator(const CommandLine& commandLine, StandInTier& tier, bool stdinIsTerminal) {
    std::error_code error;
    // The starting directory is kept because nicks-file resolves relative paths against it when
    // the scenario comes from standard input.
    fs::path scenarioDirectory = fs::current_path(error);
    std::ifstream file;
    std::istream* input = &std::cin;
    if (!commandLine.file.empty()) {
        // The path is made absolute and the file opened before --dir changes the working directory
        // below; afterwards a relative name would be looked up in the host's directory.
        fs::path path = fs::absolute(commandLine.file, error);
        file.open(path, std::ios::binary);
        if (error || !file) {
            std::fprintf(stderr, "seatkeeper-sim: cannot open %s\n", commandLine.file.c_str());
            return kRunFailed;
        }
        scenarioDirectory = path.parent_path();
        // input points at the local stream, so file is declared outside this block and stays open
        // until Run has returned.
        input = &file;
    }
    if (!commandLine.directory.empty()) {
        // A directory that exists already is no error here. Both steps report through the same
        // error code, and the second is skipped if the first has failed, so the message below
        // names the first cause.
        fs::create_directories(commandLine.directory, error);
        if (!error) {
            fs::current_path(commandLine.directory, error);
        }
        if (error) {
            std::fprintf(stderr, "seatkeeper-sim: cannot use the directory %s: %s\n",
                         commandLine.directory.c_str(), error.message().c_str());
            return kRunFailed;
        }
    }

    ScenarioRunner::Options options;
    options.echo = commandLine.echo;
    // The prompt and greeting appear only when someone types at a terminal; a scenario file or
    // piped input gives output without them.
    options.interactive = commandLine.file.empty() && stdinIsTerminal;
    options.scenarioDirectory = scenarioDirectory.string();
    ScenarioRunner runner(tier, options);
    if (options.interactive) {
        Print("Seatkeeper stand-in host. Type help for the commands; end the input to quit.\n");
    }
    // From here the result depends on the scenario alone: kRunClean or kRunHadErrors, while
    // kRunFailed above means that no line was run.
    return runner.Run(*input);
}

}  // namespace seatkeeper::sim
