// How a run of nickscheck ends: its exit status, and the errors that end it early. Each status
// has one name for JSON and one meaning for people, given in one table.
#pragma once

#include <stdexcept>
#include <string>

namespace seatkeeper::nickscheck {

enum class ExitStatus : int {
    Clean = 0,       // nothing found
    Warnings = 1,    // warnings only
    Errors = 2,      // at least one error
    Unreadable = 3,  // a file the command was given cannot be read
    Usage = 4,       // a mistake on the command line
    Failure = 5,     // nickscheck itself could not do its work (no folder for temporary files...)
};

// The word for scripts, e.g. "warnings".
const char* JsonName(ExitStatus status);
// The meaning for people, e.g. "warnings only".
const char* Meaning(ExitStatus status);
// "0 nothing found, 1 warnings only, ...": every status with its meaning, for the help text.
std::string ExitStatusList();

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
