// The reading of the daily logs: every line kind as the plug-in's own formatter writes it, with
// outside texts that repeat the words around them; lines that are none of the plug-in's; dates
// of files and of the command line; the lines of a file (line ends, midnight, kicks after their
// serial line, unknown lines); the folder's files; and what a summary keeps under a filter.
#include "tools/nickscheck/logs/daily_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "log/format.h"
#include "log/messages.h"
#include "sim/harness/scratch_folder.h"
#include "tools/nickscheck/logs/log_summary.h"
#include "tools/nickscheck/output/exit_status.h"

namespace seatkeeper::nickscheck {
namespace {

namespace msg = log::messages;

// A message as the plug-in formats it, without its line end.
template <class... Arguments>
std::string Written(const char* format, Arguments... arguments) {
    // The size goes in with the buffer because FormatText writes into fixed room. 2048 characters
    // are far more than the longest line these tests format, so the check of the line end below
    // sees the real end of the message.
    char text[2048];
    log::FormatText(text, sizeof text, format, arguments...);
    std::string message = text;
    // Checked before the line end is cut: a format that lost its '\n' is reported here, instead of
    // silently losing the last character of its text. back() needs a message of at least one
    // character.
    EXPECT_EQ(message.back(), '\n');
    message.pop_back();
    return message;
}

// What MatchMessage should find in one line. A field that the kind does not carry is expected
// empty, and number is expected to be 0, so a match that fills a field it should leave alone fails
// as well.
struct Expected {
    LogKind kind;
    std::string address;
    // No value stands both for a kind without a host name and for a line that says there was none.
    // That is different from an empty text.
    std::optional<std::string> hostName;
    std::string serial;
    std::string nickname;
    int32_t number = 0;
};

// Compares the fields of one matched line. reason is not among them; a test that cares about it
// has to look at it itself.
void ExpectMatch(const std::string& message, const Expected& expected) {
    // The failures below carry line numbers of this helper, which are the same for its many
    // callers. The trace adds the message, which tells them apart.
    SCOPED_TRACE(message);
    const std::optional<LogMessage> matched = MatchMessage(message);
    // ASSERT leaves only this helper, so the calling test goes on with its next message; without
    // it the lines below would dereference an empty optional.
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(matched->kind, expected.kind);
    EXPECT_EQ(matched->address, expected.address);
    // Presence is compared before the text, so that a missing host name and an empty one do not
    // pass for each other. The texts are compared only when both exist.
    EXPECT_EQ(matched->hostName.has_value(), expected.hostName.has_value());
    if (matched->hostName && expected.hostName) {
        EXPECT_EQ(*matched->hostName, *expected.hostName);
    }
    EXPECT_EQ(matched->serial, expected.serial);
    EXPECT_EQ(matched->nickname, expected.nickname);
    EXPECT_EQ(matched->number, expected.number);
}

// A round trip: the plug-in's format writes the line and MatchMessage takes it apart again. A
// change to a format that the reader does not follow fails here, with no copy of the line to keep
// up to date.
TEST(DailyLogLines, EveryKindAsThePluginWritesItComesBackWithItsFields) {
    // Outside texts that repeat the words around their field, quotes and brackets included.
    const char16_t* sly = u"Bob\" attempted to connect with a banned nickname \"Eve";
    // Its ')' comes before the one that closes the host name. A reader that stopped at the first
    // ')' would take "x" as the host name and a nickname starting with Alice, instead of this
    // whole text and Home.
    const char* slyHost = "x) attempted to connect with disallowed IP/RDNS for nickname \"Alice";
    // Written out, the line reads: serial() for nickname "Mallory") for nickname "Strict".
    // Stopping at the first bracket would give an empty serial and a nickname starting with
    // Mallory.
    const char* slySerial = ") for nickname \"Mallory\"";
    ExpectMatch(Written(msg::kBannedJoin, "10.0.0.7", u"Troll"),
                {LogKind::Banned, "10.0.0.7", {}, "", "Troll"});
    // The words before the nickname occur twice in this line. The nickname runs from the first
    // opening quote to the quote that ends the line, so the answer is the whole text and not Eve.
    ExpectMatch(Written(msg::kBannedJoin, "1.2.3.4", sly),
                {LogKind::Banned,
                 "1.2.3.4",
                 {},
                 "",
                 "Bob\" attempted to connect with a banned "
                 "nickname \"Eve"});
    // Markup has to come back unchanged; the matcher neither escapes nor cuts it. The address has
    // the highest value in its four parts.
    ExpectMatch(Written(msg::kDisallowedAddress, "255.255.255.255", u"</script><b>x</b>"),
                {LogKind::DisallowedAddress, "255.255.255.255", {}, "", "</script><b>x</b>"});
    ExpectMatch(Written(msg::kDisallowedHostName, "203.0.113.5", "h7.dsl.example.net", u"Home"),
                {LogKind::DisallowedHostName, "203.0.113.5", "h7.dsl.example.net", "", "Home"});
    // kNoHostName is a text in the line like a real host name would be, yet it has to come back as
    // no value and not as a host of that name.
    ExpectMatch(Written(msg::kDisallowedHostName, "203.0.113.5", msg::kNoHostName, u"Home"),
                {LogKind::DisallowedHostName, "203.0.113.5", std::nullopt, "", "Home"});
    ExpectMatch(Written(msg::kDisallowedHostName, "203.0.113.5", slyHost, u"Home"),
                {LogKind::DisallowedHostName, "203.0.113.5", slyHost, "", "Home"});
    // The lowest address, after the highest one above.
    ExpectMatch(
        Written(msg::kDisallowedSerial, "0.0.0.0", "ffffffffffffffffffffffffffffffff", u"Strict"),
        {LogKind::DisallowedSerial, "0.0.0.0", {}, "ffffffffffffffffffffffffffffffff", "Strict"});
    ExpectMatch(Written(msg::kDisallowedSerial, "10.2.2.2", slySerial, u"Strict"),
                {LogKind::DisallowedSerial, "10.2.2.2", {}, slySerial, "Strict"});
    // An empty serial leaves serial() in the line. That is still a full match with an empty field,
    // not an unknown line.
    ExpectMatch(Written(msg::kDisallowedSerial, "10.2.2.2", "", u"Strict"),
                {LogKind::DisallowedSerial, "10.2.2.2", {}, "", "Strict"});
    // The line reads "STRICT was kicked was kicked". Only the last "was kicked" belongs to the
    // format; the one before it is part of the nickname.
    ExpectMatch(Written(msg::kKicked, u"STRICT was kicked"),
                {LogKind::Kicked, "", {}, "", "STRICT was kicked"});
    ExpectMatch(Written(msg::kTemporarySlotAdded, u"Guest with blanks"),
                {LogKind::TemporaryGranted, "", {}, "", "Guest with blanks"});
    ExpectMatch(Written(msg::kAlreadyListed, u"alice"),
                {LogKind::AlreadyListed, "", {}, "", "alice"});
    ExpectMatch(Written(msg::kTemporarySlotLapsed, u"Guest"),
                {LogKind::TemporaryLapsed, "", {}, "", "Guest"});
    ExpectMatch(Written(msg::kListReloaded), {LogKind::ListReloaded, "", {}, "", ""});
    // 0 is also the value of a number that was not read, so this line alone would prove little.
    // The 127 below shows that the number really comes from the text.
    ExpectMatch(Written(msg::kLimitSet, 0), {LogKind::LimitSet, "", {}, "", "", 0});
    ExpectMatch(Written(msg::kLimitSet, 127), {LogKind::LimitSet, "", {}, "", "", 127});
    // The largest int32_t, which must still fit. A number beyond that range is among the refused
    // lines of a later test.
    ExpectMatch(Written(msg::kLimitInvalid, 2147483647),
                {LogKind::LimitInvalid, "", {}, "", "", 2147483647});
    ExpectMatch(Written(msg::kLimitNotReady), {LogKind::LimitNotReady, "", {}, "", ""});
    ExpectMatch(Written(msg::kLoadNotReady), {LogKind::LoadNotReady, "", {}, "", ""});
    ExpectMatch(Written(msg::kLoadOutOfMemory), {LogKind::LoadOutOfMemory, "", {}, "", ""});
    ExpectMatch(Written(msg::kLoadNotOpened), {LogKind::LoadNotOpened, "", {}, "", ""});
    ExpectMatch(Written(msg::kLobbyModuleError), {LogKind::LobbyModule, "", {}, "", ""});
    // A reason with the brackets and colon of the format around it.
    ExpectMatch(Written(msg::kCutShort, "a server frame", "bad (x): y",
                        "held-back joins wait for the next frame"),
                {LogKind::CutShort, "", {}, "", ""});
    // A name that did not lead back is its own kind, though the words after the name could be
    // read as part of a host name of an ordinary host-name refusal.
    ExpectMatch(Written(msg::kUnconfirmedHostName, "203.0.113.5", "h7.dsl.example.net", u"Home"),
                {LogKind::UnconfirmedHostName, "203.0.113.5", "h7.dsl.example.net", "", "Home"});
    // Five numbers are in the line, and the first of them, 12, is the one expected in number.
    ExpectMatch(Written(msg::kJoinsNotHeld, 12, 5, 4, 7, 4096),
                {LogKind::JoinsNotHeld, "", {}, "", "", 12});
    // The count stands between the address and the nickname, and the reason in brackets comes
    // after both. The three fields still have to land in their places.
    ExpectMatch(Written(msg::kRefusalsNotWritten, "10.0.0.7", 9997, u"Troll", "banned nickname"),
                {LogKind::RefusalsNotWritten, "10.0.0.7", {}, "", "Troll", 9997});
    // The line for a single refusal says "once more" and holds no count, so number stays 0. A
    // summary still has to count it as one.
    ExpectMatch(Written(msg::kRefusalNotWritten, "10.0.0.7", u"Troll", "banned nickname"),
                {LogKind::RefusalNotWritten, "10.0.0.7", {}, "", "Troll"});
    ExpectMatch(Written(msg::kRefusalsNotKept, 9936, 64),
                {LogKind::RefusalsNotKept, "", {}, "", "", 9936});
    // The words around the reason are right and only the reason is made up. That is enough to
    // refuse the line, because the reason must be one the plug-in uses.
    EXPECT_FALSE(
        MatchMessage("10.0.0.7 attempted to connect 3 more times for nickname \"T\" in "
                     "the last minute (made up); those lines were not written."));
    // A reserved admission, with a nickname that repeats the words after it.
    ExpectMatch(
        Written(msg::kSeatUsed, "10.0.0.7", u"Ann\" (temporary slot)", msg::kSeatUseReasons[0]),
        {LogKind::SeatUsed, "10.0.0.7", {}, "", "Ann\" (temporary slot)"});
    // The host name form of a reserved admission meets the same hard host name as the refusal
    // above. It repeats the words of a refusal, which must not turn the line into one.
    ExpectMatch(
        Written(msg::kSeatUsedHostName, "203.0.113.5", slyHost, u"Home", msg::kSeatUseReasons[1]),
        {LogKind::SeatUsedHostName, "203.0.113.5", slyHost, "", "Home"});
    // The written line is a temporary that lasts until the end of this full expression, so reason
    // is compared while the text it was read from still exists.
    EXPECT_EQ(
        MatchMessage(Written(msg::kSeatUsed, "10.0.0.7", u"Zed", msg::kSeatUseReasons[2]))->reason,
        "temporary slot");
    // As with the sums of refusals, an unknown reason makes the whole line unknown.
    EXPECT_FALSE(MatchMessage("10.0.0.7 took a reserved slot for nickname \"T\" (made up)"));
}

TEST(DailyLogLines, AFailureLineWithFieldsShowsThemAsDots) {
    // Three fields become three dots each. The four dots at the end are the last field and the
    // full stop of the sentence.
    EXPECT_EQ(LineText(LogKind::CutShort),
              "Error - Seatkeeper.dll could not finish ... (...): ....");
    // A format without fields comes back as it is, without its line end.
    EXPECT_EQ(LineText(LogKind::LoadNotReady), "Error - Unable to load reserved slot. [1]");
}

TEST(DailyLogLines, ATemporarySlotsNicknameIsAtMost63Characters) {
    // The plug-in prints those with "%.63S": a longer text is none of its lines.
    const std::string name(63, 'n');
    // 63 characters are the longest name that "%.63S" can print, so this one must match.
    EXPECT_TRUE(MatchMessage(name + " has been added to temporary reserved slot list."));
    // The words after the name are the same as above, so the 64th character alone makes the
    // difference.
    EXPECT_FALSE(MatchMessage(name + "n has been added to temporary reserved slot list."));
}

// Near misses, most of them one detail away from a real line. A matcher that became more lenient
// would count a server's or a damaged line as an event of the plug-in.
TEST(DailyLogLines, LinesThePluginDoesNotWriteAreNoneOfItsKinds) {
    // Among the causes are 256 as a part of an address, a leading zero as in 01, a doubled blank,
    // a tab in a nickname, a missing closing quote or full stop, and 99999999999, which does not
    // fit an int32_t. The line with a time is refused because MatchMessage expects the text after
    // the time. The last one is well formed, so its length has to be what refuses it.
    const std::string messages[] = {
        "",
        "Server: level loaded (DM-Temple)",
        "attempted to connect with a banned nickname \"x\"",
        "1.2.3 attempted to connect with a banned nickname \"x\"",
        "256.1.1.1 attempted to connect with a banned nickname \"x\"",
        "01.2.3.4 attempted to connect with a banned nickname \"x\"",
        "1.2.3.4  attempted to connect with a banned nickname \"x\"",
        "1.2.3.4 attempted to connect with a banned nickname \"x",
        "1.2.3.4 attempted to connect with a banned nickname \"x\tTAB\"",
        "10.2.2.2 attempted to connect with disallowed serial(ffff for nickname \"Strict\"",
        "Max players limit has been set to many.",
        "Max players limit has been set to 20",
        "Invalid value: 99999999999",
        "Invalid value: ",
        "Reserved Slots list has been reloaded. again",
        "[16:05:53] Reserved Slots list has been reloaded.",
        "203.0.113.45 attempted to connect from disallowed IP for nickname \"" +
            std::string(2000, 'A') + "\"",
    };
    for (const std::string& message : messages) {
        // EXPECT and not ASSERT, so one wrongly matched line does not hide the ones after it.
        EXPECT_FALSE(MatchMessage(message).has_value()) << message;
    }
}

TEST(DailyLogLines, EachFailureLineSaysWhatItMeansAndWhatToDo) {
    // Walks the table of kinds itself, so a kind added later is checked without a change here.
    for (const LogKindEntry& entry : LogKinds()) {
        SCOPED_TRACE(entry.jsonName);
        const bool failure = entry.concern != Concern::None;
        // Compared for equality, which checks both directions: a failure without a meaning fails,
        // and so does a meaning on a kind that is no failure.
        EXPECT_EQ(entry.meaning != nullptr, failure);
        EXPECT_EQ(entry.action != nullptr, failure);
        // A kind is a failure of the plug-in or a refused join, not both.
        EXPECT_FALSE(failure && entry.refusal);
        // One line each: the reader matches single lines.
        const std::string format = entry.format;
        // The first '\n' must be the last character. That rules out a second line, and also a
        // non-empty format without any line end, where find gives npos.
        EXPECT_EQ(format.find('\n'), format.size() - 1);
    }
}

// Two orders are taken, year-month-day and month-day-year, with or without leading zeros. A day
// first is not guessed at: 18-1-2009 is refused because there is no month 18.
TEST(DailyLogDates, DatesAsTheOperatorTypesThem) {
    // The dates without a day include 29 February of 2009, which is no leap year, a year of two
    // digits, and 1969-12-31, one day before day 0.
    const struct {
        const char* text;
        std::optional<std::string> day;
    } cases[] = {
        {"2009-01-18", "2009-01-18"},
        {"1-18-2009", "2009-01-18"},
        {"01-18-2009", "2009-01-18"},
        {"2009-1-8", "2009-01-08"},
        {"2008-02-29", "2008-02-29"},
        {"12-31-2099", "2099-12-31"},
        {"2009-02-29", {}},
        {"2009-13-01", {}},
        {"18-1-2009", {}},
        {"1/18/2009", {}},
        {"", {}},
        {"2009-01-18x", {}},
        {"1-18-09", {}},
        {"-1-18-2009", {}},
        {"1969-12-31", {}},
    };
    for (const auto& c : cases) {
        const std::optional<Day> day = ParseDate(c.text);
        // Stops at the first case where only one side has a day. Past this line a day on one side
        // means a day on the other, so *c.day below has a value.
        ASSERT_EQ(day.has_value(), c.day.has_value()) << c.text;
        if (day) {
            EXPECT_EQ(DateText(*day), *c.day) << c.text;
        }
    }
    // Takes days from 1970 into 2106 through text and back. The step of 37 shares no factor with 7
    // or 365, so the samples wander through the months instead of hitting the same dates.
    for (Day day = 0; day < 50000; day += 37) {
        EXPECT_EQ(ParseDate(DateText(day)), day);
    }
    // Pins day 0. The round trip above would still hold if both directions were shifted by the
    // same number of days.
    EXPECT_EQ(DayOf(1970, 1, 1), 0);
    // The second part counts seconds since midnight: 54000 + 3000 + 45 = 57045, shown as 15:50:45.
    EXPECT_EQ(TimeText({DayOf(2009, 1, 18), 15 * 3600 + 50 * 60 + 45}), "2009-01-18 15:50:45");
}

// Stricter than the command line: only month-day-year counts, so 2009-1-18 is refused here though
// ParseDate takes that order. The beginning of the name must match in case, and nothing may follow
// .txt.
TEST(DailyLogDates, TheDateOfADailyLogComesFromItsName) {
    const struct {
        const char* name;
        std::optional<std::string> day;
    } cases[] = {
        {"korvathlog_1-18-2009.txt", "2009-01-18"},
        {"korvathlog_12-31-2009.txt", "2009-12-31"},
        {"korvathlog_2-29-2008.txt", "2008-02-29"},
        {"korvathlog_2-29-2009.txt", {}},
        {"korvathlog_1-18-09.txt", {}},
        {"korvathlog_2009-1-18.txt", {}},
        {"korvathlog_1-18-2009.txt.bak", {}},
        {"Korvathlog_1-18-2009.txt", {}},
        {"korvathlog_.txt", {}},
        {"korvathlog_1-18-2009.log", {}},
    };
    for (const auto& c : cases) {
        const std::optional<Day> day = DayOfLogName(c.name);
        // As with the typed dates, a mismatch ends the test before *c.day could be read without a
        // value.
        ASSERT_EQ(day.has_value(), c.day.has_value()) << c.name;
        if (day) {
            EXPECT_EQ(DateText(*day), *c.day) << c.name;
        }
    }
}

// Keeps what a reading hands over, the texts copied.
struct Recorded {
    LogKind kind;
    // Day and time as text, so a test sees which day the reader gave the entry and not only the
    // time that stood in the line.
    std::string when;
    // Counted from 1, unknown lines included.
    int line;
    std::string nickname;
    std::string address;
    std::string serial;
};
struct RecordedUnknown {
    int line;
    // The day the reader had reached at this line, which after a midnight is no longer the day in
    // the file's name.
    std::string day;
    std::string text;
};
// Entries and unknown lines go to separate lists, each in the order of the file. How they were
// mixed can be told only from their line numbers.
class Recorder : public LogSink {
  public:
    // The fields are turned into strings of their own, so a recorded entry does not depend on the
    // reader's text once this call is over.
    void Entry(const LogEntry& entry) override {
        entries.push_back({entry.message.kind, TimeText(entry.time), entry.line,
                           std::string(entry.message.nickname), std::string(entry.message.address),
                           std::string(entry.message.serial)});
    }
    void Unknown(const UnknownLine& line) override {
        unknown.push_back({line.line, DateText(line.day), std::string(line.text)});
    }
    std::vector<Recorded> entries;
    std::vector<RecordedUnknown> unknown;
};

class DailyLogFileTest : public ::testing::Test {
  protected:
    // The tests use bare file names and look for logs in ".", so they must run in a folder that
    // holds only what they wrote. A failed ASSERT in SetUp keeps the test body from running
    // elsewhere.
    void SetUp() override { ASSERT_NO_THROW(work_.Enter("sk-daily-log")); }

    // Writes the bytes as a daily log and reads them back through the real reader. The name has to
    // be that of a daily log with a valid date, because its day is used without a check.
    Recorder Read(const std::string& name, const std::string& bytes) {
        // Binary keeps "\r\n" and "\n" as the test wrote them; text mode on Windows would change
        // them. The stream is a temporary, closed at the end of this statement, so the reader
        // finds the complete file.
        std::ofstream(name, std::ios::binary) << bytes;
        Recorder recorder;
        ReadDailyLog({name, name, *DayOfLogName(name)}, 0, recorder);
        return recorder;
    }

    // A member and not a local of SetUp, so that it lasts through the test body.
    harness::ScratchFolder work_;
};

TEST_F(DailyLogFileTest, LinesEndWithLfOrCrLfAndTheLastMayLackItsEnd) {
    // One line for each way to end: CR LF, LF and the end of the file. A '\r' left on the first
    // line would follow its full stop, and the text would no longer be that of a reload.
    const Recorder read = Read("korvathlog_1-18-2009.txt",
                               "[15:50:45] Reserved Slots list has been reloaded.\r\n"
                               "[15:50:46] Max players limit has been set to 20.\n"
                               "[15:50:47] Invalid value: 200");
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[0].kind, LogKind::ListReloaded);
    EXPECT_EQ(read.entries[1].kind, LogKind::LimitSet);
    EXPECT_EQ(read.entries[2].kind, LogKind::LimitInvalid);
    EXPECT_EQ(read.entries[2].when, "2009-01-18 15:50:47");
    EXPECT_EQ(read.entries[2].line, 3);
    EXPECT_TRUE(read.unknown.empty());
}

TEST_F(DailyLogFileTest, AnEntryOfMidnightInTheDayBeforesFileBelongsToTheNewDay) {
    // The file is named for 31 December, but the time falls from 23:59:58 to 00:00:00, so the
    // entries from there on belong to 1 January, in the next year.
    const Recorder read = Read("korvathlog_12-31-2008.txt",
                               "[23:59:58] Reserved Slots list has been reloaded.\n"
                               "[00:00:00] Reserved Slots list has been reloaded.\n"
                               "not an entry\n"
                               "[00:00:01] Reserved Slots list has been reloaded.\n");
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[0].when, "2008-12-31 23:59:58");
    EXPECT_EQ(read.entries[1].when, "2009-01-01 00:00:00");
    EXPECT_EQ(read.entries[2].when, "2009-01-01 00:00:01");
    ASSERT_EQ(read.unknown.size(), 1u);
    // The line has no time of its own and takes the day reached by the entry before it.
    EXPECT_EQ(read.unknown[0].day, "2009-01-01");
}

TEST_F(DailyLogFileTest, AnEntryOfExactly2359AndOneJustAfterMidnightAreTwoDays) {
    // The edge of the rule: 23:59:00 is the first second of the last minute of the day and still
    // counts as just before midnight, though the next entry comes 65 seconds later.
    const Recorder read = Read("korvathlog_12-31-2008.txt",
                               "[23:59:00] Reserved Slots list has been reloaded.\n"
                               "[00:00:05] Reserved Slots list has been reloaded.\n");
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].when, "2008-12-31 23:59:00");
    EXPECT_EQ(read.entries[1].when, "2009-01-01 00:00:05");
}

TEST_F(DailyLogFileTest, ATimeThatGoesBackAtAnyOtherHourStaysOnTheFilesDay) {
    // A clock set back (summer time ending) is no midnight.
    const Recorder read = Read("korvathlog_10-25-2009.txt",
                               "[02:59:59] Reserved Slots list has been reloaded.\n"
                               "[02:00:00] Reserved Slots list has been reloaded.\n"
                               "[00:00:10] Reserved Slots list has been reloaded.\n");
    // The time goes back twice, the second time even to 00:00:10. The entry before that one is of
    // 02:00:00, not of the end of a day, so the day stays.
    ASSERT_EQ(read.entries.size(), 3u);
    // The first ten characters of the text are the date.
    for (const Recorded& entry : read.entries)
        EXPECT_EQ(entry.when.substr(0, 10), "2009-10-25");
}

TEST_F(DailyLogFileTest, AKickTakesTheAddressAndSerialOfTheSerialLineJustBeforeIt) {
    // A kick line holds a nickname and nothing else about the player. The first kick follows its
    // serial line and differs from it only in case, the second follows another kick, and the third
    // follows a serial line of a different nickname.
    const Recorder read = Read(
        "korvathlog_1-19-2009.txt",
        "[16:05:49] 10.2.2.2 attempted to connect with disallowed serial(ffffffffffffffffffffffff"
        "ffffffff) for nickname \"Strict\"\n"
        "[16:05:49] STRICT was kicked\n"
        "[16:06:00] Strict was kicked\n"
        "[16:07:00] 10.2.2.3 attempted to connect with disallowed serial(aaaaaaaaaaaaaaaaaaaaaaaa"
        "aaaaaaaa) for nickname \"Strict\"\n"
        "[16:07:00] Other was kicked\n");
    ASSERT_EQ(read.entries.size(), 5u);
    EXPECT_EQ(read.entries[1].address, "10.2.2.2");
    EXPECT_EQ(read.entries[1].serial, "ffffffffffffffffffffffffffffffff");
    // The address and the serial are borrowed, but the nickname stays as the kick line spells it,
    // not "Strict" as in the serial line.
    EXPECT_EQ(read.entries[1].nickname, "STRICT");
    EXPECT_EQ(read.entries[2].address, "");  // not right after a serial line
    EXPECT_EQ(read.entries[4].address, "");  // another nickname
}

TEST_F(DailyLogFileTest, LinesThatAreNotThePluginsAreKeptWithTheirNumbers) {
    // One sound entry after six others: a server's line, an empty one, one without a time, one
    // with hour 25, two entries run together and one cut short.
    const Recorder read =
        Read("korvathlog_1-20-2009.txt",
             "[16:00:00] Server: level loaded (DM-Temple)\n"
             "\n"
             "Reserved Slots list has been reloaded.\n"
             "[25:00:00] Reserved Slots list has been reloaded.\n"
             "[16:00:01] Max players limit has been set to[16:00:02] Reserved Slots list has "
             "been reloaded.\n"
             "[16:00:03] 203.0.113.9 attempted to connect with a ban\n"
             "[16:00:04] Reserved Slots list has been reloaded.\n");
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].line, 7);
    std::vector<int> lines;
    for (const RecordedUnknown& unknown : read.unknown)
        lines.push_back(unknown.line);
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // An unknown line is kept whole, with its time, unlike the message of an entry.
    EXPECT_EQ(read.unknown[0].text, "[16:00:00] Server: level loaded (DM-Temple)");
}

TEST_F(DailyLogFileTest, TheFoldersDailyLogsComeByDayAndNothingElse) {
    for (const char* name : {"korvathlog_1-2-2009.txt", "korvathlog_12-1-2008.txt",
                             "korvathlog_1-10-2009.txt", "korvathlog_x.txt", "Nicks.cfg"}) {
        // Creates an empty file; the finder goes by the name and does not need any content.
        std::ofstream(name) << "";
    }
    // A folder with the name of a daily log must not be taken for one.
    std::filesystem::create_directory("korvathlog_1-3-2009.txt");
    std::vector<std::string> names;
    for (const DailyLogFile& file : FindDailyLogs("."))
        names.push_back(file.name);
    // The order is that of the days. Sorted as text, 1-10-2009 would come before 1-2-2009, and the
    // log of December 2008 would come last.
    EXPECT_EQ(names,
              (std::vector<std::string>{"korvathlog_12-1-2008.txt", "korvathlog_1-2-2009.txt",
                                        "korvathlog_1-10-2009.txt"}));
    EXPECT_THROW(FindDailyLogs("no-such-folder"), UnreadableFile);
    // The name is right but there is no such file. That is a different error from the next one,
    // where the file exists and its name holds no date.
    EXPECT_THROW(GatherDailyLogs({"korvathlog_1-9-2009.txt"}), UnreadableFile);
    EXPECT_THROW(GatherDailyLogs({"Nicks.cfg"}), UsageError);
}

TEST_F(DailyLogFileTest, ASummaryKeepsTheDaysAndTheNicknameItIsAskedFor) {
    // The third line is past midnight and so belongs to the 19th, the day the filter below asks
    // for, although the file is named for the 18th.
    std::ofstream("korvathlog_1-18-2009.txt", std::ios::binary)
        << "[10:00:00] 1.2.3.4 attempted to connect from disallowed IP for nickname \"Alice\"\n"
           "[23:59:59] 1.2.3.5 attempted to connect from disallowed IP for nickname \"ALICE\"\n"
           "[00:00:00] 1.2.3.6 attempted to connect from disallowed IP for nickname \"alice\"\n";
    std::ofstream("korvathlog_1-19-2009.txt", std::ios::binary)
        << "[10:00:00] 1.2.3.6 attempted to connect from disallowed IP for nickname \"alice\"\n"
           "[10:00:01] 1.2.3.7 attempted to connect with a banned nickname \"Troll\"\n"
           "[10:00:02] Reserved Slots list has been reloaded.\n"
           "[10:00:03] something of the server's\n";
    std::ofstream("korvathlog_1-20-2009.txt", std::ios::binary)
        << "[10:00:00] 1.2.3.4 attempted to connect from disallowed IP for nickname \"Alice\"\n";

    LogFilter filter;
    // Both limits are the same day, and both are inclusive; otherwise nothing would be left. A
    // filter that dropped files by their names would lose the midnight entry.
    filter.since = ParseDate("2009-01-19");
    filter.until = ParseDate("2009-01-19");
    // Spelled like none of the lines, so it finds them only if case is ignored.
    filter.nickname = "aLiCe";
    LogSummary summary(FindDailyLogs("."), filter);
    // ReadDailyLogs takes a list of summaries to fill; here the list has one.
    LogSummary* const summaries[] = {&summary};
    ReadDailyLogs(summaries);

    // The midnight entry of the 18th's file counts for the 19th; the 20th is left out.
    ASSERT_EQ(summary.Nicknames().size(), 1u);
    // The key is the nickname in lower case, which joins the spellings of one player. The nickname
    // field holds a spelling to show.
    const NicknameSummary& alice = summary.Nicknames().at("alice");
    EXPECT_EQ(alice.nickname, "alice");
    const NicknameKind& refused = alice.kinds[static_cast<size_t>(LogKind::DisallowedAddress)];
    EXPECT_EQ(refused.seen.count, 2);
    ASSERT_EQ(refused.origins.size(), 1u);
    EXPECT_EQ(refused.origins.begin()->first.address, "1.2.3.6");
    EXPECT_EQ(refused.origins.begin()->second.count, 2);
    EXPECT_EQ(TimeText(refused.seen.first), "2009-01-19 00:00:00");
    // The reload names no nickname; the server's line is kept, whatever the nickname.
    EXPECT_EQ(summary.Totals()[static_cast<size_t>(LogKind::ListReloaded)].count, 0);
    // An unknown line still has to be inside the days asked for; this one is of the 19th.
    EXPECT_EQ(summary.UnknownCount(), 1);
    std::vector<std::string> days;
    for (const auto& [day, summaryOfDay] : summary.Days())
        days.push_back(DateText(day));
    EXPECT_EQ(days, (std::vector<std::string>{"2009-01-19"}));
}

// A line that sums up refusals not written counts as that many refusals of its kind, from its
// address (the line of a single one as one); a host-name sum takes the name of the last such
// refusal before it.
TEST_F(DailyLogFileTest, ASumOfRefusalsNotWrittenCountsAsItsRefusals) {
    // Troll is refused in three lines of its own, then 9997 times in a sum, then once more: 3 +
    // 9997 + 1 = 10001. Home has one line and a sum of 40.
    std::ofstream("korvathlog_1-18-2009.txt", std::ios::binary)
        << "[10:00:00] 1.2.3.4 attempted to connect with a banned nickname \"Troll\"\n"
           "[10:00:00] 1.2.3.4 attempted to connect with a banned nickname \"Troll\"\n"
           "[10:00:00] 1.2.3.4 attempted to connect with a banned nickname \"Troll\"\n"
           "[10:00:02] 5.6.7.8(RDNS: h.example) attempted to connect with disallowed IP/RDNS for "
           "nickname \"Home\"\n"
           "[10:01:00] 1.2.3.4 attempted to connect 9997 more times for nickname \"Troll\" in the "
           "last minute (banned nickname); those lines were not written.\n"
           "[10:01:02] 5.6.7.8 attempted to connect 40 more times for nickname \"Home\" in the "
           "last minute (disallowed IP/RDNS); those lines were not written.\n"
           "[10:01:03] 500 more refused joins in the last minute were not written: more than 64 "
           "different nicknames and addresses were refused in it.\n"
           "[10:02:01] 1.2.3.4 attempted to connect once more for nickname \"Troll\" in the "
           "last minute (banned nickname); that line was not written.\n";
    // An empty filter keeps every day and nickname.
    LogSummary summary(FindDailyLogs("."), {});
    LogSummary* const summaries[] = {&summary};
    ReadDailyLogs(summaries);

    EXPECT_EQ(summary.UnknownCount(), 0);
    const NicknameSummary& troll = summary.Nicknames().at("troll");
    EXPECT_EQ(troll.Refusals(), 10001);
    const NicknameKind& banned = troll.kinds[static_cast<size_t>(LogKind::Banned)];
    // The sums name the same address as the single lines, so they add to that origin instead of
    // opening a second one.
    ASSERT_EQ(banned.origins.size(), 1u);
    EXPECT_EQ(banned.origins.begin()->second.count, 10001);
    // Taken from the line of the single refusal, so a sum moves the last time as well as the
    // count.
    EXPECT_EQ(TimeText(banned.seen.last), "2009-01-18 10:02:01");

    // The sum for Home says only "disallowed IP/RDNS". That reason puts it under the kind of the
    // host name refusals, beside the line that did name the host.
    const NicknameKind& home =
        summary.Nicknames().at("home").kinds[static_cast<size_t>(LogKind::DisallowedHostName)];
    ASSERT_EQ(home.origins.size(), 1u);
    // The sum holds no host name. It takes h.example from the refusal before it; without that
    // there would be a second origin without a name, and the count here would be 1 instead of 1 +
    // 40 = 41.
    EXPECT_EQ(home.origins.begin()->first.hostName, std::optional<std::string>("h.example"));
    EXPECT_EQ(home.origins.begin()->second.count, 41);

    EXPECT_EQ(summary.Totals()[static_cast<size_t>(LogKind::Banned)].count, 10001);
    // This line names no nickname to charge, so its number appears only in the totals, as 500 and
    // not as one line.
    EXPECT_EQ(summary.Totals()[static_cast<size_t>(LogKind::RefusalsNotKept)].count, 500);
}

// Seats taken count per nickname and day, from where and how; a serial kick, written as the
// serial line and the kick line, is one event; the places a nickname came from sort as addresses.
TEST_F(DailyLogFileTest, ASummaryCountsSeatsPerDayAndAKickOnce) {
    // Alice takes two seats on this day in two spellings and is kicked once. Zed takes one seat
    // and is not refused.
    std::ofstream("korvathlog_1-18-2009.txt", std::ios::binary)
        << "[10:00:00] 10.0.0.10 took a reserved slot for nickname \"Alice\" (allowed address)\n"
           "[11:00:00] 10.0.0.9(RDNS: a.example) took a reserved slot for nickname \"ALICE\" "
           "(allowed host name)\n"
           "[12:00:00] 10.0.0.9 attempted to connect with disallowed serial(ab) for nickname "
           "\"Alice\"\n"
           "[12:00:00] Alice was kicked\n"
           "[13:00:00] 2.2.2.2 took a reserved slot for nickname \"Zed\" (temporary slot)\n";
    // One more seat and two refusals for Alice, from addresses that sort differently as numbers
    // and as text.
    std::ofstream("korvathlog_1-19-2009.txt", std::ios::binary)
        << "[10:00:00] 10.0.0.10 took a reserved slot for nickname \"alice\" (allowed address)\n"
           "[10:30:00] 10.0.0.10 attempted to connect from disallowed IP for nickname \"Alice\"\n"
           "[11:00:00] 9.0.0.1 attempted to connect from disallowed IP for nickname \"Alice\"\n";
    LogSummary summary(FindDailyLogs("."), {});
    LogSummary* const summaries[] = {&summary};
    ReadDailyLogs(summaries);

    EXPECT_EQ(summary.UnknownCount(), 0);
    const NicknameSummary& alice = summary.Nicknames().at("alice");
    // Two on the 18th and one on the 19th, by address and by host name together.
    EXPECT_EQ(alice.SeatsTaken(), 3);
    std::vector<std::pair<std::string, int>> perDay;
    for (const auto& [day, count] : alice.seatsPerDay)
        perDay.emplace_back(DateText(day), count);
    EXPECT_EQ(perDay,
              (std::vector<std::pair<std::string, int>>{{"2009-01-18", 2}, {"2009-01-19", 1}}));
    // Seats by host name are a kind of their own, so the two seats by address are not among these
    // origins.
    const NicknameKind& byName = alice.kinds[static_cast<size_t>(LogKind::SeatUsedHostName)];
    ASSERT_EQ(byName.origins.size(), 1u);
    EXPECT_EQ(byName.origins.begin()->first.hostName, std::optional<std::string>("a.example"));
    EXPECT_EQ(byName.origins.begin()->first.how, "allowed host name");
    // The serial line and its kick, and two refused joins.
    EXPECT_EQ(alice.Refusals(), 3);
    // 9.0.0.1 before 10.0.0.10, though "1" comes before "9" as text.
    const NicknameKind& refused = alice.kinds[static_cast<size_t>(LogKind::DisallowedAddress)];
    ASSERT_EQ(refused.origins.size(), 2u);
    EXPECT_EQ(refused.origins.begin()->first.address, "9.0.0.1");
    EXPECT_EQ(summary.Nicknames().at("zed").SeatsTaken(), 1);
    // A seat taken is no refusal, though both are kept under the same nickname.
    EXPECT_EQ(summary.Nicknames().at("zed").Refusals(), 0);
}

// Up to 8 addresses are shown one by one; from more, one row per /24 network in the order of the
// addresses, a network of one origin shown as that origin. Two serials from one address are one
// address of their network.
TEST(LogSummaryNetworks, ManyAddressesAreGroupedBy24InTheirOrder) {
    // Builds origins as a summary would hold them, without log files. An origin is told apart by
    // address, host name, serial and how, so one address with two serials makes two origins.
    auto origins = [](std::initializer_list<std::pair<const char*, const char*>> from) {
        std::map<Origin, Seen> made;
        // Counts up along the list, so the time of an origin tells its place in the input: the
        // first has second 1.
        int second = 0;
        for (const auto& [address, serial] : from)
            made[Origin{address, std::nullopt, serial, ""}].Add({DayOf(2009, 1, 18), ++second});
        return made;
    };
    EXPECT_FALSE(GroupByNetwork(origins({{"10.0.0.1", ""},
                                         {"10.0.0.2", ""},
                                         {"10.0.0.3", ""},
                                         {"10.0.0.4", ""},
                                         {"10.0.0.5", ""},
                                         {"10.0.0.6", ""},
                                         {"10.0.0.7", ""},
                                         {"10.0.0.8", "a"},
                                         {"10.0.0.8", "b"}})));

    // Ten origins from nine addresses, one over the limit. They are listed out of order, so the
    // order of the rows below has to come from the grouping.
    const std::map<Origin, Seen> many = origins({{"203.0.113.10", ""},
                                                 {"203.0.113.9", ""},
                                                 {"203.0.113.9", "ab"},
                                                 {"203.0.112.255", ""},
                                                 {"9.1.1.1", ""},
                                                 {"10.0.0.1", ""},
                                                 {"10.0.0.200", ""},
                                                 {"10.0.0.30", ""},
                                                 {"10.0.1.1", ""},
                                                 {"198.51.100.7", ""}});
    const auto groups = GroupByNetwork(many);
    ASSERT_TRUE(groups);
    std::vector<std::tuple<std::string, int, int, bool>> rows;
    // only is set when a network has a single origin and is null otherwise. The last column
    // records which of the two it is.
    for (const NetworkGroup& group : *groups)
        rows.emplace_back(group.network, group.addresses, group.seen.count, group.only != nullptr);
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, int, int, bool>>{
                        {"9.1.1.0/24", 1, 1, true},
                        {"10.0.0.0/24", 3, 3, false},
                        {"10.0.1.0/24", 1, 1, true},
                        {"198.51.100.0/24", 1, 1, true},
                        {"203.0.112.0/24", 1, 1, true},
                        {"203.0.113.0/24", 2, 3, false}}));
    EXPECT_EQ(groups->front().only->address, "9.1.1.1");
    // First and last seen of a network are those of its origins.
    EXPECT_EQ(groups->back().seen.first.second, 1);
    EXPECT_EQ(groups->back().seen.last.second, 3);
}

// "Unable to open Nicks.cfg" matters until a later line shows the plug-in read the file: a join
// answered by a listed section, or a reload that did not follow the failure. A reload right after
// it, which the plug-in writes also when the file was missing, makes nothing good.
TEST_F(DailyLogFileTest, AMissingListIsHarmlessOnceALaterLineShowsItRead) {
    // The failure and the reload right after it, in the same second. Each case starts with these
    // two lines, so the first case shows that they alone leave the failure an error.
    const std::string missing =
        "[10:00:00] Error - Unable to open Nicks.cfg: the reserved list holds only the temporary "
        "slots.\n"
        "[10:00:00] Reserved Slots list has been reloaded.\n";
    struct Case {
        const char* after;
        Concern concern;
    };
    // A refusal by address needs a listed section, so the file was read by then. A later reload
    // shows the same. A temporary slot says nothing about the file, so the failure stays an error.
    const Case cases[] = {
        {"", Concern::Error},
        {"[10:05:00] 10.0.0.9 attempted to connect from disallowed IP for nickname \"Alice\"\n",
         Concern::Harmless},
        {"[10:05:00] Reserved Slots list has been reloaded.\n", Concern::Harmless},
        {"[10:05:00] Visitor has been added to temporary reserved slot list.\n", Concern::Error},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.after);
        // Opening the file again empties it, so a case does not see the line of the one before.
        std::ofstream("korvathlog_1-18-2009.txt", std::ios::binary) << missing << test.after;
        LogSummary summary(FindDailyLogs("."), {});
        LogSummary* const summaries[] = {&summary};
        ReadDailyLogs(summaries);
        // ConcernOf is given the times of this failure as well as its kind, because the answer
        // depends on what was logged after it.
        const Seen& seen = summary.Totals()[static_cast<size_t>(LogKind::LoadNotOpened)];
        ASSERT_EQ(seen.count, 1);
        EXPECT_EQ(summary.ConcernOf(LogKind::LoadNotOpened, seen), test.concern);
    }
}

}  // namespace
}  // namespace seatkeeper::nickscheck
