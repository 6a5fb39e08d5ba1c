#include "tools/nickscheck/output/exit_status.h"

#include <iterator>
#include <utility>

namespace seatkeeper::nickscheck {

namespace {

struct StatusEntry {
    ExitStatus status;
    const char* jsonName;
    const char* meaning;
};

constexpr StatusEntry kStatuses[] = {
    {ExitStatus::Clean, "clean", "nothing found"},
    {ExitStatus::Warnings, "warnings", "warnings only"},
    {ExitStatus::Errors, "errors", "errors"},
    {ExitStatus::Unreadable, "unreadable", "the file cannot be read"},
    {ExitStatus::Usage, "usage", "a usage error"},
    {ExitStatus::Failure, "failure", "nickscheck itself failed"},
};

// The table lists every status once, in the order of their numbers.
constexpr bool InStatusOrder() {
    for (size_t i = 0; i < std::size(kStatuses); ++i) {
        if (static_cast<size_t>(kStatuses[i].status) != i)
            return false;
    }
    return true;
}
static_assert(InStatusOrder());

const StatusEntry& EntryOf(ExitStatus status) {
    return kStatuses[static_cast<size_t>(status)];
}

}  // namespace

const char* JsonName(ExitStatus status) {
    return EntryOf(status).jsonName;
}

const char* Meaning(ExitStatus status) {
    return EntryOf(status).meaning;
}

std::string ExitStatusList() {
    std::string list;
    for (const StatusEntry& entry : kStatuses) {
        if (!list.empty())
            list += ", ";
        list += std::to_string(static_cast<int>(entry.status)) + " " + entry.meaning;
    }
    return list;
}

UnreadableFile::UnreadableFile(std::string file, std::string reason)
    : std::runtime_error("cannot read " + file + ": " + reason),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

}  // namespace seatkeeper::nickscheck
