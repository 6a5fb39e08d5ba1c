// The lobby routine, run every time the host passes its lobby-service point, and the limit it
// hands the lobby-service module once patched.
#include <cstring>

#include "host/entry_point.h"
#include "host/host.h"
#include "host/host_layout.h"
#include "host/patches.h"
#include "log/log_line.h"
#include "log/messages.h"
#include "platform/platform.h"

namespace seatkeeper::host {

namespace {

constexpr EntryPoint kLobbyEntry = {
    "the lobby-service check",
    "players coming through the lobby service may be turned away by a full channel"};
constexpr EntryPoint kLobbyLimitEntry = {"the lobby-service limit",
                                         "the lobby service was given the limit 128"};
// What the lobby-service module is given when the host's limit cannot be read: one more than the
// most players an admission ever allows.
constexpr int32_t kLobbyLimitFallback = layout::kAdmissionPlayerLimit + 1;

uint32_t ReadHostWord(uint32_t address) {
    uint8_t bytes[4];
    ReadHostMemory(address, bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Whether every byte of [address, address + size) is mapped and readable, region by region as
// the system reports them.
bool IsReadable(uint32_t address, size_t size) {
    const uint64_t end = uint64_t{address} + size;
    uint64_t at = address;
    while (at < end) {
        const platform::MemoryRegion region = platform::VirtualQuery(static_cast<uint32_t>(at));
        const uint64_t regionEnd = uint64_t{region.base} + region.size;
        if (!region.readable || region.size == 0 || regionEnd <= at) {
            return false;
        }
        at = regionEnd;
    }
    return true;
}

// The module's bytes at address equal expected. A range that is not mapped (the module not
// loaded yet, or loaded elsewhere) holds no such bytes and is not read.
template <size_t N>
bool HostBytesEqual(uint32_t address, const uint8_t (&expected)[N]) {
    if (!IsReadable(address, N)) {
        return false;
    }
    uint8_t found[N];
    ReadHostMemory(address, found, N);
    return std::memcmp(found, expected, N) == 0;
}

void RunLobbyRoutine() {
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

    // The module is patched only where it holds exactly the code the patches replace; after a
    // first pass it holds the patches themselves and is left alone.
    const bool moduleAsExpected =
        HostBytesEqual(layout::kLobbyCallSite, layout::kLobbyCallExpected) &&
        HostBytesEqual(layout::kLobbyPushSite, layout::kLobbyPushExpected);
    if (moduleAsExpected) {
        WriteCallPatch(layout::kLobbyCallSite, DetourAddress(Detour::LobbyLimitPlusOne));
        WriteJumpPatch(layout::kLobbyPushSite, DetourAddress(Detour::LobbyPushDetour));
    } else {
        // Inside the host's lobby-service point: a line that finds no memory is lost rather
        // than the exception unwinding into host code.
        log::LogLine(log::messages::kLobbyModuleError);
    }
}

}  // namespace

void PatchLobbyModule() noexcept {
    Contain(kLobbyEntry, [] { RunLobbyRoutine(); });
}

int32_t LobbyLimitPlusOne() noexcept {
    return Contain(kLobbyLimitEntry, kLobbyLimitFallback, [] {
        // Wraps rather than overflows for a limit of INT32_MAX.
        return static_cast<int32_t>(static_cast<uint32_t>(GetPlayerLimit()) + 1u);
    });
}

}  // namespace seatkeeper::host
