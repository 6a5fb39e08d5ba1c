// The commands of nickscheck. The command line (command_line.cpp) is one CLI11 application with a
// subcommand for each command: check, explain, diff, log and doctor. The options every command
// shares (the output format, colour) belong to the application, so they may stand before or after
// the command's name; each subcommand falls through to them. The check is the default: plain
// `nickscheck` and `nickscheck FILE` run it, the FILE being the application's own. The older forms
// `--explain NICK ADDR` and `--diff OLD NEW` stay options of the application, in their own group of
// the help, and run the same command as its subcommand.
//
// A new command is a class of its own in a file of its own in this folder. Define adds its
// subcommand (`app.add_subcommand("log", ...)`, with fallthrough(), the subcommand's own options
// and arguments, and ExitStatusHelp of its name as the footer; a new command adds its statuses to
// the table in output/exit_status.cpp and to the guide's). Chosen answers from what the parse
// set, and RunCommandLine lists the command; the command line refuses a run that chooses two.
// Its Run loads files with LoadListFile (or a PluginScope of its own when it runs plug-in code on
// the loaded list), prints with the report's parts, and answers its status.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/nickscheck/output/exit_status.h"
#include "tools/nickscheck/output/report.h"

namespace CLI {
class App;
}

namespace seatkeeper::nickscheck {

enum class OutputFormat { Text, Json };

// The help's group of the older forms' options.
inline constexpr const char* kOlderForms =
    "Older forms (the same as the commands explain and diff)";

struct CommonOptions {
    std::string file = "Nicks.cfg";
    OutputFormat format = OutputFormat::Text;
    TextStyle style;
};

struct Output {
    std::ostream& out;  // the report
    std::ostream& err;  // messages about the run
};

class Command {
  public:
    virtual ~Command() = default;
    // Adds the command's subcommand (and the options of an older form) to the tool's command line.
    virtual void Define(CLI::App& app) = 0;
    // After parsing: whether the command line asks for this command.
    virtual bool Chosen() const = 0;
    // Does the work and prints the report. Throws UsageError for a mistake on the command line
    // that the parser cannot see, UnreadableFile for a file that cannot be read, and any other
    // exception when nickscheck itself cannot do the work.
    virtual ExitStatus Run(const CommonOptions& options, Output& output) = 0;
};

// Runs the command and reports a run that ends early by its cause: a usage error, a file that
// cannot be read, or a failure of nickscheck itself, each with its own exit status.
ExitStatus RunCommand(Command& command, const CommonOptions& options, Output& output);

}  // namespace seatkeeper::nickscheck
