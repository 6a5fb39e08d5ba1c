// The Windows stand-in host as the scenario runner's tier: the real Seatkeeper.dll is loaded
// into this process, the host model keeps its objects and memory at the host's fixed addresses,
// and every host event runs the host's code there, patched by the plug-in or not. One tier per
// scenario; they take turns in one StandinHost.
#pragma once

#include <memory>
#include <string>

#include "sim/runner/stand_in_tier.h"
#include "standin/host/standin_host.h"
#include "standin/host/windows_environment.h"

namespace seatkeeper::standin {

class WindowsTier : public sim::StandInTier {
  public:
    // Begins a session of host with a fresh model; pluginPath is loaded at `load`.
    WindowsTier(StandinHost& host, std::string pluginPath);
    ~WindowsTier() override;
    WindowsTier(const WindowsTier&) = delete;
    WindowsTier& operator=(const WindowsTier&) = delete;

    sim::HostModel& Model() override { return *model_; }
    void SetMessageBoxSink(MessageBoxSink sink) override;

    void SetHookVersion(double version) override;
    void SetTickCount(uint32_t tickCount) override;
    void SetReverseName(uint32_t addressNetworkOrder, const std::string& name,
                        uint32_t delayMs) override;
    void SetForwardName(const std::string& name, const std::vector<uint32_t>& addresses,
                        uint32_t delayMs) override;
    platform::LocalTime LocalTime() override;
    void UnmapLobbyModule() override;
    void MakeLobbyModuleExecuteOnly() override;
    void FailFileOperation(platform::native::FileOperation operation, uint32_t passing) override;

    void PlaceHookLibrary(bool present) override;
    void LoadPlugin() override;
    bool FireStartUp() override;
    bool FireLevelLoad() override;
    bool FireFrame() override;
    bool FireSerialHash(int32_t playerId, const std::string& serial) override;
    void PassReadyPoint() override;
    void PassLobbyPoint() override;
    void RunJoin(host::HostJoinRequest& request) override;
    sim::LobbyCheckResult RunLobbyCheck() override;
    void AdvanceClock(uint32_t milliseconds) override;

  private:
    StandinHost& host_;
    std::string pluginPath_;
    std::unique_ptr<sim::HostModel> model_;
    std::unique_ptr<WindowsEnvironment> environment_;
};

}  // namespace seatkeeper::standin
