// The memory tracker: the plug-in's debugging allocator. Every allocation is a unit with a
// 16-byte guard in front of and behind the caller's area, filled with fixed patterns, and a
// bookkeeping record in a hash table under the address handed to the caller. The tracker's own
// memory comes from the runtime heap. It takes no lock: only the host's main thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace seatkeeper::memory {

// Allocation and release type codes, indexes into the table of type names.
enum AllocationType : uint32_t {
    kTypeUnknown = 0,
    kTypeNew = 1,
    kTypeNewArray = 2,
    kTypeMalloc = 3,
    kTypeCalloc = 4,
    kTypeRealloc = 5,
    kTypeDelete = 6,
    kTypeDeleteArray = 7,
    kTypeFree = 8,
};
inline constexpr uint32_t kTypeCount = 9;

inline constexpr uint32_t kFrontGuardWord = 0xBAADF00D;
inline constexpr uint32_t kBackGuardWord = 0xDEADC0DE;
inline constexpr uint32_t kFreshPattern = 0xFEEDFACE;
inline constexpr uint32_t kReleasedPattern = 0xDEADBEEF;
inline constexpr uint32_t kGuardBytes = 16;
inline constexpr int kOwnerTextCapacity = 40;  // 39 characters and the terminator

// The bookkeeping record of one live allocation.
struct AllocationUnit {
    uint32_t sizeActual;             // bytes taken from the heap: sizeReported + 32
    uint32_t sizeReported;           // bytes the caller asked for
    unsigned char* addressActual;    // start of the heap block (the front guard)
    unsigned char* addressReported;  // addressActual + 16, handed to the caller
    char ownerFile[kOwnerTextCapacity];
    char ownerFunction[kOwnerTextCapacity];
    uint32_t ownerLine;
    uint32_t allocationType;  // kTypeNew or kTypeNewArray
    uint8_t breakOnDealloc;   // never set; printed by the leak report
    uint8_t breakOnRealloc;   // never set; printed by the leak report
    uint32_t allocationNumber;
    AllocationUnit* bucketNext;  // also links the free list
    AllocationUnit* bucketPrevious;
};

// Takes size bytes (plus guards) from the runtime heap and tracks them; answers the caller's
// address, or null when the heap or the tracker's bookkeeping refused (with a memory.log line).
// A size whose guarded block would not fit in 32 bits is refused like a heap refusal.
void* TrackAllocate(uint32_t type, size_t size);
// Releases a tracked address; an address that is not in the table only writes a memory.log line.
void TrackRelease(void* address, uint32_t type);
// Fills the unit's area with pattern (when filling is on) and writes both guards.
void WipeUnit(AllocationUnit& unit, uint32_t pattern);

// Start-of-run step: while a left-over memory.log is still to be deleted, deletes it now.
void DeleteStaleMemoryLog();

}  // namespace seatkeeper::memory
