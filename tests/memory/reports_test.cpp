/*
 * Checks the guard validation, the memory log lines it writes and the leak report, character by
 * character. The tests allocate through the fixture, damage guard bytes or the live count where
 * needed, call the validation or report function and compare the file with lines built by the
 * helpers here. Those helpers take the real addresses, since these differ from run to run.
 * Allocation numbers and the report time can be written as literals because the fixture resets the
 * tracker and fixes the clock for each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tracker_fixture.h"

namespace seatkeeper::memory::testing {
namespace {

using Lines = std::vector<std::string>;

// Border and title are both 132 characters wide: the title has 42 spaces, 44 characters of text
// and 44 spaces, 130 in all, between its two bars.
const std::string kBorder = " " + std::string(130, '-') + " ";
const std::string kTitle = "|" + std::string(42, ' ') +
                           "Memory leak report for:  01/18/2009 15:05:07" + std::string(44, ' ') +
                           "|";
const Lines kTableHeader = {
    "Alloc.   Addr       Size       Addr       Size                        BreakOn BreakOn"
    "              ",
    "Number Reported   Reported    Actual     Actual     Unused    Method  Dealloc Realloc"
    " Allocated by ",
    "------ ---------- ---------- ---------- ---------- ---------- -------- ------- -------"
    " --------------------------------------------------- ",
};

Lines Join(std::initializer_list<Lines> pieces) {
    Lines all;
    for (const Lines& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// The seven dump lines of a 6-byte unit of the given number, never written by its owner.
Lines DumpOfSixBytes(const unsigned char* area, int number, const char* type) {
    return {
        "  Address (reported):   " + Hex8(area),
        "  Address (actual)  :   " + Hex8(area - 16),
        "  Size (reported)   : 0x00000006 (         6 bytes     )",
        "  Size (actual)     : 0x00000026 (        38 bytes     )",
        "  Owner             : ?\?(0)::??",
        std::string("  Allocation type   : ") + type,
        "  Allocation number : " + std::to_string(number),
    };
}

// A leak report row of a unit with the plug-in's owner.
std::string Row(const char* number, const unsigned char* area, const char* sizeReported,
                const char* sizeActual, const char* unused, const char* method) {
    // The method column is padded to eight characters, so "new" and "new[]" leave the columns
    // after it in the same position.
    char method8[16];
    std::snprintf(method8, sizeof method8, "%-8s", method);
    return std::string(number) + " 0x" + Hex8(area) + " " + sizeReported + " 0x" + Hex8(area - 16) +
           " " + sizeActual + " " + unused + " " + method8 + "    N       N    ?\?(00000)::??";
}

// The guards are compared word by word with the same index for both: back word 0 comes before
// front word 1, hence the overrun is reported before the underrun. Each differing word gets its
// own message and a full dump of the unit.
TEST_F(TrackerTest, ValidateUnitReportsEveryDifferingGuardWordInOrder) {
    unsigned char* area = Allocate(6);
    const AllocationUnit& unit = *FindUnit(area);
    EXPECT_TRUE(ValidateUnit(unit));
    EXPECT_FALSE(FileExists(kMemoryLogName));

    area[6] = 0;        // back guard word 0
    area[-16 + 4] = 0;  // front guard word 1
    EXPECT_FALSE(ValidateUnit(unit));
    const Lines dump = DumpOfSixBytes(area, 1, "new");
    EXPECT_EQ(ReadLines(kMemoryLogName),
              Join({{"A memory allocation unit was corrupt because of an overrun:"},
                    dump,
                    {"A memory allocation unit was corrupt because of an underrun:"},
                    dump}));
}

// Sixteen overwritten bytes are four guard words. Each gives one message and seven dump lines, so
// the log has 4 * 8 = 32 lines and a message at every eighth.
TEST_F(TrackerTest, AWhollyOverwrittenFrontGuardIsReportedFourTimes) {
    unsigned char* area = Allocate(6);
    std::memset(area - 16, 'x', 16);
    EXPECT_FALSE(ValidateUnit(*FindUnit(area)));
    const Lines lines = ReadLines(kMemoryLogName);
    ASSERT_EQ(lines.size(), 32u);
    for (size_t i = 0; i < lines.size(); i += 8) {
        EXPECT_EQ(lines[i], "A memory allocation unit was corrupt because of an underrun:");
    }
}

// The result has the opposite sense to ValidateUnit: true means that problems were found. Byte 7
// of a 6-byte area is the second byte of the back guard, so just the second unit is reported, and
// the intact one adds nothing to the count.
TEST_F(TrackerTest, ValidateAllUnitsCountsTheUnitsWithProblems) {
    unsigned char* intact = Allocate(6);
    unsigned char* corrupt = Allocate(6);
    EXPECT_FALSE(ValidateAllUnits());
    EXPECT_FALSE(FileExists(kMemoryLogName));

    corrupt[7] = 0;
    EXPECT_TRUE(ValidateAllUnits());
    EXPECT_EQ(ReadLines(kMemoryLogName),
              Join({{"A memory allocation unit was corrupt because of an overrun:"},
                    DumpOfSixBytes(corrupt, 2, "new"),
                    {"While validting all allocation units, 1 allocation unit(s) were found to "
                     "have problems"}}));
    (void)intact;
}

// No unit is damaged here; the mismatch between counter and table alone adds one to the number of
// problems. The count is put back before the assertions, so the tracker is consistent again for
// the teardown.
TEST_F(TrackerTest, ValidateAllUnitsNoticesALiveCountThatDiffersFromTheTable) {
    Allocate(6);
    ++State().liveUnits;
    EXPECT_TRUE(ValidateAllUnits());
    --State().liveUnits;
    EXPECT_EQ(ReadLines(kMemoryLogName),
              (Lines{"Memory tracking hash table corrupt!",
                     "While validting all allocation units, 1 allocation unit(s) were found to "
                     "have problems"}));
}

TEST_F(TrackerTest, ALeakReportWithOneLeakListsIt) {
    WriteFile(kLeakReportName, std::string(5000, '#'));  // replaced, not appended to
    unsigned char* area = Allocate(6, kTypeNewArray);
    WriteLeakReport();
    // The unused column counts whole four-byte words that still hold the fill pattern. An
    // untouched 6-byte area has one such word, so it shows 4 and the two bytes left over are not
    // counted.
    EXPECT_EQ(ReadLines(kLeakReportName),
              Join({{kBorder, kTitle, kBorder, "", "", "1 memory leak found:", ""},
                    kTableHeader,
                    {Row("000001", area, "0x00000006", "0x00000026", "0x00000004", "new[]")}}));
}

// The bucket comes from bits 4 to 15 of the caller's address, which lies 16 bytes after the placed
// one: 0x200 becomes 0x210, bucket 0x21, and 0x100 becomes 0x110, bucket 0x11. The arena is
// aligned to 65536, so the offsets alone decide those bits.
TEST_F(TrackerTest, ALeakReportListsTheTableBucketByBucketNewestFirst) {
    void* arena = std::aligned_alloc(65536, 3 * 65536);
    auto* base = static_cast<unsigned char*>(arena);
    TestHeap::places[0] = base + 0x200;              // bucket 0x21
    TestHeap::places[1] = base + 0x200 + 65536;      // bucket 0x21, newer
    TestHeap::places[2] = base + 0x100 + 2 * 65536;  // bucket 0x11
    TestHeap::placeCount = 3;
    unsigned char* first = Allocate(6);
    unsigned char* second = Allocate(8, kTypeNewArray);
    unsigned char* third = Allocate(1025);
    second[0] = 1;  // its first word no longer holds the fill pattern

    WriteLeakReport();
    // Bucket 0x11 is listed before 0x21, so the third unit comes first, followed by the second and
    // the first from their shared chain. The 1025-byte area counts 256 whole words as unused,
    // 0x400 bytes; the second lost one of its two words.
    EXPECT_EQ(ReadLines(kLeakReportName),
              Join({{kBorder, kTitle, kBorder, "", "", "3 memory leaks found:", ""},
                    kTableHeader,
                    {Row("000003", third, "0x00000401", "0x00000421", "0x00000400", "new"),
                     Row("000002", second, "0x00000008", "0x00000028", "0x00000004", "new[]"),
                     Row("000001", first, "0x00000006", "0x00000026", "0x00000004", "new")}}));
    // The tracker has to forget these units while the arena still exists, because the fixture
    // resets it once more after the test.
    ResetTracker();
    std::free(arena);
}

// With nothing live, writing the report also returns the blocks of units to the heap. The tracker
// must stay usable afterwards: the next allocation finds no pool and asks for exactly one new
// block of units.
TEST_F(TrackerTest, ALeakReportWithoutLeaksGivesThePoolBack) {
    environment.now = {2024, 12, 3, 0, 0, 59};
    TrackRelease(Allocate(6), kTypeDelete);
    ASSERT_EQ(State().blockCount, 1u);

    WriteLeakReport();
    EXPECT_EQ(ReadFile(kLeakReportName),
              kBorder + "\r\n|" + std::string(42, ' ') +
                  "Memory leak report for:  12/03/2024 00:00:59" + std::string(44, ' ') + "|\r\n" +
                  kBorder + "\r\n\r\n\r\nCongratulations! No memory leaks found!\r\n\r\n");
    EXPECT_EQ(State().blockCount, 0u);
    EXPECT_EQ(State().blocks, nullptr);
    EXPECT_EQ(State().freeList, nullptr);

    const int blocksBefore = TestHeap::unitBlockAllocations;
    ASSERT_NE(Allocate(6), nullptr);
    EXPECT_EQ(TestHeap::unitBlockAllocations, blocksBefore + 1);
}

// Directories under the two file names make every attempt to open them fail. Unlike in the test
// above, the leak report then stops before it gives the pool back, although no unit is live.
TEST_F(TrackerTest, ReportFilesThatCannotBeOpenedAreSkipped) {
    std::filesystem::create_directory(kMemoryLogName);
    std::filesystem::create_directory(kLeakReportName);
    TrackRelease(Allocate(6), kTypeDelete);
    TrackRelease(nullptr, kTypeDelete);  // its line is lost
    WriteLeakReport();                   // no report, and the pool stays
    EXPECT_EQ(State().blockCount, 1u);
    EXPECT_NE(State().freeList, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(kLeakReportName));
}

}  // namespace
}  // namespace seatkeeper::memory::testing
