// The virtual clock: sleepers wake exactly at their deadlines, one at a time in deadline order,
// and the clock waits for each to block again, so runs are repeatable.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/host/virtual_clock.h"

namespace seatkeeper::sim {
namespace {

// A log shared by the clock's threads.
class WakeLog {
  public:
    void Add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> Entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

TEST(VirtualClock, StartThreadReturnsOnceTheThreadHasBlocked) {
    VirtualClock clock;
    std::atomic<bool> ranToSleep{false};
    clock.StartThread([&] {
        ranToSleep = true;
        clock.Sleep(1000);
    });
    EXPECT_TRUE(ranToSleep);
    EXPECT_EQ(clock.SleepingThreads(), 1u);

    // A thread that ends without blocking: StartThread returns after it has ended.
    std::atomic<int> finished{0};
    clock.StartThread([&] { finished = 1; });
    EXPECT_EQ(finished, 1);
}

TEST(VirtualClock, SleepersWakeAtTheirDeadlinesInOrder) {
    VirtualClock clock(5000);
    WakeLog log;
    // Two threads with the same deadline: the one started first wakes first.
    for (const char* name : {"a", "b"}) {
        clock.StartThread([&, name] {
            for (int i = 0; i < 3; ++i) {
                clock.Sleep(1000);
                log.Add(std::string(name) + "@" + std::to_string(clock.TickCount()));
            }
        });
    }
    clock.StartThread([&] {
        clock.Sleep(1500);
        log.Add("c@" + std::to_string(clock.TickCount()));
        clock.Sleep(100);  // a second block within the same advance
        log.Add("c@" + std::to_string(clock.TickCount()));
    });

    clock.Advance(999);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(clock.TickCount(), 5999u);
    clock.Advance(701);
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"a@6000", "b@6000", "c@6500", "c@6600"}));
    EXPECT_EQ(clock.TickCount(), 6700u);
    clock.Advance(10000);
    EXPECT_EQ(log.Entries().size(), 8u);
    EXPECT_EQ(log.Entries().back(), "b@8000");
    EXPECT_EQ(clock.SleepingThreads(), 0u);
}

TEST(VirtualClock, TickCountWrapsAndDeadlinesStillHold) {
    VirtualClock clock(0xFFFFFF00);
    WakeLog log;
    clock.StartThread([&] {
        clock.Sleep(0x200);
        log.Add(std::to_string(clock.TickCount()));
    });
    clock.Advance(0x1FF);
    EXPECT_TRUE(log.Entries().empty());
    clock.Advance(1);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{std::to_string(0x100)});
}

TEST(VirtualClock, SleepOffTheClockThreadsLetsTimePass) {
    VirtualClock clock(0);
    WakeLog log;
    clock.StartThread([&] {
        clock.Sleep(50);
        log.Add(std::to_string(clock.TickCount()));
    });
    clock.Sleep(80);  // not a clock thread: time passes, the sleeper wakes on the way
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"50"});
    EXPECT_EQ(clock.TickCount(), 80u);
    EXPECT_EQ(clock.Elapsed(), 80u);
}

TEST(VirtualClock, SetTickCountMovesTheCountNotTheDeadlines) {
    VirtualClock clock(1000);
    WakeLog log;
    clock.StartThread([&] {
        clock.Sleep(100);
        log.Add(std::to_string(clock.TickCount()));
    });
    clock.SetTickCount(50000);
    clock.Advance(100);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"50100"});
}

TEST(VirtualClock, AttachedThreadSleepsOnTheClockAndEndsWithItsExit) {
    VirtualClock clock(0);
    WakeLog log;
    std::thread thread([&] {
        clock.AttachCurrentThread();
        clock.Sleep(40);
        log.Add(std::to_string(clock.TickCount()));
    });
    while (clock.SleepingThreads() == 0) {
        std::this_thread::yield();
    }
    clock.Advance(100);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"40"});
    thread.join();
    clock.WaitUntilIdle();  // the exited thread no longer counts as running
}

// Many threads sleeping varied times while the clock advances in uneven steps: every wake comes
// at its exact deadline, and the order of wakes is the same on every run.
TEST(VirtualClock, StressManyThreadsWakeDeterministically) {
    constexpr int kThreads = 8;
    constexpr int kSleeps = 150;
    auto pause = [](int thread, int step) { return 1 + (thread * 37 + step * 11) % 53; };

    auto run = [&] {
        VirtualClock clock(0);
        WakeLog log;
        std::atomic<int> done{0};
        for (int t = 0; t < kThreads; ++t) {
            clock.StartThread([&, t] {
                uint32_t expected = clock.TickCount();
                for (int s = 0; s < kSleeps; ++s) {
                    expected += pause(t, s);
                    clock.Sleep(pause(t, s));
                    uint32_t now = clock.TickCount();
                    if (now != expected) {
                        log.Add("thread " + std::to_string(t) + " woke late");
                    }
                    log.Add(std::to_string(now) + ":" + std::to_string(t));
                }
                ++done;
            });
        }
        for (uint32_t step = 1; done < kThreads; step = step % 97 + 13) {
            clock.Advance(step);
        }
        clock.WaitUntilIdle();
        return log.Entries();
    };

    std::vector<std::string> first = run();
    ASSERT_EQ(first.size(), static_cast<size_t>(kThreads * kSleeps));
    EXPECT_EQ(run(), first);
}

}  // namespace
}  // namespace seatkeeper::sim
