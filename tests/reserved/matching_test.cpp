// The nickname comparison and the wildcard matcher.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reserved/slot_manager.h"

namespace seatkeeper::reserved {
namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    bool expected;
};

TEST(WildcardMatch, MatchesWholeTextsWithStarsAndQuestionMarks) {
    const MatchCase cases[] = {
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"**", "", true},
        {"*?", "", false},
        {"192.168.*", "192.168.1.7", true},
        {"192.168.?.7", "192.168.10.7", false},
        {"1.2.3.4", "1.2.3.45", false},
        {"1.2.3.4*", "1.2.3.45", true},
        {"*.4", "1.2.3.4", true},
        {"a*b*c", "aXbYc", true},
        {"a*c", "ab", false},
        {"*a", "aa", true},
        {"ABC", "abc", false},
        // No escapes: a star or question mark in the text is an ordinary character.
        {"a?c", "a*c", true},
        {"a*c", "a?c", true},
        {"a\\*", "a\\bc", true},
        // Backtracking past a partial match after a star.
        {"*ab", "aab", true},
        {"*aab", "aaab", true},
        {"dsl-*.example.net", "dsl-1-2.pool.example.net", true},
        {"dsl-*.example.net", "dsl-1-2.example.org", false},
        {"1.2.3.4", "1.2.3", false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.expected)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    }
}

// The C library's fnmatch without flags but FNM_NOESCAPE has the same meaning for patterns
// without brackets and backslashes: every random case must agree.
TEST(WildcardMatch, AgreesWithFnmatchOnRandomCases) {
    std::mt19937 random(20090105);
    const std::string patternAlphabet = "ab.*?";
    const std::string textAlphabet = "ab.*?";
    auto randomText = [&](const std::string& alphabet, int maxLength) {
        std::string text(std::uniform_int_distribution<int>(0, maxLength)(random), ' ');
        for (char& c : text) {
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
        }
        return text;
    };
    int matches = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string pattern = randomText(patternAlphabet, 8);
        std::string text = randomText(textAlphabet, 10);
        bool expected = fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
        ASSERT_EQ(WildcardMatch(pattern.c_str(), text.c_str()), expected)
            << "pattern \"" << pattern << "\" text \"" << text << "\"";
        matches += expected ? 1 : 0;
    }
    // Both outcomes are well represented, so the agreement means something.
    EXPECT_GT(matches, 10000);
    EXPECT_LT(matches, 190000);
}

TEST(NicknamesEqual, FoldsOnlyAsciiCapitals) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool expected;
    };
    const Case cases[] = {
        {u"ALICE", u"alice", true},
        {u"Alice", u"Alice", true},
        {u"", u"", true},
        {u"\u00C9mile", u"\u00E9mile", false},  // letters outside ASCII compare by code
        {u"Al", u"Alice", false},
        {u"Alice", u"Al", false},
        {u"[Z]", u"{z}", false},  // '[' and '{' lie 32 apart but are not letters
        {u"@", u"`", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NicknamesEqual(c.a, c.b), c.expected);
        EXPECT_EQ(NicknamesEqual(c.b, c.a), c.expected);
    }
}

}  // namespace
}  // namespace seatkeeper::reserved
