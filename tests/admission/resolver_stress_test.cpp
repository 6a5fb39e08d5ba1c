// The main thread, a free-running resolver thread and its lookup threads sharing the held-back
// joins: thousands of joins queued while lookups answer, some from an address that joined just
// before, some with slow lookups that run side by side, while frames decide and drop them, the
// list is reloaded and temporary slots come and go, and the tick count wraps round. Built and run
// under ThreadSanitizer as well, where an answer published to the records without their lock, or
// a frame that reads them without it, is a reported race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "console/level_load.h"
#include "plugin_fixture.h"
#include "reserved/nick_list.h"

namespace seatkeeper::testing {
namespace {

// The simulated platform with real pauses, threads and events: the resolver and its lookup
// threads run beside the main thread instead of in step with the virtual clock. Lookups of
// addresses ending in 3 take a real while, so that several run side by side and joins lapse while
// they do.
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
    platform::ThreadHandle CreateThread(platform::ThreadFunction function) override {
        ++threadsStarted;
        std::thread thread([this, function] {
            function(nullptr);
            ++threadsEnded;
        });
        auto handle = reinterpret_cast<platform::ThreadHandle>(thread.native_handle());
        thread.detach();
        return handle;
    }
    platform::EventHandle CreateEventW() override { return Environment::CreateEventW(); }
    bool SetEvent(platform::EventHandle event) override { return Environment::SetEvent(event); }
    bool WaitForSingleObject(platform::EventHandle event, uint32_t milliseconds) override {
        ++waiting;
        const bool set = Environment::WaitForSingleObject(event, milliseconds);
        --waiting;
        return set;
    }

    std::atomic<int> threadsStarted{0};
    std::atomic<int> threadsEnded{0};
    std::atomic<int> waiting{0};  // threads waiting for an event now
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

// The joins from one address: when each was queued, in order, whether their patterns admit the
// address's name, how many were answered, and the first that was neither answered nor passed
// over as lapsed.
struct AddressJoins {
    std::vector<uint32_t> queuedTicks;
    bool admissible = false;
    size_t answers = 0;
    size_t next = 0;
};

class ResolverStressTest : public PluginFixture {};

TEST_F(ResolverStressTest, HeldBackJoinsAreAnsweredAtMostOnceAndNeverAfterLapsing) {
    constexpr int kJoins = 3000;
    WriteNickList("[Remote]\nIP *.good.example 10.0.0.*\n[Other]\nIP 10.1.*\n");
    console::LoadNickList();
    ASSERT_EQ(Manager().reservedNicks.size(), 2u);

    FreeRunningEnvironment environment(Model());
    platform::native::SetEnvironment(&environment);
    // Held joins of this environment: their event is one that real threads wait on, not one of
    // the fixture's simulated events.
    admission::HeldJoins held(&admission::LookupThread);
    admission::SetHeldJoins(&held);
    admission::SetCopyAllocator(&TakeCopy);
    admission::SetCopyRelease(&ReleaseCopy);
    // The tick count wraps round about halfway through.
    uint32_t tick = UINT32_MAX - 1500000;
    environment.SetTickCount(tick);
    std::thread resolver([] { admission::ResolverThread(nullptr); });

    std::map<std::string, AddressJoins> joins;  // by address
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
            AddressJoins& from = found->second;
            ++from.answers;
            // The answer is the earliest unanswered join's whose window holds: the older ones
            // lapsed unanswered.
            while (from.next < from.queuedTicks.size() &&
                   static_cast<uint32_t>(tick - from.queuedTicks[from.next]) >
                       admission::kPendingWindowMs) {
                ++from.next;
            }
            EXPECT_LT(from.next, from.queuedTicks.size()) << address << " answered after lapsing";
            ++from.next;
            EXPECT_EQ(call.operation == sim::HostOperation::AcceptJoin, from.admissible) << address;
        }
    };

    for (int i = 0; i < kJoins; ++i) {
        // Every fifth join comes again from the address of the join before it: one lookup serves
        // both when the first is still waiting.
        const int n = i % 5 == 4 ? i - 1 : i;
        const std::string address = "11." + std::to_string(n / 65536) + "." +
                                    std::to_string(n / 256 % 256) + "." + std::to_string(n % 256);
        if (n != i) {
            AddressJoins& again = joins[address];
            again.queuedTicks.push_back(tick);
            Join(u"REMOTE", address.c_str());
        } else if (i % 3 == 1) {
            environment.SetReverseName(Address(address.c_str()),
                                       "p" + std::to_string(i) + ".good.example");
        } else if (i % 3 == 2) {
            environment.SetReverseName(Address(address.c_str()),
                                       "P" + std::to_string(i) + ".GOOD.example");
        } else if (i % 6 == 0) {
            environment.SetReverseName(Address(address.c_str()),
                                       "p" + std::to_string(i) + ".bad.example");
        }
        if (n == i) {
            // Only a lower-case name under good.example matches the wildcard pattern.
            joins[address] = {{tick}, i % 3 == 1};
            Join(u"REMOTE", address.c_str());
        }

        tick += (i % 500 == 499) ? admission::kPendingWindowMs + 1 : 7;
        if (i % 1000 == 999) {
            tick += admission::kTemporarySlotLifetimeMs;
        }
        environment.SetTickCount(tick);
        admission::FrameCallback();
        checkAnswers();

        if (i % 100 == 50) {
            console::LoadNickList();
            Manager().AddTemporaryNick(sim::WideText("Temp" + std::to_string(i)).c_str());
        }
        if (i % 100 == 75) {
            // A temporary slot used now and then; its answer is not a held-back one.
            Join(sim::WideText("Temp" + std::to_string(i - 25)), "192.0.2.1");
        }
    }

    // Let the resolver finish what is queued, then let everything left lapse.
    for (int round = 0; round < 2000; ++round) {
        if (held.Size() == 0) {
            break;
        }
        if (round == 1000) {
            tick += admission::kPendingWindowMs + 1;
            environment.SetTickCount(tick);
        }
        admission::FrameCallback();
        checkAnswers();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    held.Stop();
    resolver.join();
    while (environment.threadsEnded.load() != environment.threadsStarted.load()) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_GT(environment.threadsStarted.load(), 1);
    EXPECT_LT(environment.threadsStarted.load(), admission::kLookupThreads);
    platform::native::SetEnvironment(&Environment());
    admission::SetHeldJoins(&Held());
    admission::SetCopyAllocator(nullptr);
    admission::SetCopyRelease(nullptr);
    EXPECT_LT(tick, 5000000u) << "the tick count did not wrap";
    EXPECT_EQ(copiesReleased.load(), copiesTaken.load());
    EXPECT_GT(copiesTaken.load(), kJoins / 2);

    // The mix did happen: admissions, refusals and lapses.
    size_t admitted = 0;
    size_t refused = 0;
    size_t lapsed = 0;
    for (const auto& [address, from] : joins) {
        (from.admissible ? admitted : refused) += from.answers;
        lapsed += from.queuedTicks.size() - from.answers;
    }
    RecordProperty("admitted", static_cast<int>(admitted));
    RecordProperty("refused", static_cast<int>(refused));
    RecordProperty("lapsed", static_cast<int>(lapsed));
    EXPECT_GT(admitted, 0u);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(lapsed, 0u);
    EXPECT_EQ(held.Size(), 0u);
    EXPECT_EQ(held.LookupsUnderWay(), 0);
}

}  // namespace
}  // namespace seatkeeper::testing
