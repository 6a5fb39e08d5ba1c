// Host code patches: the patch writer, the player-limit and lobby-service patches, and the flag
// that the ready detour sets once the host has passed its ready point.
#pragma once

#include <cstddef>
#include <cstdint>

// Set to 1 by the ready detour every time the host passes its ready point; 0 at load. Written
// by machine code on the Windows tier, hence its plain C name.
extern "C" uint8_t ServerReady;

namespace seatkeeper::host {

// The one way host code is written: the own process opened with all access rights and no handle
// inheritance, one WriteProcessMemory of the bytes at address, the handle closed. No result is
// tested.
void WriteHostCode(uint32_t address, const void* bytes, size_t size);
// Five-byte relative jump (E9) or call (E8) at site reaching target; the opcode and the rel32
// are written with one process handle each.
void WriteJumpPatch(uint32_t site, uint32_t target);
void WriteCallPatch(uint32_t site, uint32_t target);
// Eight one-byte no-operation writes at the player-limit site.
void ApplyPlayerLimitPatch();
// The five bytes the join handler writes at the join-time site on every ready call.
void WriteJoinTimeCall();
// The lobby routine run every time the host passes its lobby-service point (entered from host
// code: lets no exception out).
void PatchLobbyModule() noexcept;
// The host's player limit plus one, for the lobby-service module (entered from module code).
int32_t LobbyLimitPlusOne() noexcept;

}  // namespace seatkeeper::host
