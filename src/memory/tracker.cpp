#include "memory/tracker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/reports.h"
#include "memory/tracker_state.h"
#include "memory_settings.h"

namespace seatkeeper::memory {

namespace {

constexpr const char* kUnknownOwner = "??";

void* RuntimeAllocate(size_t size) {
    return std::malloc(size);
}
void* RuntimeReallocate(void* block, size_t size) {
    return std::realloc(block, size);
}
void RuntimeRelease(void* block) {
    std::free(block);
}

// Ready before any code of the plug-in runs: the first allocation may come from the runtime's
// own start-up, before any dynamic initialisation.
constinit TrackerState state = {
    .buckets = {},
    .freeList = nullptr,
    .blocks = nullptr,
    .blockCount = 0,
    .allocationCounter = 0,
    .liveUnits = 0,
    .ownerFile = kUnknownOwner,
    .ownerLine = 0,
    .ownerFunction = kUnknownOwner,
    .freshMemoryLog = settings::kFreshMemoryLog,
    .heap = {RuntimeAllocate, RuntimeReallocate, RuntimeRelease},
};

void ResetOwner() {
    state.ownerFile = kUnknownOwner;
    state.ownerLine = 0;
    state.ownerFunction = kUnknownOwner;
}

// Copies at most 39 characters of text (or "??" for none) into a zero-filled owner field.
void CopyOwnerText(char (&field)[kOwnerTextCapacity], const char* text) {
    std::memset(field, 0, sizeof field);
    if (text == nullptr) {
        text = kUnknownOwner;
    }
    std::strncpy(field, text, kOwnerTextCapacity - 1);
}

// Takes a block of units from the heap and links them into the free list in address order.
bool AddBlockOfUnits() {
    auto* block =
        static_cast<AllocationUnit*>(state.heap.allocate(sizeof(AllocationUnit) * kUnitsPerBlock));
    if (block == nullptr) {
        return false;
    }
    std::memset(static_cast<void*>(block), 0, sizeof(AllocationUnit) * kUnitsPerBlock);
    for (uint32_t i = 0; i + 1 < kUnitsPerBlock; ++i) {
        block[i].bucketNext = &block[i + 1];
    }
    state.freeList = block;
    auto** blocks = static_cast<AllocationUnit**>(
        state.heap.reallocate(state.blocks, sizeof(AllocationUnit*) * (state.blockCount + 1)));
    if (blocks != nullptr) {
        // When the list cannot grow, the block is used without being recorded.
        blocks[state.blockCount] = block;
        state.blocks = blocks;
        ++state.blockCount;
    }
    return true;
}

void ZeroUnit(AllocationUnit& unit) {
    std::memset(static_cast<void*>(&unit), 0, sizeof unit);
}

void LinkIntoBucket(AllocationUnit& unit) {
    AllocationUnit*& head = state.buckets[BucketOf(unit.addressReported)];
    unit.bucketPrevious = nullptr;
    unit.bucketNext = head;
    if (head != nullptr) {
        head->bucketPrevious = &unit;
    }
    head = &unit;
}

void UnlinkFromBucket(AllocationUnit& unit) {
    if (unit.bucketPrevious != nullptr) {
        unit.bucketPrevious->bucketNext = unit.bucketNext;
    } else {
        state.buckets[BucketOf(unit.addressReported)] = unit.bucketNext;
    }
    if (unit.bucketNext != nullptr) {
        unit.bucketNext->bucketPrevious = unit.bucketPrevious;
    }
}

void PushFree(AllocationUnit& unit) {
    ZeroUnit(unit);
    unit.bucketNext = state.freeList;
    state.freeList = &unit;
}

void StoreLittleEndian(unsigned char* target, uint32_t word, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
        target[i] = static_cast<unsigned char>(word >> (8 * i));
    }
}

}  // namespace

TrackerState& GetTrackerState() {
    return state;
}

TrackerHeap RuntimeHeap() {
    return {RuntimeAllocate, RuntimeReallocate, RuntimeRelease};
}

void SetTrackerHeap(const TrackerHeap& heap) {
    state.heap = heap;
}

void SetCurrentOwner(const char* file, uint32_t line, const char* function) {
    state.ownerFile = file;
    state.ownerLine = line;
    state.ownerFunction = function;
}

AllocationUnit* FindUnit(const void* address) {
    for (AllocationUnit* unit = state.buckets[BucketOf(address)]; unit != nullptr;
         unit = unit->bucketNext) {
        if (unit->addressReported == address) {
            return unit;
        }
    }
    return nullptr;
}

void* TrackAllocate(uint32_t type, size_t size) {
    const char* ownerFile = state.ownerFile;
    const uint32_t ownerLine = state.ownerLine;
    const char* ownerFunction = state.ownerFunction;
    const uint32_t number = ++state.allocationCounter;
    // The guarded block's size must fit in 32 bits; a larger request is refused as the heap
    // would refuse it, never wrapped round to a short block.
    const bool sizeFits = size <= UINT32_MAX - 2 * kGuardBytes;
    const auto sizeReported = static_cast<uint32_t>(sizeFits ? size : UINT32_MAX);

    // The line shows the size asked for, also when it is refused for overflowing 32 bits.
    if (settings::kLogAlways) {
        MemoryLog("%05d %-40s %8s            : %s", static_cast<int>(number),
                  FormatOwner(ownerFile, ownerLine, ownerFunction), AllocationTypeName(type),
                  FormatSize(size));
    }

    if (state.freeList == nullptr && !AddBlockOfUnits()) {
        MemoryLog("Unable to allocate RAM for internal memory tracking data");
        ResetOwner();
        return nullptr;
    }

    AllocationUnit& unit = *state.freeList;
    state.freeList = unit.bucketNext;
    ZeroUnit(unit);

    unit.sizeActual = sizeReported + 2 * kGuardBytes;
    unit.addressActual =
        sizeFits ? static_cast<unsigned char*>(state.heap.allocate(unit.sizeActual)) : nullptr;
    unit.sizeReported = sizeReported;
    unit.addressReported =
        unit.addressActual != nullptr ? unit.addressActual + kGuardBytes : nullptr;
    unit.allocationType = type;
    unit.ownerLine = ownerLine;
    unit.allocationNumber = number;
    CopyOwnerText(unit.ownerFile, ownerFile != nullptr ? FileNameOnly(ownerFile) : nullptr);
    CopyOwnerText(unit.ownerFunction, ownerFunction);

    if (unit.addressActual == nullptr) {
        MemoryLog("Request for allocation failed. Out of memory.");
        // The unit goes back to the free list rather than being lost to the pool.
        PushFree(unit);
        ResetOwner();
        return nullptr;
    }

    LinkIntoBucket(unit);
    ++state.liveUnits;

    WipeUnit(unit, kFreshPattern);

    if (settings::kValidateAlways) {
        ValidateAllUnits();
    }
    if (settings::kLogAlways) {
        MemoryLog("%65sOK: %s (hash: %d)", "", RenderAddress(unit.addressReported).text,
                  static_cast<int>(BucketOf(unit.addressReported)));
    }
    ResetOwner();
    return unit.addressReported;
}

void TrackRelease(void* address, uint32_t type) {
    const char* ownerFile = state.ownerFile;
    const uint32_t ownerLine = state.ownerLine;
    const char* ownerFunction = state.ownerFunction;

    if (settings::kLogAlways) {
        MemoryLog("      %-40s %8s(%s)", FormatOwner(ownerFile, ownerLine, ownerFunction),
                  AllocationTypeName(type), RenderAddress(address).text);
    }

    AllocationUnit* unit = FindUnit(address);
    if (unit == nullptr) {
        MemoryLog("Request to deallocate RAM that was never allocated");
        ResetOwner();
        return;
    }

    WipeUnit(*unit, kReleasedPattern);
    state.heap.release(unit->addressActual);

    UnlinkFromBucket(*unit);
    --state.liveUnits;

    PushFree(*unit);
    ResetOwner();

    if (settings::kValidateAlways) {
        ValidateAllUnits();
    }
    if (settings::kLeakReportOnRelease) {
        WriteLeakReport();
    }
}

void WipeUnit(AllocationUnit& unit, uint32_t pattern) {
    if (settings::kRandomFill) {
        const uint32_t r1 = static_cast<uint32_t>(std::rand()) & 0xFF;
        const uint32_t r2 = static_cast<uint32_t>(std::rand()) & 0xFF;
        const uint32_t r3 = static_cast<uint32_t>(std::rand()) & 0xFF;
        const uint32_t r4 = static_cast<uint32_t>(std::rand()) & 0xFF;
        pattern = (r2 << 24) | (r1 << 16) | (r3 << 8) | r4;
    }
    if (settings::kFillUnits && unit.sizeReported != 0) {
        unsigned char* area = unit.addressReported;
        const uint32_t words = unit.sizeReported / 4;
        for (uint32_t i = 0; i < words; ++i) {
            StoreLittleEndian(area + 4 * i, pattern, 4);
        }
        StoreLittleEndian(area + 4 * words, pattern, unit.sizeReported % 4);
    }
    for (uint32_t i = 0; i < kGuardBytes / 4; ++i) {
        StoreLittleEndian(unit.addressActual + 4 * i, kFrontGuardWord, 4);
        StoreLittleEndian(unit.addressActual + unit.sizeActual - kGuardBytes + 4 * i,
                          kBackGuardWord, 4);
    }
}

void DeleteStaleMemoryLog() {
    if (state.freshMemoryLog) {
        std::remove(kMemoryLogName);
        state.freshMemoryLog = false;
    }
}

void ReleaseUnitPool() {
    TrackerState& state = GetTrackerState();
    for (uint32_t i = 0; i < state.blockCount; ++i) {
        state.heap.release(state.blocks[i]);
    }
    state.heap.release(state.blocks);
    state.blocks = nullptr;
    state.blockCount = 0;
    state.freeList = nullptr;
}

void ResetTracker() {
    for (AllocationUnit*& head : state.buckets) {
        for (AllocationUnit* unit = head; unit != nullptr; unit = unit->bucketNext) {
            state.heap.release(unit->addressActual);
        }
        head = nullptr;
    }
    ReleaseUnitPool();
    state.allocationCounter = 0;
    state.liveUnits = 0;
    state.freshMemoryLog = settings::kFreshMemoryLog;
    ResetOwner();
}

}  // namespace seatkeeper::memory
