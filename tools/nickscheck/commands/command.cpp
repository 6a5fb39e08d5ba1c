/*
 * Runs a command and turns its exceptions into messages and exit statuses, so they do not reach
 * the caller. The std::exception clause must stay last, or it would catch derived types meant for
 * the clauses above it.
 */
#include "tools/nickscheck/commands/command.h"

#include <exception>
#include <ostream>

namespace seatkeeper::nickscheck {

ExitStatus RunCommand(Command& command, const CommonOptions& options, Output& output) {
    try {
        return command.Run(options, output);
    } catch (const UsageError& error) {
        output.err << "nickscheck: " << error.what() << "\n";
        return ExitStatus::Usage;
    } catch (const UnreadableFile& error) {
        output.err << "nickscheck: " << error.what() << "\n";
        // A script that asked for JSON still gets a document on out, while the message for people
        // goes to err.
        if (options.format == OutputFormat::Json) {
            output.out << JsonReadError(error.File(), error.Reason());
        }
        return ExitStatus::Unreadable;
    } catch (const std::exception& error) {
        // Not the file's fault: no folder for temporary files, no memory, no console to capture.
        output.err << "nickscheck: " << error.what() << "\n";
        if (options.format == OutputFormat::Json) {
            output.out << JsonFailure(options.file, error.what());
        }
        return ExitStatus::Failure;
    }
}

}  // namespace seatkeeper::nickscheck
