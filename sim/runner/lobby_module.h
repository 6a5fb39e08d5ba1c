// The stand-in lobby-service module's own code, as both stand-in hosts run it: the function its
// call reaches (mov eax, imm32; ret) and its two pushes of the channel object's words
// (push dword [esi+d8]; push dword [esi+d8]). Code the stand-in cannot run is a ScenarioError,
// with the same reason on both tiers.
#pragma once

#include <cstdint>
#include <utility>

#include "sim/host/host_model.h"
#include "sim/runner/stand_in_tier.h"

namespace seatkeeper::sim {

// Thrown when the module has no call at its call site.
ScenarioError NoLobbyCall();

// The limit the module's own function at address answers.
int32_t LobbyFunctionLimit(const MemoryImage& memory, uint32_t address);

// The values the module's two pushes at its push site push, in push order.
std::pair<uint32_t, uint32_t> LobbyPushedValues(const MemoryImage& memory);

}  // namespace seatkeeper::sim
