// The host seam: the host server's objects and operations that the plug-in uses. The Windows
// build reaches them at their fixed addresses in the host's calling forms (src/host/win32);
// the native build links a simulated host with the same object layouts (sim/host). The
// plug-in's rules use only what is declared here; the addresses and offsets are in
// host_layout.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_layout.h"

// The host's member calling form on 32-bit Windows: object in ECX, arguments on the stack,
// removed by the callee. Natively an ordinary call.
#if defined(_WIN32) && defined(__i386__)
#define SK_HOST_MEMBER __attribute__((thiscall))
#define SK_HOST_CALLEE_POPS __attribute__((stdcall))
#else
#define SK_HOST_MEMBER
#define SK_HOST_CALLEE_POPS
#endif

namespace seatkeeper::host {

// A connecting player's join request: a block of 608 bytes of which the plug-in knows the
// fields in host_layout.h. It is copied bitwise, and the host's calls work on a copy as on the
// original.
struct HostJoinRequest {
    unsigned char bytes[layout::kJoinRequestSize];
};
static_assert(sizeof(HostJoinRequest) == 608);

// The host's player object; the plug-in reads only its nickname.
struct HostPlayer;

// The host's growable wide string: one pointer to 16-bit characters.
struct HostWideString {
    char16_t* text;
};

// --- HostGameData ---------------------------------------------------------------------------
int32_t GetPlayerLimit();
void SetPlayerLimit(int32_t limit);

// --- HostNetServer ----------------------------------------------------------------------------
// The HostNetServer object, as the host's global holds it (null while it has none).
const void* GetNetServer();
// IPv4 address (network byte order) of the connection that the net server's table holds for a
// player id; 0 when there is no net server, no table or no connection for the id. Read by the
// plug-in's own code from the objects' fields, the same on both tiers.
uint32_t GetPlayerAddress(int32_t playerId);

// Admits the player under the limit that HostGameData holds during the call; answers the
// host's result.
int32_t HostAcceptJoin(HostJoinRequest* request);
// Refuses the peer whose socket address is given, with a reason code (the plug-in uses 3).
void HostRefuseJoin(void* peerAddress, int32_t reason);
// Writes the request's nickname, terminated, into buffer (room for size characters).
void HostReadJoinNickname(HostJoinRequest* request, char16_t* buffer, int32_t size, int32_t flag);

// --- Players ----------------------------------------------------------------------------------
HostPlayer* HostFindPlayer(int32_t playerId);  // null when there is no such player
const char16_t* GetPlayerNickname(const HostPlayer* player);
void HostKickPlayer(int32_t playerId);  // the host's two kick calls, in order

// --- HostConsoleList --------------------------------------------------------------------------
// Registers a command object: the argument is the address of a variable holding its pointer.
void HostConsoleListAdd(void* commandPointerVariable);
// The list's command array and its signed count, changed in place by the plug-in's clean-up.
void** GetConsoleCommands();
int32_t* GetConsoleCommandCount();
// Address of a command object's table of virtual functions (its first field) as the host's
// 32-bit address space sees it, and the name its first operation answers.
uint32_t GetCommandTableAddress(const void* command);
const char* GetCommandName(void* command);
void HostConsoleRefreshA();
void HostConsoleRefreshB();

// --- HostWideString ---------------------------------------------------------------------------
char16_t* GetSharedEmptyWideString();
void HostWideStringPrepare(HostWideString* string, int32_t first, int32_t second);
void HostWideStringReserve(HostWideString* string, int32_t size);
void HostWideStringRelease(HostWideString* string);

// --- Host memory at fixed addresses -----------------------------------------------------------
// Reads bytes of host (or host module) memory; the plug-in reads code it compares and patches.
void ReadHostMemory(uint32_t address, void* out, size_t size);
// Stores a 32-bit word into host data memory directly (not through a code write).
void StoreHostWord(uint32_t address, uint32_t value);

// --- The plug-in's entry points as patched host code reaches them -----------------------------
enum class Detour {
    HandleJoinRequest,
    ReadyDetour,
    LobbyDetour,
    LobbyLimitPlusOne,
    LobbyPushDetour,
};
// The 32-bit address that a call or jump written into host code must reach for a detour.
uint32_t DetourAddress(Detour detour);

}  // namespace seatkeeper::host
