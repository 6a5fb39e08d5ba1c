// The lookups: one per address, serving every join that waits on that address; lookups of
// different addresses side by side up to their caps (in all, per /24 network, live threads, joins
// per address and in all); the resolver's cadence where lookups do not overlap; the window judged
// by the frame alone; and a resolver that cannot start lookup threads looking up alone.
#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

using admission::PendingState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class LookupsTest : public PluginFixture {
  protected:
    void SetUp() override {
        PluginFixture::SetUp();
        Add({u"Remote", {"*.example.net"}});
    }

    // The resolver as its own thread on the virtual clock of environment; returns once it sleeps
    // after its first round.
    void StartResolverThread() {
        ASSERT_NE(platform::CreateThread(&admission::ResolverThread), nullptr);
    }

    std::vector<PendingState> States() {
        std::vector<PendingState> states;
        for (const admission::HeldJoinView& record : Held().Snapshot()) {
            states.push_back(record.state);
        }
        return states;
    }

    uint32_t Tick() { return Environment().Clock().TickCount(); }

    // Advances the clock to tick, one frame per 100 ms on the way.
    void RunFramesTo(uint32_t tick) {
        while (static_cast<int32_t>(tick - Tick()) > 0) {
            Environment().Advance(std::min<uint32_t>(100, tick - Tick()));
            admission::FrameCallback();
        }
    }
};

// Joins from one address share its lookup: the one queued before the pass, one queued while the
// lookup is under way; both are resolved when it returns and decided in the same frame. A join
// after that starts a lookup of its own.
TEST_F(LookupsTest, OneLookupServesEveryJoinWaitingOnItsAddress) {
    Environment().SetReverseName(Address("10.0.0.7"), "home.example.net", 5000);
    StartResolverThread();
    Join(u"Remote", "10.0.0.7");
    Join(u"REMOTE", "10.0.0.7");
    Environment().Advance(admission::kResolverPauseMs);  // the pass starts the one lookup
    EXPECT_THAT(States(), ElementsAre(PendingState::Waiting, PendingState::Waiting));
    Environment().Advance(2000);
    Join(u"remote", "10.0.0.7");  // waits on the lookup under way
    EXPECT_THAT(States(),
                ElementsAre(PendingState::Waiting, PendingState::Waiting, PendingState::Waiting));
    EXPECT_EQ(Held().LookupsUnderWay(), 1);

    Environment().Advance(3000);
    EXPECT_THAT(States(), ElementsAre(PendingState::Answered, PendingState::Answered,
                                      PendingState::Answered));
    admission::FrameCallback();
    EXPECT_THAT(Answers(),
                ElementsAre("accept Remote 10.0.0.7 limit 127", "accept REMOTE 10.0.0.7 limit 127",
                            "accept remote 10.0.0.7 limit 127"));
    EXPECT_THAT(Environment().Lookups(), ElementsAre(Address("10.0.0.7")));

    Join(u"Remote", "10.0.0.7");
    Environment().Advance(admission::kResolverPauseMs + 5000);
    EXPECT_THAT(Environment().Lookups(), ElementsAre(Address("10.0.0.7"), Address("10.0.0.7")));
}

// Addresses of as many networks whose lookups stall: kLookupsUnderWay of them are looked up side
// by side, one lookup per address, and threads are started for them and no more.
TEST_F(LookupsTest, LookupsOfDifferentAddressesRunSideBySideUpToTheCap) {
    constexpr int kAddresses = admission::kLookupsUnderWay + 10;
    StartResolverThread();
    for (int n = 0; n < kAddresses; ++n) {
        const std::string address = "10." + std::to_string(n) + ".0.1";
        Environment().SetReverseName(Address(address.c_str()), "stall.example.org", 13000);
        Join(u"Remote", address.c_str());
        Join(u"Remote", address.c_str());
    }
    Environment().Advance(admission::kResolverPauseMs);
    EXPECT_EQ(Held().LookupsUnderWay(), admission::kLookupsUnderWay);
    EXPECT_EQ(Environment().Lookups().size(), static_cast<size_t>(admission::kLookupsUnderWay));
    EXPECT_EQ(Environment().ThreadsStarted(), admission::kLookupsUnderWay);  // the resolver's too
    Environment().Advance(13000);
    EXPECT_EQ(Environment().Lookups().size(), static_cast<size_t>(kAddresses));
    admission::FrameCallback();
    const std::vector<std::string> answers = Answers();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "refuse 10.0.0.1 reason 3"), 2);
}

// One network gets two lookups at a time; the queued addresses of other networks are served
// first, oldest first, and a regular's own quick lookup is not held back by the stranger's.
TEST_F(LookupsTest, OneNetworkGetsTwoLookupsAndOtherNetworksGoFirst) {
    StartResolverThread();
    for (int n = 1; n <= 6; ++n) {
        const std::string address = "203.0.113." + std::to_string(n);
        Environment().SetReverseName(Address(address.c_str()), "slow.example.org", 10000);
        Join(u"Remote", address.c_str());
    }
    Environment().SetReverseName(Address("192.0.2.10"), "home.example.net", 300);
    Environment().SetReverseName(Address("198.51.100.7"), "other.example.org", 10000);
    Join(u"Remote", "192.0.2.10");
    Join(u"Remote", "198.51.100.7");
    Environment().Advance(admission::kResolverPauseMs);
    // Threads record their lookups in the order they run, not the order they claimed.
    EXPECT_THAT(Environment().Lookups(),
                UnorderedElementsAre(Address("203.0.113.1"), Address("192.0.2.10"),
                                     Address("198.51.100.7"), Address("203.0.113.2")));
    Environment().Advance(300);
    admission::FrameCallback();
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 192.0.2.10 limit 127"));
    Environment().Advance(9700);  // the first two of the network answer, the next two start
    const std::vector<uint32_t> lookups = Environment().Lookups();
    EXPECT_THAT(std::vector<uint32_t>(lookups.begin() + 4, lookups.end()),
                UnorderedElementsAre(Address("203.0.113.3"), Address("203.0.113.4")));
    EXPECT_EQ(Held().LookupsUnderWay(), 2);
}

// A lookup whose joins have all lapsed stops counting: addresses whose lookups never answer hold
// their threads, yet a new address is looked up at once. A new join from a hung address waits on
// its lookup rather than starting a second one.
TEST_F(LookupsTest, LookupWhoseJoinsLapsedStopsCounting) {
    StartResolverThread();
    for (int n = 0; n < admission::kLookupsUnderWay; ++n) {
        const std::string address = "10." + std::to_string(n) + ".0.1";
        Environment().SetReverseName(Address(address.c_str()), "hangs.example.org", 0x7FFFFFFF);
        Join(u"Remote", address.c_str());
    }
    Environment().SetReverseName(Address("192.0.2.10"), "home.example.net");
    RunFramesTo(Tick() + admission::kResolverPauseMs);
    EXPECT_EQ(Held().LookupsUnderWay(), admission::kLookupsUnderWay);
    RunFramesTo(Tick() + admission::kPendingWindowMs + 1);
    EXPECT_EQ(Held().LookupsUnderWay(), 0);

    Join(u"Remote", "10.0.0.1");
    Join(u"Remote", "192.0.2.10");
    RunFramesTo(Tick() + 200);
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 192.0.2.10 limit 127"));
    EXPECT_EQ(Environment().Lookups().size(), static_cast<size_t>(admission::kLookupsUnderWay + 1));
    EXPECT_EQ(Held().LookupsUnderWay(), 1);  // the hung address's counts again
}

// Hung lookups of ever new addresses: live threads stay under the cap, and the joins held stay
// those of one window.
TEST_F(LookupsTest, LiveThreadsStayUnderTheCap) {
    StartResolverThread();
    for (int minute = 0; minute < 4; ++minute) {
        for (int n = 0; n < admission::kLookupThreads / 3; ++n) {
            const std::string address =
                "10." + std::to_string(minute) + "." + std::to_string(n) + ".1";
            Environment().SetReverseName(Address(address.c_str()), "hangs.example.org", 0x7FFFFFFF);
            Join(u"Remote", address.c_str());
        }
        RunFramesTo(Tick() + admission::kPendingWindowMs + 1000);
        EXPECT_EQ(Held().Size(), 0u);
    }
    EXPECT_EQ(Environment().ThreadsStarted(), admission::kLookupThreads);
}

// Joins beyond four from one address, or beyond the number held in all, are not held; once a
// minute one line tells how many and why.
TEST_F(LookupsTest, JoinsBeyondTheCapsAreNotHeldAndToldOnceAMinute) {
    for (int n = 0; n < 6; ++n) {
        Join(u"Remote", "10.0.0.7");
    }
    EXPECT_EQ(Held().Size(), static_cast<size_t>(admission::kJoinsPerAddress));
    for (int n = 1; Held().Size() < static_cast<size_t>(admission::kJoinsHeldInAll); ++n) {
        const std::string address =
            "10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256);
        Join(u"Remote", address.c_str());
    }
    Join(u"Remote", "10.9.9.9");
    EXPECT_EQ(Held().Size(), static_cast<size_t>(admission::kJoinsHeldInAll));

    Environment().Advance(admission::kPendingWindowMs);
    admission::FrameCallback();
    EXPECT_THAT(LogLines(), IsEmpty());
    Environment().Advance(1);
    admission::FrameCallback();
    EXPECT_THAT(LogLines(), ElementsAre("3 joins were not held for a host-name lookup in the last "
                                        "minute: 2 from addresses that already had 4 joins "
                                        "waiting, 1 because 4096 joins were waiting in all."));
    EXPECT_EQ(Held().Size(), 0u);
    Environment().Advance(admission::kPendingWindowMs + 1);
    admission::FrameCallback();
    EXPECT_EQ(LogLines().size(), 1u);
    EXPECT_THAT(Answers(), IsEmpty());
}

// Where lookups do not overlap the resolver keeps its cadence: a lone lookup of D ms ends the
// pass D ms after it began, and the next pass starts 1000 ms later; a join queued between the
// passes waits for the next one.
TEST_F(LookupsTest, LoneLookupKeepsTheResolversCadence) {
    Environment().SetReverseName(Address("10.0.0.1"), "a.example.net", 700);
    Environment().SetReverseName(Address("10.0.0.2"), "b.example.net");
    StartResolverThread();
    Join(u"Remote", "10.0.0.1");
    Environment().Advance(admission::kResolverPauseMs);  // the pass begins
    Environment().Advance(699);
    EXPECT_THAT(States(), ElementsAre(PendingState::Waiting));
    Environment().Advance(1);  // the answer, and the pass ends
    EXPECT_THAT(States(), ElementsAre(PendingState::Answered));
    EXPECT_TRUE(Held().Idle());

    Join(u"Remote", "10.0.0.2");
    Environment().Advance(999);
    EXPECT_THAT(States(), ElementsAre(PendingState::Answered, PendingState::Waiting));
    Environment().Advance(1);  // the next pass, 1000 ms after the last ended
    EXPECT_THAT(States(), ElementsAre(PendingState::Answered, PendingState::Answered));
}

// The frame alone judges a window, on its one reading: a join whose frame comes exactly 60000 ms
// after it is decided, one ms later it is dropped unanswered, though its name came in time in
// both cases.
TEST_F(LookupsTest, FrameAloneJudgesTheWindow) {
    for (const uint32_t age : {admission::kPendingWindowMs, admission::kPendingWindowMs + 1}) {
        SCOPED_TRACE(age);
        Held().Clear();
        Model().ClearRecords();
        Environment().SetReverseName(Address("10.0.0.7"), "home.example.net");
        Join(u"Remote", "10.0.0.7");
        Environment().SetTickCount(Tick() + age);

        admission::RunResolverRound(Held());
        EXPECT_THAT(States(), ElementsAre(PendingState::Answered));
        admission::FrameCallback();

        const bool inTime = age == admission::kPendingWindowMs;
        EXPECT_EQ(Answers().size(), inTime ? 1u : 0u);
        EXPECT_EQ(Held().Size(), inTime ? 1u : 0u);  // decided, removed in a later frame
    }
}

// The resolver passes no join over as lapsed by its own reading of the tick count, taken between
// two frames. Here the tick count is set back after a join, so that at the resolver's pass the
// join seems to come from the future (an age of nearly 2^32 ms), while every frame from the next
// on sees it in its window; the resolver then waits for a slow lookup. The join is looked up in
// that pass and decided in the next frame, not dropped when the slow lookup returns.
TEST_F(LookupsTest, ResolverPassesNoJoinOverThatTheNextFrameWouldDecide) {
    Environment().SetReverseName(Address("10.0.0.1"), "home.example.net");
    Environment().SetReverseName(Address("10.0.0.2"), "slow.example.org", 70000);
    StartResolverThread();
    Environment().Advance(500);
    Environment().SetTickCount(100000);
    Join(u"Remote", "10.0.0.1");
    Environment().SetTickCount(99000);
    Join(u"Remote", "10.0.0.2");

    Environment().Advance(500);  // the pass, at tick 99500
    EXPECT_THAT(States(), ElementsAre(PendingState::Answered, PendingState::Waiting));
    Environment().Advance(500);
    admission::FrameCallback();  // tick 100000: the first join is 0 ms old
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.1 limit 127"));
}

// An answer serves every record of its address by that record's own window: the join that
// claimed the slow lookup lapses meanwhile, the one that came later from the same address is
// decided when the answer arrives.
TEST_F(LookupsTest, AnswerServesALaterJoinWhenTheFirstHasLapsed) {
    Environment().SetReverseName(Address("10.0.0.7"), "home.example.net", 61000);
    StartResolverThread();
    const uint32_t first = Tick();
    Join(u"Remote", "10.0.0.7");
    RunFramesTo(first + 30000);
    Join(u"Remote", "10.0.0.7");
    RunFramesTo(first + admission::kPendingWindowMs + 1);
    EXPECT_THAT(States(), ElementsAre(PendingState::Waiting));  // the first lapsed

    RunFramesTo(first + admission::kResolverPauseMs + 61000);
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.7 limit 127"));
    EXPECT_THAT(Environment().Lookups(), ElementsAre(Address("10.0.0.7")));
}

// The system gives no further lookup thread: the resolver thread looks each address up itself,
// one after another, and every join is decided.
class StingyEnvironment : public sim::SimEnvironment {
  public:
    StingyEnvironment(sim::HostModel& model, bool threads)
        : sim::SimEnvironment(model), threads_(threads) {}
    platform::ThreadHandle CreateThread(platform::ThreadFunction function) override {
        if (!threads_ && started_++ > 0) {
            return nullptr;  // the resolver itself starts
        }
        return sim::SimEnvironment::CreateThread(function);
    }

  private:
    bool threads_;
    int started_ = 0;
};

TEST_F(LookupsTest, WithoutFurtherThreadsTheResolverLooksUpOneAfterAnother) {
    StingyEnvironment environment(Model(), false);
    platform::native::SetEnvironment(&environment);
    environment.SetReverseName(Address("10.0.0.1"), "a.example.net", 3000);
    environment.SetReverseName(Address("10.0.0.2"), "b.example.net", 500);
    StartResolverThread();
    Join(u"Remote", "10.0.0.1");
    Join(u"Remote", "10.0.0.2");

    environment.Advance(admission::kResolverPauseMs + 3000);  // a's answer
    admission::FrameCallback();
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.1 limit 127"));
    environment.Advance(500);  // then b's, looked up after it
    admission::FrameCallback();
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.1 limit 127",
                                       "accept Remote 10.0.0.2 limit 127"));
    EXPECT_EQ(environment.ThreadsStarted(), 1);
    platform::native::SetEnvironment(&Environment());
}

}  // namespace
}  // namespace seatkeeper::testing
