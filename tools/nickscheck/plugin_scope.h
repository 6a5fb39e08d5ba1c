// The plug-in's surroundings for one run of its code inside nickscheck. The plug-in reads and
// writes process-wide settings: the current folder (Nicks.cfg and the daily log are relative
// names), the ready flag, the SlotManager, the loader's line observer, the host seam's model,
// the platform seam's environment and standard output (its console). A PluginScope sets them all
// for its own scratch folder, simulated host and manager, and restores every one of them as it
// was when it ends, also when it ends by an exception, so that one process can run the plug-in
// over several files one after the other.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admission/held_joins.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/host/native_backend.h"

namespace seatkeeper::nickscheck {

// A scratch folder under the system's folder for temporary files, holding a copy of the
// operator's file as Nicks.cfg, made the current folder while it lives. Nothing the plug-in
// writes (its daily log) lands beside the operator's file.
class ScratchFolder {
  public:
    // Throws std::runtime_error when the folder or the copy cannot be made.
    explicit ScratchFolder(const std::string& nickListBytes);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// While it lives, what the plug-in prints on its console (standard output) goes to a file, from
// which Drain takes the finished lines in order.
class ConsoleCapture {
  public:
    // Throws std::runtime_error when standard output cannot be redirected.
    explicit ConsoleCapture(const std::filesystem::path& file);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    void Drain(std::vector<std::string>& lines);

  private:
    int saved_ = -1;  // standard output as it was; -1 when it was closed
    std::ifstream reader_;
    std::streamoff read_ = 0;  // bytes of the file taken so far
    std::string partial_;
};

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
    // Enters a scratch folder holding the bytes as Nicks.cfg and installs a fresh simulated
    // host, a fresh SlotManager, the server ready, and the console capture. Throws
    // std::runtime_error when the scratch folder or the capture cannot be had; nothing is left
    // changed then.
    explicit PluginScope(const std::string& nickListBytes);
    ~PluginScope();
    PluginScope(const PluginScope&) = delete;
    PluginScope& operator=(const PluginScope&) = delete;

    // The bytes the scope's Nicks.cfg was made of.
    const std::string& NickListBytes() const { return folder_.Bytes(); }
    reserved::SlotManager& Manager() { return manager_; }
    admission::HeldJoins& Held() { return held_; }
    sim::SimHost& Host() { return host_; }
    // The lines the plug-in printed on its console since the last call, in order.
    void DrainConsole(std::vector<std::string>& lines) { console_.Drain(lines); }

  private:
    // Declared in the order they are set up; they are undone in the reverse order.
    ScratchFolder folder_;
    ConsoleCapture console_;
    SavedSettings saved_;
    sim::SimHost host_;
    reserved::SlotManager manager_;  // made over the simulated host
    admission::HeldJoins held_;      // lookups made on the tool's own thread
};

}  // namespace seatkeeper::nickscheck
