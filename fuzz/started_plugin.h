// The plug-in as the simulator runs it, loaded and started once per fuzzing process: static
// initialisation, start-up (manager, console commands, resolver thread), the ready point and a
// first level load, all in a scratch working directory. The plug-in's state is process-wide and
// its resolver thread runs for good, so the targets do not start it again for every input;
// Reset brings the plug-in and the simulated host back to the state after start-up instead.
#pragma once

#include "fuzz/fuzz_check.h"
#include "reserved/slot_manager.h"
#include "sim/native/native_tier.h"

namespace seatkeeper::fuzz {

class StartedPlugin {
  public:
    // The one started plug-in of the process; the first call starts it. The plug-in's console
    // lines (standard output) are discarded: a fuzzing run would print millions of them.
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

    sim::NativeTier tier_;
    reserved::SlotManager* manager_ = nullptr;
    unsigned long resets_ = 0;
};

}  // namespace seatkeeper::fuzz
