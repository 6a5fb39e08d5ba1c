// nickscheck: shows an operator Nicks.cfg as the plug-in reads it. The file is read by the
// plug-in's own loader over the simulated host; a line observer of the loader tells what became
// of every line, and the findings name every line the plug-in ignores or changes without a word.
// A join is explained by running the plug-in's own join, pending and serial code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace seatkeeper::nickscheck {

enum class Severity { Warning, Error };

struct Finding {
    int line = 0;  // physical line of the file, from 1
    Severity severity = Severity::Error;
    std::string code;     // a short stable name, e.g. "unknown-key"
    std::string message;  // what the plug-in does with the line, in plain words
    std::string fix;      // a suggested fix, empty when none is obvious
};

struct PatternView {
    std::string text;
    bool hostName = false;    // address patterns only
    std::optional<int> line;  // none for the default "*" the plug-in adds
};

struct RecordView {
    std::u16string nickname;  // as the plug-in holds it (cut to 63 characters)
    int line = 0;             // the section header's line
    bool banned = false;
    bool slotGranted = false;
    bool needsHostName = false;
    std::vector<PatternView> addressPatterns;
    std::vector<PatternView> serialPatterns;
};

struct CheckResult {
    std::string file;
    std::vector<Finding> findings;  // in line order
    std::vector<RecordView> records;
    int Errors() const;
    int Warnings() const;
    // 0 nothing found, 1 warnings only, 2 errors.
    int ExitStatus() const;
};

// A join to explain: the nickname as the player types it, the dotted quad, the reverse name the
// lookup would answer (none: no name) and the serial the host would report once the player is in.
struct JoinQuestion {
    std::string nickname;
    std::string address;
    std::optional<std::string> hostName;
    std::optional<std::string> serial;
};

struct JoinAnswer {
    // "unlisted", "banned", "admitted", "refused", "held"
    std::string decision;
    std::optional<int> entryLine;            // the section that answered, for a listed nickname
    std::optional<std::string> lookup;       // after "held": "admitted", "refused" or "lapsed"
    std::optional<std::string> serialCheck;  // "allowed", "kicked", "not examined", "not in"
    // What the server shows, in order, as the simulated host prints it: host events ("host: ...")
    // and the plug-in's console lines.
    std::vector<std::string> transcript;
};

struct Outcome {
    CheckResult check;
    std::optional<JoinAnswer> join;
};

// Loads the bytes of a Nicks.cfg through the plug-in and, when a question is given, runs that join
// against the list. Works in a scratch directory of its own, so that nothing the plug-in writes
// (its daily log) lands beside the operator's file. Throws std::runtime_error when no scratch
// directory can be had.
Outcome Run(const std::string& fileName, const std::string& bytes,
            const std::optional<JoinQuestion>& question);

// Text of the plug-in's bytes for people and for JSON: each byte is the character of the same
// code (0 to 255), written as UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);
// Between the plug-in's wide texts and bytes: each character of code 0 to 255 is that byte.
std::string ToBytes(const std::u16string& text);
std::u16string WideFromBytes(const std::string& bytes);
std::string Utf16ToUtf8(const std::u16string& text);
// The same for the text report, with control characters written out (\t, \r, \xNN).
std::string Printable(const std::string& bytes);

}  // namespace seatkeeper::nickscheck
