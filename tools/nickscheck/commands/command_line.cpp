/*
 * Builds the command line, parses it, picks one command and runs it with the shared options. Each
 * command first adds its own options, then the parse fills them in, and then each is asked whether
 * it was chosen; with no claim, the check runs. Parser errors and the extra checks made here leave
 * through the same handler, before any command has started.
 */
#include "tools/nickscheck/commands/command_line.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

#include "tools/nickscheck/commands/check.h"
#include "tools/nickscheck/commands/diff.h"
#include "tools/nickscheck/commands/doctor.h"
#include "tools/nickscheck/commands/explain.h"
#include "tools/nickscheck/commands/log.h"

namespace seatkeeper::nickscheck {

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   bool terminal) {
    CLI::App app{
        "Shows Nicks.cfg as the Seatkeeper plug-in reads it, and what the plug-in did on the "
        "server.\n\n"
        "  nickscheck [check] [FILE]        every line of the list the plug-in ignores or "
        "changes, and who gets in\n"
        "  nickscheck explain NICK ADDR     what the plug-in would do with one join\n"
        "  nickscheck diff OLD NEW          what a reload from one list to another would change\n"
        "  nickscheck log [DIR | FILE...]   what the plug-in wrote in the server's daily logs\n"
        "  nickscheck doctor [SERVERDIR]    one look at the whole server folder\n\n"
        "FILE is Nicks.cfg in the current folder unless named. `nickscheck COMMAND --help` "
        "tells more about each command, with its exit statuses.",
        "nickscheck"};
    app.footer(ExitStatusHelp("check") +
               " Each command's help gives its own; the older forms --explain and --diff answer "
               "as the commands explain and diff.");
    app.set_version_flag("--version", std::string("nickscheck (Seatkeeper) ") + SEATKEEPER_VERSION);
    // Naming no subcommand is allowed, for the plain check and the older forms.
    app.require_subcommand(0, 1);

    // The check is the default: it runs when the command line chooses no other command.
    LogCommand log;
    DoctorCommand doctor;
    ExplainCommand explain;
    DiffCommand diff;
    CheckCommand check;
    Command* const commands[] = {&check, &explain, &diff, &log, &doctor};

    CommonOptions options;
    CLI::Option* const fileOption =
        app.add_option("FILE", options.file, "The nick list to check")->capture_default_str();
    std::string format = "text";
    app.add_option("--format", format, "text for people, json for scripts")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    std::string colour = "auto";
    app.add_option("--color", colour,
                   "Colour in the text report: auto (on a terminal), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    // This must come before the parse. The commands are locals that outlive it, so options may
    // bind straight to their members.
    for (Command* command : commands) {
        command->Define(app);
    }

    Command* chosen = &check;
    try {
        app.parse(argc, argv);
        // The parser's limit counts subcommands only, so an older form mixed with one is caught
        // here: `--diff A B check` makes both diff and check answer true, and count reaches 2.
        int count = 0;
        for (Command* command : commands) {
            if (command->Chosen()) {
                chosen = command;
                ++count;
            }
        }
        if (count > 1) {
            // Thrown inside the try, so that it is printed and given a status just as the parser's
            // own errors are.
            throw CLI::ValidationError(
                "the command line asks for more than one command: give "
                "one of check, explain, diff, log and doctor");
        }
        // A command's own arguments stand after its name; what is left over reached the tool's
        // FILE, which belongs to the plain `nickscheck FILE` and the older forms.
        if (!app.get_subcommands().empty() && fileOption->count() > 0) {
            // For example, in `nickscheck a.cfg check` the application takes a.cfg as its FILE and
            // the subcommand is parsed too, so the run is refused.
            throw CLI::ExtrasError({options.file});
        }
    } catch (const CLI::ParseError& error) {
        // Help and version requests also arrive as ParseError, and exit answers 0 for them. The
        // parser's various nonzero codes all become the one Usage status.
        const int status = app.exit(error, out, err);
        return status == 0 ? 0 : static_cast<int>(ExitStatus::Usage);
    }
    // IsMember has already refused other words, so anything but json is text here.
    options.format = format == "json" ? OutputFormat::Json : OutputFormat::Text;
    options.style.colour = colour == "always" || (colour == "auto" && terminal);

    Output output{out, err};
    const ExitStatus status = RunCommand(*chosen, options, output);
    out.flush();
    return static_cast<int>(status);
}

}  // namespace seatkeeper::nickscheck
