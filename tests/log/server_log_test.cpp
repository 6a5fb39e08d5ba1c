// ServerLog: the daily log file, its time prefix and the console echo.
#include "log/server_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/simulated/environment.h"
#include "sim/harness/scratch_folder.h"

namespace seatkeeper::log {
namespace {

namespace fs = std::filesystem;

// Local time that the test sets; a queue of readings for the calls that must differ.
class ScriptedTime : public platform::native::SystemEnvironment {
  public:
    platform::LocalTime GetLocalTime() override {
        ++readings;
        if (!queued.empty()) {
            platform::LocalTime next = queued.front();
            queued.pop_front();
            return next;
        }
        return now;
    }

    platform::LocalTime now{2009, 1, 5, 7, 5, 9};
    std::deque<platform::LocalTime> queued;
    int readings = 0;
};

// Each test runs in a fresh empty directory with the scripted clock installed.
class ServerLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(scratch.Enter("sk-server-log"));
        platform::native::SetEnvironment(&clock);
    }

    void TearDown() override {
        platform::native::SetEnvironment(nullptr);
        scratch.Leave();
    }

    static std::string ReadFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    static std::vector<std::string> FilesHere() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(".")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Runs action and answers what it printed on standard output.
    template <typename Action>
    static std::string Console(Action action) {
        ::testing::internal::CaptureStdout();
        action();
        return ::testing::internal::GetCapturedStdout();
    }

    ScriptedTime clock;
    harness::ScratchFolder scratch;
};

TEST_F(ServerLogTest, NullAndEmptyFormatsWriteNothing) {
    std::string printed = Console([] {
        ServerLog(nullptr);
        ServerLog("");
    });
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(FilesHere().empty());
    EXPECT_EQ(clock.readings, 0);
}

TEST_F(ServerLogTest, DailyFileIsNamedMonthDayYear) {
    struct Case {
        platform::LocalTime time;
        const char* fileName;
    };
    const Case cases[] = {
        {{2009, 1, 5, 0, 0, 0}, "korvathlog_1-5-2009.txt"},
        {{2009, 12, 18, 23, 59, 59}, "korvathlog_12-18-2009.txt"},
        {{987, 3, 4, 12, 0, 0}, "korvathlog_3-4-0987.txt"},
    };
    for (const Case& c : cases) {
        clock.now = c.time;
        Console([] { ServerLog("entry\n"); });
        EXPECT_TRUE(fs::exists(c.fileName)) << c.fileName;
    }
    EXPECT_EQ(FilesHere().size(), 3u);
    EXPECT_STREQ(FormatDate(1, 5, 2009), "1-5-2009");
    EXPECT_STREQ(FormatDate(12, 18, 2009), "12-18-2009");
}

TEST_F(ServerLogTest, EntryHasOneTimePrefixAndTheConsoleGetsTheBareText) {
    clock.now = {2009, 1, 5, 7, 5, 9};
    std::string printed = Console([] { ServerLog("%s joined\nsecond line\n", "Bob"); });
    EXPECT_EQ(printed, "Bob joined\nsecond line\n");
    EXPECT_EQ(ReadFile("korvathlog_1-5-2009.txt"), "[07:05:09] Bob joined\nsecond line\n");

    // Later entries append; a message without a line end leaves the line open.
    clock.now = {2009, 1, 5, 21, 30, 0};
    Console([] {
        ServerLog("no line end");
        ServerLog("%d\n", 42);
    });
    EXPECT_EQ(ReadFile("korvathlog_1-5-2009.txt"),
              "[07:05:09] Bob joined\nsecond line\n[21:30:00] no line end[21:30:00] 42\n");
}

TEST_F(ServerLogTest, EmptyMessageWritesOnlyThePrefix) {
    std::string printed = Console([] { ServerLog("%s", ""); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(ReadFile("korvathlog_1-5-2009.txt"), "[07:05:09] ");
}

// The file's date and the entry's time are two readings: across midnight the new day's time
// goes into the old day's file.
TEST_F(ServerLogTest, FileDateAndEntryTimeAreSeparateReadings) {
    clock.queued = {{2009, 1, 5, 23, 59, 59}, {2009, 1, 6, 0, 0, 0}};
    Console([] { ServerLog("midnight\n"); });
    EXPECT_EQ(ReadFile("korvathlog_1-5-2009.txt"), "[00:00:00] midnight\n");
    EXPECT_FALSE(fs::exists("korvathlog_1-6-2009.txt"));
}

TEST_F(ServerLogTest, UnwritableLogFileStillEchoesToTheConsole) {
    // A directory in the way of the file: opening fails even for a privileged user.
    fs::create_directory("korvathlog_1-5-2009.txt");
    std::string printed = Console([] { ServerLog("Bob was kicked\n"); });
    EXPECT_EQ(printed, "Bob was kicked\n");
    EXPECT_TRUE(fs::is_directory("korvathlog_1-5-2009.txt"));
}

TEST_F(ServerLogTest, NicknamesPrintThroughPercentCapitalS) {
    std::u16string nickname(70, u'n');
    nickname[0] = u'\u00C9';  // prints as its byte
    nickname[1] = u'\u0416';  // has no narrow form
    nickname[62] = u'X';
    std::string expected =
        "\xC9?" + std::string(60, 'n') + "X is already in the reserved slot list.\n";
    std::string printed = Console(
        [&] { ServerLog("%.63S is already in the reserved slot list.\n", nickname.c_str()); });
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(ReadFile("korvathlog_1-5-2009.txt"), "[07:05:09] " + expected);
}

}  // namespace
}  // namespace seatkeeper::log
