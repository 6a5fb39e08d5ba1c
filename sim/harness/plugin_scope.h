// The plug-in's surroundings for one run of its code on the caller's thread, with nothing
// started: no hook library, no resolver thread. The plug-in reads and writes process-wide
// settings: the current folder (Nicks.cfg and the daily log are relative names), the ready flag,
// the SlotManager, the held-back joins, the loader's line observer, the host seam's model, the
// platform seam's environment and standard output (its console). A PluginScope sets them all for
// its own scratch folder, simulated host and manager, and restores every one of them as it was
// when it ends, also when it ends by an exception, so that one process can run the plug-in over
// several files one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "admission/held_joins.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/harness/console_capture.h"
#include "sim/harness/scratch_folder.h"
#include "sim/host/native_backend.h"

namespace seatkeeper::harness {

// The process-wide settings the plug-in reads, as they were when the object was made; the
// destructor puts them back.
class SavedSettings {
  public:
    SavedSettings();
    ~SavedSettings();
    SavedSettings(const SavedSettings&) = delete;
    SavedSettings& operator=(const SavedSettings&) = delete;

  private:
    uint8_t serverReady_;
    reserved::SlotManager* manager_;
    admission::HeldJoins* held_;
    reserved::LineObserverSetting observer_;
    sim::HostModel* hostModel_;
    platform::native::Environment* environment_;
};

class PluginScope {
  public:
    // Enters a scratch folder (named PREFIX-XXXXXXXX) holding the bytes as Nicks.cfg, captures
    // the console and installs a fresh simulated host, a fresh SlotManager with no held-back
    // joins, and the server ready. Throws std::runtime_error when the scratch folder, its
    // Nicks.cfg or the capture cannot be had; nothing is left changed then.
    explicit PluginScope(const std::string& nickListBytes,
                         const std::string& prefix = "seatkeeper");
    ~PluginScope();
    PluginScope(const PluginScope&) = delete;
    PluginScope& operator=(const PluginScope&) = delete;

    // The bytes the scope's Nicks.cfg was made of.
    const std::string& NickListBytes() const { return bytes_; }
    reserved::SlotManager& Manager() { return manager_; }
    admission::HeldJoins& Held() { return held_; }
    sim::SimHost& Host() { return host_; }
    const ScratchFolder& Folder() const { return folder_; }
    // The lines the plug-in printed on its console since the last call, in order.
    void DrainConsole(std::vector<std::string>& lines) { console_.Drain(lines); }

  private:
    // Declared in the order they are set up; they are undone in the reverse order.
    std::string bytes_;
    ScratchFolder folder_;
    ConsoleCapture console_;
    SavedSettings saved_;
    sim::SimHost host_;
    reserved::SlotManager manager_;  // made over the simulated host
    admission::HeldJoins held_;      // lookups made on the caller's own thread
};

}  // namespace seatkeeper::harness
