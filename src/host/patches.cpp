// The host code patch writer and the patches built on it. Every write goes through the own
// process opened with all access rights, one WriteProcessMemory per process handle; no result is
// tested, so a failed write simply leaves the patch absent.
#include "host/patches.h"

#include <cstring>

#include "console/server_log.h"
#include "host/host.h"
#include "host/host_layout.h"
#include "platform/platform.h"

namespace seatkeeper::host {

namespace {

constexpr const char* kLobbyModuleError =
    "Error - Failed to initial Ostrel functions. Players can NOT join via Ostrel if the channel "
    "is full. \n";

// One open, one write, one close.
void WriteHostCode(uint32_t address, const void* bytes, size_t size) {
    platform::ProcessHandle process =
        platform::OpenProcess(platform::kProcessAllAccess, false, platform::GetCurrentProcessId());
    platform::WriteProcessMemory(process, address, bytes, size);
    platform::CloseHandle(process);
}

// A five-byte relative call or jump: the opcode with one handle, the rel32 with another.
void WriteRelativeTransfer(uint8_t opcode, uint32_t site, uint32_t target) {
    // Unsigned arithmetic wraps modulo 2^32: the two's complement distance for either direction.
    const uint32_t distance = target - site - layout::kRelativeTransferLength;
    const uint8_t rel32[4] = {
        static_cast<uint8_t>(distance),
        static_cast<uint8_t>(distance >> 8),
        static_cast<uint8_t>(distance >> 16),
        static_cast<uint8_t>(distance >> 24),
    };
    WriteHostCode(site, &opcode, 1);
    WriteHostCode(site + 1, rel32, sizeof rel32);
}

uint32_t ReadHostWord(uint32_t address) {
    uint8_t bytes[4];
    ReadHostMemory(address, bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

template <size_t N>
bool HostBytesEqual(uint32_t address, const uint8_t (&expected)[N]) {
    uint8_t found[N];
    ReadHostMemory(address, found, N);
    return std::memcmp(found, expected, N) == 0;
}

}  // namespace

void WriteJumpPatch(uint32_t site, uint32_t target) {
    WriteRelativeTransfer(layout::kJumpOpcode, site, target);
}

void WriteCallPatch(uint32_t site, uint32_t target) {
    WriteRelativeTransfer(layout::kCallOpcode, site, target);
}

void ApplyPlayerLimitPatch() {
    for (uint32_t offset = 0; offset < layout::kPlayerLimitPatchLength; ++offset) {
        WriteHostCode(layout::kPlayerLimitSite + offset, &layout::kNoOperation, 1);
    }
}

void WriteJoinTimeCall() {
    WriteHostCode(layout::kJoinTimeSite, layout::kJoinTimeBytes, sizeof layout::kJoinTimeBytes);
}

void PatchLobbyModule() {
    // The operand of the original limit load names a word in the 1 MiB above 0x45000000; it
    // receives 127 before the load is redirected to the HostGameData limit. Once rewritten, the
    // operand is the field offset and lies outside the window.
    const uint32_t operand = ReadHostWord(layout::kLimitLoadOperand);
    if (operand - layout::kLimitWordWindowBase <= layout::kLimitWordWindowSize - 1) {
        StoreHostWord(operand, layout::kLimitWordValue);
    }
    for (uint32_t site : layout::kLimitLoadSites) {
        WriteHostCode(site, layout::kLimitLoadBytes, sizeof layout::kLimitLoadBytes);
    }

    const bool moduleAsExpected =
        HostBytesEqual(layout::kLobbyCallSite, layout::kLobbyCallExpected) &&
        HostBytesEqual(layout::kLobbyPushSite, layout::kLobbyPushExpected);
    if (moduleAsExpected) {
        WriteCallPatch(layout::kLobbyCallSite, DetourAddress(Detour::LobbyLimitPlusOne));
        WriteJumpPatch(layout::kLobbyPushSite, DetourAddress(Detour::LobbyPushDetour));
    } else {
        console::ServerLog(kLobbyModuleError);
    }
}

int32_t LobbyLimitPlusOne() {
    // Wraps rather than overflows for a limit of INT32_MAX.
    return static_cast<int32_t>(static_cast<uint32_t>(GetPlayerLimit()) + 1u);
}

}  // namespace seatkeeper::host
