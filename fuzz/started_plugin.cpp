#include "fuzz/started_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "admission/held_joins.h"
#include "host/host.h"
#include "host/patches.h"

namespace seatkeeper::fuzz {

namespace {

namespace fs = std::filesystem;

// Enough resolver pauses for the longest lookup delay a target sets, several times over.
constexpr int kMostDrainSteps = 1000;
constexpr uint32_t kDrainStepMs = 1000;
constexpr unsigned long kResetsBetweenLogCleanups = 4096;

fs::path scratchDirectory;

void RemoveScratchDirectory() {
    std::error_code error;
    fs::current_path(fs::temp_directory_path(error), error);
    fs::remove_all(scratchDirectory, error);
}

// A fresh working directory for the process, in memory where the machine offers it (the loader
// target writes and reads a file per input). Removed when the process ends normally, left
// behind for a look after a failure.
void EnterScratchDirectory() {
    std::error_code error;
    fs::path base =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path(error);
    fs::path directory = base / ("seatkeeper-fuzz-" + std::to_string(::getpid()));
    scratchDirectory = directory;
    std::atexit(&RemoveScratchDirectory);
    fs::remove_all(directory, error);
    fs::create_directories(directory, error);
    fs::current_path(directory, error);
    if (error) {
        Fail("cannot make a scratch working directory");
    }
}

void DiscardStandardOutput() {
    std::fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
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
    static StartedPlugin* plugin = new StartedPlugin();  // lives as long as the resolver thread
    return *plugin;
}

StartedPlugin::StartedPlugin() {
    EnterScratchDirectory();
    DiscardStandardOutput();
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
            held.Clear();  // no lookup is under way to serve a later input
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

}  // namespace seatkeeper::fuzz
