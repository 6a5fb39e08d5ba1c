// The held joins shared by the main thread and lookup threads that really run beside it: joins
// from many addresses are queued and decided while four lookup threads claim addresses and
// publish their answers. Every held join must be decided exactly once, with the host name of its
// own address. An answer published without the lock can land on a record that the main thread
// is moving or has just freed, reach another address's join, or be lost and looked up again;
// under ThreadSanitizer it is a reported race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "admission/held_joins.h"
#include "sim/host/host_model.h"

namespace seatkeeper::testing {
namespace {

using admission::HeldJoins;
using admission::PendingJoin;

constexpr int kJoins = 20000;  // below the window in ticks: no join lapses
constexpr uint32_t kAddresses = 700;
constexpr int kJoinsInARow = 6;  // from one address, two more than are held
constexpr int kLookupThreads = 4;

// The address of the join queued at tick i.
uint32_t AddressOfJoin(int i) {
    return 0x0A000000u + static_cast<uint32_t>(i / kJoinsInARow) * 37u % kAddresses;
}

std::string NameOf(uint32_t address) {
    char name[32];
    std::snprintf(name, sizeof name, "h%08x.example.net", address);
    return name;
}

// What each decision saw, by the join's queued tick (each join has its own).
struct Decided {
    int times = 0;
    uint32_t address = 0;
    uint32_t requestAddress = 0;
    std::string hostName;
    bool confirmed = false;
};
std::vector<Decided>* decisions = nullptr;

void Decide(PendingJoin& record) {
    Decided& decided = (*decisions)[record.queuedTick];
    ++decided.times;
    decided.address = record.address;
    decided.requestAddress = sim::JoinRequestAddress(*record.connectionCopy);
    decided.hostName = record.hostName;
    decided.confirmed = record.confirmed;
}

TEST(HeldJoinsStressTest, EachHeldJoinGetsItsOwnAddressNameExactlyOnce) {
    std::vector<Decided> decided(kJoins);
    decisions = &decided;
    HeldJoins held;
    std::atomic<bool> done{false};

    std::vector<std::thread> threads;
    for (int n = 0; n < kLookupThreads; ++n) {
        threads.emplace_back([&] {
            while (!done.load()) {
                const HeldJoins::Work work = held.Claim(HeldJoins::Claiming::Here);
                if (work.kind != HeldJoins::Work::Kind::LookUp) {
                    std::this_thread::yield();
                    continue;
                }
                admission::LookupAnswer answer;
                const std::string name = NameOf(work.address);
                std::memcpy(answer.hostName, name.c_str(), name.size() + 1);
                answer.confirmed = (work.address & 1) != 0;
                held.Publish(work.address, answer);
            }
        });
    }

    // Each address joins several times in a row, so that it joins again while its lookup is
    // under way and more often than it is held; the addresses come in a stride across networks.
    std::vector<bool> wasHeld(kJoins, false);
    host::HostJoinRequest request{};
    for (int i = 0; i < kJoins; ++i) {
        sim::FillJoinRequest(request, u"Player", AddressOfJoin(i));
        wasHeld[i] = held.Queue(&request, static_cast<uint32_t>(i)) == admission::Hold::Held;
        if (i % 16 == 15) {
            held.Sweep(static_cast<uint32_t>(i), &Decide);
        }
    }
    // The threads answer what is left; answered joins are decided, decided ones removed.
    for (int round = 0; round < 100000 && held.Size() != 0; ++round) {
        held.Sweep(kJoins, &Decide);
        std::this_thread::yield();
    }
    done.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    decisions = nullptr;

    EXPECT_EQ(held.Size(), 0u) << "joins left undecided";
    int heldCount = 0;
    for (int i = 0; i < kJoins; ++i) {
        SCOPED_TRACE("join " + std::to_string(i));
        const Decided& join = decided[i];
        if (!wasHeld[i]) {
            ASSERT_EQ(join.times, 0);
            continue;
        }
        ++heldCount;
        ASSERT_EQ(join.times, 1);
        const uint32_t expected = AddressOfJoin(i);
        ASSERT_EQ(join.address, expected);
        ASSERT_EQ(join.requestAddress, expected);
        ASSERT_EQ(join.hostName, NameOf(expected));
        ASSERT_EQ(join.confirmed, (expected & 1) != 0);
    }
    // Four of each six in a row were held.
    EXPECT_EQ(heldCount, kJoins / kJoinsInARow * admission::kJoinsPerAddress +
                             std::min(kJoins % kJoinsInARow, admission::kJoinsPerAddress));
}

}  // namespace
}  // namespace seatkeeper::testing
