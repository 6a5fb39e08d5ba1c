// The global allocation operations of this test program count the plug-in's allocations on one
// thread and make a chosen one of them fail with the standard out-of-memory exception, as the
// memory tracker's operations fail when the heap is exhausted. Allocations made inside the
// plug-in's surroundings (the simulated host, the hook library, the platform; see
// platform::native::OutsideCode) are neither counted nor failed: in the host process they do not
// come from the plug-in's operations.
#pragma once

namespace seatkeeper::fault_injection {

// What the failing allocation throws: the standard out-of-memory exception, or, standing for any
// other fault that arises where the plug-in does its work (a lock, a library call),
// std::system_error.
enum class Failure { OutOfMemory, SystemError };

// From now on the calling thread's allocations are counted, and the failAt-th of them (1 for the
// first) throws; with failAt 0 none fails.
void Arm(long failAt, Failure failure = Failure::OutOfMemory);
// Stops counting; answers how many allocations were counted since Arm, the failed one included.
long Disarm();
// Counted allocations not released yet, whichever thread releases them.
long LiveCounted();
// Bytes of the counted allocations not released yet, and the most there were at one time since
// Arm.
long long LiveCountedBytes();
long long PeakCountedBytes();

}  // namespace seatkeeper::fault_injection
