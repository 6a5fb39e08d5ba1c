// nickscheck [options] [FILE]: shows Nicks.cfg as the Seatkeeper plug-in reads it, names every line
// the plug-in ignores or changes without a word, and explains what the plug-in would do with a
// join. The exit statuses are listed in output/exit_status.cpp.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/nickscheck/commands/check.h"
#include "tools/nickscheck/commands/diff.h"
#include "tools/nickscheck/commands/doctor.h"
#include "tools/nickscheck/commands/explain.h"
#include "tools/nickscheck/commands/log.h"

namespace {

using namespace seatkeeper::nickscheck;

bool StdoutIsTerminal() {
#ifdef _WIN32
    return false;  // the Windows console shows colour codes only when asked to; keep it plain
#else
    const char* term = std::getenv("TERM");
    return isatty(fileno(stdout)) != 0 && std::getenv("NO_COLOR") == nullptr &&
           (term == nullptr || std::strcmp(term, "dumb") != 0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Shows Nicks.cfg as the Seatkeeper plug-in reads it: every line it ignores or changes "
        "without a word, and the records it holds after a level load. With --explain, what the "
        "plug-in would do with one join; with --diff, what a reload from one list to another would "
        "change.\n\n"
        "Exit status: " +
            ExitStatusList() +
            ". With --diff, 0 means a reload changes nothing about who gets in and 1 that it "
            "changes something; 3 to 5 mean the same as above.",
        "nickscheck"};
    app.set_version_flag("--version", std::string("nickscheck (Seatkeeper) ") + SEATKEEPER_VERSION);

    // The commands in the order they are asked whether the command line chose them; the check,
    // last, is the default.
    LogCommand log;
    DoctorCommand doctor;
    ExplainCommand explain;
    DiffCommand diff;
    CheckCommand check;
    Command* const commands[] = {&log, &doctor, &explain, &diff, &check};

    CommonOptions options;
    app.add_option("FILE", options.file, "The nick list to check")->capture_default_str();
    for (Command* command : commands) {
        command->Define(app);
    }
    std::string format = "text";
    app.add_option("--format", format, "text for people, json for scripts")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    std::string colour = "auto";
    app.add_option("--color", colour,
                   "Colour in the text report: auto (on a terminal), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int status = app.exit(error);
        return status == 0 ? 0 : static_cast<int>(ExitStatus::Usage);
    }
    options.format = format == "json" ? OutputFormat::Json : OutputFormat::Text;
    options.style.colour = colour == "always" || (colour == "auto" && StdoutIsTerminal());

    Command* chosen = &check;
    for (Command* command : commands) {
        if (command->Chosen()) {
            chosen = command;
            break;
        }
    }
    Output output{std::cout, std::cerr};
    ExitStatus status = RunCommand(*chosen, options, output);
    std::cout.flush();
    return static_cast<int>(status);
}
