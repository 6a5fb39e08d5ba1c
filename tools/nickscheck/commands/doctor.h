// `nickscheck doctor [SERVERDIR]`: one report on the folder the server starts in (the current one
// by default): the plug-in's files, Nicks.cfg, the last days of the daily logs and the memory
// tracker's files, with what to do about each finding. Exit status by the worst finding.
#pragma once

#include <string>

#include "tools/nickscheck/commands/command.h"
#include "tools/nickscheck/server/doctor.h"

namespace CLI {
class App;
}

namespace seatkeeper::nickscheck {

class DoctorCommand : public Command {
  public:
    void Define(CLI::App& app) override;
    bool Chosen() const override;
    ExitStatus Run(const CommonOptions& options, Output& output) override;

  private:
    CLI::App* subcommand_ = nullptr;
    std::string folder_ = ".";
    int days_ = kDefaultDoctorDays;
};

// The report as text for people and as JSON for scripts.
std::string DoctorText(const DoctorReport& report, const Painter& paint);
nlohmann::ordered_json DoctorJson(const DoctorReport& report);

}  // namespace seatkeeper::nickscheck
