// The tracker built with logging, validation and leak reports after every operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tracker_fixture.h"

namespace seatkeeper::memory::testing {
namespace {

using Lines = std::vector<std::string>;

std::string Blanks(size_t count) {
    return std::string(count, ' ');
}

// The line expected after an allocation that succeeded. Refused requests and releases have none in
// these tests, so its place in the list, or its absence, is part of what is checked.
std::string Confirmed(const unsigned char* area) {
    return Blanks(65) + "OK:   " + Hex8(area) + " (hash: " + std::to_string(BucketOf(area)) + ")";
}

// Keeps the order of the pieces, so that a block of lines such as a finding is written once and
// can be expected twice in one log.
Lines Join(std::initializer_list<Lines> pieces) {
    Lines all;
    for (const Lines& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

TEST_F(TrackerTest, EveryAllocationAndReleaseIsLogged) {
    unsigned char* area = Allocate(6, kTypeNewArray);
    // This owner serves one operation: the release shows it, with the path cut to the file name,
    // and the allocation after it shows the unknown owner again.
    SetCurrentOwner("C:\\src\\server\\log.cpp", 12, "ServerLog");
    TrackRelease(area, kTypeDeleteArray);
    unsigned char* single = Allocate(1025, kTypeNew);
    TrackRelease(single, kTypeDelete);

    EXPECT_EQ(
        ReadLines(kMemoryLogName),
        (Lines{
            "00001 ?\?(00000)::??" + Blanks(31) + "new[]" + Blanks(12) + ":" + Blanks(10) +
                "6 bytes     ",
            Confirmed(area),
            Blanks(6) + "log.cpp(00012)::ServerLog" + Blanks(16) + "delete[](  " + Hex8(area) + ")",
            "00002 ?\?(00000)::??" + Blanks(33) + "new" + Blanks(12) + ":" + Blanks(6) +
                "1,025 (   1.00K)",
            Confirmed(single),
            Blanks(6) + "?\?(00000)::??" + Blanks(30) + "delete(  " + Hex8(single) + ")",
        }));
}

// A request whose guarded block would overflow 32 bits is refused; its line shows the size that
// was asked for, not the one put in its place.
TEST_F(TrackerTest, ARefusedOversizedRequestIsLoggedWithTheSizeAskedFor) {
    // With 16 guard bytes on each side, 0xFFFFFFF0 would become 0x100000010, past 32 bits. The
    // digits expected for SIZE_MAX hold for a 64-bit size_t.
    EXPECT_EQ(Allocate(0xFFFFFFF0, kTypeNew), nullptr);
    EXPECT_EQ(Allocate(SIZE_MAX, kTypeNew), nullptr);

    // Shared by both lines, without the number: a refused request still uses one up, so the second
    // is 00002.
    const std::string line = " ?\?(00000)::??" + Blanks(33) + "new" + Blanks(12) + ": ";
    EXPECT_EQ(ReadLines(kMemoryLogName),
              (Lines{
                  "00001" + line + "4,294,967,280 (4096.00M)",
                  "Request for allocation failed. Out of memory.",
                  "00002" + line + "18,446,744,073,709,551,615 (17592186044416.00M)",
                  "Request for allocation failed. Out of memory.",
              }));
}

TEST_F(TrackerTest, EveryOperationValidatesAndEveryReleaseReportsLeaks) {
    unsigned char* damaged = Allocate(6);
    damaged[6] = 0;  // overruns into the back guard
    // The guards make the actual size 6 + 2 * 16 = 38, or 0x26, and put the actual start 16 bytes
    // below the address handed out.
    const Lines finding = {
        "A memory allocation unit was corrupt because of an overrun:",
        "  Address (reported):   " + Hex8(damaged),
        "  Address (actual)  :   " + Hex8(damaged - 16),
        "  Size (reported)   : 0x00000006 (         6 bytes     )",
        "  Size (actual)     : 0x00000026 (        38 bytes     )",
        "  Owner             : ?\?(0)::??",
        "  Allocation type   : new",
        "  Allocation number : 1",
        "While validting all allocation units, 1 allocation unit(s) were found to have problems",
    };

    // The allocation and the release of this sound unit each validate the damaged one too, hence
    // the finding twice. Releasing the damaged unit takes it out of the validation, so no finding
    // follows.
    unsigned char* other = Allocate(4);
    TrackRelease(other, kTypeDelete);
    // Read while the damaged unit is still held, since the next release makes a report of its own.
    const std::string leakReport = ReadFile(kLeakReportName);
    TrackRelease(damaged, kTypeDelete);

    EXPECT_EQ(
        ReadLines(kMemoryLogName),
        Join({{"00001 ?\?(00000)::??" + Blanks(33) + "new" + Blanks(12) + ":" + Blanks(10) +
                   "6 bytes     ",
               Confirmed(damaged),
               "00002 ?\?(00000)::??" + Blanks(33) + "new" + Blanks(12) + ":" + Blanks(10) +
                   "4 bytes     "},
              finding,
              {Confirmed(other),
               Blanks(6) + "?\?(00000)::??" + Blanks(30) + "delete(  " + Hex8(other) + ")"},
              finding,
              {Blanks(6) + "?\?(00000)::??" + Blanks(30) + "delete(  " + Hex8(damaged) + ")"}}));

    // After the first release the damaged unit was the one leak; after the last there is none.
    EXPECT_NE(leakReport.find("\r\n1 memory leak found:\r\n"), std::string::npos);
    EXPECT_NE(leakReport.find("\r\n000001 0x" + Hex8(damaged) + " 0x00000006 "), std::string::npos);
    EXPECT_NE(ReadFile(kLeakReportName).find("\r\nCongratulations! No memory leaks found!\r\n"),
              std::string::npos);
    EXPECT_EQ(State().blockCount, 0u);
}

}  // namespace
}  // namespace seatkeeper::memory::testing
