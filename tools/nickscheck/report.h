// The report of nickscheck: text for people (findings first, then the records, then the
// explained join) and JSON for scripts.
#pragma once

#include <string>

#include "tools/nickscheck/checker.h"

namespace seatkeeper::nickscheck {

struct TextStyle {
    bool colour = false;
};

std::string TextReport(const Outcome& outcome, const JoinQuestion* question, TextStyle style);
std::string JsonReport(const Outcome& outcome, const JoinQuestion* question);
// The report of a file that cannot be read.
std::string JsonReadError(const std::string& file, const std::string& reason);

}  // namespace seatkeeper::nickscheck
