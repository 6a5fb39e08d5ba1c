// The checker's judgement of what an address pattern can match, held against the plug-in's own
// wildcard matcher: a pattern the checker calls unmatchable must match none of a broad set of
// addresses, and one it calls matchable must have an address the plug-in's matcher takes.
#include "tools/nickscheck/list/pattern_reach.h"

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

// Words of an IP line with letters: a dotted number with a letter in it is an address mistyped,
// with the digits offered where the letters look like them; a host name's labels are left alone.
TEST(PatternReach, LettersInADottedNumber) {
    struct Case {
        const char* pattern;
        PatternFault fault;
        const char* rewrite;
    };
    const Case cases[] = {
        {"81.2.69.16O", PatternFault::LookalikeDigit, "81.2.69.160"},
        {"83.24.l.*", PatternFault::LookalikeDigit, "83.24.1.*"},
        {"I0.o.0.5", PatternFault::LookalikeDigit, "10.0.0.5"},
        {"10.l.x.x", PatternFault::LookalikeDigit, "10.1.*"},
        {"192.168.1.x", PatternFault::LetterForPart, "192.168.1.*"},
        {"10.0.0.5a", PatternFault::LetterInAddress, ""},
        {"a7.dsl.example.net", PatternFault::None, ""},
        {"mail.example.org", PatternFault::None, ""},
        {"dsl-*", PatternFault::None, ""},
        {"h7.dsl", PatternFault::None, ""},
        {"home.l0", PatternFault::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const PatternDiagnosis diagnosis = Diagnose(c.pattern, true);
        EXPECT_EQ(diagnosis.fault, c.fault);
        EXPECT_EQ(diagnosis.rewrite, c.rewrite);
        EXPECT_EQ(WrittenAsAddress(c.pattern), c.fault != PatternFault::None);
    }
}

// An address of four parts ending in 0 is the single address, and the network is offered.
TEST(PatternReach, AnAddressEndingInZero) {
    EXPECT_EQ(Diagnose("192.168.1.0", false).fault, PatternFault::SingleAddress);
    EXPECT_EQ(Diagnose("192.168.1.0", false).rewrite, "192.168.1.*");
    EXPECT_EQ(Diagnose("10.0.0.0", false).rewrite, "10.*");
    EXPECT_EQ(Diagnose("192.168.1.10", false).fault, PatternFault::None);
    EXPECT_EQ(Diagnose("192.168.*.0", false).fault, PatternFault::None);
}

}  // namespace
}  // namespace seatkeeper::nickscheck
