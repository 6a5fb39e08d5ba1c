// What a flood of joins costs the held joins: their memory (the records, the table by address and
// the copies of the requests) stays within a few megabytes of idle under 200,000 joins, and an
// address that joins without end costs a frame no more than the four joins it may hold. The
// program counts the bytes its global new and delete have live, and the copies the held joins
// take; it has no threads, so plain counters do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "admission/admission.h"
#include "admission/held_joins.h"
#include "sim/host/host_model.h"

namespace {

// Bytes handed out by new and not yet deleted, the size kept in a header in front of each block.
size_t liveBytes = 0;
constexpr size_t kHeader = 16;

void* Take(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<size_t*>(block) = size;
    liveBytes += size;
    return block + kHeader;
}

void Give(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    liveBytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    return Take(size);
}
void* operator new[](size_t size) {
    return Take(size);
}
void operator delete(void* pointer) noexcept {
    Give(pointer);
}
void operator delete[](void* pointer) noexcept {
    Give(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    Give(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    Give(pointer);
}

namespace seatkeeper::testing {
namespace {

using admission::HeldJoins;
using admission::PendingJoin;

constexpr int kFloodJoins = 200000;
constexpr size_t kFewMegabytes = 4 << 20;

// The copies of the requests, counted as the held joins take and release them.
int copiesLive = 0;
int copiesTaken = 0;
void* TakeCopy(size_t size) {
    ++copiesLive;
    ++copiesTaken;
    return std::malloc(size);
}
void ReleaseCopy(void* copy) {
    --copiesLive;
    std::free(copy);
}

int decisions = 0;
void Decide(PendingJoin&) {
    ++decisions;
}

class HeldJoinsMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        admission::SetCopyAllocator(&TakeCopy);
        admission::SetCopyRelease(&ReleaseCopy);
        copiesLive = 0;
        copiesTaken = 0;
        decisions = 0;
    }
    void TearDown() override {
        admission::SetCopyAllocator(nullptr);
        admission::SetCopyRelease(nullptr);
    }

    // The held joins' memory as counted: what new has live and the copies.
    static size_t Used() {
        return liveBytes + static_cast<size_t>(copiesLive) * sizeof(host::HostJoinRequest);
    }

    void Join(HeldJoins& held, uint32_t address, uint32_t tick) {
        sim::FillJoinRequest(request_, u"Hank", address);
        held.Queue(&request_, tick);
    }

    host::HostJoinRequest request_{};
};

// 200,000 joins from 8,192 addresses of 32 networks, 1,000 a second, a frame every 50 ms; now
// and then a lookup answers. The joins held are capped in all, so the memory stays within a few
// megabytes of idle at every moment, and returns to near idle once the flood's joins lapse.
TEST_F(HeldJoinsMemoryTest, FloodOfJoinsStaysWithinAFewMegabytesOfIdle) {
    auto held = std::make_unique<HeldJoins>();
    const size_t idle = Used();
    size_t most = 0;
    uint32_t tick = 1000;
    for (int i = 0; i < kFloodJoins; ++i) {
        const uint32_t n = static_cast<uint32_t>(i) * 7919u % 8192u;
        Join(*held, 0x0A000000u | (n / 256) << 8 | (n % 256), tick);
        most = std::max(most, Used());
        tick += 1;
        if (i % 50 == 49) {
            const HeldJoins::Work work = held->Claim(HeldJoins::Claiming::Here);
            if (work.kind == HeldJoins::Work::Kind::LookUp) {
                held->Publish(work.address, admission::LookupAnswer{});
            }
            held->Sweep(tick, &Decide);
        }
    }
    held->Sweep(tick + admission::kPendingWindowMs + 1, &Decide);

    RecordProperty("most_above_idle_bytes", static_cast<int>(most - idle));
    EXPECT_EQ(held->Size(), 0u);
    EXPECT_GT(decisions, 0);
    EXPECT_GE(copiesTaken, admission::kJoinsHeldInAll);
    EXPECT_LT(most - idle, kFewMegabytes);
    // Left over: the capacity of the records and of the table, not a trace of each join.
    EXPECT_EQ(copiesLive, 0);
    EXPECT_LT(Used() - idle, kFewMegabytes / 4);
    held.reset();
}

// One address joins 200,000 times within one window while its lookup hangs: four joins are held,
// each further one is only counted, and when the lookup answers the frame decides four joins.
TEST_F(HeldJoinsMemoryTest, AddressJoiningWithoutEndCostsAFrameNoMoreThanItsFourJoins) {
    auto held = std::make_unique<HeldJoins>();
    const uint32_t address = 0x0A000001u;
    const HeldJoins::Work lookup = [&] {
        Join(*held, address, 1000);
        return held->Claim(HeldJoins::Claiming::Here);
    }();
    ASSERT_EQ(lookup.kind, HeldJoins::Work::Kind::LookUp);
    const size_t afterFirst = Used();
    for (int i = 1; i < kFloodJoins; ++i) {
        Join(*held, address, 1000 + static_cast<uint32_t>(i) / 10);
        if (i % 100 == 0) {
            held->Sweep(1000 + static_cast<uint32_t>(i) / 10, &Decide);
        }
    }
    EXPECT_EQ(held->Size(), static_cast<size_t>(admission::kJoinsPerAddress));
    EXPECT_EQ(copiesTaken, admission::kJoinsPerAddress);
    EXPECT_LT(Used() - afterFirst, size_t{16384});
    // The joins from the address wait on the one lookup under way: no second one starts.
    EXPECT_EQ(held->Claim(HeldJoins::Claiming::Here).kind, HeldJoins::Work::Kind::Done);
    EXPECT_EQ(decisions, 0);

    held->Publish(address, admission::LookupAnswer{});
    held->Sweep(30000, &Decide);
    EXPECT_EQ(decisions, admission::kJoinsPerAddress);
    EXPECT_EQ(held->TakeNotHeld().forAddress, kFloodJoins - admission::kJoinsPerAddress);
    held.reset();
}

}  // namespace
}  // namespace seatkeeper::testing
