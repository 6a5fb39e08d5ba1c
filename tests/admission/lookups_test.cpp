// The resolver's lookups: one per address, serving every join that waits on that address; lookups
// of different addresses side by side on a fixed number of lookup threads; the resolver's cadence
// where lookups do not overlap; the window judged alike by the resolver and the frame; and a
// resolver that cannot start lookup threads looking up on its own thread.
#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

using admission::PendingState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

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
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolving, PendingState::Resolving));
    Environment().Advance(2000);
    Join(u"remote", "10.0.0.7");  // waits on the lookup under way
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolving, PendingState::Resolving,
                                      PendingState::Resolving));
    EXPECT_EQ(Held().LookupsUnderWay(), 1);

    Environment().Advance(3000);
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolved, PendingState::Resolved,
                                      PendingState::Resolved));
    admission::FrameCallback();
    EXPECT_THAT(Answers(),
                ElementsAre("accept Remote 10.0.0.7 limit 127", "accept REMOTE 10.0.0.7 limit 127",
                            "accept remote 10.0.0.7 limit 127"));
    EXPECT_THAT(Environment().Lookups(), ElementsAre(Address("10.0.0.7")));

    Join(u"Remote", "10.0.0.7");
    Environment().Advance(admission::kResolverPauseMs + 5000);
    EXPECT_THAT(Environment().Lookups(), ElementsAre(Address("10.0.0.7"), Address("10.0.0.7")));
}

// Many addresses whose lookups stall: as many lookups run at once as there are lookup threads,
// one per address; the threads are started once and no more, whatever the flood.
TEST_F(LookupsTest, LookupsOfDifferentAddressesRunSideBySideOnAFixedNumberOfThreads) {
    constexpr int kAddresses = 20;
    StartResolverThread();
    for (int second = 0; second < 30; ++second) {
        for (int n = 0; n < kAddresses; ++n) {
            const std::string address = "10.0.1." + std::to_string(n);
            Environment().SetReverseName(Address(address.c_str()), "stall.example.org", 13000);
            Join(u"Remote", address.c_str());
        }
        Environment().Advance(1000);
        admission::FrameCallback();
        if (second > 0) {
            EXPECT_EQ(Held().LookupsUnderWay(), admission::kLookupThreads);
        }
    }
    EXPECT_EQ(Environment().ThreadsStarted(), 1 + admission::kLookupThreads);
    EXPECT_LE(Held().Size(), static_cast<size_t>(30 * kAddresses));
    // Each lookup answered the joins that waited on its address: refused, with the late name.
    const std::vector<std::string> answers = Answers();
    EXPECT_GT(std::count(answers.begin(), answers.end(), "refuse 10.0.1.0 reason 3"), 1);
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
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolving));
    Environment().Advance(1);  // the answer, and the pass ends
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolved));
    EXPECT_TRUE(Held().Idle());

    Join(u"Remote", "10.0.0.2");
    Environment().Advance(999);
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolved, PendingState::Queued));
    Environment().Advance(1);  // the next pass, 1000 ms after the last ended
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolved, PendingState::Resolved));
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

        admission::RunResolverRound(Manager());
        EXPECT_THAT(States(), ElementsAre(PendingState::Resolved));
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
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolved, PendingState::Resolving));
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
    EXPECT_THAT(States(), ElementsAre(PendingState::Resolving));  // the first lapsed

    RunFramesTo(first + admission::kResolverPauseMs + 61000);
    EXPECT_THAT(Answers(), ElementsAre("accept Remote 10.0.0.7 limit 127"));
    EXPECT_THAT(Environment().Lookups(), ElementsAre(Address("10.0.0.7")));
}

// The system gives the resolver no lookup thread (or no event to wait with): it looks each
// address up on its own thread, one after another, and every join is decided as before.
class StingyEnvironment : public sim::SimEnvironment {
  public:
    StingyEnvironment(sim::HostModel& model, bool threads, bool events)
        : sim::SimEnvironment(model), threads_(threads), events_(events) {}
    platform::ThreadHandle CreateThread(platform::ThreadFunction function) override {
        if (!threads_ && started_++ > 0) {
            return nullptr;  // the resolver itself starts
        }
        return sim::SimEnvironment::CreateThread(function);
    }
    platform::EventHandle CreateEventW() override {
        return events_ ? sim::SimEnvironment::CreateEventW() : nullptr;
    }

  private:
    bool threads_;
    bool events_;
    int started_ = 0;
};

class WithoutLookupThreadsTest : public LookupsTest {
  protected:
    void ExpectLookupsOneAfterAnother(bool threads, bool events) {
        StingyEnvironment environment(Model(), threads, events);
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
};

TEST_F(WithoutLookupThreadsTest, NoThreadCanBeStarted) {
    ExpectLookupsOneAfterAnother(false, true);
}

TEST_F(WithoutLookupThreadsTest, NoEventCanBeMade) {
    ExpectLookupsOneAfterAnother(true, false);
}

}  // namespace
}  // namespace seatkeeper::testing
