// The main thread and a free-running resolver thread sharing the held-back joins: thousands of
// joins queued, some with slow lookups, while frames decide and drop them, the list is reloaded
// and temporary slots come and go, and the tick count wraps round. Built and run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "plugin_fixture.h"
#include "reserved/nick_list.h"

namespace seatkeeper::testing {
namespace {

// The simulated platform with real pauses: the resolver runs beside the main thread instead of
// in step with the virtual clock. Lookups of addresses ending in 3 take a real while, so that
// joins lapse while the resolver is busy with them.
class FreeRunningEnvironment : public sim::SimEnvironment {
  public:
    using sim::SimEnvironment::SimEnvironment;
    void Sleep(uint32_t) override { std::this_thread::sleep_for(std::chrono::microseconds(50)); }
    const char* GetHostByAddr(uint32_t addressNetworkOrder) override {
        if ((addressNetworkOrder >> 24) % 10 == 3) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return sim::SimEnvironment::GetHostByAddr(addressNetworkOrder);
    }
};

// The held-back copies, counted as they are taken and given back.
std::atomic<int> copiesTaken{0};
std::atomic<int> copiesReleased{0};
void* TakeCopy(size_t size) {
    ++copiesTaken;
    return std::malloc(size);
}
void ReleaseCopy(void* copy) {
    ++copiesReleased;
    std::free(copy);
}

struct HeldJoin {
    uint32_t queuedTick;
    bool admissible;
    int answers = 0;
};

class ResolverStressTest : public PluginFixture {};

TEST_F(ResolverStressTest, HeldBackJoinsAreAnsweredAtMostOnceAndNeverAfterLapsing) {
    constexpr int kJoins = 3000;
    WriteNickList("[Remote]\nIP *.good.example 10.0.0.*\n[Other]\nIP 10.1.*\n");
    reserved::LoadNickList();
    ASSERT_EQ(Manager().reservedNicks.size(), 2u);

    FreeRunningEnvironment environment(Model());
    platform::native::SetEnvironment(&environment);
    admission::SetCopyAllocator(&TakeCopy);
    admission::SetCopyRelease(&ReleaseCopy);
    // The tick count wraps round about halfway through.
    uint32_t tick = UINT32_MAX - 1500000;
    environment.SetTickCount(tick);
    std::thread resolver([] { admission::ResolverThread(nullptr); });

    std::map<std::string, HeldJoin> joins;  // by address
    size_t callsSeen = 0;
    auto checkAnswers = [&] {
        const std::vector<sim::HostCall>& calls = Model().Calls();
        for (; callsSeen < calls.size(); ++callsSeen) {
            const sim::HostCall& call = calls[callsSeen];
            std::istringstream words(call.arguments);
            std::string first, second;
            words >> first >> second;
            std::string address;
            if (call.operation == sim::HostOperation::AcceptJoin && first == "REMOTE") {
                address = second;
            } else if (call.operation == sim::HostOperation::RefuseJoin) {
                address = first;
            } else {
                continue;
            }
            auto found = joins.find(address);
            ASSERT_NE(found, joins.end()) << address;
            HeldJoin& join = found->second;
            ++join.answers;
            EXPECT_EQ(join.answers, 1) << address;
            EXPECT_LE(static_cast<uint32_t>(tick - join.queuedTick), admission::kPendingWindowMs)
                << address;
            EXPECT_EQ(call.operation == sim::HostOperation::AcceptJoin, join.admissible) << address;
        }
    };

    for (int i = 0; i < kJoins; ++i) {
        const std::string address = "11." + std::to_string(i / 65536) + "." +
                                    std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        if (i % 3 == 1) {
            environment.SetReverseName(Address(address.c_str()),
                                       "p" + std::to_string(i) + ".good.example");
        } else if (i % 3 == 2) {
            environment.SetReverseName(Address(address.c_str()),
                                       "P" + std::to_string(i) + ".GOOD.example");
        } else if (i % 6 == 0) {
            environment.SetReverseName(Address(address.c_str()),
                                       "p" + std::to_string(i) + ".bad.example");
        }
        // Only a lower-case name under good.example matches the wildcard pattern.
        joins[address] = {tick, i % 3 == 1};
        Join(u"REMOTE", address.c_str());

        tick += (i % 500 == 499) ? admission::kPendingWindowMs + 1 : 7;
        if (i % 1000 == 999) {
            tick += admission::kTemporarySlotLifetimeMs;
        }
        environment.SetTickCount(tick);
        admission::FrameCallback();
        checkAnswers();

        if (i % 100 == 50) {
            reserved::LoadNickList();
            Manager().AddTemporaryNick(sim::WideText("Temp" + std::to_string(i)).c_str());
        }
        if (i % 100 == 75) {
            // A temporary slot used now and then; its answer is not a held-back one.
            Join(sim::WideText("Temp" + std::to_string(i - 25)), "192.0.2.1");
        }
    }

    // Let the resolver finish what is queued, then let everything left lapse.
    for (int round = 0; round < 2000; ++round) {
        {
            std::lock_guard lock(Manager().pendingLock);
            if (Manager().pendingJoins.empty()) {
                break;
            }
        }
        if (round == 1000) {
            tick += admission::kPendingWindowMs + 1;
            environment.SetTickCount(tick);
        }
        admission::FrameCallback();
        checkAnswers();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    reserved::SetSlotManager(nullptr);  // the resolver ends after its next pause
    resolver.join();
    platform::native::SetEnvironment(&Environment());
    admission::SetCopyAllocator(nullptr);
    admission::SetCopyRelease(nullptr);
    EXPECT_LT(tick, 5000000u) << "the tick count did not wrap";
    EXPECT_EQ(copiesReleased.load(), copiesTaken.load());
    EXPECT_GT(copiesTaken.load(), kJoins / 2);

    // The mix did happen: admissions, refusals and lapses.
    int admitted = 0;
    int refused = 0;
    int lapsed = 0;
    for (const auto& [address, join] : joins) {
        admitted += join.admissible && join.answers == 1 ? 1 : 0;
        refused += !join.admissible && join.answers == 1 ? 1 : 0;
        lapsed += join.answers == 0 ? 1 : 0;
    }
    RecordProperty("admitted", admitted);
    RecordProperty("refused", refused);
    RecordProperty("lapsed", lapsed);
    EXPECT_GT(admitted, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(lapsed, 0);
    std::lock_guard lock(Manager().pendingLock);
    EXPECT_TRUE(Manager().pendingJoins.empty());
    EXPECT_EQ(Manager().resolverIdle, 1);
}

}  // namespace
}  // namespace seatkeeper::testing
