#include "memory/tracker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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
    .fillPath = kDefaultFillPath,
};

void ResetOwner() {
    state.ownerFile = kUnknownOwner;
    state.ownerLine = 0;
    state.ownerFunction = kUnknownOwner;
}

// Copies at most 39 characters of text (or "??" for none) into an owner field that is all zeros.
void CopyOwnerText(char (&field)[kOwnerTextCapacity], const char* text) {
    if (text == nullptr || text == kUnknownOwner) {
        field[0] = '?';
        field[1] = '?';
        return;
    }
    for (int i = 0; i < kOwnerTextCapacity - 1 && text[i] != '\0'; ++i) {
        field[i] = text[i];
    }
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

// Copied from a unit of zeros rather than set with memset: the compiler writes the copy with a
// few wide stores, where it would set the unit with a string instruction that takes longer to
// start than the rest of an allocation.
constexpr AllocationUnit kZeroUnit{};

void ZeroUnit(AllocationUnit& unit) {
    std::memcpy(static_cast<void*>(&unit), &kZeroUnit, sizeof unit);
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

// The four bytes of word as they lie in memory, lowest first, whatever the machine's order.
constexpr std::array<unsigned char, 4> BytesOf(uint32_t word) {
    return {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
            static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
}

// N bytes of word's bytes, lowest first, over and over.
template <size_t N>
constexpr std::array<unsigned char, N> Repeated(uint32_t word) {
    std::array<unsigned char, N> bytes = {};
    for (size_t i = 0; i < N; ++i) {
        bytes[i] = BytesOf(word)[i % 4];
    }
    return bytes;
}

constexpr std::array<unsigned char, kGuardBytes> kFrontGuard =
    Repeated<kGuardBytes>(kFrontGuardWord);
constexpr std::array<unsigned char, kGuardBytes> kBackGuard = Repeated<kGuardBytes>(kBackGuardWord);

// Ready blocks of the two fixed patterns, each starting a cache line.
constexpr uint32_t kPatternBlockSize = 4096;  // a multiple of the word size: copies keep the phase
constexpr uint32_t kCacheLine = 64;
alignas(kCacheLine) constexpr std::array<unsigned char, kPatternBlockSize> kFreshBlock =
    Repeated<kPatternBlockSize>(kFreshPattern);
alignas(kCacheLine) constexpr std::array<unsigned char, kPatternBlockSize> kReleasedBlock =
    Repeated<kPatternBlockSize>(kReleasedPattern);

// The ready block of a fixed pattern, or null for any other pattern.
constexpr const unsigned char* ReadyBlockOf(uint32_t pattern) {
    return pattern == kFreshPattern      ? kFreshBlock.data()
           : pattern == kReleasedPattern ? kReleasedBlock.data()
                                         : nullptr;
}

// A long area of a fixed pattern is copied from the ready block in pieces of at most this many
// bytes (a multiple of the word size, so every piece starts in phase). The runtime copies a piece
// of this size with vector moves; a larger one it may copy with a string instruction, which on
// the machines measured takes longer for an area in the cache.
constexpr uint32_t kCopyPiece = 2048;
static_assert(kCopyPiece % 4 == 0 && kCopyPiece + kCacheLine <= kPatternBlockSize);

// One piece, always by the runtime's copy: inlined, a piece of a size known when compiling would
// be written as a string instruction instead.
[[gnu::noinline]] void CopyPiece(unsigned char* area, const unsigned char* block, uint32_t size) {
    std::memcpy(area, block, size);
}

// Fills size bytes from area with the pattern's bytes, lowest first, over and over: as many whole
// words as fit, then the first bytes of one more. A short area is written eight bytes at a time.
// A longer one is written by the runtime's wide fill (where the fill path says so) or copied from
// a ready block of the pattern by the runtime's block copy, both at the speed of memory; for a
// pattern without a ready block (random fill), the first part is written and then copied onto the
// rest, doubling the filled part each time.
void FillWithPattern(unsigned char* area, uint32_t size, uint32_t pattern) {
    constexpr uint32_t kFirstPart = 64;  // a multiple of the word size, as the block's size
    const unsigned char* block = ReadyBlockOf(pattern);
    if constexpr (sizeof(wchar_t) == 4) {
        // Where the runtime's wide character is a 32-bit unit, its wide fill writes whole words
        // of the pattern at the speed of memory. The area follows a 16-byte guard in a block of
        // the runtime heap, so it is aligned for such units.
        if (state.fillPath == FillPath::WideFill && size >= kFirstPart &&
            reinterpret_cast<uintptr_t>(area) % alignof(wchar_t) == 0) {
            const std::array<unsigned char, 4> bytes = BytesOf(pattern);
            wchar_t unit;
            std::memcpy(&unit, bytes.data(), sizeof unit);
            std::wmemset(reinterpret_cast<wchar_t*>(area), unit, size / 4);
            for (uint32_t i = size - size % 4; i < size; ++i) {
                area[i] = bytes[i % 4];
            }
            return;
        }
    }
    if (block != nullptr && size >= kFirstPart) {
        // The copy starts in the block at the area's offset in its cache line, to the word:
        // source and destination then share their alignment, and the runtime's copy, which
        // aligns its stores, loads whole lines too. A word-aligned offset keeps the phase.
        const unsigned char* source =
            block + (reinterpret_cast<uintptr_t>(area) % kCacheLine & ~uintptr_t{3});
        for (uint32_t filled = 0; filled < size; filled += kCopyPiece) {
            CopyPiece(area + filled, source, std::min(kCopyPiece, size - filled));
        }
        return;
    }

    const std::array<unsigned char, 4> bytes = BytesOf(pattern);
    unsigned char twoWords[8];
    std::memcpy(twoWords, bytes.data(), 4);
    std::memcpy(twoWords + 4, bytes.data(), 4);
    uint64_t chunk;
    std::memcpy(&chunk, twoWords, sizeof chunk);

    const uint32_t direct = size >= 2 * kFirstPart ? kFirstPart : size;
    uint32_t filled = 0;
    for (; direct - filled >= sizeof chunk; filled += sizeof chunk) {
        std::memcpy(area + filled, &chunk, sizeof chunk);
    }
    for (; filled < direct; ++filled) {
        area[filled] = bytes[filled % 4];
    }
    while (filled < size) {
        const uint32_t part = std::min(filled, size - filled);
        std::memcpy(area + filled, area, part);
        filled += part;
    }
}

// Below this size an area of a fixed pattern is written in place, without a call.
constexpr uint32_t kSmallArea = 64;

// Fills an area of 1 to kSmallArea - 1 bytes from a ready block of the pattern with a few
// fixed-size copies. Byte i of the block is the pattern's byte i % 4, so every piece is copied
// from the block at its own offset in the area and keeps the phase; the last piece of each size
// is placed to end with the area and may overlap the one before it.
[[gnu::always_inline]] inline void FillSmall(unsigned char* area, uint32_t size,
                                             const unsigned char* block) {
    if (size >= 16) {
        for (uint32_t at = 0; at + 16 < size; at += 16) {
            std::memcpy(area + at, block + at, 16);
        }
        std::memcpy(area + size - 16, block + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(area, block, 8);
        std::memcpy(area + size - 8, block + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(area, block, 4);
        std::memcpy(area + size - 4, block + size - 4, 4);
    } else {
        area[0] = block[0];
        area[size / 2] = block[size / 2];
        area[size - 1] = block[size - 1];
    }
}

// WipeUnit's work, written into the allocation and the release themselves: a call would cost
// a good part of a small allocation.
[[gnu::always_inline]] inline void Wipe(AllocationUnit& unit, uint32_t pattern) {
    if (settings::kRandomFill) {
        const uint32_t r1 = static_cast<uint32_t>(std::rand()) & 0xFF;
        const uint32_t r2 = static_cast<uint32_t>(std::rand()) & 0xFF;
        const uint32_t r3 = static_cast<uint32_t>(std::rand()) & 0xFF;
        const uint32_t r4 = static_cast<uint32_t>(std::rand()) & 0xFF;
        pattern = (r2 << 24) | (r1 << 16) | (r3 << 8) | r4;
    }
    if (settings::kFillUnits && unit.sizeReported != 0) {
        const unsigned char* block = ReadyBlockOf(pattern);
        if (block != nullptr && unit.sizeReported < kSmallArea) {
            FillSmall(unit.addressReported, unit.sizeReported, block);
        } else {
            FillWithPattern(unit.addressReported, unit.sizeReported, pattern);
        }
    }
    std::memcpy(unit.addressActual, kFrontGuard.data(), kGuardBytes);
    std::memcpy(unit.addressActual + unit.sizeActual - kGuardBytes, kBackGuard.data(), kGuardBytes);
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

void SetFillPath(FillPath path) {
    state.fillPath = path;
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

    // A unit on the free list is zero but for its link (zeroed by PushFree, or in a fresh block),
    // so clearing the link zeroes it.
    AllocationUnit& unit = *state.freeList;
    state.freeList = unit.bucketNext;
    unit.bucketNext = nullptr;

    unit.sizeActual = sizeReported + 2 * kGuardBytes;
    unit.addressActual =
        sizeFits ? static_cast<unsigned char*>(state.heap.allocate(unit.sizeActual)) : nullptr;
    unit.sizeReported = sizeReported;
    unit.addressReported =
        unit.addressActual != nullptr ? unit.addressActual + kGuardBytes : nullptr;
    unit.allocationType = type;
    unit.ownerLine = ownerLine;
    unit.allocationNumber = number;
    // The owner is "??" unless a test set another: no search for directories in that case.
    CopyOwnerText(unit.ownerFile, ownerFile == kUnknownOwner || ownerFile == nullptr
                                      ? ownerFile
                                      : FileNameOnly(ownerFile));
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

    Wipe(unit, kFreshPattern);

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

    Wipe(*unit, kReleasedPattern);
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
    Wipe(unit, pattern);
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
    state.fillPath = kDefaultFillPath;
    ResetOwner();
}

}  // namespace seatkeeper::memory
