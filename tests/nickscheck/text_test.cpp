// How nickscheck shows the plug-in's bytes and decoded texts: nothing a reader cannot see may act
// on what they see (end a line, start a control sequence, turn the text around).
#include "tools/nickscheck/output/text.h"

#include <gtest/gtest.h>

#include <string>

namespace seatkeeper::nickscheck {
namespace {

TEST(ShownText, ControlBytesOfThePluginsTextsAreWrittenOut) {
    EXPECT_EQ(Printable("Bob\x7F"), "Bob\\x7F");
    EXPECT_EQ(Printable("a\tb\rc\x1B"), "a\\tb\\rc\\x1B");
    // The 8-bit controls: NEXT LINE and the control sequence introducer.
    EXPECT_EQ(Printable("h\x85x\x9B[2J"), "h\\x85x\\x9B[2J");
    // The letters above them stay letters.
    EXPECT_EQ(Printable("Jos\xE9\xA0"), "Jos\xC3\xA9\xC2\xA0");
}

TEST(ShownText, HiddenControlsOfDecodedTextsBecomeEscapes) {
    struct Case {
        const char* utf8;
        const char* shown;
    };
    const Case cases[] = {
        {"a\xC2\x85"
         "b",
         "a\\u0085b"},  // NEXT LINE
        {"a\xC2\x9B"
         "2J",
         "a\\u009B2J"},  // control sequence introducer
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        {"\xE2\x80\x8E\xE2\x80\x8F", "\\u200E\\u200F"},
        {"\xE2\x80\xAA\xE2\x80\xAE"
         "evil",
         "\\u202A\\u202Eevil"},
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
        // Their neighbours are text: the no-break space, the en dash, the word joiner.
        {"\xC2\xA0\xE2\x80\x93\xE2\x81\xA0\xE2\x80\xAF",
         "\xC2\xA0\xE2\x80\x93\xE2\x81\xA0\xE2\x80\xAF"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowHiddenControls(c.utf8), c.shown) << c.utf8;
    for (char32_t code : {0x80, 0x9F, 0x200E, 0x200F, 0x202A, 0x202E, 0x2066, 0x2069, 0x2028})
        EXPECT_TRUE(IsHiddenControl(code)) << static_cast<unsigned>(code);
    for (char32_t code : {0x7F, 0xA0, 0x200D, 0x2027, 0x2065, 0x206A, 0x202F})
        EXPECT_FALSE(IsHiddenControl(code)) << static_cast<unsigned>(code);
}

}  // namespace
}  // namespace seatkeeper::nickscheck
