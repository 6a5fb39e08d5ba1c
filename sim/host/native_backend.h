// The native backend of the host seam: every host operation of the plug-in goes to the current
// HostModel. Tests and the simulator install a fresh model; SimHost installs a whole simulated
// host (model, platform environment, hook library) for the life of one object.
#pragma once

#include <memory>

#include "host_model.h"
#include "sim_environment.h"

namespace seatkeeper::sim {

// Installs model as the one the host seam reaches (null: a default model of the process's own).
// Install before any plug-in thread runs.
void InstallHostModel(HostModel* model);
HostModel& CurrentHostModel();
// The model installed now: null while the default one serves.
HostModel* InstalledHostModel();

// A fresh simulated host, installed for the plug-in while this object lives: the host model
// behind the host seam and the simulated environment behind the platform seam. The destructor
// restores the defaults.
class SimHost {
  public:
    SimHost();
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    HostModel& Model() { return *model_; }
    SimEnvironment& Environment() { return *environment_; }
    SimulatedHookLibrary& Hooks() { return environment_->Hooks(); }

  private:
    std::unique_ptr<HostModel> model_;
    std::unique_ptr<SimEnvironment> environment_;
};

}  // namespace seatkeeper::sim
