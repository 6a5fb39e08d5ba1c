// The default command, `nickscheck [FILE]`: Nicks.cfg as the plug-in reads it, with every line
// it ignores or changes without a word, and the records it holds after a level load. With
// `--fix-line-ends OUT`, it first writes a copy of the file with CR LF line ends and checks that.
#pragma once

#include <string>

#include "tools/nickscheck/commands/command.h"

namespace CLI {
class Option;
}

namespace seatkeeper::nickscheck {

class CheckCommand : public Command {
  public:
    void Define(CLI::App& app) override;
    bool Chosen() const override { return true; }
    ExitStatus Run(const CommonOptions& options, Output& output) override;

  private:
    CLI::Option* fixOption_ = nullptr;
    std::string fixedCopy_;  // --fix-line-ends OUT
};

}  // namespace seatkeeper::nickscheck
