// The default command, `nickscheck [FILE]`: Nicks.cfg as the plug-in reads it, with every line
// it ignores or changes without a word, and the records it holds after a level load.
#pragma once

#include "tools/nickscheck/commands/command.h"

namespace seatkeeper::nickscheck {

class CheckCommand : public Command {
  public:
    void Define(CLI::App& app) override;
    bool Chosen() const override { return true; }
    ExitStatus Run(const CommonOptions& options, Output& output) override;
};

}  // namespace seatkeeper::nickscheck
