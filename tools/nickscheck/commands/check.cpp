/*
 * Defines the check command, which loads a nick list and prints its findings and records as text
 * or JSON. Run settles the file name first, then optionally writes a copy with CR LF line ends,
 * then loads either that copy or the named list. Both report formats are built from the same
 * loaded list and check result, and the exit status comes from that result alone. Define must run
 * before parsing, because Chosen and Run read the option objects and strings it binds.
 */
#include "tools/nickscheck/commands/check.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // The source is already read in full here, since opening this stream empties whatever file is
    // at out. Binary mode keeps Windows from turning each LF of a CR LF pair into another CR LF.
    std::ofstream copy(out, std::ios::binary | std::ios::trunc);
    copy << text;
    // Closed before the test, because buffered bytes may fail only when they are flushed. A failed
    // open also ends up in the test below.
    copy.close();
    if (!copy) {
        throw std::runtime_error("cannot write " + out);
    }
    return changed;
}

}  // namespace

void CheckCommand::Define(CLI::App& app) {
    // `nickscheck FILE` and `nickscheck --fix-line-ends OUT FILE` check as the subcommand does.
    subcommand_ = app.add_subcommand(
        "check",
        "Nicks.cfg as the plug-in reads it: every line it ignores or changes without a word, the "
        "records it holds after a level load, and who gets in (the command that runs when no "
        "other is named)");
    subcommand_->fallthrough();
    subcommand_->footer(ExitStatusHelp("check"));
    subcommand_->add_option("FILE", file_, "The nick list to check (default: Nicks.cfg)");
    int at = 0;
    // The option is registered on both the application and the subcommand, and both store into
    // fixedCopy_. The list here must not outgrow the two places of fixOptions_.
    for (CLI::App* on : {&app, subcommand_}) {
        fixOptions_[at++] =
            on->add_option("--fix-line-ends", fixedCopy_,
                           "Write a copy of FILE to OUT with every line end as CR LF (as Notepad "
                           "writes them; a CR alone or an LF alone becomes CR LF), then check the "
                           "copy")
                ->type_name("OUT");
    }
}

bool CheckCommand::Chosen() const {
    return subcommand_ != nullptr && subcommand_->parsed();
}

namespace {

// The list as the command line names it. Run with no file in a folder that has no Nicks.cfg,
// the operator is most often not in the server's folder: the reason says how to name it.
LoadedList LoadNamedList(const std::string& file) {
    // The error_code overload does not throw. A lookup that fails counts as a missing file and
    // leads to the same advice. Naming Nicks.cfg explicitly also matches the default and gets this
    // message.
    std::error_code error;
    if (file == CommonOptions{}.file && !std::filesystem::exists(file, error)) {
        throw UnreadableFile(
            file, "there is no Nicks.cfg in this folder (" +
                      PathText(std::filesystem::current_path(error).string()) +
                      "); run nickscheck in the server's folder, or name the list with its folder: "
                      "nickscheck \"C:\\Games\\My Server\\Nicks.cfg\"");
    }
    return LoadListFile(file);
}

}  // namespace

ExitStatus CheckCommand::Run(const CommonOptions& given, Output& output) {
    CommonOptions options = given;
    // A FILE given after the subcommand's name wins; otherwise the tool's own FILE or its default
    // stands.
    if (!file_.empty())
        options.file = file_;
    // Empty means no copy was asked for, while zero means a copy was written with no line end
    // changed; the report mentions the copy in the second case too.
    std::optional<size_t> changed;
    const bool fix = std::any_of(std::begin(fixOptions_), std::end(fixOptions_),
                                 [](const CLI::Option* fixOption) {
                                     return fixOption != nullptr && fixOption->count() > 0;
                                 });
    if (fix) {
        changed = WriteFixedLineEnds(options.file, fixedCopy_);
    }
    const LoadedList list = changed ? LoadListFile(fixedCopy_) : LoadNamedList(options.file);
    const CheckResult check = Check(list);
    if (options.format == OutputFormat::Json) {
        nlohmann::ordered_json report = CheckJson(list, check);
        if (changed) {
            report["lineEndsFixed"] = {{"from", PathText(options.file)}, {"changed", *changed}};
        }
        output.out << JsonText(report);
    } else {
        Painter paint(options.style);
        if (changed) {
            output.out << "Wrote " << PathText(fixedCopy_) << " from " << PathText(options.file)
                       << " with CR LF line ends (" << *changed
                       << (*changed == 1 ? " line end" : " line ends") << " changed).\n";
        }
        output.out << SummaryText(list, check, paint) << FindingsText(check, paint)
                   << RecordsText(list, paint) << VerdictsText(list, paint);
    }
    return check.Status();
}

}  // namespace seatkeeper::nickscheck
