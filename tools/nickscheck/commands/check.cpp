#include "tools/nickscheck/commands/check.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "tools/nickscheck/checker.h"
#include "tools/nickscheck/loaded_list.h"

namespace seatkeeper::nickscheck {

void CheckCommand::Define(CLI::App&) {
    // The file is an option of the whole command line.
}

namespace {

// The list as the command line names it. Run with no file in a folder that has no Nicks.cfg,
// the operator is most often not in the server's folder: the reason says how to name it.
LoadedList LoadNamedList(const std::string& file) {
    std::error_code error;
    if (file == CommonOptions{}.file && !std::filesystem::exists(file, error)) {
        throw UnreadableFile(
            file, "there is no Nicks.cfg in this folder (" +
                      std::filesystem::current_path(error).string() +
                      "); run nickscheck in the server's folder, or name the list with its folder: "
                      "nickscheck \"C:\\Games\\My Server\\Nicks.cfg\"");
    }
    return LoadListFile(file);
}

}  // namespace

ExitStatus CheckCommand::Run(const CommonOptions& options, Output& output) {
    const LoadedList list = LoadNamedList(options.file);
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
