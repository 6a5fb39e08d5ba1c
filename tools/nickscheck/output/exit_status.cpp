#include "tools/nickscheck/output/exit_status.h"

#include <iterator>
#include <utility>

namespace seatkeeper::nickscheck {

namespace {

constexpr const char* kJsonNames[] = {"clean",      "warnings", "errors",
                                      "unreadable", "usage",    "failure"};
constexpr size_t kStatusCount = std::size(kJsonNames);
static_assert(kStatusCount == static_cast<size_t>(ExitStatus::Failure) + 1);

constexpr const char* kUsage = "a mistake on the command line";
constexpr const char* kFailure = "nickscheck itself failed, not your files";

// What each command's statuses mean, by number; null where the command never ends with it. The
// operator's guide has the same table (a test holds the two together), and scripts rely on the
// numbers: a status keeps its number and its meaning once it has them.
struct CommandStatuses {
    const char* command;
    const char* meanings[kStatusCount];
};

constexpr CommandStatuses kCommands[] = {
    {"check",
     {"nothing found", "warnings only", "errors", "the file cannot be read", kUsage, kFailure}},
    // The join is answered whatever the file holds; the status is the file's, as for the check.
    {"explain",
     {"nothing found", "warnings only", "errors", "the file cannot be read", kUsage, kFailure}},
    {"diff",
     {"a reload changes nothing about who gets in", "a reload changes who gets in", nullptr,
      "a file cannot be read", kUsage, kFailure}},
    {"log",
     {"the logs were read", nullptr, nullptr, "a file or folder cannot be read", kUsage, kFailure}},
    {"doctor",
     {"nothing found, or notes only", "warnings, no errors", "errors", "the folder cannot be read",
      kUsage, kFailure}},
};

const CommandStatuses& EntryOf(std::string_view command) {
    for (const CommandStatuses& entry : kCommands) {
        if (entry.command == command)
            return entry;
    }
    throw std::out_of_range("no exit statuses for the command " + std::string(command));
}

}  // namespace

const char* JsonName(ExitStatus status) {
    return kJsonNames[static_cast<size_t>(status)];
}

std::vector<std::string_view> StatusCommands() {
    std::vector<std::string_view> commands;
    for (const CommandStatuses& entry : kCommands)
        commands.push_back(entry.command);
    return commands;
}

std::optional<std::string_view> Meaning(std::string_view command, ExitStatus status) {
    const char* meaning = EntryOf(command).meanings[static_cast<size_t>(status)];
    return meaning != nullptr ? std::optional<std::string_view>(meaning) : std::nullopt;
}

std::string ExitStatusHelp(std::string_view command) {
    std::string statuses;
    const CommandStatuses& entry = EntryOf(command);
    for (size_t status = 0; status < kStatusCount; ++status) {
        if (entry.meanings[status] == nullptr)
            continue;
        statuses +=
            (statuses.empty() ? "" : "; ") + std::to_string(status) + " " + entry.meanings[status];
    }
    return "Exit status: " + statuses + ".";
}

UnreadableFile::UnreadableFile(std::string file, std::string reason)
    : std::runtime_error("cannot read " + file + ": " + reason),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

}  // namespace seatkeeper::nickscheck
