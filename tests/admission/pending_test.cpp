// Joins held back for a host-name lookup: the resolver's passes, the decision in the frame after
// them, lapses, which records the frames remove while lookups are under way, and the expiry of
// temporary slots.
#include <gtest/gtest.h>

#include "plugin_fixture.h"
#include "support/thread_registry.h"

namespace seatkeeper::testing {
namespace {

using admission::PendingState;
using sim::HostOperation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PendingTest : public PluginFixture {
  protected:
    // The resolver as its own thread on the virtual clock; returns once it sleeps after its
    // first round.
    void StartResolverThread() {
        ASSERT_NE(platform::CreateThread(&admission::ResolverThread), nullptr);
    }

    size_t PendingCount() { return Held().Size(); }
    PendingState State(size_t index) { return Held().Snapshot().at(index).state; }
    std::string HostName(size_t index) { return Held().Snapshot().at(index).hostName; }

    void SetTick(uint32_t tick) { Environment().SetTickCount(tick); }
    uint32_t Tick() { return Environment().Clock().TickCount(); }
};

TEST_F(PendingTest, MatchingHostNameIsAdmittedInTheFirstFrameAfterThePass) {
    Add({u"Remote", {"dsl-*.example.net"}});
    Environment().SetReverseName(Address("10.0.0.7"), "dsl-7.example.net");
    FillServer();
    StartResolverThread();

    Join(u"Remote", "10.0.0.7");
    admission::FrameCallback();
    EXPECT_THAT(Answers(), IsEmpty());
    EXPECT_EQ(State(0), PendingState::Waiting);

    Environment().Advance(admission::kResolverPauseMs);  // the resolver's next pass
    EXPECT_EQ(State(0), PendingState::Answered);
    EXPECT_EQ(HostName(0), "dsl-7.example.net");

    admission::FrameCallback();
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.7 limit 127"));
    EXPECT_THAT(CallsOf(HostOperation::SetPlayerLimit), ElementsAre("127", "16"));
    EXPECT_EQ(State(0), PendingState::Decided);  // removed in a later frame

    admission::FrameCallback();
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.7 limit 127"));
    // The seat-use line names the host name that let the player in.
    EXPECT_THAT(LogLines(), ElementsAre("10.0.0.7(RDNS: dsl-7.example.net) took a reserved slot "
                                        "for nickname \"Remote\" (allowed host name)"));
}

// Host-name patterns are matched against the resolved name only, address patterns against the
// dotted quad only; equality ignores case, the wildcard match does not.
TEST_F(PendingTest, DecisionMatchesHostNamesAndAddressesByTheirOwnRules) {
    struct Case {
        std::vector<std::string> patterns;
        const char* reverseName;  // null: the address has none
        std::u16string nickname;
        const char* address;
        std::string answer;
        std::string line;
    };
    const Case cases[] = {
        {{"dsl-*.example.net"},
         "dsl-7.example.net",
         u"Remote",
         "10.0.0.7",
         "accept Remote 10.0.0.7 limit 127",
         "10.0.0.7(RDNS: dsl-7.example.net) took a reserved slot for nickname \"Remote\" (allowed "
         "host name)"},
        {{"dsl-*.example.net"},
         nullptr,
         u"REMOTE",
         "10.0.0.9",
         "refuse 10.0.0.9 reason 3",
         "10.0.0.9(RDNS: None) attempted to connect with disallowed IP/RDNS for nickname "
         "\"REMOTE\""},
        {{"dsl-*.example.net"},
         "cable-9.example.net",
         u"Remote",
         "10.0.0.9",
         "refuse 10.0.0.9 reason 3",
         "10.0.0.9(RDNS: cable-9.example.net) attempted to connect with disallowed IP/RDNS for "
         "nickname \"Remote\""},
        {{"host.example", "192.168.1.*"},
         nullptr,
         u"Remote",
         "192.168.1.20",
         "accept Remote 192.168.1.20 limit 127",
         "192.168.1.20 took a reserved slot for nickname \"Remote\" (allowed address)"},
        {{"Host.Example.NET"},
         "host.EXAMPLE.net",
         u"Remote",
         "10.0.0.7",
         "accept Remote 10.0.0.7 limit 127",
         "10.0.0.7(RDNS: host.EXAMPLE.net) took a reserved slot for nickname \"Remote\" (allowed "
         "host name)"},
        {{"dsl-*.example.net"},
         "DSL-7.EXAMPLE.NET",
         u"Remote",
         "10.0.0.7",
         "refuse 10.0.0.7 reason 3",
         "10.0.0.7(RDNS: DSL-7.EXAMPLE.NET) attempted to connect with disallowed IP/RDNS for "
         "nickname \"Remote\""},
        {{"d?l-7.Example.net"},
         "dsl-7.Example.net",
         u"Remote",
         "10.0.0.7",
         "accept Remote 10.0.0.7 limit 127",
         "10.0.0.7(RDNS: dsl-7.Example.net) took a reserved slot for nickname \"Remote\" (allowed "
         "host name)"},
        {{"x.example", "10.0.0.*"},
         "10.0.0.5",
         u"Remote",
         "10.9.9.9",
         "refuse 10.9.9.9 reason 3",
         "10.9.9.9(RDNS: 10.0.0.5) attempted to connect with disallowed IP/RDNS for nickname "
         "\"Remote\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer + " " + (c.reverseName != nullptr ? c.reverseName : "(none)"));
        Manager().reservedNicks.clear();
        Add({u"Remote", c.patterns});
        if (c.reverseName != nullptr) {
            Environment().SetReverseName(Address(c.address), c.reverseName);
        } else {
            Environment().RemoveReverseName(Address(c.address));
        }
        const size_t linesBefore = LogLines().size();
        Join(c.nickname, c.address);
        admission::RunResolverRound(Held());
        Model().ClearRecords();

        admission::FrameCallback();

        EXPECT_THAT(Answers(), ElementsAre(c.answer));
        const std::vector<std::string> lines = LogLines();
        const std::vector<std::string> added(lines.begin() + linesBefore, lines.end());
        EXPECT_EQ(added,
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        admission::FrameCallback();
        EXPECT_EQ(PendingCount(), 0u);
    }
    EXPECT_THAT(Model().WideStringFaults(), IsEmpty());
    EXPECT_EQ(Model().LiveWideStringBuffers(), 0u);
}

// The refusal reaches the host before its line, and the nickname of the line is read from the
// held copy of the request through a host wide string.
TEST_F(PendingTest, RefusalComesFirstAndTheNicknameIsReadFromTheCopy) {
    Add({u"Remote", {"*.example.net"}});
    host::HostJoinRequest& request = Request(u"Remote", "10.0.0.9");
    admission::HandleJoinRequest(&request);
    sim::FillJoinRequest(request, u"Changed", Address("10.1.1.1"));  // the host reuses it
    admission::RunResolverRound(Held());
    Model().ClearRecords();
    size_t linesAtRefusal = 99;
    Model().SetEventSink([&](const std::string& event) {
        if (event.rfind("host: refused", 0) == 0) {
            linesAtRefusal = LogLines().size();
        }
    });

    admission::FrameCallback();

    EXPECT_EQ(linesAtRefusal, 0u);
    EXPECT_THAT(Answers(), ElementsAre("refuse 10.0.0.9 reason 3"));
    EXPECT_THAT(LogLines(), ElementsAre("10.0.0.9(RDNS: None) attempted to connect with "
                                        "disallowed IP/RDNS for nickname \"Remote\""));
    EXPECT_THAT(CallsOf(HostOperation::WideStringPrepare), ElementsAre("0 1"));
    EXPECT_THAT(CallsOf(HostOperation::WideStringReserve), ElementsAre("256"));
    EXPECT_THAT(CallsOf(HostOperation::ReadJoinNickname), ElementsAre("Remote size 256 flag 1"));
    EXPECT_THAT(CallsOf(HostOperation::WideStringRelease), ElementsAre(""));
}

// A waiting join is decided by the list as it stands when its answer comes, as a join of that
// nickname arriving then would be; the list may have been reloaded and moved meanwhile.
struct ListChange {
    const char* what;
    std::vector<Entry> listThen;
    std::vector<std::string> answers;
    std::vector<std::string> lines;
};

class ListAsItStandsTest : public PendingTest, public ::testing::WithParamInterface<ListChange> {};

TEST_P(ListAsItStandsTest, WaitingJoinIsDecidedByTheCurrentList) {
    Add({u"Remote", {"*.example.net"}});
    Environment().SetReverseName(Address("10.0.0.7"), "a.example.net");
    Join(u"Remote", "10.0.0.7");
    Manager().reservedNicks.clear();
    Manager().reservedNicks.shrink_to_fit();
    for (int i = 0; i < 20; ++i) {
        Add({u"Filler" + sim::WideText(std::to_string(i)), {"*"}});
    }
    for (const Entry& entry : GetParam().listThen) {
        Add(entry);
    }

    admission::RunResolverRound(Held());
    admission::FrameCallback();

    EXPECT_EQ(Answers(), GetParam().answers);
    EXPECT_EQ(LogLines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, ListAsItStandsTest,
    ::testing::Values(
        ListChange{"unchanged",
                   {{u"Remote", {"*.example.net"}}},
                   {"accept Remote 10.0.0.7 limit 127"},
                   {"10.0.0.7(RDNS: a.example.net) took a reserved slot for nickname \"Remote\" "
                    "(allowed host name)"}},
        ListChange{"banned",
                   {{u"Remote", {"*.example.net"}, {}, true}},
                   {"refuse 10.0.0.7 reason 3"},
                   {"10.0.0.7 attempted to connect with a banned nickname \"Remote\""}},
        ListChange{"other patterns",
                   {{u"Remote", {"only.elsewhere"}}},
                   {"refuse 10.0.0.7 reason 3"},
                   {"10.0.0.7(RDNS: a.example.net) attempted to connect with disallowed IP/RDNS "
                    "for nickname \"Remote\""}},
        ListChange{"no longer listed", {}, {}, {}}),
    [](const ::testing::TestParamInfo<ListChange>& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Lapsed joins are dropped in the next frame, with no answer and no line, whatever their state
// and also across the wrap of the tick counter.
TEST_F(PendingTest, JoinLapsesAfterSixtySecondsWithoutAnswer) {
    Add({u"Remote", {"*.example.net"}});
    Environment().SetReverseName(Address("10.0.0.7"), "a.example.net");
    for (uint32_t start : {1000u, 0xFFFFFFFFu - 29999u}) {
        for (bool resolved : {false, true}) {
            SCOPED_TRACE(std::to_string(start) + (resolved ? " resolved" : " queued"));
            SetTick(start);
            Join(u"Remote", "10.0.0.7");
            if (resolved) {
                admission::RunResolverRound(Held());
                ASSERT_EQ(State(0), PendingState::Answered);
            }
            Model().ClearRecords();

            SetTick(start + admission::kPendingWindowMs);
            if (!resolved) {
                admission::FrameCallback();
                EXPECT_EQ(PendingCount(), 1u);
            }
            SetTick(start + admission::kPendingWindowMs + 1);
            admission::FrameCallback();
            EXPECT_EQ(PendingCount(), 0u);
            EXPECT_THAT(Answers(), IsEmpty());
        }
    }
    EXPECT_THAT(LogLines(), IsEmpty());
}

// A join whose lookup outlasts the window leaves in the first frame after its window, while its
// lookup is still under way (the lock is free meanwhile); the late answer finds nothing to serve,
// and the pass ends with it.
TEST_F(PendingTest, JoinWhoseLookupOutlastsTheWindowLeavesWithoutAnswer) {
    Add({u"Remote", {"*.example.net"}});
    Environment().SetReverseName(Address("10.0.0.7"), "slow.example.net", 70000);
    StartResolverThread();
    const uint32_t queued = Tick();
    Join(u"Remote", "10.0.0.7");

    Environment().Advance(admission::kResolverPauseMs);  // the pass starts the slow lookup
    EXPECT_EQ(State(0), PendingState::Waiting);
    EXPECT_EQ(Held().LookupsUnderWay(), 1);
    EXPECT_FALSE(Held().Idle());

    Environment().Advance(queued + admission::kPendingWindowMs - Tick());
    admission::FrameCallback();
    EXPECT_EQ(PendingCount(), 1u);  // 60000 ms: still in its window
    Environment().Advance(1);
    admission::FrameCallback();
    EXPECT_EQ(PendingCount(), 0u);           // lapsed: gone while its lookup goes on
    EXPECT_EQ(Held().LookupsUnderWay(), 0);  // and it no longer counts against the others

    Environment().Advance(queued + admission::kResolverPauseMs + 70000 - Tick());  // it returns
    EXPECT_EQ(Held().LookupsUnderWay(), 0);
    EXPECT_TRUE(Held().Idle());
    admission::FrameCallback();
    EXPECT_THAT(Answers(), IsEmpty());
    EXPECT_THAT(LogLines(), IsEmpty());
}

// Finished records leave in the next frame even while the resolver is in a pass; the one being
// looked up stays, and its answer finds it by its address after the records ahead of it went.
TEST_F(PendingTest, DecidedJoinGoesDuringAPassButTheOneBeingLookedUpStays) {
    Add({u"Remote", {"*.example.net"}});
    Environment().SetReverseName(Address("10.0.0.1"), "a.example.net");
    Environment().SetReverseName(Address("10.0.0.2"), "b.example.net", 5000);
    StartResolverThread();
    Join(u"Remote", "10.0.0.1");
    Environment().Advance(admission::kResolverPauseMs);
    admission::FrameCallback();
    ASSERT_EQ(State(0), PendingState::Decided);

    Join(u"Remote", "10.0.0.2");
    Environment().Advance(admission::kResolverPauseMs);  // a pass, blocked in b's lookup
    ASSERT_EQ(State(1), PendingState::Waiting);
    admission::FrameCallback();  // a goes; b, ahead of which it stood, moves up
    ASSERT_EQ(PendingCount(), 1u);
    EXPECT_EQ(State(0), PendingState::Waiting);

    Environment().Advance(5000);  // b's name arrives and lands in b's record
    EXPECT_EQ(State(0), PendingState::Answered);
    EXPECT_EQ(HostName(0), "b.example.net");
    admission::FrameCallback();  // decides b
    admission::FrameCallback();  // and removes it
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.1 limit 127",
                                       "accept Remote 10.0.0.2 limit 127"));
}

// A hostile flood: bursts of joins under a listed nickname from addresses whose reverse lookup
// hangs for 25 s, one burst every two windows. The resolver passes over every record whose
// window has gone by, so a burst's pass ends about one window after the burst and the frames
// clear it: the held-back joins never outnumber one burst's, a genuine join queued behind the
// burst's records is decided within its window, and the hostile joins looked up in time are
// decided as ever.
TEST_F(PendingTest, HostileFloodStaysWithinOneWindowAndGenuineJoinsAreDecidedInTime) {
    constexpr int kBursts = 5;
    constexpr int kBurstJoins = 100;
    constexpr uint32_t kHang = 25000;
    constexpr uint32_t kFrame = 100;
    constexpr uint32_t kBurstEvery = 2 * admission::kPendingWindowMs;
    constexpr uint32_t kGenuineAfter = 59500;  // just before the burst's records lapse
    Add({u"Remote", {"*.good.example"}});
    StartResolverThread();

    size_t most = 0;
    std::vector<std::string> genuine;
    std::vector<std::string> firstHostile;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (uint32_t at = 0; at < kBurstEvery; at += kFrame) {
            if (at == 0) {
                for (int i = 0; i < kBurstJoins; ++i) {
                    const std::string address =
                        "10." + std::to_string(burst) + ".0." + std::to_string(i);
                    Environment().SetReverseName(Address(address.c_str()), "x.hang.example", kHang);
                    Join(u"Remote", address.c_str());
                }
                firstHostile.push_back("10." + std::to_string(burst) + ".0.0");
            }
            if (at == kGenuineAfter) {
                const std::string address = "192.168." + std::to_string(burst) + ".1";
                Environment().SetReverseName(Address(address.c_str()), "me.good.example");
                Join(u"Remote", address.c_str());
                genuine.push_back(address);
            }
            Environment().Advance(kFrame);
            admission::FrameCallback();
            most = std::max(most, PendingCount());
        }
    }

    EXPECT_LE(most, static_cast<size_t>(kBurstJoins + 1));
    const std::vector<std::string> answers = Answers();
    for (const std::string& address : genuine) {
        EXPECT_EQ(
            std::count(answers.begin(), answers.end(), "accept Remote " + address + " limit 127"),
            1)
            << address;
    }
    for (const std::string& address : firstHostile) {
        EXPECT_EQ(std::count(answers.begin(), answers.end(), "refuse " + address + " reason 3"), 1)
            << address;
    }
}

// A hostile flood that never stops: every frame brings a join under a listed nickname from an
// address whose reverse lookup hangs for 25 s, so the resolver never ends its pass and is never
// idle. The frames remove the records whose window has gone by all the same: the held-back joins
// never outnumber the joins of one window.
TEST_F(PendingTest, EndlessFloodOfSlowLookupsStaysWithinOneWindow) {
    constexpr uint32_t kHang = 25000;
    constexpr uint32_t kFrame = 100;
    constexpr uint32_t kRun = 5 * admission::kPendingWindowMs;
    constexpr size_t kJoinsPerWindow = admission::kPendingWindowMs / kFrame;
    Add({u"Remote", {"*.good.example"}});
    StartResolverThread();

    size_t most = 0;
    for (uint32_t n = 0; n < kRun / kFrame; ++n) {
        const std::string address = "10." + std::to_string(n / 65536) + "." +
                                    std::to_string(n / 256 % 256) + "." + std::to_string(n % 256);
        Environment().SetReverseName(Address(address.c_str()), "x.hang.example", kHang);
        Join(u"Remote", address.c_str());
        Environment().Advance(kFrame);
        admission::FrameCallback();
        most = std::max(most, PendingCount());
    }

    EXPECT_LE(most, kJoinsPerWindow + 1);
    EXPECT_FALSE(Held().Idle());  // still in its one pass
    // The joins looked up in time are refused as ever; the rest lapse unanswered.
    const std::vector<std::string> answers = Answers();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "refuse 10.0.0.0 reason 3"), 1);
    EXPECT_FALSE(answers.empty());
}

// A held-back join whose lookup has to wait behind another, slow one (here 20 s) is still looked
// up and decided within its own window, however long past a second it waited.
TEST_F(PendingTest, JoinWaitingBehindASlowLookupIsDecidedWithinItsWindow) {
    constexpr uint32_t kFrame = 100;
    Add({u"Remote", {"*.good.example"}});
    Environment().SetReverseName(Address("10.0.0.1"), "slow.bad.example", 20000);
    Environment().SetReverseName(Address("10.0.0.2"), "me.good.example");
    StartResolverThread();
    Join(u"Remote", "10.0.0.1");
    Join(u"Remote", "10.0.0.2");

    uint32_t waited = 0;
    while (waited < admission::kPendingWindowMs && Answers().size() < 2) {
        Environment().Advance(kFrame);
        waited += kFrame;
        admission::FrameCallback();
    }
    EXPECT_THAT(Answers(), ::testing::UnorderedElementsAre("refuse 10.0.0.1 reason 3",
                                                           "accept Remote 10.0.0.2 limit 127"));
    EXPECT_LT(waited, admission::kPendingWindowMs);
}

// A join queued during a pass is handed out at once, beside the lookup under way, not after it.
TEST_F(PendingTest, JoinQueuedDuringAPassIsResolvedInThatPass) {
    Add({u"Remote", {"*.example.net"}});
    Environment().SetReverseName(Address("10.0.0.1"), "a.example.net", 500);
    Environment().SetReverseName(Address("10.0.0.2"), "b.example.net");
    StartResolverThread();
    Join(u"Remote", "10.0.0.1");
    Environment().Advance(admission::kResolverPauseMs);  // the pass waits for a's name
    ASSERT_EQ(State(0), PendingState::Waiting);

    Join(u"Remote", "10.0.0.2");
    EXPECT_EQ(State(1), PendingState::Answered);  // b's quick answer is in before a's
    EXPECT_EQ(State(0), PendingState::Waiting);
    Environment().Advance(500);  // a's name arrives; the next pass would be 1000 ms later

    EXPECT_EQ(State(0), PendingState::Answered);
    EXPECT_EQ(State(1), PendingState::Answered);
    EXPECT_EQ(HostName(1), "b.example.net");
    EXPECT_THAT(Environment().Lookups(), ElementsAre(Address("10.0.0.1"), Address("10.0.0.2")));
}

TEST_F(PendingTest, LongHostNameIsCutTo127Characters) {
    std::string name;
    while (name.size() < 200) {
        name += "host" + std::to_string(name.size()) + ".";
    }
    name.resize(200);
    const std::string kept = name.substr(0, 127);
    Add({u"Remote", {kept}});
    Environment().SetReverseName(Address("10.0.0.7"), name);
    Join(u"Remote", "10.0.0.7");

    admission::RunResolverRound(Held());
    EXPECT_EQ(HostName(0), kept);
    admission::FrameCallback();
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.7 limit 127"));
}

// With no heap copy of the request there is no record: the join lapses unanswered at once.
TEST_F(PendingTest, JoinWithoutACopyIsNotHeldBack) {
    Add({u"Remote", {"*.example.net"}});
    admission::SetCopyAllocator([](size_t) -> void* { return nullptr; });
    Join(u"Remote", "10.0.0.7");
    admission::SetCopyAllocator(nullptr);

    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_THAT(Answers(), IsEmpty());
    EXPECT_THAT(LogLines(), IsEmpty());

    Join(u"Remote", "10.0.0.7");
    EXPECT_EQ(PendingCount(), 1u);
}

// A temporary slot granted at tick t ends in the first frame after t + 900000, before and across
// the wrap of the tick counter, also before the server is ready; entries that move up into a
// removed one's place are examined in the same frame.
TEST_F(PendingTest, TemporarySlotExpiresAfterFifteenMinutes) {
    ServerReady = 0;
    for (uint32_t granted : {1000u, 0xFFFFFFFFu - 99u}) {
        SCOPED_TRACE(granted);
        Manager().reservedNicks.clear();
        SetTick(granted);
        ASSERT_TRUE(Manager().AddTemporaryNick(u"Guest"));
        ASSERT_TRUE(Manager().AddTemporaryNick(u"Second"));
        Add({u"Keep", {"*"}});
        SetTick(granted + 1000);
        ASSERT_TRUE(Manager().AddTemporaryNick(u"Later"));
        const size_t linesBefore = LogLines().size();

        SetTick(granted + admission::kTemporarySlotLifetimeMs);
        admission::FrameCallback();
        EXPECT_EQ(Manager().reservedNicks.size(), 4u);
        EXPECT_EQ(LogLines().size(), linesBefore);

        SetTick(granted + admission::kTemporarySlotLifetimeMs + 1);
        admission::FrameCallback();
        ASSERT_EQ(Manager().reservedNicks.size(), 2u);
        EXPECT_EQ(sim::NarrowText(Manager().reservedNicks[0].nickname), "Keep");
        EXPECT_EQ(sim::NarrowText(Manager().reservedNicks[1].nickname), "Later");
        const std::vector<std::string> lines = LogLines();
        EXPECT_THAT(std::vector<std::string>(lines.begin() + linesBefore, lines.end()),
                    ElementsAre("Guest has been removed from temporary reserved slot due to "
                                "timeout.",
                                "Second has been removed from temporary reserved slot due to "
                                "timeout."));
    }
}

// One frame in which thousands of temporary slots and held-back joins (as many as are held)
// lapse together: exactly
// those go, with one timeout line per slot in list order; the rest keep their order and are found
// as before.
TEST_F(PendingTest, LargeFrameRemovesWhatLapsedAndKeepsTheRestInOrder) {
    constexpr int kMany = 10000;
    Add({u"Remote", {"*.example.net"}});
    const uint32_t start = Tick();
    const uint32_t frame = start + admission::kTemporarySlotLifetimeMs + 1;
    std::vector<std::string> expectedLines;
    std::vector<std::string> expectedList = {"Remote"};
    for (int n = 0; n < kMany; ++n) {
        const std::string nickname = "Guest-" + std::to_string(n);
        const bool stays = n % 3 == 2;
        SetTick(stays ? start + 1000 : start);
        ASSERT_TRUE(Manager().AddTemporaryNick(sim::WideText(nickname).c_str()));
        (stays ? expectedList : expectedLines)
            .push_back(stays
                           ? nickname
                           : nickname +
                                 " has been removed from temporary reserved slot due to timeout.");
        if (n % 100 == 0) {
            Add({sim::WideText("Regular-" + std::to_string(n)), {"*"}});
            expectedList.push_back("Regular-" + std::to_string(n));
        }
    }
    std::vector<uint32_t> expectedHeld;
    for (int n = 0; n < admission::kJoinsHeldInAll; ++n) {
        const bool stays = n % 3 == 0;
        SetTick(frame - (stays ? admission::kPendingWindowMs : admission::kPendingWindowMs + 1));
        const std::string address =
            "10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1";
        Join(u"Remote", address.c_str());
        if (stays) {
            expectedHeld.push_back(Address(address.c_str()));
        }
    }
    SetTick(frame);

    admission::FrameCallback();

    EXPECT_EQ(LogLines(), expectedLines);
    std::vector<std::string> list;
    for (const reserved::ReservedNick& record : Manager().reservedNicks) {
        list.push_back(sim::NarrowText(record.nickname));
    }
    EXPECT_EQ(list, expectedList);
    EXPECT_TRUE(Manager().IsReservedNick(u"guest-2"));
    EXPECT_FALSE(Manager().IsReservedNick(u"Guest-3"));
    EXPECT_TRUE(Manager().IsReservedNick(u"REGULAR-9900"));
    std::vector<uint32_t> held;
    for (const admission::HeldJoinView& record : Held().Snapshot()) {
        held.push_back(record.address);
    }
    EXPECT_EQ(held, expectedHeld);
    EXPECT_THAT(Answers(), IsEmpty());
}

TEST_F(PendingTest, ResolverWithoutHeldJoinsEnds) {
    admission::SetHeldJoins(nullptr);
    EXPECT_EQ(admission::ResolverThread(nullptr), 0u);
    EXPECT_EQ(Environment().Clock().Elapsed(), 0u);  // it did not pause first
    admission::SetHeldJoins(&Held());
}

// One resolver per process: StartResolver records the thread it started, and a later call,
// for whatever manager, starts none.
TEST_F(PendingTest, StartResolverStartsOneThreadPerProcess) {
    const bool startedBefore = support::FindThreadByName(admission::kResolverThreadName) != nullptr;
    admission::StartResolver();
    if (!startedBefore) {
        ASSERT_NE(Manager().resolverThread, nullptr);
        EXPECT_EQ(Manager().resolverThread,
                  support::FindThreadByName(admission::kResolverThreadName));
        EXPECT_EQ(Environment().ThreadsStarted(), 1);
    }
    reserved::SlotManager other;
    reserved::SetSlotManager(&other);
    admission::StartResolver();
    reserved::SetSlotManager(&Manager());
    EXPECT_EQ(other.resolverThread, nullptr);
    EXPECT_EQ(Environment().ThreadsStarted(), startedBefore ? 0 : 1);

    if (!startedBefore) {
        // The started thread works on the process's manager.
        Add({u"Remote", {"*.example.net"}});
        Environment().SetReverseName(Address("10.0.0.7"), "a.example.net");
        Join(u"Remote", "10.0.0.7");
        Environment().Advance(admission::kResolverPauseMs);
        EXPECT_EQ(State(0), PendingState::Answered);
    }
}

}  // namespace
}  // namespace seatkeeper::testing
