/*
 * Runs the `log` subcommand: the options become a LogFilter, the daily logs are gathered and read
 * into a LogSummary, and advice drawn from the Nicks.cfg beside the logs joins it in an HTML file,
 * JSON or text. Define has to run before the command line is parsed, because CLI11 fills the
 * option fields during parsing and Run reads them afterwards. A bad date or an output file that
 * cannot be written ends in a UsageError, while a missing or unreadable Nicks.cfg only leaves its
 * reason in the advice, so the report still appears.
 */
#include "tools/nickscheck/commands/log.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "tools/nickscheck/list/encoding.h"
#include "tools/nickscheck/list/loaded_list.h"
#include "tools/nickscheck/logs/log_report.h"
#include "tools/nickscheck/logs/log_summary.h"

namespace seatkeeper::nickscheck {

namespace {

// Empty text counts as an option not given, so `--since ""` sets no limit; text that does not
// parse throws instead of being passed over.
std::optional<Day> DateOption(const char* option, const std::string& text) {
    if (text.empty())
        return std::nullopt;
    const std::optional<Day> day = ParseDate(text);
    if (!day) {
        throw UsageError(std::string(option) + " " + text +
                         " is no date: write it as 2009-01-18 or 1-18-2009");
    }
    return day;
}

// Binary mode keeps the line ends of the text as they are on Windows too; a file already at the
// path is replaced.
void WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw UsageError("cannot write " + path + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeError = errno;
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered bytes may reach the disk only here.
    if (std::fclose(file) != 0 || !written)
        throw UsageError("cannot write " + path + ": " + std::strerror(writeError));
}

// Where the logs were looked for: the full path of a folder, or the files as given.
std::string SourceText(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths.empty() ? std::vector<std::string>{"."} : paths) {
        std::error_code error;
        std::string shown = path;
        // The overload with an error code does not throw: a path that does not exist is no
        // directory and is shown as it was typed.
        if (std::filesystem::is_directory(path, error)) {
            const std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
            if (!error)
                shown = full.string();
        }
        text += (text.empty() ? "" : ", ") + PathText(shown);
    }
    return text;
}

// The folder of the server the logs come from: the folder named, or that of the first file named.
std::string ServerFolder(const std::vector<std::string>& paths) {
    // Only the first path decides the folder when several are given. `logs/a.txt` gives `logs`,
    // and a bare `a.txt`, whose parent path is empty, gives `.`.
    if (paths.empty())
        return ".";
    std::error_code error;
    if (std::filesystem::is_directory(paths.front(), error))
        return paths.front();
    const std::filesystem::path parent = std::filesystem::path(paths.front()).parent_path();
    return parent.empty() ? "." : parent.string();
}

// What to do per nickname: the doctor's findings on the logs' nicknames against the Nicks.cfg of
// the server folder the logs are in.
LogAdvice AdviceFor(const std::string& folder, const LogSummary& summary) {
    LogAdvice advice;
    std::error_code error;
    std::filesystem::path shown = std::filesystem::weakly_canonical(folder, error);
    if (error)
        shown = folder;
    // The file is opened through the folder as given; the canonical path in `shown` serves the
    // texts only.
    const std::filesystem::path path = std::filesystem::path(folder) / "Nicks.cfg";
    advice.nickList = (shown / "Nicks.cfg").string();
    if (!std::filesystem::exists(path, error)) {
        advice.unavailable = "there is no Nicks.cfg in " + shown.string() +
                             " to hold the nicknames against (run the command in the server's "
                             "folder, where Nicks.cfg and the logs are).";
        return advice;
    }
    std::string bytes;
    try {
        bytes = ReadNickFile(path.string());
    } catch (const UnreadableFile& unreadable) {
        advice.unavailable = "Nicks.cfg cannot be read (" + unreadable.Reason() + ").";
        return advice;
    }
    if (DetectLineEnds(bytes) == LineEnds::Cr) {
        advice.unavailable =
            "Nicks.cfg has CR-only line ends, which the plug-in reads as one line: run nickscheck "
            "Nicks.cfg and mend the line ends first.";
        return advice;
    }
    advice.findings = AdviseNicknames(bytes, summary, summary);
    return advice;
}

}  // namespace

void LogCommand::Define(CLI::App& app) {
    subcommand_ = app.add_subcommand(
        "log",
        "What the plug-in wrote in the server's daily logs (korvathlog_M-D-YYYY.txt): per "
        "nickname its refusals and kicks, per day the count of each kind of line, what each "
        "failure means, and every line that is not the plug-in's");
    // Options the subcommand does not know go up to the parent app, so the common ones may also
    // stand after `log`.
    subcommand_->fallthrough();
    subcommand_->footer(ExitStatusHelp("log"));
    subcommand_->add_option("PATH", paths_,
                            "A folder holding daily logs (default: the current folder), or daily "
                            "log files");
    subcommand_->add_option("--since", since_, "Only from this day on (2009-01-18 or 1-18-2009)")
        ->type_name("DATE");
    subcommand_->add_option("--until", until_, "Only up to this day, included")->type_name("DATE");
    subcommand_
        ->add_option("--nick", nickname_,
                     "Only the lines that name this nickname (in any capitals, as the "
                     "plug-in compares them)")
        ->type_name("NAME");
    subcommand_
        ->add_option("--html", html_,
                     "Write the report as one page to FILE (opens without a network)")
        ->type_name("FILE");
}

bool LogCommand::Chosen() const {
    // The pointer stays null until Define has run, so asking earlier answers false.
    return subcommand_ != nullptr && subcommand_->parsed();
}

ExitStatus LogCommand::Run(const CommonOptions& options, Output& output) {
    LogFilter filter;
    filter.since = DateOption("--since", since_);
    filter.until = DateOption("--until", until_);
    // Equal dates pass and select a single day.
    if (filter.since && filter.until && *filter.until < *filter.since)
        throw UsageError("--until " + until_ + " comes before --since " + since_);
    // Goes by the count, not by the text, so an empty name given on purpose still sets the filter.
    if (subcommand_->count("--nick") > 0)
        filter.nickname = nickname_;

    LogSummary summary(GatherDailyLogs(paths_), filter);
    summary.SetSource(SourceText(paths_));
    LogSummary* const summaries[] = {&summary};
    ReadDailyLogs(summaries);
    const LogAdvice advice = AdviceFor(ServerFolder(paths_), summary);

    // A file name for the page outranks the chosen output format; the output then gets just the
    // confirmation.
    if (!html_.empty()) {
        WriteFile(html_, LogPage(summary, advice));
        output.out << "Wrote " << html_ << ".\n";
    } else if (options.format == OutputFormat::Json) {
        output.out << JsonText(LogJson(summary, advice));
    } else {
        output.out << LogText(summary, Painter(options.style), advice);
    }
    // Refusals and kicks found in the logs do not change the exit status.
    return ExitStatus::Clean;
}

}  // namespace seatkeeper::nickscheck
