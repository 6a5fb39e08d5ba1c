// The plug-in as the simulator runs it, loaded and started once per process: static
// initialisation, start-up (manager, console commands, resolver thread), the ready point and a
// first level load, all in a scratch folder with its console discarded (a long run would print
// millions of lines). The plug-in's state is process-wide and its resolver thread runs for good,
// so it is not started again for every run; Reset brings the plug-in and the simulated host back
// to the state after start-up instead. Native only: it runs the simulator's tier.
#pragma once

#include "reserved/slot_manager.h"
#include "sim/harness/console_capture.h"
#include "sim/harness/scratch_folder.h"
#include "sim/native/native_tier.h"

namespace seatkeeper::harness {

class StartedPlugin {
  public:
    // The one started plug-in of the process; the first call starts it, in a scratch folder in
    // memory where the machine offers one (/dev/shm). The folder is removed when the process
    // ends normally and left behind for a look after a failure. A start that fails stops the
    // process with the reason on standard error.
    static StartedPlugin& Get();

    sim::NativeTier& Tier() { return tier_; }
    sim::HostModel& Model() { return tier_.Model(); }
    sim::SimEnvironment& Environment() { return tier_.Environment(); }
    reserved::SlotManager& Manager() { return *manager_; }

    // Lets the resolver finish its pass (the clock moves on until it is idle), then: no held-back
    // joins, an empty reserved list, no players, the host's limit and the saved limit at the
    // host's start value, the server ready, the tick count at its start value, the host's records
    // and the code writes cleared. Every few thousand calls the daily log files are removed, so
    // they stay small.
    void Reset();

  private:
    StartedPlugin();
    static void LeaveFolder();

    ScratchFolder folder_;
    ConsoleCapture console_;
    sim::NativeTier tier_;
    reserved::SlotManager* manager_ = nullptr;
    unsigned long resets_ = 0;
};

}  // namespace seatkeeper::harness
