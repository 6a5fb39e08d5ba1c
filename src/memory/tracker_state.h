// The memory tracker's process-wide state and the seams its tests use. The plug-in itself only
// goes through tracker.h and the allocation operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "memory/tracker.h"

namespace seatkeeper::memory {

inline constexpr uint32_t kBucketCount = 4096;
inline constexpr uint32_t kUnitsPerBlock = 256;

// Bits 4 to 15 of an address handed to a caller.
inline uint32_t BucketOf(const void* address) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(address) >> 4) & 0xFFF);
}

// How the tracker fills areas of 64 bytes and more with a fixed pattern: copies of a ready block
// of the pattern, or the runtime's wide fill where the runtime's wide character is a 32-bit unit
// (natively; the DLL's is 16 bits, so the DLL always copies blocks). Both write the same bytes;
// each build takes the faster it has, and the tests run the tracker over both.
enum class FillPath : uint8_t { PatternBlocks, WideFill };
inline constexpr FillPath kDefaultFillPath =
    sizeof(wchar_t) == 4 ? FillPath::WideFill : FillPath::PatternBlocks;

// Where the tracker takes its own memory from: the runtime heap (malloc, realloc, free).
struct TrackerHeap {
    void* (*allocate)(size_t size);
    void* (*reallocate)(void* block, size_t size);
    void (*release)(void* block);
};

struct TrackerState {
    AllocationUnit* buckets[kBucketCount];  // chain heads, newest unit first
    AllocationUnit* freeList;
    AllocationUnit** blocks;  // the blocks of units taken from the heap
    uint32_t blockCount;
    uint32_t allocationCounter;
    uint32_t liveUnits;
    const char* ownerFile;
    uint32_t ownerLine;
    const char* ownerFunction;
    bool freshMemoryLog;  // a left-over memory.log is still to be deleted
    TrackerHeap heap;
    FillPath fillPath;
};

TrackerState& GetTrackerState();

// Gives every recorded block of units back to the heap: the pool starts again empty.
void ReleaseUnitPool();

// The live unit whose caller address is address, or null.
AllocationUnit* FindUnit(const void* address);

// The runtime heap the tracker uses by default.
TrackerHeap RuntimeHeap();

// Test seams. SetTrackerHeap replaces the heap (tests simulate refusals and watch releases);
// SetFillPath chooses the fill (the wide fill only where the runtime has it; elsewhere blocks are
// copied whatever is asked); SetCurrentOwner sets the owner the next allocation or release takes;
// ResetTracker gives every live block and every block of units back to the heap and returns to
// the load-time state (nothing allocated, counters 0, owner "??", a left-over memory.log still to
// be deleted, the build's fill path).
void SetTrackerHeap(const TrackerHeap& heap);
void SetFillPath(FillPath path);
void SetCurrentOwner(const char* file, uint32_t line, const char* function);
void ResetTracker();

}  // namespace seatkeeper::memory
