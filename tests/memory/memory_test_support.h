// Fixtures for the memory tracker's tests: a heap that the test controls, a working directory of
// the test's own, a fixed local time, and readers for the two report files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/tracker_state.h"
#include "platform/simulated/environment.h"
#include "sim/harness/scratch_folder.h"

namespace seatkeeper::memory::testing {

// The tracker's heap during a test. It never allocates through the tracked operations itself,
// so the test of the replaced operations can use it too.
struct TestHeap {
    // Requests of refuseSize bytes (0: of any size) are refused while refusals remain.
    static inline int refusals = 0;
    static inline size_t refuseSize = 0;
    // Guarded blocks are placed at these addresses, in order, while any remain.
    static inline unsigned char* places[8] = {};
    static inline int placeCount = 0;
    // Counts of requests the heap was asked for.
    static inline int allocations = 0;
    static inline int unitBlockAllocations = 0;
    // The first bytes of the last guarded block given back, as they were when it came back.
    static inline unsigned char lastReleased[64] = {};
    static inline size_t lastReleasedSize = 0;

    static TrackerHeap Heap();
    // Restores the defaults above and forgets every block.
    static void Reset();
};

// The size of a request for a block of units.
inline constexpr size_t kUnitBlockSize = sizeof(AllocationUnit) * kUnitsPerBlock;

// The platform with a fixed local time; nothing else is used by the tracker.
class FixedTimeEnvironment : public platform::native::Environment {
  public:
    platform::LocalTime now{2009, 1, 18, 15, 5, 7};

    platform::LocalTime GetLocalTime() override { return now; }
    uint32_t GetTickCount() override { return 0; }
    void Sleep(uint32_t) override {}
    const char* GetHostByAddr(uint32_t) override { return nullptr; }
    int MessageBoxA(const char*, const char*, uint32_t) override { return 1; }
    platform::LibraryHandle LoadLibraryA(const char*) override { return nullptr; }
    void* GetProcAddress(platform::LibraryHandle, const char*) override { return nullptr; }
    platform::ThreadHandle CreateThread(platform::ThreadFunction) override { return nullptr; }
    uint32_t GetCurrentProcessId() override { return 1; }
    platform::ProcessHandle OpenProcess(uint32_t, bool, uint32_t) override { return nullptr; }
    bool WriteProcessMemory(platform::ProcessHandle, uint32_t, const void*, size_t) override {
        return false;
    }
    bool CloseHandle(platform::ProcessHandle) override { return false; }
};

// Whole content of a file ("" when it does not exist), and whether it exists.
std::string ReadFile(const char* name);
bool FileExists(const char* name);
void WriteFile(const char* name, const std::string& content);
// The lines of a file whose lines end with "\r\n"; fails the test on a line end of another kind.
std::vector<std::string> ReadLines(const char* name);

// Eight upper-case hexadecimal digits of the low 32 bits of an address.
std::string Hex8(const void* address);
// The bytes from address on.
std::vector<unsigned char> BytesAt(const void* address, size_t count);

}  // namespace seatkeeper::memory::testing
