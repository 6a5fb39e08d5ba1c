// The default command, `nickscheck check [FILE]` or plainly `nickscheck [FILE]`: Nicks.cfg as the
// plug-in reads it, with every line it ignores or changes without a word, and the records it
// holds after a level load. With `--fix-line-ends OUT`, it first writes a copy of the file with
// CR LF line ends and checks that.
#pragma once

#include <string>

#include "tools/nickscheck/commands/command.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace seatkeeper::nickscheck {

class CheckCommand : public Command {
  public:
    void Define(CLI::App& app) override;
    bool Chosen() const override;
    ExitStatus Run(const CommonOptions& options, Output& output) override;

  private:
    CLI::App* subcommand_ = nullptr;
    std::string file_;  // the subcommand's FILE; the tool's own FILE otherwise
    // --fix-line-ends OUT, on the tool's command line and on the subcommand's.
    CLI::Option* fixOptions_[2] = {};
    std::string fixedCopy_;
};

}  // namespace seatkeeper::nickscheck
