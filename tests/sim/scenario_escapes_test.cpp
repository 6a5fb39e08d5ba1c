// The escapes of the scenario language, and the host's lines that show control characters.
#include <gtest/gtest.h>

#include <string>

#include "sim/runner/scenario_runner.h"

namespace seatkeeper::sim {
namespace {

TEST(ScenarioEscapes, EachEscapeStandsForOneCharacter) {
    struct Case {
        std::string written;
        bool nickname;
        std::u16string text;
    };
    // The \0 row gives the length 3 because a plain literal would end at its zero character. In
    // the \\x41 row the two backslashes are taken as a pair, so x41 stays ordinary text.
    const Case cases[] = {
        {"plain", false, u"plain"},
        {R"(a\\b\nc\rd\te)", false, u"a\\b\nc\rd\te"},
        {std::string(R"(x\0y)"), false, std::u16string(u"x\0y", 3)},
        {R"(\x41\x7f\xFF\xe9)", false, u"A\x7F\xFF\xE9"},
        {R"(\x41\xFF)", true, u"A\xFF"},
        {R"(\u0416\u20ac\uFFFF\u0041)", true,
         u"\u0416\u20AC\uFFFF"
         u"A"},
        // A byte written as it stands is the character of its code.
        {"Ren\xE9", true, u"Ren\xE9"},
        {R"(\\x41)", false, u"\\x41"},
        {"", true, u""},
    };
    for (const Case& c : cases) {
        const EscapeResult result = DecodeEscapes(c.written, c.nickname);
        EXPECT_EQ(result.error, "") << c.written;
        EXPECT_EQ(result.text, c.text) << c.written;
    }
}

TEST(ScenarioEscapes, AnythingElseAfterABackslashIsAnError) {
    const std::string escapes = "; the escapes are \\\\ \\n \\r \\t \\0 \\xHH \\uHHHH";
    struct Case {
        std::string written;
        bool nickname;
        std::string error;
    };
    const Case cases[] = {
        {R"(a\q)", true, R"(\q is no escape)" + escapes},
        {R"(\")", false, R"(\" is no escape)" + escapes},
        {R"(\N)", false, R"(\N is no escape)" + escapes},
        {"a\\ b", true, "a backslash before the byte 0x20 is no escape" + escapes},
        {"a\\\xE9", true, "a backslash before the byte 0xE9 is no escape" + escapes},
        {"ends\\", true, "a backslash ends the text" + escapes},
        {R"(\x4)", false, R"(\x needs two hexadecimal digits)"},
        {R"(\x4G)", true, R"(\x needs two hexadecimal digits)"},
        {R"(\u12)", true, R"(\u needs four hexadecimal digits)"},
        {R"(\u12x4)", true, R"(\u needs four hexadecimal digits)"},
        {R"(\u0041)", false, R"(\u stands only in a nickname; write a byte as \xHH)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeEscapes(c.written, c.nickname).error, c.error) << c.written;
    }
}

TEST(ScenarioEscapes, TheHostShowsControlCharactersAsEscapes) {
    // The count 17 keeps the text beyond its zero byte. The lone backslash and the byte 0xE9 pass
    // unchanged.
    EXPECT_EQ(ShownText(std::string("a\nb\rc\td\0e\x1B\x7F\x01 f\\g\xE9", 17)),
              "a\\nb\\rc\\td\\0e\\x1B\\x7F\\x01 f\\g\xE9");
    EXPECT_EQ(ShownText("host: admitted Bob as player 1 (limit 16)"),
              "host: admitted Bob as player 1 (limit 16)");
}

}  // namespace
}  // namespace seatkeeper::sim
