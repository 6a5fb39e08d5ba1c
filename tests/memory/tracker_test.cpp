/*
 * Tests the tracker's core: filling and guarding areas, the hash table that finds a unit by its
 * caller address, the pool of recycled units, the owner texts and the log lines for failures. A
 * typical test allocates through the fixture, looks at the unit with FindUnit and the raw memory
 * with BytesAt, releases, and then checks the tracker's state and the log file. The tests read
 * exact allocation numbers and block counts, so they depend on the fixture resetting the tracker
 * before each one. An empty or absent log is part of the expected result wherever an operation
 * should succeed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tracker_fixture.h"

namespace seatkeeper::memory::testing {
namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kFrontGuard = {0x0D, 0xF0, 0xAD, 0xBA, 0x0D, 0xF0, 0xAD, 0xBA,
                           0x0D, 0xF0, 0xAD, 0xBA, 0x0D, 0xF0, 0xAD, 0xBA};
const Bytes kBackGuard = {0xDE, 0xC0, 0xAD, 0xDE, 0xDE, 0xC0, 0xAD, 0xDE,
                          0xDE, 0xC0, 0xAD, 0xDE, 0xDE, 0xC0, 0xAD, 0xDE};

Bytes Concat(std::initializer_list<Bytes> pieces) {
    Bytes all;
    for (const Bytes& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// The tracker's bookkeeping, for checking that an operation left it alone.
struct Snapshot {
    // The bucket heads are copied, since the state itself changes in place and a reference would
    // compare equal to itself. The owner fields are left out on purpose: a failed release does
    // reset them.
    std::vector<AllocationUnit*> buckets;
    AllocationUnit* freeList;
    uint32_t blockCount;
    uint32_t allocationCounter;
    uint32_t liveUnits;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
    const TrackerState& state = GetTrackerState();
    return {std::vector<AllocationUnit*>(std::begin(state.buckets), std::end(state.buckets)),
            state.freeList, state.blockCount, state.allocationCounter, state.liveUnits};
}

TEST_F(TrackerTest, AFreshAreaIsFilledAndGuarded) {
    unsigned char* area = Allocate(6, kTypeNewArray);
    ASSERT_NE(area, nullptr);
    // Reads the whole guarded block from its actual start: 16 bytes of front guard, the 6-byte
    // area and 16 bytes of back guard. Six bytes take one full pattern word and the first two
    // bytes of the next.
    EXPECT_EQ(BytesAt(area - 16, 38),
              Concat({kFrontGuard, {0xCE, 0xFA, 0xED, 0xFE, 0xCE, 0xFA}, kBackGuard}));

    const AllocationUnit* unit = FindUnit(area);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->sizeReported, 6u);
    EXPECT_EQ(unit->sizeActual, 38u);
    EXPECT_EQ(unit->addressActual, area - 16);
    EXPECT_EQ(unit->addressReported, area);
    EXPECT_EQ(unit->allocationType, kTypeNewArray);
    EXPECT_EQ(unit->allocationNumber, 1u);
    EXPECT_STREQ(unit->ownerFile, "??");
    EXPECT_STREQ(unit->ownerFunction, "??");
    EXPECT_EQ(unit->ownerLine, 0u);
    EXPECT_EQ(unit->breakOnDealloc, 0);
    EXPECT_EQ(unit->breakOnRealloc, 0);
    EXPECT_EQ(State().liveUnits, 1u);
    EXPECT_FALSE(FileExists(kMemoryLogName));  // the plug-in's settings log failures only
}

TEST_F(TrackerTest, AreasOfEveryRemainderAreFilledWordByWordThenByteByByte) {
    const Bytes pattern = {0xCE, 0xFA, 0xED, 0xFE};
    // Sizes 1 to 9 meet each remainder modulo four at least twice, with and without a whole word
    // before the tail. The back guard starts directly after the last byte, so it is often
    // unaligned.
    for (size_t size = 1; size <= 9; ++size) {
        unsigned char* area = Allocate(size);
        ASSERT_NE(area, nullptr);
        Bytes expected;
        for (size_t i = 0; i < size; ++i) {
            expected.push_back(pattern[i % 4]);
        }
        EXPECT_EQ(BytesAt(area, size), expected) << size;
        EXPECT_EQ(BytesAt(area + size, 16), kBackGuard) << size;
    }
}

// Areas of every length, written in overlapping pieces or in bulk, read the same: the pattern's
// bytes lowest first from the first byte to the last, both guards, and not a byte more. Sizes on
// both sides of every length the filling treats apart; the fresh and the released pattern, and one
// of no particular kind as a random fill would give; an area aligned as the heap gives it and one
// that is not, which the filling writes another way; and each fill path: the runtime's wide fill of
// the native build and the pattern blocks that the DLL copies.
TEST_F(TrackerTest, AreasOfEveryLengthAreFilledFromTheFirstByteToTheLast) {
    constexpr unsigned char kOutside = 0x55;
    for (const FillPath path : {FillPath::WideFill, FillPath::PatternBlocks}) {
        SetFillPath(path);
        // The offset is both the start of the guarded block and the width of the untouched margin
        // at each end. With 4 the area stays on a word boundary relative to the buffer, with 5 it
        // does not.
        for (const size_t offset : {4u, 5u}) {
            for (const uint32_t pattern : {kFreshPattern, kReleasedPattern, 0x01234567u}) {
                const Bytes bytes = {static_cast<unsigned char>(pattern),
                                     static_cast<unsigned char>(pattern >> 8),
                                     static_cast<unsigned char>(pattern >> 16),
                                     static_cast<unsigned char>(pattern >> 24)};
                for (uint32_t size :
                     {1u,   2u,    3u,    4u,    7u,    8u,    15u,   16u,   17u,
                      32u,  33u,   63u,   64u,   65u,   127u,  128u,  129u,  130u,
                      200u, 2047u, 2048u, 2049u, 4095u, 4096u, 4097u, 8195u, 9000u}) {
                    SCOPED_TRACE(::testing::Message()
                                 << std::hex << pattern << std::dec << ", " << size << " at +"
                                 << offset
                                 << (path == FillPath::WideFill ? ", wide fill" : ", blocks"));
                    // For size 1 at offset 5 the buffer has 1 + 32 + 10 = 43 bytes, all set to the
                    // outside value first. A byte that the fill skips therefore shows up as
                    // clearly as one it writes too far.
                    Bytes block(size + 2 * kGuardBytes + 2 * offset, kOutside);
                    // The unit is made by hand and never enters the table, so the test can choose
                    // alignment and pattern, which an ordinary allocation would not allow.
                    AllocationUnit unit = {};
                    unit.sizeReported = size;
                    unit.sizeActual = size + 2 * kGuardBytes;
                    unit.addressActual = block.data() + offset;
                    unit.addressReported = unit.addressActual + kGuardBytes;

                    WipeUnit(unit, pattern);

                    Bytes area;
                    for (uint32_t i = 0; i < size; ++i) {
                        area.push_back(bytes[i % 4]);
                    }
                    const Bytes outside(offset, kOutside);
                    // One comparison covers margins, guards and area together; WipeUnit has to
                    // write both guards as well as the pattern.
                    EXPECT_EQ(block, Concat({outside, kFrontGuard, area, kBackGuard, outside}));
                }
            }
        }
    }
}

TEST_F(TrackerTest, ReleaseOverwritesTheAreaAndRecyclesTheUnit) {
    unsigned char* area = Allocate(6);
    AllocationUnit* unit = FindUnit(area);
    TrackRelease(area, kTypeDelete);

    // The test heap copies at most 64 bytes when a block comes back, enough for all 38 here. The
    // guards must still be intact at that moment, with the released pattern between them.
    ASSERT_EQ(TestHeap::lastReleasedSize, 38u);
    EXPECT_EQ(BytesAt(TestHeap::lastReleased, 38),
              Concat({kFrontGuard, {0xEF, 0xBE, 0xAD, 0xDE, 0xEF, 0xBE}, kBackGuard}));
    EXPECT_EQ(FindUnit(area), nullptr);
    EXPECT_EQ(State().liveUnits, 0u);
    // The unit is not freed with its area: it becomes the head of the free list and waits for the
    // next allocation.
    EXPECT_EQ(State().freeList, unit);
    EXPECT_EQ(unit->addressReported, nullptr);  // zeroed on the free list
    EXPECT_FALSE(FileExists(kMemoryLogName));
}

// The free list works as a stack. The second area is released last, so its unit is on top and
// serves the third allocation. The allocation number belongs to the request rather than the unit,
// so it goes on to 3.
TEST_F(TrackerTest, ReleasedUnitsAreReusedNewestFirstWithNewNumbers) {
    unsigned char* first = Allocate(8);
    unsigned char* second = Allocate(8);
    AllocationUnit* secondUnit = FindUnit(second);
    TrackRelease(first, kTypeDelete);
    TrackRelease(second, kTypeDelete);
    unsigned char* third = Allocate(8);
    EXPECT_EQ(FindUnit(third), secondUnit);
    EXPECT_EQ(FindUnit(third)->allocationNumber, 3u);
}

// Only the exact caller address of a live area counts as known. An address 4 bytes inside it, or
// 16 bytes before it where the heap block really starts, is refused in the same way as one
// released before.
TEST_F(TrackerTest, AReleaseOfAnUnknownAddressOnlyWritesALine) {
    struct Case {
        const char* name;
        int offset;  // from a live area; 0 with released: that area after its release
        bool released;
    } cases[] = {
        {"inside a live area", 4, false},
        {"a guard of a live area", -16, false},
        {"an area released already", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is appended to, so it is removed for each case; otherwise the comparison below
        // would see the lines of earlier cases too.
        std::remove(kMemoryLogName);
        unsigned char* live = Allocate(8);
        unsigned char* area = live;
        if (c.released) {
            area = Allocate(8);
            TrackRelease(area, kTypeDelete);
        }
        // The 40 bytes are the 8-byte area with both guards, so a release that wiped or reguarded
        // the live neighbour would be noticed.
        const Bytes contents = BytesAt(live - 16, 40);
        // Sets an owner that differs from the default, without which the check that the failed
        // release resets it would prove nothing.
        SetCurrentOwner("file.cpp", 7, "Function");
        const Snapshot before = Take();

        TrackRelease(area + c.offset, kTypeDelete);

        EXPECT_EQ(ReadFile(kMemoryLogName),
                  "Request to deallocate RAM that was never allocated\r\n");
        EXPECT_TRUE(Take() == before);
        EXPECT_EQ(BytesAt(live - 16, 40), contents);
        EXPECT_STREQ(State().ownerFile, "??");  // only the owner is reset
        EXPECT_EQ(State().ownerLine, 0u);
        TrackRelease(live, kTypeDelete);
    }
}

// An allocation can fail at two points: the guarded block, 8 + 32 = 40 bytes here, or the block of
// units behind the pool. Each has its own line in the log, and both leave no live unit and the
// default owner.
TEST_F(TrackerTest, AFailedAllocationWritesItsLineAndUsesUpANumber) {
    struct Case {
        const char* name;
        size_t refusedSize;
        const char* line;
    } cases[] = {
        {"guarded block", 40, "Request for allocation failed. Out of memory.\r\n"},
        {"block of units", kUnitBlockSize,
         "Unable to allocate RAM for internal memory tracking data\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the pool, so that the allocation below really has to ask for a block of units,
        // and restarts the numbering. The refused request then takes number 1 and the successful
        // one number 2.
        ResetTracker();
        std::remove(kMemoryLogName);
        TestHeap::refusals = 1;
        TestHeap::refuseSize = c.refusedSize;
        SetCurrentOwner("file.cpp", 7, "Function");

        EXPECT_EQ(Allocate(8), nullptr);
        EXPECT_EQ(ReadFile(kMemoryLogName), c.line);
        EXPECT_EQ(State().liveUnits, 0u);
        EXPECT_STREQ(State().ownerFunction, "??");

        unsigned char* area = Allocate(8);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(FindUnit(area)->allocationNumber, 2u);
    }
}

TEST_F(TrackerTest, AFailedAllocationKeepsItsUnitInThePool) {
    TestHeap::refusals = 1;
    TestHeap::refuseSize = 40;
    EXPECT_EQ(Allocate(8), nullptr);
    int freeUnits = 0;
    // The first allocation fills the pool with a block of 256 units before the guarded block is
    // refused. Counting all 256 on the free list shows that the unit meant for the failed request
    // was not lost.
    for (AllocationUnit* unit = State().freeList; unit != nullptr; unit = unit->bucketNext) {
        ++freeUnits;
    }
    EXPECT_EQ(freeUnits, 256);
}

// 0xFFFFFFE0 is the smallest size whose guarded block no longer fits: 32 more bytes make exactly
// 0x100000000. Adding 32 to SIZE_MAX would wrap around to 31, so the check must not rely on the
// sum alone.
TEST_F(TrackerTest, ASizeBeyond32BitsIsRefusedWithoutAskingTheHeap) {
    ASSERT_NE(Allocate(4), nullptr);  // the pool has units now
    const int asked = TestHeap::allocations;
    // The guarded block of these sizes would not fit in 32 bits.
    for (size_t size : {size_t{0xFFFFFFE0}, SIZE_MAX}) {
        EXPECT_EQ(Allocate(size), nullptr);
    }
    // The refusal has to come before the heap is asked, since a sum cut to 32 bits could be
    // granted as a far too small block.
    EXPECT_EQ(TestHeap::allocations, asked);
    EXPECT_EQ(ReadLines(kMemoryLogName),
              (std::vector<std::string>(2, "Request for allocation failed. Out of memory.")));
}

TEST_F(TrackerTest, AddressesOneBucketApartAreFoundInEitherOrder) {
    // Blocks placed 65536 bytes apart: their caller addresses share bits 4 to 15.
    void* arena = std::aligned_alloc(65536, 3 * 65536);
    auto* base = static_cast<unsigned char*>(arena);
    for (bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "older released first" : "newer released first");
        // The caller address ends in 0x0130, which gives bucket 0x13. The places are queued anew
        // in each round because the allocations use them up.
        TestHeap::places[0] = base + 0x120;
        TestHeap::places[1] = base + 0x120 + 65536;
        TestHeap::placeCount = 2;
        unsigned char* older = Allocate(24);
        unsigned char* newer = Allocate(24);
        ASSERT_EQ(BucketOf(older), BucketOf(newer));
        EXPECT_EQ(BucketOf(older), 0x13u);
        // Newest first in the chain.
        EXPECT_EQ(State().buckets[BucketOf(older)], FindUnit(newer));
        EXPECT_EQ(FindUnit(newer)->bucketNext, FindUnit(older));

        // Releasing the older area first unlinks the end of the chain, releasing the newer first
        // unlinks its head. If either broke the chain, the second release would not find its unit
        // and would write a line, which the log check after the loop would catch.
        TrackRelease(olderFirst ? older : newer, kTypeDelete);
        TrackRelease(olderFirst ? newer : older, kTypeDelete);
        EXPECT_EQ(State().buckets[0x13], nullptr);
        EXPECT_EQ(State().liveUnits, 0u);
    }
    EXPECT_FALSE(FileExists(kMemoryLogName));
    // The test heap does not free placed blocks, so the arena is returned once, after both rounds
    // have released their areas.
    std::free(arena);
}

// A block holds 256 units, so the pool is used up exactly at the 256th allocation and the next one
// brings a second block. Releasing all 257 afterwards shows that units from both blocks are found.
TEST_F(TrackerTest, The257thLiveUnitTakesASecondBlock) {
    std::vector<void*> areas;
    for (int i = 0; i < 256; ++i) {
        areas.push_back(Allocate(4));
    }
    EXPECT_EQ(State().blockCount, 1u);
    EXPECT_EQ(State().freeList, nullptr);
    areas.push_back(Allocate(4));
    ASSERT_NE(areas.back(), nullptr);
    EXPECT_EQ(State().blockCount, 2u);
    EXPECT_EQ(TestHeap::unitBlockAllocations, 2);
    EXPECT_EQ(State().liveUnits, 257u);
    for (void* area : areas) {
        TrackRelease(area, kTypeDelete);
    }
    EXPECT_EQ(State().liveUnits, 0u);
    EXPECT_FALSE(FileExists(kMemoryLogName));
}

TEST_F(TrackerTest, TheOwnerIsCopiedWithoutDirectoriesAndCutTo39Characters) {
    const std::string long45(45, 'f');
    struct Case {
        const char* file;
        const char* function;
        const char* storedFile;
        const char* storedFunction;
    } cases[] = {
        {"C:\\src\\memory\\tracker.cpp", "Run", "tracker.cpp", "Run"},
        {"/src/memory/tracker.cpp", "Run", "tracker.cpp", "Run"},
        {"a/b\\c.cpp", "Run", "c.cpp", "Run"},
        {"a\\b/c.cpp", "Run", "b/c.cpp", "Run"},  // a backslash wins over a later slash
        {"plain.cpp", nullptr, "plain.cpp", "??"},
        {nullptr, "Run", "??", "Run"},
        {long45.c_str(), long45.c_str(), "fffffffffffffffffffffffffffffffffffffff",
         "fffffffffffffffffffffffffffffffffffffff"},
    };
    for (const Case& c : cases) {
        SetCurrentOwner(c.file, 42, c.function);
        unsigned char* area = Allocate(4);
        const AllocationUnit* unit = FindUnit(area);
        EXPECT_STREQ(unit->ownerFile, c.storedFile);
        EXPECT_STREQ(unit->ownerFunction, c.storedFunction);
        EXPECT_EQ(unit->ownerLine, 42u);
        // The stored text has 40 bytes, so 39 characters and the terminator; the last byte must
        // stay zero even when a 45-character name is cut.
        EXPECT_EQ(unit->ownerFile[39], '\0');
        // The next allocation has the reset owner again.
        const AllocationUnit* next = FindUnit(Allocate(4));
        EXPECT_STREQ(next->ownerFile, "??");
        EXPECT_EQ(next->ownerLine, 0u);
    }
}

TEST_F(TrackerTest, AStaleMemoryLogIsDeletedOncePerLoad) {
    WriteFile(kMemoryLogName, "left from an earlier run\r\n");
    DeleteStaleMemoryLog();
    EXPECT_FALSE(FileExists(kMemoryLogName));

    // Releasing null is a short way to get a line into the log, as null is never a tracked
    // address.
    TrackRelease(nullptr, kTypeDelete);
    DeleteStaleMemoryLog();  // the step has done its work: this run's lines stay
    TrackRelease(nullptr, kTypeDelete);
    EXPECT_EQ(ReadLines(kMemoryLogName),
              (std::vector<std::string>(2, "Request to deallocate RAM that was never allocated")));
}

// Here a failure is logged before the start step has run. The write itself must remove the old
// file first, and the later step must then leave the new line alone; the log therefore ends up
// with exactly one line.
TEST_F(TrackerTest, ALineBeforeTheStartOfRunStepDeletesTheStaleLogFirst) {
    WriteFile(kMemoryLogName, "left from an earlier run\r\n");
    TrackRelease(nullptr, kTypeDelete);
    DeleteStaleMemoryLog();
    EXPECT_EQ(ReadFile(kMemoryLogName), "Request to deallocate RAM that was never allocated\r\n");
}

}  // namespace
}  // namespace seatkeeper::memory::testing
