// The console's edits of Nicks.cfg as text: each change touches only the lines it names, finds
// the sections as the loader reads them, and refuses files the loader would misread.
#include "reserved/nick_file_edit.h"

#include <gtest/gtest.h>

namespace seatkeeper::reserved {
namespace {

using Action = NickEditAction;
using Status = NickEditStatus;
using Kind = NickEditChange::Kind;

// One row of the edit table: the file text before, the edit to make, and the whole text expected
// afterwards. Because the texts are compared in full, a row also fails when an untouched comment,
// blank line or line end comes out different.
struct EditCase {
    const char* name;
    const char* before;
    Action action;
    const char* nickname;
    // The patterns for a seat, written into the file after "IP " as they stand. Rows for other
    // actions leave it empty.
    const char* words;
    const char* after;  // the new text when Changed
    Kind kind;          // the first change
    int32_t line;       // its line
};

class EditTest : public ::testing::TestWithParam<EditCase> {};

// Runs one row through EditNickText. Only the first change is compared, so a row that makes
// several, such as an unban across two sections, relies on the full text for the rest.
TEST_P(EditTest, ChangesOnlyTheNamedLines) {
    const EditCase& c = GetParam();
    const NickEditResult result = EditNickText(c.before, c.action, c.nickname, c.words);
    ASSERT_EQ(result.status, Status::Changed);
    EXPECT_EQ(result.text, c.after);
    // Fatal on purpose: front() on an empty list of changes would be undefined.
    ASSERT_FALSE(result.changes.empty());
    EXPECT_EQ(result.changes.front().kind, c.kind);
    EXPECT_EQ(result.changes.front().line, c.line);
}

// Rows differ in line ends, in what counts as a header and in how far an edit reaches. A new line
// takes the file's own line end, and CR LF where there is none to copy. A new seat goes after the
// section's last key line, before the blank line and comment that lead into the next section.
// Unban drops a section left with nothing but its header, yet keeps one with another key: of
// "[Bob] Banned Seatkeeper" and "[BOB] Banned" only the first header survives. Two equal sections
// are ruled by the first, so a ban lands there.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditTest,
    ::testing::Values(
        EditCase{"BanUnderHeaderKeepsCrLfAndComments", "; league\r\n[Bob]\r\nIP 1.2.3.4\r\n",
                 Action::Ban, "bob", "", "; league\r\n[Bob]\r\nBanned\r\nIP 1.2.3.4\r\n",
                 Kind::LineAdded, 3},
        EditCase{"BanAppendsSectionInLfFile", "[Al]x\n[Alice]\n", Action::Ban, "Troll", "",
                 "[Al]x\n[Alice]\n[Troll]\nBanned\n", Kind::SectionAdded, 3},
        EditCase{"NewFileTakesCrLf", "", Action::Ban, "Troll", "", "[Troll]\r\nBanned\r\n",
                 Kind::SectionAdded, 1},
        EditCase{"OpenLastLineGetsALineEndFirst", "[A]\n; tail", Action::Ban, "Troll", "",
                 "[A]\n; tail\n[Troll]\nBanned\n", Kind::SectionAdded, 3},
        EditCase{"BanUnderHeaderThatEndsTheFile", "[Bob]", Action::Ban, "Bob", "",
                 "[Bob]\r\nBanned", Kind::LineAdded, 2},
        EditCase{"BanGoesToTheGoverningSection", "[bob]\nIP 1.1.1.1\n[Bob]\n", Action::Ban, "BOB",
                 "", "[bob]\nBanned\nIP 1.1.1.1\n[Bob]\n", Kind::LineAdded, 2},
        // The loader trims spaces after the bracket; the name keeps its inner spaces.
        EditCase{"HeaderAsTheLoaderReadsIt", "[ Bob ]   \n", Action::Ban, " Bob ", "",
                 "[ Bob ]   \nBanned\n", Kind::LineAdded, 2},
        EditCase{"IndentedHeaderIsNoHeader", "[Bob]\n [Bob]\n", Action::Ban, "Bob", "",
                 "[Bob]\nBanned\n [Bob]\n", Kind::LineAdded, 2},
        EditCase{"UnbanKeepsOtherKeys", "[Bob]\r\nBanned\r\nIP 1.2.3.4\r\n", Action::Unban, "Bob",
                 "", "[Bob]\r\nIP 1.2.3.4\r\n", Kind::LineRemoved, 2},
        EditCase{"UnbanRemovesBanOnlySectionKeepingTheNextComment",
                 "[A]\n[Troll]\n; he insulted\nbanned\n; next\n[B]\n", Action::Unban, "troll", "",
                 "[A]\n; next\n[B]\n", Kind::SectionRemoved, 2},
        EditCase{"UnbanEverySection", "[Bob]\nBanned\nSeatkeeper\n[BOB]\nBanned\n", Action::Unban,
                 "bob", "", "[Bob]\nSeatkeeper\n", Kind::LineRemoved, 2},
        EditCase{"SeatAfterTheSectionsLastKeyLine", "[Bob]\nIP 1.1.1.1\n\n; Carl\n[Carl]\n",
                 Action::AddSeat, "Bob", "2.2.2.* dsl-*",
                 "[Bob]\nIP 1.1.1.1\nIP 2.2.2.* dsl-*\n\n; Carl\n[Carl]\n", Kind::LineAdded, 3},
        EditCase{"SeatAppendsSection", "[Bob]\r\n", Action::AddSeat, "Big Bob", "10.0.0.*",
                 "[Bob]\r\n[Big Bob]\r\nIP 10.0.0.*\r\n", Kind::SectionAdded, 2},
        EditCase{"DeleteEverySectionKeepsTheRest",
                 "; top\n[Bob]\nIP 1.1.1.1\n[Al]\n[bob]\nBanned\n; end\n", Action::Delete, "BOB",
                 "", "; top\n[Al]\n; end\n", Kind::SectionRemoved, 2}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST(NickEditStatusTest, AnswersWithoutChangingWhenThereIsNothingToDo) {
    struct Case {
        const char* text;
        Action action;
        const char* nickname;
        Status status;
        // The line of the Banned key that decided the answer, or 0 where the answer rests on no
        // line. In "[bob]", "IP 1", "Banned" that is 3. With two [Bob] sections of which only the
        // second is banned, a seat can still be added, since the first one governs.
        int32_t line;
    } cases[] = {
        // A header over 63 characters is skipped by the loader: the Banned after it belongs to
        // no section, so it is no ban of Bob.
        {"[Bob]\n[0123456789012345678901234567890123456789012345678901234567890123]\nBanned\n",
         Action::Unban, "Bob", Status::NotBanned, 0},
        {"[bob]\nIP 1\nBanned\n", Action::Ban, "BOB", Status::AlreadyBanned, 3},
        {"[bob]\nBanned\n", Action::AddSeat, "Bob", Status::IsBanned, 2},
        {"[Bob]\n[Bob]\nBanned\n", Action::AddSeat, "Bob", Status::Changed, 0},
        {"; [Bob]\n", Action::Delete, "Bob", Status::NotListed, 0},
        {"", Action::Unban, "Bob", Status::NotBanned, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same address goes to each action so that one call serves the whole table; the
        // AddSeat rows are the ones that need it.
        const NickEditResult result = EditNickText(c.text, c.action, c.nickname, "1.2.3.4");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.line, c.line);
    }
}

TEST(NickEditStatusTest, RefusesFilesTheLoaderMisreads) {
    // Longer than the 1022 characters the loader takes in one read, so its tail would come to the
    // loader as a line of its own.
    const std::string longLine(1030, 'x');
    struct Case {
        // A std::string with an explicit length, because several rows hold zero bytes: built from
        // a plain literal, the text would end at the first of them.
        std::string text;
        NickFileProblem problem;
        int32_t line;
    } cases[] = {
        {std::string("\xFF\xFE[\0B\0", 6), NickFileProblem::Utf16, 1},
        {std::string("[\0B\0o\0b\0]\0", 10), NickFileProblem::Utf16, 1},
        {"\xEF\xBB\xBF[Bob]\n", NickFileProblem::ByteOrderMark, 1},
        {std::string("[A]\nIP 1\0\n", 10), NickFileProblem::ZeroByte, 2},
        {"[A]\n[J\xC3\xA9r\xC3\xB4me]\n", NickFileProblem::Utf8Header, 2},
        {"[A]\n" + longLine + "\n[B]\n", NickFileProblem::LongLine, 2},
    };
    for (const Case& c : cases) {
        // Bob could be banned in each of these texts if the file were sound, so the refusal comes
        // from the file and not from the edit.
        const NickEditResult result = EditNickText(c.text, Action::Ban, "Bob");
        EXPECT_EQ(result.status, Status::Refused);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_EQ(result.line, c.line);
    }
    // A name of one byte per letter (ANSI) is what the plug-in reads: edited.
    EXPECT_EQ(EditNickText("[J\xE9r\xF4me]\n", Action::Ban, "J\xE9r\xF4me").status,
              Status::Changed);
}

}  // namespace
}  // namespace seatkeeper::reserved
