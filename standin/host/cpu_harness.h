// Running a host routine: the stand-in loads chosen values into the registers, enters the
// routine at its address, and gets control back when the routine jumps to CaptureExit, with
// every register and the top of the stack as the routine left them. The stack pointer is then
// restored from the harness's own copy, so a routine that leaves the stack wrong is reported,
// not fatal. Windows tier only.
#pragma once

#include <cstdint>

#include "standin/host/contracts.h"

namespace seatkeeper::standin {

// Enters the routine at `entry` with the registers of `in` (ESP: the harness's own, recorded
// in the result's `entered.esp`), and answers the registers at its exit.
RoutineRun RunHostRoutine(uint32_t entry, const CpuState& in);

// The address that every routine jumps to when it is done.
uint32_t CaptureExitAddress();

}  // namespace seatkeeper::standin
