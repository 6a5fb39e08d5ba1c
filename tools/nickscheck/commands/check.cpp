#include "tools/nickscheck/commands/check.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "tools/nickscheck/list/checker.h"
#include "tools/nickscheck/list/encoding.h"
#include "tools/nickscheck/list/loaded_list.h"

namespace seatkeeper::nickscheck {

namespace {

// Writes the file with CR LF line ends to out; answers how many line ends changed.
size_t WriteFixedLineEnds(const std::string& file, const std::string& out) {
    size_t changed = 0;
    const std::string text = WithCrLfLineEnds(ReadNickFile(file), changed);
    std::ofstream copy(out, std::ios::binary | std::ios::trunc);
    copy << text;
    copy.close();
    if (!copy) {
        throw std::runtime_error("cannot write " + out);
    }
    return changed;
}

}  // namespace

void CheckCommand::Define(CLI::App& app) {
    // The file is an option of the whole command line.
    fixOption_ = app.add_option("--fix-line-ends", fixedCopy_,
                                "Write a copy of FILE to OUT with every line end as CR LF (as "
                                "Notepad writes them; a CR alone or an LF alone becomes CR LF), "
                                "then check the copy")
                     ->type_name("OUT");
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
    std::optional<size_t> changed;
    if (fixOption_ != nullptr && fixOption_->count() > 0) {
        changed = WriteFixedLineEnds(options.file, fixedCopy_);
    }
    const LoadedList list = changed ? LoadListFile(fixedCopy_) : LoadNamedList(options.file);
    const CheckResult check = Check(list);
    if (options.format == OutputFormat::Json) {
        nlohmann::ordered_json report = CheckJson(list, check);
        if (changed) {
            report["lineEndsFixed"] = {{"from", Latin1ToUtf8(options.file)}, {"changed", *changed}};
        }
        output.out << JsonText(report);
    } else {
        Painter paint(options.style);
        if (changed) {
            output.out << "Wrote " << Latin1ToUtf8(fixedCopy_) << " from "
                       << Latin1ToUtf8(options.file) << " with CR LF line ends (" << *changed
                       << (*changed == 1 ? " line end" : " line ends") << " changed).\n";
        }
        output.out << SummaryText(list, check, paint) << FindingsText(check, paint)
                   << RecordsText(list, paint) << VerdictsText(list, paint);
    }
    return check.Status();
}

}  // namespace seatkeeper::nickscheck
