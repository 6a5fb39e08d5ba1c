// How a run of nickscheck ends: its exit status, and the errors that end it early. Each status
// has one name for JSON, and each command gives it one meaning for people, all in one table that
// the help prints and the operator's guide repeats.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace seatkeeper::nickscheck {

enum class ExitStatus : int {
    Clean = 0,       // nothing found (diff: a reload changes nothing about who gets in)
    Warnings = 1,    // warnings only (diff: a reload changes who gets in)
    Errors = 2,      // at least one error
    Unreadable = 3,  // a file the command was given cannot be read
    Usage = 4,       // a mistake on the command line
    Failure = 5,     // nickscheck itself could not do its work (no folder for temporary files...)
};

// The word for scripts, e.g. "warnings".
const char* JsonName(ExitStatus status);

// The commands, in the order the help and the guide list them.
std::vector<std::string_view> StatusCommands();
// What the status means when the command ends with it, e.g. "warnings only"; none for a status
// the command never ends with. Throws std::out_of_range for a command of another name.
std::optional<std::string_view> Meaning(std::string_view command, ExitStatus status);
// "Exit status: 0 nothing found; 1 warnings only; ...": the command's statuses for its help.
std::string ExitStatusHelp(std::string_view command);

// A file the command was given cannot be read: its name as given and the reason.
class UnreadableFile : public std::runtime_error {
  public:
    UnreadableFile(std::string file, std::string reason);
    const std::string& File() const { return file_; }
    const std::string& Reason() const { return reason_; }

  private:
    std::string file_;
    std::string reason_;
};

// A mistake on the command line that the command itself finds (the parser finds the others).
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace seatkeeper::nickscheck
