// The report of `nickscheck log`: a summary of the daily logs as text for people, as JSON for
// scripts (one schema, given in the operator's guide), and as one self-contained HTML page with a
// chart of the lines per day by kind and the per-nickname tables.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/nickscheck/logs/log_summary.h"
#include "tools/nickscheck/output/report.h"

namespace seatkeeper::nickscheck {

std::string LogText(const LogSummary& summary, const Painter& paint);
nlohmann::ordered_json LogJson(const LogSummary& summary);
// The page, with Chart.js and the report's JSON inside it: it needs nothing else to open.
std::string LogPage(const LogSummary& summary);

// JSON as it may stand inside a <script> element of a page: every '<', '>' and '&' (and the two
// line separators JavaScript does not allow in a string) written as \u escapes, so no text of the
// data can end the element or open another.
std::string JsonForScript(const nlohmann::ordered_json& data);

// "3, 5-7, 12": line numbers in rising order as runs.
std::string LineRuns(const std::vector<int>& lines, size_t most);

}  // namespace seatkeeper::nickscheck
