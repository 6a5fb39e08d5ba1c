/*
 * Lets a scenario drive the plug-in's rules inside this process. Settings and hook events go
 * straight to the simulated environment and hook library in host_. At a patched place no machine
 * code is run: the transfer is decoded through the model, its target is matched to a plug-in
 * entry, and the C++ function behind that entry is called or its effect is applied here. What the
 * site holds at that moment decides the outcome, and an unexpected plug-in entry ends in a
 * ScenarioError.
 */
#include "sim/native/native_tier.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

#include "admission/admission.h"
#include "host/host_layout.h"
#include "host/patches.h"
#include "sim/runner/lobby_module.h"
#include "startup/startup.h"

namespace seatkeeper::sim {

namespace {

namespace layout = host::layout;

// The hook library is the simulator's own stand-in; the file only has to be there, as the
// plug-in looks for it in the current directory before it loads the library.
constexpr const char* kHookLibraryPlaceholder =
    "Stand-in for the hook library: the simulator answers LoadLibraryA(\"Hooks.dll\") itself.\n";

}  // namespace

NativeTier::NativeTier(bool systemResolver) {
    host_.Environment().UseSystemResolver(systemResolver);
}

void NativeTier::SetMessageBoxSink(MessageBoxSink sink) {
    host_.Environment().SetMessageBoxSink(
        [sink = std::move(sink)](const MessageBoxCall& call) { sink(call.caption, call.text); });
}

void NativeTier::SetHookVersion(double version) {
    host_.Hooks().SetVersion(version);
}

void NativeTier::SetTickCount(uint32_t tickCount) {
    host_.Environment().SetTickCount(tickCount);
}

void NativeTier::SetReverseName(uint32_t addressNetworkOrder, const std::string& name,
                                uint32_t delayMs) {
    host_.Environment().SetReverseName(addressNetworkOrder, name, delayMs);
}

void NativeTier::SetForwardName(const std::string& name, const std::vector<uint32_t>& addresses,
                                uint32_t delayMs) {
    host_.Environment().SetForwardName(name, addresses, delayMs);
}

platform::LocalTime NativeTier::LocalTime() {
    return host_.Environment().GetLocalTime();
}

void NativeTier::PlaceHookLibrary(bool present) {
    std::error_code ignored;
    // Done in both cases, so an earlier run's file does not linger when present is false; with the
    // error code a failed removal does not throw.
    std::filesystem::remove(hooks::kLibraryName, ignored);
    if (present) {
        std::ofstream(hooks::kLibraryName, std::ios::binary) << kHookLibraryPlaceholder;
    }
}

void NativeTier::LoadPlugin() {
    startup::RunStaticInitialization();
}

bool NativeTier::FireStartUp() {
    return host_.Hooks().FireStartUp();
}

bool NativeTier::FireLevelLoad() {
    return host_.Hooks().FireLevelLoad();
}

bool NativeTier::FireFrame() {
    return host_.Hooks().FireFrame();
}

bool NativeTier::FireSerialHash(int32_t playerId, const std::string& serial) {
    return host_.Hooks().FireSerialHash(playerId, serial);
}

std::optional<host::Detour> NativeTier::EnteredDetour(uint32_t site, uint8_t opcode) {
    std::optional<uint32_t> target = Model().TransferTarget(site, opcode);
    if (!target) {
        return std::nullopt;
    }
    std::optional<host::Detour> detour = StandInDetourAt(*target);
    if (!detour) {
        std::string where = FormatHexAddress(site);
        where += " reaches ";
        where += FormatHexAddress(*target);
        throw ScenarioError("the transfer at " + where + ", which is no code of the stand-in host");
    }
    return detour;
}

void NativeTier::PassReadyPoint() {
    // The host's own bytes there do nothing the stand-in keeps track of; the plug-in's jump
    // leads to ReadyDetour, whose work is to set the flag.
    std::optional<host::Detour> detour = EnteredDetour(layout::kReadySite, layout::kJumpOpcode);
    if (!detour) {
        return;
    }
    if (*detour != host::Detour::ReadyDetour) {
        throw ScenarioError("the jump at the ready point reaches the wrong plug-in entry");
    }
    ServerReady = 1;
}

void NativeTier::PassLobbyPoint() {
    std::optional<host::Detour> detour = EnteredDetour(layout::kLobbySite, layout::kJumpOpcode);
    if (!detour) {
        return;
    }
    if (*detour != host::Detour::LobbyDetour) {
        throw ScenarioError("the jump at the lobby-service point reaches the wrong plug-in entry");
    }
    host::PatchLobbyModule();
}

void NativeTier::RunJoin(host::HostJoinRequest& request) {
    std::optional<uint32_t> target =
        Model().TransferTarget(layout::kJoinCallSite, layout::kCallOpcode);
    // Tested before EnteredDetour, which throws for targets that are not plug-in entries: an
    // unpatched call goes to the host's own acceptance.
    if (target && *target == layout::kAcceptJoin) {
        Model().AcceptJoin(&request);
        return;
    }
    std::optional<host::Detour> detour = EnteredDetour(layout::kJoinCallSite, layout::kCallOpcode);
    // Unlike at the ready and lobby points, finding no transfer is an error too, as the join
    // routine has to call something.
    if (!detour || *detour != host::Detour::HandleJoinRequest) {
        throw ScenarioError("the join routine's call at " +
                            FormatHexAddress(layout::kJoinCallSite) +
                            " reaches neither the host's acceptance nor the join handler");
    }
    admission::HandleJoinRequest(&request);
}

// Checks the call and the two pushes separately, so a host with one of them patched gives a mixed
// result.
LobbyCheckResult NativeTier::RunLobbyCheck() {
    LobbyCheckResult result;
    const MemoryImage& memory = Model().Memory();

    // The call that answers the channel's limit.
    std::optional<uint32_t> called =
        Model().TransferTarget(layout::kLobbyCallSite, layout::kCallOpcode);
    if (!called) {
        throw NoLobbyCall();
    }
    // A plug-in entry is run as C++; any other target is taken for the lobby module's own
    // function, and the limit is worked out from memory at that address.
    if (std::optional<host::Detour> detour = StandInDetourAt(*called)) {
        if (*detour != host::Detour::LobbyLimitPlusOne) {
            throw ScenarioError("the lobby-service call reaches the wrong plug-in entry");
        }
        result.limit = host::LobbyLimitPlusOne();
    } else {
        result.limit = LobbyFunctionLimit(memory, *called);
    }

    // The two pushes.
    if (std::optional<uint32_t> jumped =
            Model().TransferTarget(layout::kLobbyPushSite, layout::kJumpOpcode)) {
        // An optional without a value compares unequal, so a jump to an unknown address is refused
        // here as well.
        if (StandInDetourAt(*jumped) != host::Detour::LobbyPushDetour) {
            throw ScenarioError("the jump at the lobby-service push site reaches no push detour");
        }
        // The detour is not run; these constants are given as what it pushes.
        result.firstPushed = layout::kLobbyPushedLimit;
        result.secondPushed = kLobbyObjectValueAt4;
    } else {
        std::tie(result.firstPushed, result.secondPushed) = LobbyPushedValues(memory);
    }
    return result;
}

void NativeTier::AdvanceClock(uint32_t milliseconds) {
    host_.Environment().Advance(milliseconds);
    // Waited for here so that work started by the advance is over before the scenario goes on.
    host_.Environment().WaitUntilIdle();
}

}  // namespace seatkeeper::sim
