#include "sim/harness/started_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "admission/held_joins.h"
#include "host/host.h"
#include "host/patches.h"

namespace seatkeeper::harness {

namespace {

namespace fs = std::filesystem;

// Enough resolver pauses for the longest lookup delay a run sets, several times over.
constexpr int kMostDrainSteps = 1000;
constexpr uint32_t kDrainStepMs = 1000;
constexpr unsigned long kResetsBetweenLogCleanups = 4096;

StartedPlugin* started = nullptr;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::abort();
}

// In memory where the machine offers it: the loader's runs write and read a file each time.
fs::path FastFolder() {
    std::error_code error;
    return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::path();
}

// The scratch folder, entered first: the console capture and the plug-in's files go there.
ScratchFolder& Entered(ScratchFolder& folder) {
    try {
        folder.Enter("seatkeeper-started", FastFolder());
    } catch (const std::exception& error) {
        Fail(error.what());
    }
    return folder;
}

void RemoveDailyLogs() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(".", error)) {
        if (entry.path().filename().string().rfind("korvathlog_", 0) == 0) {
            fs::remove(entry.path(), error);
        }
    }
}

}  // namespace

StartedPlugin& StartedPlugin::Get() {
    static StartedPlugin* plugin = [] {
        started = new StartedPlugin();  // lives as long as the resolver thread
        std::atexit(&StartedPlugin::LeaveFolder);
        return started;
    }();
    return *plugin;
}

void StartedPlugin::LeaveFolder() {
    started->folder_.Leave();
}

StartedPlugin::StartedPlugin() : console_((Entered(folder_), ConsoleCapture::NullDevice())) {
    tier_.PlaceHookLibrary(true);
    tier_.LoadPlugin();
    if (!tier_.FireStartUp()) {
        Fail("the plug-in registered no start-up callback");
    }
    tier_.PassReadyPoint();
    tier_.FireLevelLoad();
    manager_ = reserved::GetSlotManager();
    if (manager_ == nullptr || ServerReady == 0) {
        Fail("the plug-in did not start in the simulator");
    }
}

void StartedPlugin::Reset() {
    reserved::SlotManager& manager = Manager();
    for (int step = 0;; ++step) {
        admission::HeldJoins& held = *admission::GetHeldJoins();
        if (held.Idle()) {
            held.Clear();  // no lookup is under way to serve a later run
            break;
        }
        if (step == kMostDrainSteps) {
            Fail("the resolver did not finish its pass");
        }
        tier_.AdvanceClock(kDrainStepMs);
    }
    manager.reservedNicks.clear();

    sim::HostModel& model = Model();
    for (const sim::HostModel::PlayerInfo& player : model.Players()) {
        model.RemovePlayer(player.id);
    }
    model.SetPlayerLimit(sim::kInitialPlayerLimit);
    manager.savedPlayerLimit = sim::kInitialPlayerLimit;
    ServerReady = 1;
    Environment().SetTickCount(sim::kDefaultTickCount);
    model.ClearRecords();
    Environment().ClearCodeWriteCalls();

    if (++resets_ % kResetsBetweenLogCleanups == 0) {
        RemoveDailyLogs();
    }
}

}  // namespace seatkeeper::harness
