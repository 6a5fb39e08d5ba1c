// `nickscheck explain NICK ADDR [--host NAME [--forward ADDR,...]] [--serial HASH] [FILE]`, or in
// the older form `nickscheck --explain NICK ADDR ... [FILE]`: what the plug-in would do with one
// join against the file, with what the server would show.
#pragma once

#include <string>
#include <vector>

#include "tools/nickscheck/commands/command.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace seatkeeper::nickscheck {

class ExplainCommand : public Command {
  public:
    void Define(CLI::App& app) override;
    bool Chosen() const override;
    ExitStatus Run(const CommonOptions& options, Output& output) override;

  private:
    // Each option on the tool's command line (the older form) and on the subcommand's.
    struct JoinOptions {
        CLI::Option* host = nullptr;
        CLI::Option* serial = nullptr;
        CLI::Option* forward = nullptr;
    };
    void DefineJoinOptions(CLI::App& on, CLI::Option* explain, JoinOptions& options);
    // Whether the command line gives the option, in either form.
    bool Given(CLI::Option* JoinOptions::*option) const;

    CLI::Option* explainOption_ = nullptr;  // --explain NICK ADDR
    CLI::App* subcommand_ = nullptr;
    JoinOptions older_, own_;
    std::vector<std::string> explain_;  // --explain NICK ADDR
    std::string nickname_, address_;    // the subcommand's NICK ADDR
    std::string file_;                  // the subcommand's FILE
    std::string hostName_;
    std::string serial_;
    std::vector<std::string> forward_;
};

}  // namespace seatkeeper::nickscheck
