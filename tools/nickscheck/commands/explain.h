// `nickscheck --explain NICK ADDR [--host NAME] [--serial HASH] [FILE]`: what the plug-in would
// do with one join against the file, with what the server would show.
#pragma once

#include <string>
#include <vector>

#include "tools/nickscheck/commands/command.h"

namespace CLI {
class Option;
}

namespace seatkeeper::nickscheck {

class ExplainCommand : public Command {
  public:
    void Define(CLI::App& app) override;
    bool Chosen() const override;
    ExitStatus Run(const CommonOptions& options, Output& output) override;

  private:
    CLI::Option* explainOption_ = nullptr;
    CLI::Option* hostOption_ = nullptr;
    CLI::Option* serialOption_ = nullptr;
    CLI::Option* forwardOption_ = nullptr;
    std::vector<std::string> explain_;
    std::string hostName_;
    std::string serial_;
    std::vector<std::string> forward_;
};

}  // namespace seatkeeper::nickscheck
