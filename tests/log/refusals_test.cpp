// The refusal limiter: identical refusals past the third in a minute are counted and summed up in
// one line when the minute ends; a flood of different refusals is bounded by the table.
#include "log/refusals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/simulated/environment.h"
#include "sim/harness/scratch_folder.h"

namespace seatkeeper::log {
namespace {

// Counts the daily log's openings: every written line reads the local time twice.
class FixedTime : public platform::native::SystemEnvironment {
  public:
    platform::LocalTime GetLocalTime() override {
        ++readings;
        return {2009, 1, 5, 7, 5, 9};
    }
    int readings = 0;
};

class RefusalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(scratch.Enter("sk-refusals"));
        platform::native::SetEnvironment(&clock);
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override {
        ::testing::internal::GetCapturedStdout();
        platform::native::SetEnvironment(nullptr);
        scratch.Leave();
    }

    // Refuses as the plug-in does, writing the banned line when the limiter lets it through.
    bool Refuse(const char* address, const char16_t* nickname, uint32_t now,
                RefusalReason reason = RefusalReason::BannedNickname) {
        if (!limiter.Admit(reason, address, nickname, now))
            return false;
        LogLine("%s refused \"%S\"\n", address, nickname);
        return true;
    }

    static std::string Log() {
        std::ifstream in("korvathlog_1-5-2009.txt", std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    FixedTime clock;
    harness::ScratchFolder scratch;
    RefusalLimiter limiter;
};

TEST_F(RefusalsTest, TenThousandIdenticalRefusalsWriteFourLines) {
    const uint32_t start = 0xFFFFF000;  // the minute runs across the tick count's wrap
    int written = 0;
    for (uint32_t i = 0; i < 10000; ++i) {
        written += Refuse("198.51.100.7", u"Hank", start + i * 5) ? 1 : 0;
        limiter.Flush(start + i * 5);
    }
    EXPECT_EQ(written, 3);
    limiter.Flush(start + kRefusalMinuteMs - 1);
    EXPECT_EQ(clock.readings, 6) << "a counted refusal opens no file";

    limiter.Flush(start + kRefusalMinuteMs);
    limiter.Flush(start + kRefusalMinuteMs + 10);
    EXPECT_EQ(Log(),
              "[07:05:09] 198.51.100.7 refused \"Hank\"\n"
              "[07:05:09] 198.51.100.7 refused \"Hank\"\n"
              "[07:05:09] 198.51.100.7 refused \"Hank\"\n"
              "[07:05:09] 198.51.100.7 attempted to connect 9997 more times for nickname \"Hank\" "
              "in the last minute (banned nickname); those lines were not written.\n");

    // A new minute begins with the next refusal.
    EXPECT_TRUE(Refuse("198.51.100.7", u"Hank", start + kRefusalMinuteMs + 20));
}

TEST_F(RefusalsTest, OnlyIdenticalRefusalsShareACount) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Refuse("198.51.100.7", u"Hank", 100));
    ASSERT_FALSE(Refuse("198.51.100.7", u"Hank", 100));
    // Another address, another nickname (case counts: the line shows the text as typed) and
    // another reason are each a refusal of their own.
    EXPECT_TRUE(Refuse("198.51.100.8", u"Hank", 100));
    EXPECT_TRUE(Refuse("198.51.100.7", u"hank", 100));
    EXPECT_TRUE(Refuse("198.51.100.7", u"Hank", 100, RefusalReason::DisallowedAddress));
    EXPECT_TRUE(Refuse("198.51.100.7", u"HankX", 100));
}

TEST_F(RefusalsTest, AMinuteWithoutFramesIsSummedUpBeforeTheNextOne) {
    for (int i = 0; i < 5; ++i)
        Refuse("203.0.113.9", u"Bob", 1000, RefusalReason::DisallowedHostName);
    EXPECT_TRUE(
        Refuse("203.0.113.9", u"Bob", 1000 + kRefusalMinuteMs, RefusalReason::DisallowedHostName));
    const std::string log = Log();
    EXPECT_NE(log.find("203.0.113.9 attempted to connect 2 more times for nickname \"Bob\" in the "
                       "last minute (disallowed IP/RDNS)"),
              std::string::npos);
    EXPECT_LT(log.find("more times"), log.rfind("refused \"Bob\""));
    limiter.Flush(1000 + 2 * kRefusalMinuteMs);
    EXPECT_EQ(Log(), log) << "the summary is written once";
}

// A single refusal past the third is told as one, not as "1 more times".
TEST_F(RefusalsTest, OneRefusalNotWrittenHasItsOwnLine) {
    for (int i = 0; i < 4; ++i)
        Refuse("203.0.113.9", u"Bob", 1000, RefusalReason::DisallowedAddress);
    limiter.Flush(1000 + kRefusalMinuteMs);
    const std::string log = Log();
    EXPECT_NE(log.find("] 203.0.113.9 attempted to connect once more for nickname \"Bob\" in the "
                       "last minute (disallowed IP); that line was not written.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("more times"), std::string::npos);
}

TEST_F(RefusalsTest, AFloodFromManyAddressesIsCountedInOneLine) {
    int written = 0;
    for (int i = 0; i < 10000; ++i) {
        const std::string address =
            "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        written += Refuse(address.c_str(), u"Hank", 500) ? 1 : 0;
    }
    EXPECT_EQ(written, static_cast<int>(kKeptRefusals));
    limiter.Flush(500 + kRefusalMinuteMs);
    const std::string log = Log();
    EXPECT_NE(log.find("] 9936 more refused joins in the last minute were not written: more than "
                       "64 different nicknames and addresses were refused in it.\n"),
              std::string::npos);
    // The table is free again for the next minute.
    EXPECT_TRUE(Refuse("10.9.9.9", u"Hank", 500 + kRefusalMinuteMs));
}

}  // namespace
}  // namespace seatkeeper::log
