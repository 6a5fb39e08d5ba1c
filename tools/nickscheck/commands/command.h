// The commands of nickscheck. The command line is one CLI11 application: the options every
// command shares (the file, the output format, colour) belong to it, and each command adds its
// own options, or a subcommand of its own, and says whether the parsed command line chose it.
// The check is the default: `nickscheck FILE` runs it.
//
// A new command is a class of its own in a file of its own in this folder: Define adds its
// options (`--diff OLD NEW`) or its subcommand (`app.add_subcommand("log", ...)` with the
// subcommand's own options), Chosen answers from what the parse set, and main lists it before
// the check. Its Run loads files with LoadListFile (or a PluginScope of its own when it runs
// plug-in code on the loaded list), prints with the report's parts, and answers its status.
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
    // Adds the command's options or its subcommand to the tool's command line.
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
