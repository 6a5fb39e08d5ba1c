#include "tools/nickscheck/commands/check.h"

#include <ostream>

#include "tools/nickscheck/checker.h"
#include "tools/nickscheck/loaded_list.h"

namespace seatkeeper::nickscheck {

void CheckCommand::Define(CLI::App&) {
    // The file is an option of the whole command line.
}

ExitStatus CheckCommand::Run(const CommonOptions& options, Output& output) {
    const LoadedList list = LoadListFile(options.file);
    const CheckResult check = Check(list);
    if (options.format == OutputFormat::Json) {
        output.out << JsonText(CheckJson(list, check));
    } else {
        Painter paint(options.style);
        output.out << SummaryText(list, check, paint) << FindingsText(check, paint)
                   << RecordsText(list, paint) << VerdictsText(list, paint);
    }
    return check.Status();
}

}  // namespace seatkeeper::nickscheck
