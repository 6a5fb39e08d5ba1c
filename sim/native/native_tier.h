// The native stand-in host: the plug-in's rules are linked into the simulator, the host seam
// and the platform seam lead to the simulated host (HostModel, SimEnvironment, the stand-in
// hook library), and patched host code is followed by decoding the bytes at each site, as the
// real host's processor would: a call or jump counts only when it reaches the stand-in address
// of one of the plug-in's entry points.
#pragma once

#include "sim/host/native_backend.h"
#include "sim/runner/stand_in_tier.h"

namespace seatkeeper::sim {

class NativeTier : public StandInTier {
  public:
    explicit NativeTier(bool systemResolver = false);

    HostModel& Model() override { return host_.Model(); }
    // The simulated platform behind the tier, for harnesses that reset it between runs.
    SimEnvironment& Environment() { return host_.Environment(); }
    void SetMessageBoxSink(MessageBoxSink sink) override;

    void SetHookVersion(double version) override;
    void SetTickCount(uint32_t tickCount) override;
    void SetReverseName(uint32_t addressNetworkOrder, const std::string& name,
                        uint32_t delayMs) override;
    void SetForwardName(const std::string& name, const std::vector<uint32_t>& addresses,
                        uint32_t delayMs) override;
    platform::LocalTime LocalTime() override;
    void UnmapLobbyModule() override { Model().UnmapLobbyModule(); }
    void MakeLobbyModuleExecuteOnly() override { Model().MakeLobbyModuleExecuteOnly(); }
    void FailFileOperation(platform::native::FileOperation operation, uint32_t passing) override {
        host_.Environment().FailNextFileOperation(operation, platform::kErrorDiskFull, passing);
    }

    void PlaceHookLibrary(bool present) override;
    void LoadPlugin() override;
    bool FireStartUp() override;
    bool FireLevelLoad() override;
    bool FireFrame() override;
    bool FireSerialHash(int32_t playerId, const std::string& serial) override;
    void PassReadyPoint() override;
    void PassLobbyPoint() override;
    void RunJoin(host::HostJoinRequest& request) override;
    LobbyCheckResult RunLobbyCheck() override;
    void AdvanceClock(uint32_t milliseconds) override;

  private:
    // The plug-in entry point that the 5-byte transfer with this opcode at site reaches; nothing
    // when the site holds no such transfer (the host's own code runs there).
    std::optional<host::Detour> EnteredDetour(uint32_t site, uint8_t opcode);

    SimHost host_;
};

}  // namespace seatkeeper::sim
