// The parts of nickscheck's reports that several commands print: the summary line, the findings
// and the records of a loaded list, as text for people and as JSON for scripts, and the reports
// of a run that ends early.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/nickscheck/list/checker.h"
#include "tools/nickscheck/list/loaded_list.h"

namespace seatkeeper::nickscheck {

struct TextStyle {
    bool colour = false;
};

// Colours of the text report (ANSI codes) when the style asks for them.
class Painter {
  public:
    explicit Painter(TextStyle style) : style_(style) {}
    std::string Bold(const std::string& text) const { return Paint("1", text); }
    std::string Red(const std::string& text) const { return Paint("1;31", text); }
    std::string Yellow(const std::string& text) const { return Paint("1;33", text); }
    std::string SeverityWord(Severity severity) const;

  private:
    std::string Paint(const char* code, const std::string& text) const;
    TextStyle style_;
};

// "FILE: 1 error, 0 warnings, 5 records.\n"
std::string SummaryText(const LoadedList& list, const CheckResult& check, const Painter& paint);
// The findings with their fixes under a heading; nothing when there are none.
std::string FindingsText(const CheckResult& check, const Painter& paint);
// The records in lookup order, each with its flags and patterns and their lines.
std::string RecordsText(const LoadedList& list, const Painter& paint);

// What the list does for each nickname, in lookup order: banned, or a reserved seat from which
// addresses and host names, whether its joins wait for a lookup, which serials are checked, each
// with the lines that made it so.
std::string VerdictsText(const LoadedList& list, const Painter& paint);

// {"file", "summary", "findings", "records", "verdicts"}: the check's report, to which a command
// may add.
nlohmann::ordered_json CheckJson(const LoadedList& list, const CheckResult& check);
// The JSON text as printed: indented by two, with a line end.
std::string JsonText(const nlohmann::ordered_json& report);

// The JSON report of a file that cannot be read: {"file", "error"}.
std::string JsonReadError(const std::string& file, const std::string& reason);
// The JSON report of a run that nickscheck itself could not finish: {"file", "status", "error"}.
std::string JsonFailure(const std::string& file, const std::string& reason);

}  // namespace seatkeeper::nickscheck
