/*
 * Pins down the text pieces that the reports are built from: grouped numbers, sizes, owners and
 * addresses. Each test runs a table of inputs through one formatting function, with no tracker or
 * fixture involved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "memory/reports.h"

namespace seatkeeper::memory {
namespace {

TEST(MemoryTextTest, GroupThousandsPutsCommasBetweenGroupsOfThree) {
    struct Case {
        uint32_t n;
        const char* text;
    } cases[] = {
        {0, "0"},          {999, "999"},           {1000, "1,000"},
        {65536, "65,536"}, {1048576, "1,048,576"}, {4294967295u, "4,294,967,295"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GroupThousands(c.n), c.text) << c.n;
    }
}

// The unit changes just above each limit, not at it: 1024 still prints as bytes and 1048576 as
// 1024.00K. The largest value is a little under 4096 megabytes and rounds up to 4096.00M, and its
// longer number widens the column.
TEST(MemoryTextTest, FormatSizeChoosesBytesKilobytesOrMegabytes) {
    struct Case {
        uint32_t n;
        const char* text;
    } cases[] = {
        {0, "         0 bytes     "},
        {6, "         6 bytes     "},
        {1024, "     1,024 bytes     "},
        {1025, "     1,025 (   1.00K)"},
        {1048576, " 1,048,576 (1024.00K)"},
        {1048577, " 1,048,577 (   1.00M)"},
        {4294967295u, "4,294,967,295 (4096.00M)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(FormatSize(c.n)), c.text) << c.n;
    }
}

TEST(MemoryTextTest, FormatOwnerTakesTheFileNameOnly) {
    struct Case {
        const char* file;
        uint32_t line;
        const char* function;
        const char* text;
    } cases[] = {
        {"??", 0, "??", "?\?(00000)::??"},
        {"C:\\work\\tracker.cpp", 42, "Run", "tracker.cpp(00042)::Run"},
        {"/work/tracker.cpp", 123456, "Run", "tracker.cpp(123456)::Run"},
        {"a\\b/c.cpp", 1, "F", "b/c.cpp(00001)::F"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FormatOwner(c.file, c.line, c.function), c.text);
    }
    // Uncut, the text would have 60 + 7 + 2 + 60 = 129 characters; the function limits it to 89.
    const std::string long60(60, 'x');
    EXPECT_EQ(std::string(FormatOwner(long60.c_str(), 1, long60.c_str())).size(), 89u);
}

// Two leading spaces bring the eight digits to the ten columns, and a null address prints as zeros
// like any other value.
TEST(MemoryTextTest, AddressesPrintAsEightHexDigitsInTenColumns) {
    struct Case {
        uintptr_t address;
        const char* text;
    } cases[] = {
        {0x1000, "  00001000"},
        {0, "  00000000"},
        {0xDEADBEEF, "  DEADBEEF"},
        {static_cast<uintptr_t>(0x12345678ABCDEF00ull), "  ABCDEF00"},  // low 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(RenderAddress(reinterpret_cast<const void*>(c.address)).text, c.text);
    }
}

}  // namespace
}  // namespace seatkeeper::memory
