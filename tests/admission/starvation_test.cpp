// A stranger's flood cannot keep a listed regular out: addresses whose reverse lookups stall 13 s
// each join under the regular's public nickname every second, and the regular's own join from
// his allowed host, arriving at any moment of the flood, is still decided in time: within 15 s
// with six such addresses, within its 60-second window with twenty. Threads and held-back joins
// stay bounded meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

constexpr uint32_t kStall = 13000;
constexpr uint32_t kRejoinEvery = 1000;
constexpr uint32_t kFrame = 100;
constexpr const char* kRegularAddress = "192.0.2.10";

struct Flood {
    int addresses;
    uint32_t regularAfter;  // ms after the flood's first joins
    uint32_t decidedWithin;
};

class StarvationTest : public PluginFixture, public ::testing::WithParamInterface<Flood> {};

TEST_P(StarvationTest, RegularIsDecidedInTimeWhateverTheFlood) {
    const Flood flood = GetParam();
    Add({u"Hank", {"*.hank.example"}});
    for (int n = 0; n < flood.addresses; ++n) {
        const std::string address = "203.0.113." + std::to_string(n + 1);
        Environment().SetReverseName(Address(address.c_str()), "stalls.example.org", kStall);
    }
    Environment().SetReverseName(Address(kRegularAddress), "home.hank.example");
    ASSERT_NE(platform::CreateThread(&admission::ResolverThread), nullptr);

    const uint32_t end = flood.regularAfter + flood.decidedWithin + 5000;
    const std::string admitted = std::string("Hank ") + kRegularAddress + " limit 127";
    uint32_t decidedAfter = 0;
    size_t callsSeen = 0;
    size_t mostHeld = 0;
    for (uint32_t at = 0; at <= end; at += kFrame) {
        if (at % kRejoinEvery == 0) {
            for (int n = 0; n < flood.addresses; ++n) {
                Join(u"Hank", ("203.0.113." + std::to_string(n + 1)).c_str());
            }
        }
        if (at == flood.regularAfter) {
            Join(u"Hank", kRegularAddress);
        }
        Environment().Advance(kFrame);
        admission::FrameCallback();
        mostHeld = std::max(mostHeld, Held().Size());
        const std::vector<sim::HostCall>& calls = Model().Calls();
        for (; callsSeen < calls.size(); ++callsSeen) {
            if (decidedAfter == 0 && calls[callsSeen].operation == sim::HostOperation::AcceptJoin &&
                calls[callsSeen].arguments == admitted) {
                decidedAfter = at + kFrame - flood.regularAfter;
            }
        }
    }

    EXPECT_GT(decidedAfter, 0u) << "the regular was never admitted";
    EXPECT_LE(decidedAfter, flood.decidedWithin);
    RecordProperty("decided_after_ms", static_cast<int>(decidedAfter));
    // Bounded whatever the flood: the resolver and its lookup threads, and the joins of one
    // window.
    EXPECT_LE(Environment().ThreadsStarted(), 1 + admission::kLookupThreads);
    EXPECT_LE(mostHeld, static_cast<size_t>(flood.addresses) *
                                (admission::kPendingWindowMs / kRejoinEvery + 1) +
                            1);
}

// The regular arrives with the flood's first joins, during its first lookups, just before and
// after they return, and once the flood runs in its steady state; 2 s after the first joins is
// the moment of the lock-out found against a single resolver.
INSTANTIATE_TEST_SUITE_P(SixStallingAddresses, StarvationTest,
                         ::testing::Values(Flood{6, 0, 15000}, Flood{6, 500, 15000},
                                           Flood{6, 2000, 15000}, Flood{6, 7300, 15000},
                                           Flood{6, 13900, 15000}, Flood{6, 14000, 15000},
                                           Flood{6, 14100, 15000}, Flood{6, 40000, 15000}));
INSTANTIATE_TEST_SUITE_P(TwentyStallingAddresses, StarvationTest,
                         ::testing::Values(Flood{20, 0, 60000}, Flood{20, 2000, 60000},
                                           Flood{20, 13900, 60000}, Flood{20, 14100, 60000},
                                           Flood{20, 27100, 60000}, Flood{20, 45000, 60000},
                                           Flood{20, 70000, 60000}));

}  // namespace
}  // namespace seatkeeper::testing
