/*
 * Turns the scenario runner's calls into calls on a borrowed StandinHost and on the model and
 * environment that each tier owns. Construction opens the host's session and destruction ends it,
 * so the host must outlive the tier. In between, setters prepare the environment or the host, and
 * the load, fire, pass and run calls enter the host. Failures to place the hook library or load
 * the plug-in surface as ScenarioError.
 */
#include "standin/host/windows_tier.h"

#include <cstdio>
#include <vector>

#include "host/host_layout.h"
#include "sim/runner/lobby_module.h"
#include "standin/host/host_image.h"

namespace seatkeeper::standin {

namespace layout = host::layout;

namespace {

void PrintHostLine(const std::string& line) {
    std::printf("host: %s\n", line.c_str());
}

// The channel record the lobby module's push site reads through ESI.
struct ChannelRecord {
    // Four-byte words put index 1 at byte offset 4 and index 2 at offset 8.
    uint32_t words[4] = {0, sim::kLobbyObjectValueAt4, sim::kLobbyObjectValueAt8, 0};
};

// Needs five bytes: an opcode, then a little-endian displacement counted from the instruction's
// end. Unsigned wraparound handles backward targets: at site 0x1000, bytes FB FF FF FF give 0x1000
// + 5 + 0xFFFFFFFB = 0x1000.
uint32_t Rel32Target(const std::vector<uint8_t>& code, uint32_t site) {
    uint32_t rel32 = static_cast<uint32_t>(code[1]) | static_cast<uint32_t>(code[2]) << 8 |
                     static_cast<uint32_t>(code[3]) << 16 | static_cast<uint32_t>(code[4]) << 24;
    return site + 5 + rel32;
}

// The module's code as the native stand-in host can run it too: what it cannot run is a
// scenario error there, with these reasons, and the same here rather than code run that is
// not there.
void CheckLobbyModuleRunnable(const sim::MemoryImage& memory) {
    std::vector<uint8_t> call = memory.Bytes(layout::kLobbyCallSite, 5);
    if (call[0] != layout::kCallOpcode) {
        throw sim::NoLobbyCall();
    }
    uint32_t called = Rel32Target(call, layout::kLobbyCallSite);
    // One unsigned comparison tests both ends, since a target below the base wraps to a huge
    // value. Targets outside the module, such as a plug-in's own function, skip this check.
    if (called - kLobbyModuleRange.base < kLobbyModuleRange.size) {
        sim::LobbyFunctionLimit(memory, called);  // throws where there is no such function
    }
    if (memory.Bytes(layout::kLobbyPushSite, 1)[0] == layout::kJumpOpcode) {
        return;  // the plug-in's push detour
    }
    sim::LobbyPushedValues(memory);  // throws where there are no such pushes
}

}  // namespace

WindowsTier::WindowsTier(StandinHost& host, std::string pluginPath)
    : host_(host), pluginPath_(std::move(pluginPath)) {
    // Clearing comes before the model is built on the host's storage, so it cannot wipe what the
    // model sets up there.
    host_.ClearMemory();
    model_ = std::make_unique<sim::HostModel>(StandinHost::ObjectStorage(),
                                              StandinHost::MemoryStorage());
    environment_ = std::make_unique<WindowsEnvironment>(*model_, &PrintHostLine);
    host_.BeginSession(*model_, *environment_);
}

WindowsTier::~WindowsTier() {
    // Runs before the members are destroyed, so the session ends while its model and environment
    // still exist.
    host_.EndSession();
}

void WindowsTier::SetMessageBoxSink(MessageBoxSink sink) {
    environment_->SetMessageBoxSink(std::move(sink));
}

void WindowsTier::SetHookVersion(double version) {
    host_.SetHookVersion(version);
}

void WindowsTier::SetTickCount(uint32_t tickCount) {
    environment_->Clock().SetTickCount(tickCount);
}

void WindowsTier::SetReverseName(uint32_t addressNetworkOrder, const std::string& name,
                                 uint32_t delayMs) {
    environment_->SetReverseName(addressNetworkOrder, name, delayMs);
}

void WindowsTier::SetForwardName(const std::string& name, const std::vector<uint32_t>& addresses,
                                 uint32_t delayMs) {
    environment_->SetForwardName(name, addresses, delayMs);
}

platform::LocalTime WindowsTier::LocalTime() {
    return environment_->GetLocalTime();
}

void WindowsTier::UnmapLobbyModule() {
    model_->UnmapLobbyModule();
    // VirtualQuery answers from the model while code touches the real pages, so both have to
    // change together.
    ReleaseModuleRange(kLobbyModuleRange);
}

void WindowsTier::MakeLobbyModuleExecuteOnly() {
    model_->MakeLobbyModuleExecuteOnly();
    ProtectModuleRange(kLobbyModuleRange, platform::kPageExecute);
}

void WindowsTier::FailFileOperation(platform::native::FileOperation operation, uint32_t passing) {
    environment_->FailNextFileOperation(operation, platform::kErrorDiskFull, passing);
}

void WindowsTier::PlaceHookLibrary(bool present) {
    std::string error;
    if (!host_.PlaceHookLibrary(present, &error)) {
        throw sim::ScenarioError(error);
    }
}

void WindowsTier::LoadPlugin() {
    std::string error;
    if (!host_.LoadPlugin(pluginPath_, &error)) {
        throw sim::ScenarioError(error);
    }
}

bool WindowsTier::FireStartUp() {
    // Reduces the host's count to whether it was above zero, as the other Fire methods do.
    return host_.FireStartUp() > 0;
}

bool WindowsTier::FireLevelLoad() {
    return host_.FireLevelLoad() > 0;
}

bool WindowsTier::FireFrame() {
    return host_.FireFrame() > 0;
}

bool WindowsTier::FireSerialHash(int32_t playerId, const std::string& serial) {
    return host_.FireSerialHash(playerId, serial.c_str()) > 0;
}

void WindowsTier::PassReadyPoint() {
    host_.PassReadyPoint();
}

void WindowsTier::PassLobbyPoint() {
    host_.PassLobbyPoint();
}

void WindowsTier::RunJoin(host::HostJoinRequest& request) {
    host_.Join(&request);
}

sim::LobbyCheckResult WindowsTier::RunLobbyCheck() {
    CheckLobbyModuleRunnable(model_->Memory());
    // Static, so its address stays valid after the call; the words are initialised once and shared
    // by later checks.
    static ChannelRecord channel;
    StandinHost::LobbyCheck check = host_.RunLobbyCheck(channel.words);
    sim::LobbyCheckResult result;
    result.limit = static_cast<int32_t>(check.limit);
    result.firstPushed = check.pushedFirst;
    result.secondPushed = check.pushedSecond;
    return result;
}

void WindowsTier::AdvanceClock(uint32_t milliseconds) {
    environment_->Clock().Advance(milliseconds);
    // Keeps the scenario's next step from running alongside plug-in threads woken by the new time.
    environment_->Clock().WaitUntilIdle();
}

}  // namespace seatkeeper::standin
