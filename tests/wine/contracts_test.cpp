// The stand-in host's checks of what the host relies on where patched code goes on: each case
// is the register state a detour might leave, and the departures that must be reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/host/contracts.h"

namespace seatkeeper::standin {
namespace {

// The contracts speak of ESP relative to its value on entry, so the tests depend on differences
// from this start and not on the value itself.
constexpr uint32_t kEntryEsp = 0x0012FF00;

// Builds a run that changed nothing: a case then states just the registers it alters. ESP is set
// before the copy, as otherwise the two states would differ in it from the start.
RoutineRun Entered() {
    RoutineRun run;
    run.entered = SentinelState();
    run.entered.esp = kEntryEsp;
    run.left = run.entered;
    return run;
}

struct Case {
    const char* name;
    Contract contract;
    void (*leave)(CpuState& left);  // changes from the entry state where the routine went on
    // Compared as a whole, so the order of the reports counts too; an empty list means the
    // contract was kept.
    std::vector<std::string> faults;
};

TEST(StandinContracts, DeparturesAreReportedOneLineEach) {
    const Case cases[] = {
        {"ready kept",
         ReadyPointContract(),
         [](CpuState& s) {
             // The ready point requires EAX = 127 and ESP 16 lower, while the changed EDX draws no
             // report.
             s.eax = 127;
             s.esp -= 16;
             s.edx = 0x617ED7;
         },
         {}},
        {"ready lowering ESP by 12",
         ReadyPointContract(),
         [](CpuState& s) {
             s.eax = 127;
             s.esp -= 12;
         },
         {"the ready point went on with ESP lowered by 12, not lowered by 16"}},
        {"ready without EAX and with ECX changed",
         ReadyPointContract(),
         [](CpuState& s) {
             // EAX is left alone here, so the report shows its sentinel value, 2694881440 or
             // 0xA0A0A0A0.
             s.esp -= 16;
             s.ecx = 0;
         },
         {"the ready point went on with EAX = 2694881440, not 127",
          "the ready point went on with ECX changed"}},
        {"join kept",
         JoinCallContract(),
         [](CpuState& s) {
             // The join call may leave new values in EAX, ECX and EDX, the registers a called
             // function is free to change.
             s.eax = 1;
             s.ecx = s.edx = 0;
         },
         {}},
        {"join detour leaving its argument",
         JoinCallContract(),
         [](CpuState& s) { s.esp -= 4; },
         {"the join call went on with ESP lowered by 4, not kept"}},
        {"join detour losing callee-kept registers",
         JoinCallContract(),
         [](CpuState& s) {
             // Four changed registers give four reports, in the order EBX, EBP, ESI, EDI, whatever
             // the order of the changes.
             s.ebx = 0;
             s.ebp = 0;
             s.esi = 0;
             s.edi = 0;
         },
         {"the join call went on with EBX changed", "the join call went on with EBP changed",
          "the join call went on with ESI changed", "the join call went on with EDI changed"}},
        {"lobby point with the field",
         LobbyPointContract(0x1234),
         [](CpuState& s) {
             // EAX must arrive with the value the contract was built with; ECX and EDX are free.
             s.eax = 0x1234;
             s.ecx = s.edx = 0;
         },
         {}},
        {"lobby point with a stack word left",
         LobbyPointContract(0x1234),
         [](CpuState& s) {
             // EAX is right, so the stack word is the single fault.
             s.eax = 0x1234;
             s.esp -= 4;
         },
         {"the lobby-service point went on with ESP lowered by 4, not kept"}},
        {"lobby push kept",
         LobbyPushContract(),
         [](CpuState& s) {
             // Two pushed words make 8 bytes.
             s.esp -= 8;
             s.ecx = 4;
         },
         {}},
        {"lobby push changing EAX and pushing once",
         LobbyPushContract(),
         [](CpuState& s) {
             // One push lowers ESP by 4 of the 8 bytes. Unlike at the lobby point, EAX has to be
             // kept here, so both departures are reported, ESP first.
             s.esp -= 4;
             s.eax = 0;
         },
         {"the lobby module's push site went on with ESP lowered by 4, not lowered by 8",
          "the lobby module's push site went on with EAX changed"}},
        {"lobby call popping a word",
         LobbyCallContract(),
         [](CpuState& s) { s.esp += 4; },
         {"the lobby module's limit call went on with ESP raised by 4, not kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutineRun run = Entered();
        c.leave(run.left);
        EXPECT_EQ(CheckContract(run, c.contract), c.faults);
    }
}

}  // namespace
}  // namespace seatkeeper::standin
