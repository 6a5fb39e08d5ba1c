/*
 * Renders the outcome of a check, and of an explained join if there is one, as text for people or
 * JSON for scripts. The text report is one or the other: without a question it shows findings and
 * records, with a question it shows the join alone. The JSON report carries findings and records
 * in both cases and adds the join to them. The decision, lookup and serial words are plain strings
 * matched here, so a new word in the code that fills a JoinAnswer needs a branch here too.
 */
#include "tools/nickscheck/report.h"

#include <nlohmann/json.hpp>

namespace seatkeeper::nickscheck {

namespace {

using nlohmann::ordered_json;

const char* SeverityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

// The plural is the word plus "s", so it suits regular nouns: 0 gives "0 errors", 1 gives "1
// error".
std::string Count(int n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Wraps text in terminal colour sequences, or hands it back untouched when the style has no
// colour, so callers need not ask which applies.
class Painter {
  public:
    explicit Painter(TextStyle style) : style_(style) {}
    std::string Bold(const std::string& text) const { return Paint("1", text); }
    std::string Red(const std::string& text) const { return Paint("1;31", text); }
    std::string Yellow(const std::string& text) const { return Paint("1;33", text); }
    // The method hides the enumeration of the same name inside the class, which is why the type is
    // written with its namespace here.
    std::string Severity(nickscheck::Severity severity) const {
        return severity == nickscheck::Severity::Error ? Red(SeverityName(severity))
                                                       : Yellow(SeverityName(severity));
    }

  private:
    std::string Paint(const char* code, const std::string& text) const {
        // The closing sequence resets all attributes at once, so painted text placed inside other
        // painted text would end the outer colour as well.
        return style_.colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    }
    TextStyle style_;
};

// What the answer means, in words.
std::string DecisionText(const JoinAnswer& answer, const JoinQuestion& question) {
    const std::string address = question.address;
    if (answer.decision == "unlisted") {
        return "not listed: the plug-in does nothing; the server admits or refuses the player "
               "under its own player limit.";
    }
    if (answer.decision == "banned") {
        return "refused: the nickname is banned.";
    }
    if (answer.decision == "admitted") {
        return "admitted over the player limit: " + address + " matches an address pattern.";
    }
    if (answer.decision == "refused") {
        return "refused: no address pattern matches " + address + ".";
    }
    // The four decisions above have returned, so what is left is a held join. Its text names what
    // the lookup was given: the host name from the question, or "no name (None)" when there was
    // none.
    std::string name = question.hostName ? "the name " + *question.hostName : "no name (None)";
    std::string text =
        "held for the reverse lookup of " + address + ", then decided with " + name + ": ";
    // A held join without a lookup result reads as lapsed, and so does a word other than the two
    // tested below.
    const std::string lookup = answer.lookup.value_or("lapsed");
    if (lookup == "admitted") {
        text += "admitted over the player limit.";
    } else if (lookup == "refused") {
        text += "refused: no pattern matches the name or the address.";
    } else {
        text += "not answered (the join lapses).";
    }
    return text;
}

std::string SerialText(const JoinAnswer& answer) {
    const std::string check = answer.serialCheck.value_or("");
    if (check == "allowed")
        return "allowed: the section allows the serial.";
    if (check == "kicked")
        return "kicked: the section allows no such serial.";
    if (check == "not examined")
        return "not examined: the serials of unlisted nicknames are never checked.";
    // Reached for "not in" and also when no serial check was made; TextReport avoids the second
    // case by calling this when the question has a serial.
    return "not checked: the player did not get in.";
}

ordered_json OptionalLine(const std::optional<int>& line) {
    // A missing line number becomes JSON null, so the key is present either way and a script can
    // tell "no line" from a number.
    return line ? ordered_json(*line) : ordered_json(nullptr);
}

// The text is widened to UTF-8 first because the JSON library throws on dumping a string that is
// not valid UTF-8.
ordered_json OptionalText(const std::optional<std::string>& text) {
    return text ? ordered_json(Latin1ToUtf8(*text)) : ordered_json(nullptr);
}

}  // namespace

// The question selects the form of the report. When it is not null, outcome.join must hold an
// answer, as it is read below without a test.
std::string TextReport(const Outcome& outcome, const JoinQuestion* question, TextStyle style) {
    Painter paint(style);
    const CheckResult& check = outcome.check;
    std::string out = paint.Bold(Latin1ToUtf8(check.file)) + ": " + Count(check.Errors(), "error") +
                      ", " + Count(check.Warnings(), "warning") + ", " +
                      Count(static_cast<int>(check.records.size()), "record") + ".\n";

    // This branch returns at its end, so findings and records do not appear in the report of a
    // join; the error, warning and record counts above do.
    if (question == nullptr) {
        if (!check.findings.empty()) {
            out += "\n" + paint.Bold("Findings") + "\n";
        }
        for (const Finding& finding : check.findings) {
            out += "line " + std::to_string(finding.line) + ": " +
                   paint.Severity(finding.severity) + " [" + finding.code + "] " + finding.message +
                   "\n";
            if (!finding.fix.empty()) {
                out += "    fix: " + finding.fix + "\n";
            }
        }
        out += "\n" + paint.Bold("Records, in the order the plug-in looks them up") + "\n";
        if (check.records.empty()) {
            out += "(none: every nickname is unlisted)\n";
        }
        int number = 0;
        for (const RecordView& record : check.records) {
            // The wide nickname goes back to bytes and then through Printable, so control
            // characters in it are written out instead of acting on the terminal.
            out += std::to_string(++number) + ". " +
                   paint.Bold(Printable(ToBytes(record.nickname))) + " (line " +
                   std::to_string(record.line) + ")";
            std::vector<std::string> flags;
            if (record.banned)
                flags.push_back("banned");
            if (record.slotGranted)
                flags.push_back("slot granted");
            if (record.needsHostName)
                flags.push_back("needsHostName: joins wait for the reverse lookup");
            // The first flag follows a colon and later ones a comma: a record with two gives ":
            // banned, slot granted", one without flags gives nothing.
            for (size_t i = 0; i < flags.size(); ++i) {
                out += (i == 0 ? ": " : ", ") + flags[i];
            }
            out += "\n";
            auto pattern = [&out](const char* kind, const PatternView& view) {
                // The kind names passed in are padded to nine characters, the length of "host
                // name", so that the patterns line up. A pattern without a line number did not
                // come from the file and is marked as added by the plug-in.
                std::string text = Printable(view.text);
                out += "     " + std::string(kind) + " " + text;
                out += view.line ? "  (line " + std::to_string(*view.line) + ")\n"
                                 : "  (added by the plug-in: none given)\n";
            };
            for (const PatternView& view : record.addressPatterns) {
                pattern(view.hostName ? "host name" : "address  ", view);
            }
            for (const PatternView& view : record.serialPatterns) {
                pattern("serial   ", view);
            }
        }
        return out;
    }

    // From here the question is not null and the answer is taken as present.
    const JoinAnswer& answer = *outcome.join;
    out +=
        "\n" +
        paint.Bold("Join of " + Latin1ToUtf8(question->nickname) + " from " + question->address) +
        "\n";
    if (answer.entryLine) {
        out += "Listed: the section at line " + std::to_string(*answer.entryLine) + " answers.\n";
    }
    out += "Decision: " + DecisionText(answer, *question) + "\n";
    if (question->serial) {
        out += "Serial " + Latin1ToUtf8(*question->serial) + ": " + SerialText(answer) + "\n";
    }
    out += "The server shows:\n";
    if (answer.transcript.empty()) {
        out += "  (nothing)\n";
    }
    for (const std::string& line : answer.transcript) {
        out += "  " + line + "\n";
    }
    return out;
}

// Builds the report in an ordered object, so the keys come out in the order they are assigned here
// and not alphabetically.
std::string JsonReport(const Outcome& outcome, const JoinQuestion* question) {
    const CheckResult& check = outcome.check;
    ordered_json report;
    report["file"] = Latin1ToUtf8(check.file);
    report["summary"] = {{"errors", check.Errors()},
                         {"warnings", check.Warnings()},
                         {"records", check.records.size()}};
    // Starting from an explicit array makes a file without findings give [] where a default value
    // would give null; the other lists below start the same way.
    ordered_json findings = ordered_json::array();
    for (const Finding& finding : check.findings) {
        // An empty fix is written as null, so that a script need not treat an empty string as
        // advice.
        findings.push_back(
            {{"line", finding.line},
             {"severity", SeverityName(finding.severity)},
             {"code", finding.code},
             {"message", finding.message},
             {"fix", finding.fix.empty() ? ordered_json(nullptr) : ordered_json(finding.fix)}});
    }
    report["findings"] = findings;
    ordered_json records = ordered_json::array();
    for (const RecordView& record : check.records) {
        ordered_json addresses = ordered_json::array();
        for (const PatternView& view : record.addressPatterns) {
            addresses.push_back({{"text", Latin1ToUtf8(view.text)},
                                 {"kind", view.hostName ? "host name" : "address"},
                                 {"line", OptionalLine(view.line)}});
        }
        ordered_json serials = ordered_json::array();
        for (const PatternView& view : record.serialPatterns) {
            serials.push_back(
                {{"text", Latin1ToUtf8(view.text)}, {"line", OptionalLine(view.line)}});
        }
        records.push_back({{"nickname", Utf16ToUtf8(record.nickname)},
                           {"line", record.line},
                           {"banned", record.banned},
                           {"slotGranted", record.slotGranted},
                           {"needsHostName", record.needsHostName},
                           {"addressPatterns", addresses},
                           {"serialPatterns", serials}});
    }
    report["records"] = records;
    // Unlike the text report, this one tests for the answer too: a question without an answer
    // leaves out "explain" and does no harm to the rest.
    if (question != nullptr && outcome.join) {
        const JoinAnswer& answer = *outcome.join;
        ordered_json transcript = ordered_json::array();
        for (const std::string& line : answer.transcript) {
            transcript.push_back(Latin1ToUtf8(line));
        }
        // Keys whose value is not known stay in the object as null. For "lookup" that is a join
        // decided without waiting for the reverse lookup, for "serialCheck" a question without a
        // serial.
        report["explain"] = {{"nickname", Latin1ToUtf8(question->nickname)},
                             {"address", question->address},
                             {"hostName", OptionalText(question->hostName)},
                             {"serial", OptionalText(question->serial)},
                             {"entryLine", OptionalLine(answer.entryLine)},
                             {"decision", answer.decision},
                             {"lookup", OptionalText(answer.lookup)},
                             {"serialCheck", OptionalText(answer.serialCheck)},
                             {"transcript", transcript}};
    }
    return report.dump(2) + "\n";
}

// Has "file" in common with the full report but "error" in place of "summary", so the presence of
// "error" tells a script that nothing was checked.
std::string JsonReadError(const std::string& file, const std::string& reason) {
    ordered_json report;
    report["file"] = Latin1ToUtf8(file);
    report["error"] = reason;
    return report.dump(2) + "\n";
}

}  // namespace seatkeeper::nickscheck
