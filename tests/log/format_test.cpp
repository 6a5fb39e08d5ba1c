// The log formatter: the same bytes on both tiers, "%S" for 16-bit nicknames.
#include "log/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace seatkeeper::log {
namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[512];
    size_t length = FormatText(buffer, sizeof buffer, format, args...);
    EXPECT_EQ(length, std::string(buffer).size());
    return buffer;
}

TEST(FormatText, WideNicknamesPrintByteForByte) {
    const char16_t* nickname = u"Al\u00E9x";
    EXPECT_EQ(Format("%S joined\n", nickname), "Al\xE9x joined\n");
    // Characters without a narrow form print as '?', one per 16-bit character.
    EXPECT_EQ(Format("[%S]", u"\u0416o\u20AC\xD83D\xDE00"), "[?o???]");
    EXPECT_EQ(Format("%.3S|%-6S|%6S", u"Alexander", u"Bob", u"Bob"), "Ale|Bob   |   Bob");
    EXPECT_EQ(Format("%S", static_cast<const char16_t*>(nullptr)), "(null)");
}

TEST(FormatText, PrecisionCutsLongNicknamesAt63Characters) {
    std::u16string longNick(70, u'n');
    longNick[62] = u'X';
    longNick[63] = u'Y';
    std::string printed = Format("%.63S is already in the reserved slot list.\n", longNick.c_str());
    EXPECT_EQ(printed, std::string(62, 'n') + "X is already in the reserved slot list.\n");
}

// For the narrow conversions the result is what the C library prints.
TEST(FormatText, NarrowConversionsMatchTheCLibrary) {
    struct Case {
        const char* format;
        long long value;
    };
    const Case integers[] = {
        {"%d", 0},     {"%d", -7},    {"%d", INT_MIN},  {"%d", INT_MAX}, {"%5d", 42},
        {"%-5d|", 42}, {"%05d", -42}, {"%+d", 3},       {"% d", 3},      {"%.3d", 7},
        {"%.0d|", 0},  {"%08.3d", 5}, {"%u", -1},       {"%x", 255},     {"%X", 0xBEEF},
        {"%#x", 255},  {"%#x", 0},    {"%02d:%02d", 9}, {"%i", -12},     {"%c", 'A'},
        {"%3c|", 'z'}, {"%hhd", 300}, {"%hd", 70000},   {"%hu", 70000},
    };
    for (const Case& c : integers) {
        char expected[64];
        int value = static_cast<int>(c.value);
        std::snprintf(expected, sizeof expected, c.format, value, value);
        EXPECT_EQ(Format(c.format, value, value), expected) << c.format;
    }
    EXPECT_EQ(Format("%ld %lld %zu", -5L, -6LL, size_t{7}), "-5 -6 7");
    EXPECT_EQ(Format("%*d|%-*d|%.*d", 4, 1, 3, 2, 2, 3), "   1|2  |03");
    EXPECT_EQ(Format("%s|%.2s|%5s|%-5s|", "abc", "abc", "abc", "abc"), "abc|ab|  abc|abc  |");
    EXPECT_EQ(Format("100%% %s", "sure"), "100% sure");
    EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
}

// A substituted text cannot break the line: its control characters (the 8-bit ones 0x80-0x9F
// too) show as '?', everything else byte for byte, while the format's own control characters
// (its line end, a tab) stay. A "%s" text (dotted quad, host name, serial) is ASCII by nature:
// every byte from 0x80 shows as '?', so no UTF-8 line end can be made of its bytes.
TEST(FormatText, ControlCharactersOfSubstitutedTextsShowAsQuestionMarks) {
    for (int code = 1; code <= 0xFF; ++code) {
        const char text[] = {'a', static_cast<char>(code), 'b', '\0'};
        const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
        const std::string wideExpected =
            std::string("a") + (control ? '?' : static_cast<char>(code)) + "b";
        const std::string narrowExpected =
            std::string("a") + (control || code >= 0x80 ? '?' : static_cast<char>(code)) + "b";
        EXPECT_EQ(Format("%s", text), narrowExpected) << "byte " << code;
        const char16_t wide[] = {u'a', static_cast<char16_t>(code), u'b', u'\0'};
        EXPECT_EQ(Format("%S", wide), wideExpected) << "character " << code;
    }
    struct Case {
        const char* format;
        const char* narrow;
        const char16_t* wide;
        const char* expected;
    };
    const Case cases[] = {
        // A forged log line: the host name's LFs and CRs stay inside the one line.
        {"%s(RDNS: %s) end\n", "a.example\n[15:50:46] Mallory\r\n", nullptr,
         "a.example?[15:50:46] Mallory??"
         "(RDNS: a.example?[15:50:46] Mallory??"
         ") end\n"},
        // The format's own tab and line end are kept; precision and width count the characters.
        {"\t%.3s|%4s|\n", "\r\nXY", nullptr, "\t??X|??XY|\n"},
        {"%S was kicked\n", nullptr, u"Mal\rlory\x1B[2J", "Mal?lory?[2J was kicked\n"},
        // A PTR name with the 8-bit control sequence introducer, one with NEXT LINE in UTF-8
        // and a nickname with U+0085 and U+009B: nothing a reader could take for a line end.
        {"%s(RDNS: x) end\n",
         "h\x9B"
         "2J.example",
         nullptr, "h?2J.example(RDNS: x) end\n"},
        {"%.40s|", "a.example\xC2\x85[15:50:46] forged", nullptr, "a.example??[15:50:46] forged|"},
        {"%S was kicked\n", nullptr, u"Mal\u0085lory\u009B2J\u00E9",
         "Mal?lory?2J\xE9 was kicked\n"},
        // Above 255 a character has no narrow form; its low byte is never taken for a control.
        {"[%S]", nullptr, u"\u010A\u010D\u017F", "[???]"},
        {"[%-4S|%.2S]", nullptr, u"\n\t", "[??  |??]"},
    };
    for (const Case& c : cases) {
        std::string printed = c.wide != nullptr ? Format(c.format, c.wide, c.wide)
                                                : Format(c.format, c.narrow, c.narrow);
        EXPECT_EQ(printed, c.expected) << c.format;
    }
}

TEST(FormatText, UnknownConversionsAreCopiedAsWritten) {
    EXPECT_EQ(Format("a %q b"), "a %q b");
    EXPECT_EQ(Format("tail %"), "tail %");
    EXPECT_EQ(Format("tail %-5"), "tail %-5");
}

TEST(FormatText, ShortBufferKeepsWhatFitsAndReportsTheFullLength) {
    char buffer[6];
    EXPECT_EQ(FormatText(buffer, sizeof buffer, "%s-%d", "abcdef", 12), 9u);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(FormatText(nullptr, 0, "%S", u"Bob"), 3u);
    char one[1] = {'x'};
    EXPECT_EQ(FormatText(one, 1, "abc"), 3u);
    EXPECT_EQ(one[0], '\0');
}

}  // namespace
}  // namespace seatkeeper::log
