// The host code patch writer and the fixed patches built on it. Every write goes through the
// own process opened with all access rights, one WriteProcessMemory per process handle; no
// result is tested, so a failed write simply leaves the patch absent.
#include "host/patches.h"

#include "host/host_layout.h"
#include "platform/platform.h"

namespace seatkeeper::host {

namespace {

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

}  // namespace

void WriteHostCode(uint32_t address, const void* bytes, size_t size) {
    platform::ProcessHandle process =
        platform::OpenProcess(platform::kProcessAllAccess, false, platform::GetCurrentProcessId());
    platform::WriteProcessMemory(process, address, bytes, size);
    platform::CloseHandle(process);
}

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

}  // namespace seatkeeper::host
