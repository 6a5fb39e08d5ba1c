// `nickscheck log [DIR | FILE...]`: what the plug-in wrote in the server's daily logs, per
// nickname and per day, with every failure line explained and every line that is not the
// plug-in's shown by file and line number; as text, JSON or one HTML page.
#pragma once

#include <string>
#include <vector>

#include "tools/nickscheck/commands/command.h"

namespace CLI {
class App;
}

namespace seatkeeper::nickscheck {

class LogCommand : public Command {
  public:
    void Define(CLI::App& app) override;
    bool Chosen() const override;
    ExitStatus Run(const CommonOptions& options, Output& output) override;

  private:
    CLI::App* subcommand_ = nullptr;
    std::vector<std::string> paths_;
    std::string since_;
    std::string until_;
    std::string nickname_;
    std::string html_;
};

}  // namespace seatkeeper::nickscheck
