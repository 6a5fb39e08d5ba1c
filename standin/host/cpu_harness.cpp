#include "standin/host/cpu_harness.h"

#include <cstddef>

// The harness's state, named for the assembler code below. Only the main thread runs host
// routines, one at a time.
extern "C" {
seatkeeper::standin::CpuState standinEntryState asm("standin_entry_state");
seatkeeper::standin::CpuState standinExitState asm("standin_exit_state");
uint32_t standinRoutineEntry asm("standin_routine_entry");
uint32_t standinHarnessEsp asm("standin_harness_esp");
void StandinEnterRoutine() asm("standin_enter_routine");
void StandinCaptureExit() asm("standin_capture_exit");
}

static_assert(offsetof(seatkeeper::standin::CpuState, eax) == 0);
static_assert(offsetof(seatkeeper::standin::CpuState, esp) == 16);
static_assert(offsetof(seatkeeper::standin::CpuState, edi) == 28);
static_assert(offsetof(seatkeeper::standin::CpuState, stack) == 32);

// Called as a plain function without arguments: saves the caller's registers, keeps the stack
// pointer, loads the entry registers and jumps to the routine.
asm(R"(
    .text
    .globl standin_enter_routine
standin_enter_routine:
    pushal
    movl %esp, standin_harness_esp
    movl %esp, standin_entry_state+16
    movl standin_entry_state+0, %eax
    movl standin_entry_state+4, %ecx
    movl standin_entry_state+8, %edx
    movl standin_entry_state+12, %ebx
    movl standin_entry_state+20, %ebp
    movl standin_entry_state+24, %esi
    movl standin_entry_state+28, %edi
    jmp *standin_routine_entry
)");

// Where each routine ends: records every register and the top four stack words, then returns
// to standin_enter_routine's caller on the harness's own stack.
asm(R"(
    .text
    .globl standin_capture_exit
standin_capture_exit:
    movl %eax, standin_exit_state+0
    movl %ecx, standin_exit_state+4
    movl %edx, standin_exit_state+8
    movl %ebx, standin_exit_state+12
    movl %esp, standin_exit_state+16
    movl %ebp, standin_exit_state+20
    movl %esi, standin_exit_state+24
    movl %edi, standin_exit_state+28
    movl 0(%esp), %eax
    movl %eax, standin_exit_state+32
    movl 4(%esp), %eax
    movl %eax, standin_exit_state+36
    movl 8(%esp), %eax
    movl %eax, standin_exit_state+40
    movl 12(%esp), %eax
    movl %eax, standin_exit_state+44
    movl standin_harness_esp, %esp
    cld
    popal
    ret
)");

namespace seatkeeper::standin {

RoutineRun RunHostRoutine(uint32_t entry, const CpuState& in) {
    standinEntryState = in;
    standinExitState = CpuState{};
    standinRoutineEntry = entry;
    StandinEnterRoutine();
    return {standinEntryState, standinExitState};
}

uint32_t CaptureExitAddress() {
    return reinterpret_cast<uint32_t>(&StandinCaptureExit);
}

}  // namespace seatkeeper::standin
