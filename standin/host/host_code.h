// The stand-in host's own machine code at the host's fixed addresses: the entry of each host
// operation, and the routines around the patch sites that the stand-in runs when the host
// event happens. The host's own bytes at the sites (the ones the plug-in compares and rewrites)
// are the host model's; the routines run through them and then return to the stand-in.
// Portable: it only computes bytes, so the native tests can disassemble it; the Windows
// stand-in writes the pieces into its image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_layout.h"

namespace seatkeeper::standin {

// Addresses of the stand-in's own functions that the host code reaches. Each operation entry
// has the operation's calling form (member: object in ECX, callee pops; plain: caller pops).
struct StandinEntries {
    uint32_t acceptJoin = 0;
    uint32_t refuseJoin = 0;
    uint32_t readJoinNickname = 0;
    uint32_t findPlayer = 0;
    uint32_t kickPlayerFirst = 0;
    uint32_t kickPlayerSecond = 0;
    uint32_t consoleListAdd = 0;
    uint32_t consoleRefreshA = 0;
    uint32_t consoleRefreshB = 0;
    uint32_t wideStringPrepare = 0;
    uint32_t wideStringReserve = 0;
    uint32_t wideStringRelease = 0;
    uint32_t joinTime = 0;     // what the join-time call reaches: plain, no arguments
    uint32_t captureExit = 0;  // where every routine ends: the stand-in records the registers
};

// The length of the host's own code at each site a routine runs through: the bytes the
// plug-in may rewrite there. The routine goes on after them.
namespace site_length {
inline constexpr uint32_t kJoinCall = 5;
inline constexpr uint32_t kReady = host::layout::kReadyContinue - host::layout::kReadySite;
inline constexpr uint32_t kLobby = host::layout::kLobbyContinue - host::layout::kLobbySite;
inline constexpr uint32_t kLimitLoad = sizeof host::layout::kLimitLoadBytes;
inline constexpr uint32_t kPlayerLimit = host::layout::kPlayerLimitPatchLength;
inline constexpr uint32_t kJoinTime = sizeof host::layout::kJoinTimeBytes;
inline constexpr uint32_t kLobbyCall = sizeof host::layout::kLobbyCallExpected;
inline constexpr uint32_t kLobbyPush =
    host::layout::kLobbyPushContinue - host::layout::kLobbyPushSite;
}  // namespace site_length

// Where the routines start that the stand-in enters for the host events. Each ends in a jump
// to `captureExit`.
namespace routine {
// EAX = the join request. Pushes it and loads ECX with the net server, then the join call site.
inline constexpr uint32_t kJoin = host::layout::kJoinCallSite - 7;
// The ready point itself, registers as the host has them.
inline constexpr uint32_t kReady = host::layout::kReadySite;
// The lobby-service point; EAX addresses the object whose field the point loads.
inline constexpr uint32_t kLobby = host::layout::kLobbySite;
// The limit-load sites; ESI receives the load.
inline constexpr uint32_t kLimitLoadFirst = host::layout::kLimitLoadSites[0];
inline constexpr uint32_t kLimitLoadSecond = host::layout::kLimitLoadSites[1];
// The player-limit site and the join-time site.
inline constexpr uint32_t kPlayerLimit = host::layout::kPlayerLimitSite;
inline constexpr uint32_t kJoinTime = host::layout::kJoinTimeSite;
// The lobby module's channel check: its call (the limit comes back in EAX) and its two pushes
// (ESI addresses the channel record).
inline constexpr uint32_t kLobbyCall = host::layout::kLobbyCallSite;
inline constexpr uint32_t kLobbyPush = host::layout::kLobbyPushSite;
}  // namespace routine

// One piece of code: its bytes at an address, and what it stands for.
struct CodePiece {
    uint32_t address;
    std::vector<uint8_t> bytes;
    std::string what;
};

// The stand-in's pieces: the operation entries, the start of the join routine up to the join
// call site, the exit after every site, and the function the join-time call reaches. None of
// them overlaps the host's own bytes at a site.
std::vector<CodePiece> HostCode(const StandinEntries& entries);

// The host address that the join-time call written by the plug-in reaches.
uint32_t JoinTimeTarget();

}  // namespace seatkeeper::standin
