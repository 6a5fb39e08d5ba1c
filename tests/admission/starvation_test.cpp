// A stranger's flood cannot keep a listed regular out: joins under the regular's public nickname
// from addresses whose reverse lookups stall or never answer, and the regular's own join (his
// lookup answers in 300 ms), arriving at any moment of the flood, is admitted within 5 s. Threads
// and held-back joins stay bounded meanwhile, and no address holds more than four joins.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

constexpr uint32_t kFrame = 50;
constexpr uint32_t kNever = 0x7FFFFFFF;
constexpr const char* kRegularAddress = "192.0.2.10";
constexpr uint32_t kAdmittedWithin = 5000;

struct Flood {
    const char* name;
    int networks;           // /24 networks of the stranger, 203.0.N.0
    int perNetwork;         // addresses in each
    uint32_t answersAfter;  // ms each of the stranger's lookups takes
    uint32_t joinEvery;     // ms between two of the stranger's joins, round the addresses
    uint32_t lasts;         // ms the flood goes on
    uint32_t regularAfter;  // ms after the flood's first join
};

class StarvationTest : public PluginFixture, public ::testing::WithParamInterface<Flood> {};

TEST_P(StarvationTest, RegularIsAdmittedWithinFiveSecondsWhateverTheFlood) {
    const Flood flood = GetParam();
    Add({u"Hank", {"*.hank.example"}});
    std::vector<std::string> stranger;
    for (int network = 0; network < flood.networks; ++network) {
        for (int n = 1; n <= flood.perNetwork; ++n) {
            stranger.push_back("203.0." + std::to_string(network) + "." + std::to_string(n));
            Environment().SetReverseName(Address(stranger.back().c_str()), "stalls.example.org",
                                         flood.answersAfter);
        }
    }
    Environment().SetReverseName(Address(kRegularAddress), "home.hank.example", 300);
    ASSERT_NE(platform::CreateThread(&admission::ResolverThread), nullptr);

    const std::string admitted = std::string("Hank ") + kRegularAddress + " limit 127";
    uint32_t decidedAfter = 0;
    size_t callsSeen = 0;
    size_t mostHeld = 0;
    size_t next = 0;
    const uint32_t end = std::max(flood.lasts, flood.regularAfter + kAdmittedWithin + kFrame);
    for (uint32_t at = 0; at <= end; at += kFrame) {
        if (at < flood.lasts) {
            // As many of the stranger's joins in this frame as the rate gives.
            for (uint32_t k = at / flood.joinEvery; k < (at + kFrame) / flood.joinEvery; ++k) {
                Join(u"Hank", stranger[next++ % stranger.size()].c_str());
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
        std::map<uint32_t, int> perAddress;
        for (const admission::HeldJoinView& record : Held().Snapshot()) {
            ASSERT_LE(++perAddress[record.address], admission::kJoinsPerAddress);
        }
    }

    EXPECT_GT(decidedAfter, 0u) << "the regular was never admitted";
    EXPECT_LE(decidedAfter, kAdmittedWithin);
    RecordProperty("decided_after_ms", static_cast<int>(decidedAfter));
    EXPECT_LE(Environment().ThreadsStarted(), admission::kLookupThreads);
    EXPECT_LE(mostHeld, stranger.size() * admission::kJoinsPerAddress + 1);
}

// (a) eight addresses whose lookups never answer, each joining again every second; (b) 64
// addresses of one /24 answering after 10 s, 20 joins a second for two minutes; (c) 16 /24
// networks of 4 addresses each, answering after 10 s, 20 joins a second. The regular comes with
// the first joins, while the first lookups run, as they answer, and in the steady state.
INSTANTIATE_TEST_SUITE_P(
    Floods, StarvationTest,
    ::testing::Values(Flood{"NeverAnswering_0", 8, 1, kNever, 125, 90000, 0},
                      Flood{"NeverAnswering_2000", 8, 1, kNever, 125, 90000, 2000},
                      Flood{"NeverAnswering_61000", 8, 1, kNever, 125, 90000, 61000},
                      Flood{"OneNetwork_0", 1, 64, 10000, 50, 120000, 0},
                      Flood{"OneNetwork_10000", 1, 64, 10000, 50, 120000, 10000},
                      Flood{"OneNetwork_95000", 1, 64, 10000, 50, 120000, 95000},
                      Flood{"SixteenNetworks_0", 16, 4, 10000, 50, 120000, 0},
                      Flood{"SixteenNetworks_11000", 16, 4, 10000, 50, 120000, 11000},
                      Flood{"SixteenNetworks_95000", 16, 4, 10000, 50, 120000, 95000}),
    [](const ::testing::TestParamInfo<Flood>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seatkeeper::testing
