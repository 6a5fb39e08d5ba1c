// The checker's judgement of what an address pattern can match, held against the plug-in's own
// wildcard matcher: a pattern the checker calls unmatchable must match none of a broad set of
// addresses, and one it calls matchable must have an address the plug-in's matcher takes.
#include "tools/nickscheck/pattern_reach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reserved/slot_manager.h"

namespace seatkeeper::nickscheck {
namespace {

// Addresses as the plug-in writes them, with parts of one, two and three digits at the edges of
// what each length allows.
const std::vector<std::string>& SampleAddresses() {
    static const std::vector<std::string> addresses = [] {
        const char* parts[] = {"0",   "1",   "5",   "9",   "10",  "25",  "50", "99",
                               "100", "168", "192", "199", "200", "250", "255"};
        std::vector<std::string> all;
        for (const char* a : parts)
            for (const char* b : parts)
                for (const char* c : parts)
                    for (const char* d : parts)
                        all.push_back(std::string(a) + "." + b + "." + c + "." + d);
        return all;
    }();
    return addresses;
}

bool PluginMatchesASample(const std::string& pattern) {
    for (const std::string& address : SampleAddresses()) {
        if (reserved::WildcardMatch(pattern.c_str(), address.c_str()))
            return true;
    }
    return false;
}

TEST(PatternReach, AgreesWithThePluginsMatcherOnAddresses) {
    const struct {
        const char* pattern;
        bool matchable;
    } cases[] = {
        {"10.0.0.5", true},    {"192.168.1.*", true},
        {"10.*", true},        {"*", true},
        {"*.*.*.*", true},     {"1?.0.0.1", true},
        {"25?.0.0.1", true},   {"*5", true},
        {"?.?.?.?", true},     {"*.1", true},
        {"10.0.0.0/8", false}, {"192.168.1.1-192.168.1.50", false},
        {"10.0.0.5,", false},  {"10.0.0.300", false},
        {"1.2.3.4.5", false},  {"192.168.1", false},
        {"192.168.1.", false}, {"010.0.0.5", false},
        {"26?.0.0.1", false},  {"?", false},
        {"1..2.3", false},     {".1.2.3", false},
        {"*..*", false},       {"2001:db8::1", false},
        {"10.0.0.5;", false},  {"?????????????????", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(MatchesSomeAddress(c.pattern), c.matchable);
        if (c.matchable) {
            EXPECT_TRUE(PluginMatchesASample(c.pattern)) << "no sample address shows the match";
        } else {
            EXPECT_FALSE(PluginMatchesASample(c.pattern));
        }
    }
}

}  // namespace
}  // namespace seatkeeper::nickscheck
