// `nickscheck diff OLD NEW` (in the older form `nickscheck --diff OLD NEW`): what a reload from the
// list OLD to the list NEW would change for each nickname: listed or not, banned or not, the
// addresses and host names it may join from, the serials it may play with, each with the reason
// where the new file's errors give one. The new file's errors come first: a reload takes the file
// as the plug-in reads it, mistakes and all. A section NEW adds that an earlier one keeps from
// taking effect is named too. The status is 0 when nothing changes who gets in, 1 otherwise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/nickscheck/commands/command.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace seatkeeper::nickscheck {

struct LoadedList;

// What a reload changes for one nickname, as the record that answers it in each list holds it.
// The patterns are compared where the nickname is listed and not banned in both lists.
struct NicknameChange {
    std::string nickname;        // as NEW holds it, or as OLD did where NEW does not list it
    std::optional<int> oldLine;  // the answering section in OLD; none: not listed there
    std::optional<int> newLine;  // the same in NEW
    std::optional<bool> banned;  // true: banned now; false: no longer banned; none: unchanged
    std::string standing;        // for a nickname NEW adds: what NEW gives it, e.g. "Bob is banned"
    std::vector<std::string> addressesAdded, addressesRemoved;
    std::vector<std::string> hostNamesAdded, hostNamesRemoved;
    std::vector<std::string> serialsAdded, serialsRemoved;
    std::vector<int> errorLines;  // errors of NEW in the answering section: why it changed
};

// A section NEW adds for a nickname that an earlier section of NEW answers: it changes nothing.
struct ShadowedAddition {
    std::string nickname;  // as the section writes it
    int line = 0;
    int answeringLine = 0;  // the section that answers the nickname
};

// The sections of NEW that OLD does not hold and that never answer a join.
std::vector<ShadowedAddition> ShadowedAdditions(const LoadedList& oldList,
                                                const LoadedList& newList);

// The nicknames whose admission changes, in the order NEW lists them, then those NEW drops.
std::vector<NicknameChange> Differences(const LoadedList& oldList, const LoadedList& newList);

class DiffCommand : public Command {
  public:
    void Define(CLI::App& app) override;
    bool Chosen() const override;
    ExitStatus Run(const CommonOptions& options, Output& output) override;

  private:
    CLI::Option* diffOption_ = nullptr;  // --diff OLD NEW
    CLI::App* subcommand_ = nullptr;
    std::vector<std::string> files_;  // OLD and NEW, from either form
    std::string oldFile_, newFile_;   // the subcommand's OLD and NEW
};

}  // namespace seatkeeper::nickscheck
