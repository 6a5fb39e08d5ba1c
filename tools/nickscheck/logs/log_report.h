// The report of `nickscheck log`: a summary of the daily logs as text for people, as JSON for
// scripts (one schema, given in the operator's guide), and as one self-contained HTML page with a
// chart of the lines per day by kind and the per-nickname tables.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/nickscheck/logs/log_summary.h"
#include "tools/nickscheck/output/report.h"
#include "tools/nickscheck/server/doctor.h"

namespace seatkeeper::nickscheck {

// What the report tells the operator to do per nickname: the doctor's findings on the nicknames
// of the logs against the Nicks.cfg beside them (the line to add to which section, the bans the
// list no longer holds).
struct LogAdvice {
    // The Nicks.cfg looked at; empty when none was looked for, and the report has no such part.
    std::string nickList;
    // Why nothing can be said per nickname (the file is not there, cannot be read, or is one
    // line to the plug-in); empty when the file was read.
    std::string unavailable;
    std::vector<DoctorFinding> findings;  // each names its nickname
};

std::string LogText(const LogSummary& summary, const Painter& paint,
                    const LogAdvice& advice = LogAdvice());
nlohmann::ordered_json LogJson(const LogSummary& summary, const LogAdvice& advice = LogAdvice());
// The page, with Chart.js and the report's JSON inside it: it needs nothing else to open.
std::string LogPage(const LogSummary& summary, const LogAdvice& advice = LogAdvice());

// JSON as it may stand inside a <script> element of a page: every '<', '>' and '&' (and the two
// line separators JavaScript does not allow in a string) written as \u escapes, so no text of the
// data can end the element or open another.
std::string JsonForScript(const nlohmann::ordered_json& data);

// "3, 5-7, 12": line numbers in rising order as runs.
std::string LineRuns(const std::vector<int>& lines, size_t most);

}  // namespace seatkeeper::nickscheck
