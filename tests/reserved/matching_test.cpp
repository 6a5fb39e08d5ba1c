// The nickname comparison and the wildcard matcher.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reserved/reserved_list.h"
#include "reserved/slot_manager.h"
#include "support/ascii_case.h"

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

// The one folding: A-Z are taken as a-z and nothing else, in the comparison and in the index's
// hash alike, so that equal nicknames always meet in the index.
TEST(NicknamesEqual, FoldsOnlyAsciiCapitalsAndEqualNicknamesHashAlike) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool expected;
    };
    const Case cases[] = {
        {u"ALICE", u"alice", true},
        {u"Alice", u"Alice", true},
        {u"", u"", true},
        {u"AZaz", u"azAZ", true},               // both ends of the alphabet
        {u"Bob 7-[x]", u"bOB 7-[X]", true},     // other characters kept as they are
        {u"\u00C9mile", u"\u00E9mile", false},  // letters outside ASCII compare by code
        {u"\u00C0", u"\u00E0", false},
        {u"\u0100", u"\u0101", false},
        {u"\u0391", u"\u03B1", false},  // Greek capital and small alpha
        {u"\uFF21", u"\uFF41", false},  // full-width A and a
        {u"Al", u"Alice", false},
        {u"Alice", u"Al", false},
        {u"[Z]", u"{z}", false},  // '[' and '{' lie 32 apart but are not letters
        {u"@", u"`", false},      // nor do '@' and '`'
        {u"\\", u"|", false},
        {u"^_", u"~\u007F", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(NicknamesEqual(c.a, c.b), c.expected);
        EXPECT_EQ(NicknamesEqual(c.b, c.a), c.expected);
        if (c.expected) {
            EXPECT_EQ(NicknameHash(c.a), NicknameHash(c.b));
        }
    }

    // Every 16-bit character: only A-Z move, each to its small letter.
    static_assert(support::FoldAsciiCase(u'Q') == u'q' && support::FoldAsciiCase('@') == '@');
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto c = static_cast<char16_t>(code);
        const bool capital = code >= 'A' && code <= 'Z';
        ASSERT_EQ(support::FoldAsciiCase(c), capital ? static_cast<char16_t>(code + 32) : c)
            << std::hex << code;
        const char16_t one[] = {c, u'\0'};
        const char16_t folded[] = {support::FoldAsciiCase(c), u'\0'};
        ASSERT_TRUE(NicknamesEqual(one, folded)) << std::hex << code;
        ASSERT_EQ(NicknameHash(one), NicknameHash(folded)) << std::hex << code;
    }
    // And every byte, whatever the signedness of char.
    for (int code = 0; code <= 0xFF; ++code) {
        const bool capital = code >= 'A' && code <= 'Z';
        const auto byte = static_cast<char>(code);
        EXPECT_EQ(support::FoldAsciiCase(byte), capital ? static_cast<char>(code + 32) : byte)
            << code;
        const auto unsignedByte = static_cast<unsigned char>(code);
        EXPECT_EQ(support::FoldAsciiCase(unsignedByte),
                  capital ? static_cast<unsigned char>(code + 32) : unsignedByte)
            << code;
    }
}

}  // namespace
}  // namespace seatkeeper::reserved
