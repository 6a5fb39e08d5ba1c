/*
 * Judges one harness run of a host routine by comparing the registers recorded at entry and exit
 * with what the patched site must leave behind. The contract functions supply the expectations,
 * and CheckContract turns each departure into a sentence without stopping at the first. Entry
 * values must differ from one another, as SentinelState makes them, or a swapped register could go
 * unnoticed.
 */
#include "standin/host/contracts.h"

#include <cstdio>

#include "host/host_layout.h"

namespace seatkeeper::standin {

namespace {

namespace layout = host::layout;

// What a 32-bit Windows callee must preserve; ESP is judged separately, through stackChange.
constexpr unsigned kCalleeKept = kEbx | kEsi | kEdi | kEbp;

std::string Describe(int32_t change) {
    if (change == 0) {
        return "kept";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%s by %ld", change < 0 ? "lowered" : "raised",
                  static_cast<long>(change < 0 ? -static_cast<int64_t>(change) : change));
    return text;
}

}  // namespace

CpuState SentinelState() {
    CpuState state;
    state.eax = 0xA0A0A0A0;
    state.ecx = 0xC1C1C1C1;
    state.edx = 0xD2D2D2D2;
    state.ebx = 0xB3B3B3B3;
    state.ebp = 0xE5E5E5E5;
    state.esi = 0x5E5E5E5E;
    state.edi = 0xD7D7D7D7;
    return state;
}

std::vector<std::string> CheckContract(const RoutineRun& run, const Contract& contract) {
    std::vector<std::string> faults;
    const std::string where = std::string(contract.where) + " went on with ";

    // Unsigned subtraction wraps, so the cast yields a signed distance: 0x0FF0 - 0x1000 is
    // 0xFFFFFFF0, read as -16.
    int32_t change = static_cast<int32_t>(run.left.esp - run.entered.esp);
    if (change != contract.stackChange) {
        faults.push_back(where + "ESP " + Describe(change) + ", not " +
                         Describe(contract.stackChange));
    }
    if (contract.checksEax && run.left.eax != contract.eax) {
        char text[64];
        std::snprintf(text, sizeof text, "EAX = %lu, not %lu",
                      static_cast<unsigned long>(run.left.eax),
                      static_cast<unsigned long>(contract.eax));
        faults.push_back(where + text);
    }
    struct Kept {
        Register which;
        const char* name;
        uint32_t CpuState::*field;
    };
    const Kept registers[] = {
        {kEax, "EAX", &CpuState::eax}, {kEcx, "ECX", &CpuState::ecx}, {kEdx, "EDX", &CpuState::edx},
        {kEbx, "EBX", &CpuState::ebx}, {kEbp, "EBP", &CpuState::ebp}, {kEsi, "ESI", &CpuState::esi},
        {kEdi, "EDI", &CpuState::edi},
    };
    for (const Kept& kept : registers) {
        // Registers outside the mask may change unreported, which is how a result in EAX passes.
        if ((contract.kept & kept.which) != 0 && run.left.*kept.field != run.entered.*kept.field) {
            faults.push_back(where + kept.name + " changed");
        }
    }
    return faults;
}

// The routine's own push lowers ESP by 4 and the callee must remove it, hence 0; a leftover
// argument reads "lowered by 4, not kept".
Contract JoinCallContract() {
    return {"the join call", 0, kCalleeKept};
}

Contract ReadyPointContract() {
    // The host's own code there loads EAX and makes room on the stack; a detour must do the same.
    return {"the ready point", -static_cast<int32_t>(layout::kReadyStackDrop), kCalleeKept | kEcx,
            true, layout::kReadyLoadedValue};
}

Contract LobbyPointContract(uint32_t field) {
    return {"the lobby-service point", 0, kCalleeKept, true, field};
}

Contract LobbyCallContract() {
    return {"the lobby module's limit call", 0, kCalleeKept};
}

// Two 4-byte pushes give -8. The pushed words themselves are not compared by CheckContract.
Contract LobbyPushContract() {
    return {"the lobby module's push site", -8, kCalleeKept | kEax | kEdx};
}

}  // namespace seatkeeper::standin
