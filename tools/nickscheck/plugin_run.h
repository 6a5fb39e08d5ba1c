// One run of the plug-in's rules for nickscheck: a scratch directory that holds a copy of the
// operator's file, the simulated host with a fresh SlotManager and the server ready, the plug-in's
// loader, and the plug-in's join, pending and serial code for one join.
#pragma once

#include <filesystem>
#include <string>

#include "reserved/slot_manager.h"
#include "sim/host/native_backend.h"
#include "tools/nickscheck/checker.h"

namespace seatkeeper::nickscheck {

class PluginRun {
  public:
    // Makes the scratch directory, enters it and writes the bytes there as Nicks.cfg. Throws
    // std::runtime_error when the directory cannot be had.
    explicit PluginRun(const std::string& nicksFileBytes);
    ~PluginRun();
    PluginRun(const PluginRun&) = delete;
    PluginRun& operator=(const PluginRun&) = delete;

    // The plug-in's level-load work on the copy.
    void Load();
    reserved::SlotManager& Manager() { return manager_; }

    // The join through the plug-in's join handler; a held join is looked up by the resolver's
    // round and decided by the frame callback; a serial is reported through the serial-hash hook.
    JoinAnswer Join(const JoinQuestion& question);

  private:
    std::filesystem::path previous_;
    std::filesystem::path directory_;
    sim::SimHost host_;
    reserved::SlotManager manager_;
};

}  // namespace seatkeeper::nickscheck
