// nickscheck's check of a loaded Nicks.cfg: every line the plug-in ignores or changes without a
// word, and every record whose patterns cannot work as written, as findings of the catalogue.
// The check reads only the facts of the load (LoadedList): it runs no plug-in code itself.
#pragma once

#include <vector>

#include "tools/nickscheck/list/findings.h"
#include "tools/nickscheck/list/loaded_list.h"
#include "tools/nickscheck/output/exit_status.h"

namespace seatkeeper::nickscheck {

struct CheckResult {
    std::vector<Finding> findings;  // in line order
    int Errors() const;
    int Warnings() const;
    // Clean, Warnings or Errors.
    ExitStatus Status() const;
};

CheckResult Check(const LoadedList& list);

}  // namespace seatkeeper::nickscheck
