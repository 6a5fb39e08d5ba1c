// Lookups through every kind of change the plug-in makes to the reserved list: a load, a reload,
// a temporary grant, a used temporary slot and a lapsed one. After each, the join and the
// lookups answer with the first record in list order, as a walk of the list does.
#include <gtest/gtest.h>

#include "console/level_load.h"
#include "plugin_fixture.h"
#include "reserved/nick_list.h"

namespace seatkeeper::testing {
namespace {

using ::testing::ElementsAre;

class ListChangesTest : public PluginFixture {
  protected:
    // The first record with the nickname, by a walk from the first record.
    const reserved::ReservedNick* Walk(const char16_t* nickname) {
        for (const reserved::ReservedNick& record : Manager().reservedNicks) {
            if (reserved::NicknamesEqual(record.nickname, nickname)) {
                return &record;
            }
        }
        return nullptr;
    }

    // The lookup agrees with the walk for every nickname here, in two spellings each.
    void ExpectLookupsAgree() {
        for (const char16_t* nickname :
             {u"Bob", u"BOB", u"Dave", u"dave", u"Erin", u"ERIN", u"Carol", u"carol", u"Zed"}) {
            EXPECT_EQ(Manager().FindReservedNick(nickname), Walk(nickname))
                << sim::NarrowText(nickname);
            EXPECT_EQ(Manager().IsReservedNick(nickname), Walk(nickname) != nullptr);
        }
    }

    void Reload(const std::string& content) {
        WriteNickList(content);
        console::LoadNickList();
        ExpectLookupsAgree();
    }
};

TEST_F(ListChangesTest, LookupsFollowLoadsReloadsAndTemporarySlots) {
    // Two sections of one nickname: the first answers.
    Reload("[Bob]\nIP 10.0.0.*\n[bob]\nBanned\n[Carol]\n");
    ASSERT_EQ(Manager().reservedNicks.size(), 3u);
    EXPECT_EQ(Manager().FindReservedNick(u"BOB"), &Manager().reservedNicks[0]);

    // A temporary slot, and one refused because the file lists the nickname.
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Dave"));
    EXPECT_FALSE(Manager().AddTemporaryNick(u"BOB"));
    ExpectLookupsAgree();

    // A reload that drops the first Bob and now lists Dave too: the banned Bob answers, and the
    // temporary Dave stands before the file's Dave.
    Reload("[bob]\nBanned\n[Dave]\nIP 192.0.2.1\n[Carol]\n");
    ASSERT_NE(Manager().FindReservedNick(u"Bob"), nullptr);
    EXPECT_EQ(Manager().FindReservedNick(u"Bob")->banned, 1);
    ASSERT_NE(Manager().FindReservedNick(u"Dave"), nullptr);
    EXPECT_EQ(Manager().FindReservedNick(u"Dave")->temporary, 1);

    // The temporary slot is used: the file's Dave answers the next join.
    Join(u"Dave", "10.0.0.7");
    ExpectLookupsAgree();
    Join(u"Dave", "10.0.0.7");
    Join(u"Bob", "10.0.0.7");
    EXPECT_THAT(Answers(), ElementsAre("accept Dave 10.0.0.7 limit 127", "refuse 10.0.0.7 reason 3",
                                       "refuse 10.0.0.7 reason 3"));

    // A temporary slot lapses: gone from lookups, the records behind it still found.
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Erin"));
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Zed"));
    Reload("[Carol]\n[Erin]\nBanned\n");
    EXPECT_EQ(Manager().FindReservedNick(u"Erin")->temporary, 1);
    Environment().SetTickCount(Environment().Clock().TickCount() +
                               admission::kTemporarySlotLifetimeMs + 1);
    admission::FrameCallback();
    ExpectLookupsAgree();
    ASSERT_NE(Manager().FindReservedNick(u"erin"), nullptr);
    EXPECT_EQ(Manager().FindReservedNick(u"erin")->banned, 1);
    EXPECT_EQ(Manager().FindReservedNick(u"Zed"), nullptr);
    EXPECT_EQ(Manager().reservedNicks.size(), 2u);
}

// Temporary slots expire in list order, each after its own lifetime, whatever stands between
// them; the frame logs each expiry once.
TEST_F(ListChangesTest, TemporarySlotsLapseInListOrderAmongLoadedRecords) {
    ASSERT_TRUE(Manager().AddTemporaryNick(u"First"));
    Reload("[Carol]\n[Bob]\n");
    Environment().SetTickCount(Environment().Clock().TickCount() + 1000);
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Second"));
    Add({u"Dave", {"*"}});
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Third"));

    Environment().SetTickCount(Environment().Clock().TickCount() - 1000 +
                               admission::kTemporarySlotLifetimeMs + 1);
    admission::FrameCallback();  // only the first is due
    admission::FrameCallback();
    ExpectLookupsAgree();
    EXPECT_EQ(Manager().FindReservedNick(u"First"), nullptr);
    EXPECT_NE(Manager().FindReservedNick(u"Second"), nullptr);

    Environment().SetTickCount(Environment().Clock().TickCount() + 1000);
    admission::FrameCallback();  // both others are due now
    ExpectLookupsAgree();
    EXPECT_THAT(LogLines(),
                ElementsAre("First has been removed from temporary reserved slot due to timeout.",
                            "Second has been removed from temporary reserved slot due to timeout.",
                            "Third has been removed from temporary reserved slot due to timeout."));
    ASSERT_EQ(Manager().reservedNicks.size(), 3u);
    EXPECT_EQ(Manager().FindReservedNick(u"Dave"), &Manager().reservedNicks[2]);
}

}  // namespace
}  // namespace seatkeeper::testing
