/*
 * Reads the lobby-service module's few instructions by checking their opcode bytes and picking out
 * the operands, without executing them. The two readers take their bytes from the memory image and
 * answer unexpected ones with a ScenarioError. Pushed values come from a small table keyed by the
 * displacement each push encodes.
 */
#include "sim/runner/lobby_module.h"

#include <string>
#include <vector>

#include "host/host_layout.h"

namespace seatkeeper::sim {

namespace {

namespace layout = host::layout;

// The value the module's object holds at ESI + offset, for the offsets its push site reads.
uint32_t LobbyObjectValue(uint8_t offset) {
    switch (offset) {
        case 4:
            return kLobbyObjectValueAt4;
        case 8:
            return kLobbyObjectValueAt8;
        default:
            throw ScenarioError("the lobby-service module's object holds nothing at ESI+" +
                                std::to_string(offset));
    }
}

}  // namespace

ScenarioError NoLobbyCall() {
    return ScenarioError("the lobby-service module has no call at " +
                         FormatHexAddress(layout::kLobbyCallSite));
}

int32_t LobbyFunctionLimit(const MemoryImage& memory, uint32_t address) {
    std::vector<uint8_t> code = memory.Bytes(address, 6);
    if (code[0] != 0xB8 || code[5] != 0xC3) {
        throw ScenarioError("the lobby-service call reaches " + FormatHexAddress(address) +
                            ", where the stand-in module has no function");
    }
    // The 32-bit operand follows the 0xB8 byte, so it starts at address + 1; the cast to a signed
    // type makes a word of 0xFFFFFFFF a limit of -1.
    return static_cast<int32_t>(memory.Word(address + 1));
}

std::pair<uint32_t, uint32_t> LobbyPushedValues(const MemoryImage& memory) {
    std::vector<uint8_t> code = memory.Bytes(layout::kLobbyPushSite, 6);
    if (code[0] != 0xFF || code[1] != 0x76 || code[3] != 0xFF || code[4] != 0x76) {
        throw ScenarioError("the lobby-service module's code at " +
                            FormatHexAddress(layout::kLobbyPushSite) +
                            " is not two pushes the stand-in can run");
    }
    // Bytes 2 and 5 are the displacements: FF 76 04 FF 76 08 yields the value at 4 first, then the
    // one at 8.
    uint32_t first = LobbyObjectValue(code[2]);
    return {first, LobbyObjectValue(code[5])};
}

}  // namespace seatkeeper::sim
