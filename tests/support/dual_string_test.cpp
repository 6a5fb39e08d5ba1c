/*
 * Checks a string object that keeps one text in a narrow and a char16_t buffer, and the splitting
 * of that text into words at spaces. Objects are filled through FromNarrow or AssignWide, and
 * ExpectHolds then compares both buffers, so an update reaching only one of them fails. The free
 * functions CountWords and FindWord are held to the members' answers, so both tokenizers must
 * change together.
 */
#include "support/dual_string.h"

#include <gtest/gtest.h>

#include <string>

namespace seatkeeper::support {
namespace {

std::string Narrow(const ncDualString& string) {
    return string.narrow;
}

// The narrow and the wide buffer hold text, character for character.
void ExpectHolds(const ncDualString& string, const std::string& text) {
    // A failed ASSERT leaves only this helper, not the calling test; it keeps the comparisons
    // below from reading through null.
    ASSERT_NE(string.narrow, nullptr);
    ASSERT_NE(string.wide, nullptr);
    EXPECT_EQ(Narrow(string), text);
    std::u16string widened(text.begin(), text.end());
    for (char16_t& c : widened) {
        // Where char is signed, byte 0xE9 widens to 0xFFE9; the cast cuts it back to 0x00E9.
        c = static_cast<unsigned char>(c);
    }
    EXPECT_EQ(std::u16string(string.wide), widened);
}

TEST(DualStringTest, FromNarrowOfNoTextOrEmptyTextHoldsOnlyTerminators) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        ncDualString string;
        ncDualString::FromNarrow(string, text);
        ExpectHolds(string, "");
    }
}

TEST(DualStringTest, FromNarrowWidensEveryByteToTheSameCode) {
    ncDualString string;
    ncDualString::FromNarrow(string, "Nick\xE9\xFF");
    EXPECT_EQ(std::u16string(string.wide), (std::u16string{u'N', u'i', u'c', u'k', 0xE9, 0xFF}));
    EXPECT_EQ(Narrow(string), "Nick\xE9\xFF");
}

TEST(DualStringTest, AssignWideNarrowsEveryCharacterToTheSameCode) {
    ncDualString string;
    ncDualString::FromNarrow(string, "old text");
    const char16_t text[] = {u'a', 0xE9, u' ', 0xFF, 0};
    string.AssignWide(text);
    EXPECT_EQ(std::u16string(string.wide), std::u16string(text));
    EXPECT_EQ(Narrow(string), "a\xE9 \xFF");

    string.AssignWide(nullptr);
    ExpectHolds(string, "");
}

TEST(DualStringTest, AssignWideOfTheOwnTextKeepsIt) {
    ncDualString string;
    ncDualString::FromNarrow(string, "IP 1.2.3.4");
    // The source lies inside the object's own wide buffer, just past "IP ", so freeing or clearing
    // that buffer before the copy would lose the text.
    string.AssignWide(string.wide + 3);
    ExpectHolds(string, "1.2.3.4");
}

TEST(DualStringTest, ReleaseAndMakeEmpty) {
    ncDualString string;
    ncDualString::FromNarrow(string, "text");
    string.Release();
    EXPECT_EQ(string.narrow, nullptr);
    EXPECT_EQ(string.wide, nullptr);
    // Both buffers are null here, so the count must come out as 0 without reading them.
    EXPECT_EQ(string.CountWords(), 0);
    string.MakeEmpty();
    ExpectHolds(string, "");
}

TEST(DualStringTest, CountWordsCountsRunsOfSpacesAfterTheFirstCharacter) {
    // A non-empty text counts one plus the runs of spaces that begin after its first character: "a
    // b " gives 1 + 2 = 3, while the leading run in "  a b" adds nothing.
    struct Case {
        const char* text;
        int32_t words;
    } cases[] = {
        {"", 0},
        {"   ", 1},
        {"IP   1.2.3.4", 2},
        {"a b ", 3},
        {"  a b", 2},
        {"IP\t1.2.3.4", 1},  // a tab is an ordinary character
        {"IP \t1.2.3.4", 2},
        {"nick", 1},
    };
    for (const Case& c : cases) {
        ncDualString string;
        ncDualString::FromNarrow(string, c.text);
        EXPECT_EQ(string.CountWords(), c.words) << '"' << c.text << '"';
    }
}

TEST(DualStringTest, GetWordTakesTheTextBetweenRunsOfSpaces) {
    // Negative numbers count back from CountWords: with two words, -1 is word 2 and -3 falls
    // before the first. In "a b " the count is 3, so -1 is the empty word after the trailing
    // space.
    struct Case {
        const char* text;
        int32_t n;
        const char* word;
    } cases[] = {
        {"IP   1.2.3.4", 1, "IP"},
        {"IP   1.2.3.4", 2, "1.2.3.4"},
        {"IP   1.2.3.4", 3, ""},
        {"IP   1.2.3.4", 0, ""},
        {"IP   1.2.3.4", -1, "1.2.3.4"},
        {"IP   1.2.3.4", -2, "IP"},
        {"IP   1.2.3.4", -3, ""},  // before the first word
        {" IP 1.2.3.4", 1, ""},    // a leading space: word 1 is the empty text before it
        {" IP 1.2.3.4", 2, "IP"},
        {"a b ", 2, "b"},
        {"a b ", 3, ""},  // the empty word after trailing spaces
        {"a b ", -1, ""},
        {"  a b", 2, "a"},
        {"nick", 1, "nick"},
        {"nick", 2, ""},
        {"IP\t1.2.3.4", 1, "IP\t1.2.3.4"},
        {"IP \t1.2.3.4", 2, "\t1.2.3.4"},  // a tab before a word belongs to it
        {"IP 1.2.3.4 \t", 3, "\t"},
        {"", 0, ""},
        {"", 1, ""},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" word " + std::to_string(c.n));
        ncDualString string;
        ncDualString::FromNarrow(string, c.text);
        ncDualString word;
        string.GetWord(c.n, word);
        ExpectHolds(word, c.word);
        ExpectHolds(string, c.text);  // the object itself never changes
    }
}

// The narrow tokenizer that the loader reads lines with gives the dual string's answers: the
// same count, and for every word number the place of the word that GetWord copies out.
TEST(DualStringTest, NarrowTokenizerAgreesWithTheDualString) {
    const char* const texts[] = {"",
                                 "IP",
                                 "IP 1.2.3.4",
                                 "IP   1.2.3.4 host-*",
                                 " IP 1.2.3.4",
                                 "  lead two",
                                 "trail ",
                                 "a  b   c    ",
                                 "tab\there x",
                                 "IP \t1.2.3.4",
                                 "\xE9t\xE9 \xFF",
                                 "   ",
                                 "x y"};
    for (const char* text : texts) {
        ncDualString string;
        ncDualString::FromNarrow(string, text);
        EXPECT_EQ(CountWords(text), string.CountWords()) << '"' << text << '"';
        // The range runs past both ends of every text, the longest of which counts four words.
        for (int32_t n = -5; n <= 6; ++n) {
            SCOPED_TRACE(::testing::Message() << '"' << text << "\" word " << n);
            ncDualString word;
            string.GetWord(n, word);
            size_t start = 0;
            size_t end = 0;
            if (FindWord(text, n, start, end)) {
                EXPECT_EQ(std::string(text + start, end - start), Narrow(word));
                EXPECT_LT(start, end);
            } else {
                EXPECT_EQ(Narrow(word), "");
            }
        }
    }
}

TEST(DualStringTest, GetWordReplacesWhatTheResultHeld) {
    ncDualString string;
    ncDualString::FromNarrow(string, "key value");
    ncDualString word;
    ncDualString::FromNarrow(word, "former");
    string.GetWord(2, word);
    ExpectHolds(word, "value");
    // Source and result are the same object, so the word must be taken out before the old text is
    // replaced.
    string.GetWord(1, string);
    ExpectHolds(string, "key");
}

}  // namespace
}  // namespace seatkeeper::support
