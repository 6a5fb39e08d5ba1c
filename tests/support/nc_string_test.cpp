/*
 * Checks how ncNarrowString sizes, fills and gives up its buffer through Assign, SetCapacity and
 * Format. The capacity counts the terminating zero, so a buffer of exact size is one larger than
 * the length. An empty result of Assign or Format leaves a null buffer with both counts at zero,
 * which ExpectEmpty checks, while SetCapacity can leave a real buffer that holds an empty text.
 */
#include "support/nc_string.h"

#include <gtest/gtest.h>

#include <string>

namespace seatkeeper::support {
namespace {

void ExpectEmpty(const ncNarrowString& string) {
    EXPECT_EQ(string.Text(), nullptr);
    EXPECT_EQ(string.Length(), 0);
    EXPECT_EQ(string.Capacity(), 0);
}

TEST(NarrowStringTest, AssignCopiesTheTextIntoABufferOfExactSize) {
    ncNarrowString string;
    const char source[] = "resolver";
    string.Assign(source);
    ASSERT_NE(string.Text(), nullptr);
    EXPECT_NE(string.Text(), source);
    EXPECT_STREQ(string.Text(), "resolver");
    EXPECT_EQ(string.Length(), 8);
    EXPECT_EQ(string.Capacity(), 9);
}

TEST(NarrowStringTest, AssignOfTheOwnTextChangesNothing) {
    ncNarrowString string;
    string.Assign("abc");
    const char* buffer = string.Text();
    // The argument points into the string's own buffer, so releasing that buffer before copying
    // would read freed memory.
    string.Assign(string.Text());
    EXPECT_EQ(string.Text(), buffer);
    EXPECT_STREQ(string.Text(), "abc");
    EXPECT_EQ(string.Length(), 3);
    EXPECT_EQ(string.Capacity(), 4);
}

TEST(NarrowStringTest, AssignOfEmptyOrNoTextLeavesNoBuffer) {
    for (const char* source : {static_cast<const char*>(nullptr), ""}) {
        ncNarrowString string;
        // Gives the string a buffer first, so that the second assignment has something to release.
        string.Assign("abc");
        string.Assign(source);
        ExpectEmpty(string);
    }
}

TEST(NarrowStringTest, SetCapacityKeepsWhatFits) {
    struct Case {
        const char* before;
        int32_t count;
        const char* text;  // null: no buffer
        int32_t length;
        int32_t capacity;
    } cases[] = {
        {"abcde", 3, "abc", 3, 4},   {"abc", 8, "abc", 3, 9},      {"abcde", 5, "abcde", 5, 6},
        {"abcde", 0, nullptr, 0, 0}, {"abcde", -2, nullptr, 0, 0}, {"", 4, "", 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " to " + std::to_string(c.count));
        ncNarrowString string;
        string.Assign(c.before);
        // The count leaves out the terminator: 3 cuts "abcde" to "abc" with capacity 4, and 8
        // grows "abc" to capacity 9 with the length still 3.
        string.SetCapacity(c.count);
        if (c.text == nullptr) {
            ExpectEmpty(string);
            continue;
        }
        ASSERT_NE(string.Text(), nullptr);
        EXPECT_STREQ(string.Text(), c.text);
        EXPECT_EQ(string.Length(), c.length);
        EXPECT_EQ(string.Capacity(), c.capacity);
    }
}

TEST(NarrowStringTest, FormatSizesTheBufferToTheResult) {
    ncNarrowString string;
    const std::string expected = "x" + std::string(296, '-') + "end";
    EXPECT_EQ(string.Format("x%s%s", std::string(296, '-').c_str(), "end"), 300);
    EXPECT_EQ(string.Length(), 300);
    EXPECT_EQ(string.Capacity(), 301);
    EXPECT_EQ(std::string(string.Text()), expected);

    // The same string now takes a shorter result: 11 + 9 + 4 = 24 characters.
    EXPECT_EQ(string.Format("korvathlog_%d-%d-%d.txt", 1, 18, 2009), 24);
    EXPECT_STREQ(string.Text(), "korvathlog_1-18-2009.txt");
}

TEST(NarrowStringTest, FormatOfNothingLeavesNoBuffer) {
    ncNarrowString string;
    string.Assign("old");
    EXPECT_EQ(string.Format("%s", ""), 0);
    ExpectEmpty(string);
}

}  // namespace
}  // namespace seatkeeper::support
