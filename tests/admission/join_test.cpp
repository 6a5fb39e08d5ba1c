// The join handler: the not-ready pass-through, the unlisted path under the host's own limit,
// bans, address patterns, admission over the limit, held-back joins and one-use temporary slots.
#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

using sim::HostOperation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class JoinTest : public PluginFixture {};

TEST_F(JoinTest, BeforeTheReadyPointEveryJoinGoesStraightToTheHost) {
    Add({u"Troll", {"*"}, {}, true});
    ServerReady = 0;
    struct Case {
        std::u16string nickname;
        bool full;
        int32_t hostAnswer;
    };
    for (const Case& c :
         {Case{u"Troll", false, 1}, Case{u"Nobody", false, 1}, Case{u"Troll", true, 0}}) {
        SCOPED_TRACE(sim::NarrowText(c.nickname));
        if (c.full) {
            FillServer();
        }
        Model().ClearRecords();
        Environment().ClearCodeWriteCalls();
        host::HostJoinRequest& request = Request(c.nickname, "10.0.0.7");

        EXPECT_EQ(admission::HandleJoinRequest(&request), c.hostAnswer);

        // One acceptance under the host's limit and nothing else: no nickname read, no
        // host-code write, no limit change, no log line; the request is left as it was.
        ASSERT_EQ(Model().Calls().size(), 1u);
        EXPECT_EQ(Model().Calls()[0].operation, HostOperation::AcceptJoin);
        EXPECT_THAT(Environment().CodeWriteCalls(), IsEmpty());
        EXPECT_EQ(sim::JoinRequestClearedWord(request), sim::kJoinRequestClearedWordOriginal);
    }
    EXPECT_THAT(LogLines(), IsEmpty());
    EXPECT_EQ(Manager().reservedNicks.size(), 1u);
}

TEST_F(JoinTest, UnlistedNicknameIsLeftToTheHostsOwnLimit) {
    Add({u"Player", {"*"}});
    FillServer();

    EXPECT_EQ(Join(u"Stranger", "10.0.0.7"), 0);  // the host turns it away

    EXPECT_THAT(CallsOf(HostOperation::AcceptJoin), ElementsAre("Stranger 10.0.0.7 limit 16"));
    EXPECT_THAT(CallsOf(HostOperation::SetPlayerLimit), IsEmpty());
    EXPECT_THAT(CallsOf(HostOperation::RefuseJoin), IsEmpty());
    EXPECT_THAT(LogLines(), IsEmpty());
}

// Each ready call reads the nickname through a host wide string in the host's order, releases
// it, and clears the request's word, whichever way the join goes.
TEST_F(JoinTest, NicknameIsReadThroughAHostWideStringAndTheWordCleared) {
    Add({u"Troll", {"*"}, {}, true});
    Add({u"Player", {"10.0.0.*"}});
    Add({u"Remote", {"*.example.net"}});
    for (const char16_t* nickname : {u"Stranger", u"Troll", u"Player", u"Remote"}) {
        SCOPED_TRACE(sim::NarrowText(nickname));
        Model().ClearRecords();
        host::HostJoinRequest& request = Request(nickname, "10.0.0.7");

        admission::HandleJoinRequest(&request);

        std::vector<HostOperation> stringCalls;
        for (const sim::HostCall& call : Model().Calls()) {
            if (call.operation == HostOperation::WideStringPrepare ||
                call.operation == HostOperation::WideStringReserve ||
                call.operation == HostOperation::ReadJoinNickname ||
                call.operation == HostOperation::WideStringRelease) {
                stringCalls.push_back(call.operation);
            }
        }
        EXPECT_THAT(stringCalls,
                    ElementsAre(HostOperation::WideStringPrepare, HostOperation::WideStringReserve,
                                HostOperation::ReadJoinNickname, HostOperation::WideStringRelease));
        EXPECT_THAT(CallsOf(HostOperation::WideStringPrepare), ElementsAre("0 1"));
        EXPECT_THAT(CallsOf(HostOperation::WideStringReserve), ElementsAre("256"));
        EXPECT_THAT(CallsOf(HostOperation::ReadJoinNickname),
                    ElementsAre(sim::NarrowText(nickname) + " size 256 flag 1"));
        EXPECT_EQ(sim::JoinRequestClearedWord(request), 0);
    }
    EXPECT_THAT(Model().WideStringFaults(), IsEmpty());
    EXPECT_EQ(Model().LiveWideStringBuffers(), 0u);
}

TEST_F(JoinTest, JoinTimeBytesAreWrittenOnEveryReadyCall) {
    Add({u"Troll", {"*"}, {}, true});
    Add({u"Player", {"10.0.0.*"}});
    Add({u"Remote", {"*.example.net"}});
    const std::vector<uint8_t> bytes(std::begin(host::layout::kJoinTimeBytes),
                                     std::end(host::layout::kJoinTimeBytes));
    const std::vector<sim::CodeWrite> one = {{host::layout::kJoinTimeSite, bytes}};

    for (const char16_t* nickname : {u"Stranger", u"Troll", u"Player", u"Remote"}) {
        for (const char* address : {"10.0.0.7", "10.0.1.7"}) {
            Environment().ClearCodeWriteCalls();
            Join(nickname, address);
            EXPECT_EQ(Environment().CodeWrites(), one) << sim::NarrowText(nickname) << address;
            EXPECT_THAT(Environment().CodeWriteProtocolFaults(), IsEmpty());
        }
    }
}

// Banned entries are refused whatever their patterns allow; the line names the nickname as the
// player typed it; the host hears of the refusal before the log does.
TEST_F(JoinTest, BannedNicknameIsRefusedThenLogged) {
    Add({u"Troll", {"*"}, {}, true});
    size_t linesAtRefusal = 99;
    Model().SetEventSink([&](const std::string& event) {
        if (event.rfind("host: refused", 0) == 0) {
            linesAtRefusal = LogLines().size();
        }
    });

    Join(u"TROLL", "10.0.0.7");

    EXPECT_THAT(Answers(), ElementsAre("refuse 10.0.0.7 reason 3"));
    EXPECT_EQ(linesAtRefusal, 0u);
    EXPECT_THAT(LogLines(),
                ElementsAre("10.0.0.7 attempted to connect with a banned nickname \"TROLL\""));
}

TEST_F(JoinTest, AddressPatternsDecideAListedNickname) {
    Add({u"Player", {"10.0.0.*"}});
    Add({u"Anywhere", {"*"}});
    Add({u"Second", {"172.16.0.1", "10.0.2.?"}});
    FillServer();
    struct Case {
        std::u16string nickname;
        const char* address;
        std::string answer;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {u"PLAYER",
         "10.0.0.7",
         "accept PLAYER 10.0.0.7 limit 127",
         {"10.0.0.7 took a reserved slot for nickname \"PLAYER\" (allowed address)"}},
        {u"Player",
         "10.0.1.7",
         "refuse 10.0.1.7 reason 3",
         {"10.0.1.7 attempted to connect from disallowed IP for nickname \"Player\""}},
        {u"pLaYeR",
         "10.0.10.7",
         "refuse 10.0.10.7 reason 3",
         {"10.0.10.7 attempted to connect from disallowed IP for nickname \"pLaYeR\""}},
        {u"anywhere",
         "203.0.113.9",
         "accept anywhere 203.0.113.9 limit 127",
         {"203.0.113.9 took a reserved slot for nickname \"anywhere\" (allowed address)"}},
        {u"Second",
         "10.0.2.5",
         "accept Second 10.0.2.5 limit 127",
         {"10.0.2.5 took a reserved slot for nickname \"Second\" (allowed address)"}},
        {u"Second",
         "10.0.2.55",
         "refuse 10.0.2.55 reason 3",
         {"10.0.2.55 attempted to connect from disallowed IP for nickname \"Second\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Model().ClearRecords();
        const size_t linesBefore = LogLines().size();

        Join(c.nickname, c.address);

        EXPECT_THAT(Answers(), ElementsAre(c.answer));
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + linesBefore, lines.end()), c.log);
    }
}

// An admission raises the limit to 127 for the host's call only and then writes back the saved
// limit, not the one that was in force before.
TEST_F(JoinTest, AdmissionLeavesTheLimitAtTheSavedLimit) {
    Add({u"Player", {"*"}});
    FillServer();
    Manager().savedPlayerLimit = 20;

    Join(u"Player", "10.0.0.7");

    EXPECT_THAT(CallsOf(HostOperation::SetPlayerLimit), ElementsAre("127", "20"));
    EXPECT_THAT(Answers(), ElementsAre("accept Player 10.0.0.7 limit 127"));
    EXPECT_EQ(Model().PlayerLimit(), 20);
    EXPECT_EQ(Model().PlayerCount(), 17);
}

TEST_F(JoinTest, EntryWithoutAddressPatternsIsRefused) {
    Add({u"Player", {"*"}}).addressPatterns.clear();

    Join(u"Player", "10.0.0.7");

    EXPECT_THAT(Answers(), ElementsAre("refuse 10.0.0.7 reason 3"));
    EXPECT_THAT(LogLines(), ElementsAre("10.0.0.7 attempted to connect from disallowed IP for "
                                        "nickname \"Player\""));
}

// The first entry in list order answers: a banned second entry does not refuse the first's
// nickname.
TEST_F(JoinTest, FirstMatchingEntryDecides) {
    Add({u"Bob", {"*"}});
    Add({u"bob", {"*"}, {}, true});

    Join(u"BOB", "10.0.0.7");

    EXPECT_THAT(Answers(), ElementsAre("accept BOB 10.0.0.7 limit 127"));
}

TEST_F(JoinTest, HostNameEntryHoldsTheJoinBackUnanswered) {
    Add({u"Remote", {"*.example.net", "10.0.0.*"}});
    host::HostJoinRequest& request = Request(u"Remote", "10.0.0.7");

    admission::HandleJoinRequest(&request);

    EXPECT_THAT(Answers(), IsEmpty());
    EXPECT_THAT(LogLines(), IsEmpty());
    const std::vector<admission::HeldJoinView> held = Held().Snapshot();
    ASSERT_EQ(held.size(), 1u);
    const admission::HeldJoinView& record = held[0];
    EXPECT_EQ(record.state, admission::PendingState::Waiting);
    EXPECT_EQ(record.queuedTick, Environment().Clock().TickCount());
    EXPECT_EQ(record.hostName, "");
    EXPECT_EQ(record.address, Address("10.0.0.7"));
    // A copy of the request as it was after the handler cleared its word.
    EXPECT_NE(record.copy, &request);
    EXPECT_EQ(std::memcmp(record.copy, &request, sizeof request), 0);
}

// A temporary slot serves one join, whatever became of it; a later join with the nickname is
// decided by the next entry for it, or as unlisted.
TEST_F(JoinTest, TemporaryEntryIsRemovedAfterItsFirstJoin) {
    struct Case {
        const char* path;
        Entry temporary;
        const char* address;
        std::string answer;
    };
    const Case cases[] = {
        {"admitted", {u"Guest", {"*"}}, "10.0.0.7", "accept GUEST 10.0.0.7 limit 127"},
        {"refused", {u"Guest", {"10.9.9.9"}}, "10.0.0.7", "refuse 10.0.0.7 reason 3"},
        {"banned", {u"Guest", {"*"}, {}, true}, "10.0.0.7", "refuse 10.0.0.7 reason 3"},
        {"held back", {u"Guest", {"*.example.net"}}, "10.0.0.7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Manager().reservedNicks.clear();
        Add({u"Before", {"*"}});
        AddTemporary(c.temporary);
        Add({u"After", {"*"}});
        Model().ClearRecords();

        Join(u"GUEST", c.address);

        EXPECT_EQ(Answers(), c.answer.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.answer});
        ASSERT_EQ(Manager().reservedNicks.size(), 2u);
        EXPECT_EQ(sim::NarrowText(Manager().reservedNicks[0].nickname), "Before");
        EXPECT_EQ(sim::NarrowText(Manager().reservedNicks[1].nickname), "After");

        // The second join is an unlisted one: the host's own limit, no change of it.
        Model().ClearRecords();
        Join(u"Guest", "10.0.0.7");
        EXPECT_THAT(CallsOf(HostOperation::SetPlayerLimit), IsEmpty());
        EXPECT_THAT(Answers(), ElementsAre("accept Guest 10.0.0.7 limit 16"));
    }
}

TEST_F(JoinTest, UsedTemporaryEntryUncoversTheEntryBehindIt) {
    AddTemporary({u"Guest", {"*"}});
    Add({u"guest", {"10.0.0.*"}});

    Join(u"Guest", "10.0.1.7");  // the temporary entry admits from anywhere
    Join(u"Guest", "10.0.1.7");  // the file's entry does not

    EXPECT_THAT(Answers(),
                ElementsAre("accept Guest 10.0.1.7 limit 127", "refuse 10.0.1.7 reason 3"));
    ASSERT_EQ(Manager().reservedNicks.size(), 1u);
    EXPECT_EQ(Manager().reservedNicks[0].temporary, 0);
}

}  // namespace
}  // namespace seatkeeper::testing
