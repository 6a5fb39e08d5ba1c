// What the host's code relies on when a patched site hands control to the plug-in and gets it
// back: the stack pointer, the registers kept, and the register results. The stand-in runs each
// routine with distinct values in the registers, records them where the host goes on, and
// checks them here. Portable, so the checks are tested natively.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace seatkeeper::standin {

struct CpuState {
    uint32_t eax = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t ebx = 0;
    uint32_t esp = 0;  // on entry: filled in by the harness
    uint32_t ebp = 0;
    uint32_t esi = 0;
    uint32_t edi = 0;
    uint32_t stack[4] = {};  // on exit: the four 32-bit words from ESP upwards
};

struct RoutineRun {
    CpuState entered;
    CpuState left;
};

// Values the registers hold on entry unless a routine needs others: all different, so a
// register a routine should keep and does not is seen.
CpuState SentinelState();

enum Register : unsigned {
    kEax = 1u << 0,
    kEcx = 1u << 1,
    kEdx = 1u << 2,
    kEbx = 1u << 3,
    kEbp = 1u << 4,
    kEsi = 1u << 5,
    kEdi = 1u << 6,
};

struct Contract {
    const char* where;        // "the ready point"
    int32_t stackChange = 0;  // ESP where the host goes on, minus ESP on entry
    unsigned kept = 0;        // registers that must hold their entry values
    bool checksEax = false;
    uint32_t eax = 0;  // with checksEax: what EAX must hold
};

// The departures from the contract, one text each ("the ready point went on with ESP lowered
// by 12, not by 16"); empty when it was kept.
std::vector<std::string> CheckContract(const RoutineRun& run, const Contract& contract);

// The contracts of the patched sites:
// the join call (one stack argument removed; a result in EAX; EBX, ESI, EDI, EBP kept);
Contract JoinCallContract();
// the ready point (EAX = 127, ESP lowered by 16; only EDX and the flags may change otherwise);
Contract ReadyPointContract();
// the lobby-service point (EAX = the field the point loads; ECX, EDX and flags may change);
Contract LobbyPointContract(uint32_t field);
// the lobby module's limit call (a result in EAX; ECX, EDX and flags may change);
Contract LobbyCallContract();
// the lobby module's push site (two words pushed; only ECX may change).
Contract LobbyPushContract();

}  // namespace seatkeeper::standin
