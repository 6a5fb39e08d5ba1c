/*
 * Swaps the plug-in's process-wide settings for those of one scope and puts the old ones back
 * afterwards. PluginScope relies on member order: the folder and console come first, then
 * SavedSettings records the old values, and only then are the new ones installed.
 */
#include "sim/harness/plugin_scope.h"

#include <stdexcept>

#include "admission/pending_join.h"
#include "host/patches.h"

namespace seatkeeper::harness {

namespace {

// The scratch folder with the bytes as its Nicks.cfg.
ScratchFolder& HoldingNickList(ScratchFolder& folder, const std::string& bytes) {
    // Rethrown so that the message names the full path of the list file.
    try {
        folder.WriteFile(reserved::kNickListFile, bytes);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("cannot write a copy of the file to " +
                                 (folder.Path() / reserved::kNickListFile).string());
    }
    return folder;
}

}  // namespace

SavedSettings::SavedSettings()
    : serverReady_(ServerReady),
      manager_(reserved::GetSlotManager()),
      held_(admission::GetHeldJoins()),
      observer_(reserved::CurrentLineObserver()),
      hostModel_(sim::InstalledHostModel()),
      environment_(&platform::native::CurrentEnvironment()) {}

SavedSettings::~SavedSettings() {
    platform::native::SetEnvironment(environment_);
    sim::InstallHostModel(hostModel_);
    reserved::SetLineObserver(observer_.observer, observer_.context, observer_.committed);
    reserved::SetSlotManager(manager_);
    admission::SetHeldJoins(held_);
    ServerReady = serverReady_;
}

PluginScope::PluginScope(const std::string& nickListBytes, const std::string& prefix)
    : bytes_(nickListBytes),
      folder_(prefix),
      console_(HoldingNickList(folder_, bytes_).Path() / "console.txt") {
    // These come last, once saved_ holds the old values. If the folder or the console capture
    // fails, the constructor throws before reaching them, and the settings stay untouched.
    reserved::SetSlotManager(&manager_);
    admission::SetHeldJoins(&held_);
    ServerReady = 1;
}

// Joins held back when the scope ends go with held_, with the copies of their connections.
PluginScope::~PluginScope() = default;

}  // namespace seatkeeper::harness
