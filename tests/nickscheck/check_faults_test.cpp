// Faults a careful developer could make in the check, each held by what the operator would see:
// a pattern that works judged unable to match, a fix that loses the address it was about, an
// ignored line called what it is not, an invisible byte of a section name not shown.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sim/harness/scratch_folder.h"
#include "tools/nickscheck/list/checker.h"
#include "tools/nickscheck/output/text.h"

namespace seatkeeper::nickscheck {
namespace {

struct Checked {
    LoadedList list;
    CheckResult result;
};

Checked CheckFile(const std::string& text) {
    harness::ScratchFolder scratch("check-faults");
    std::ofstream("Nicks.cfg", std::ios::binary) << text;
    LoadedList list = LoadListFile("Nicks.cfg");
    CheckResult result = Check(list);
    return {std::move(list), std::move(result)};
}

const Finding* At(const CheckResult& result, int line) {
    for (const Finding& finding : result.findings) {
        if (finding.line == line)
            return &finding;
    }
    return nullptr;
}

TEST(CheckFaults, PatternsThatCanMatchAreNoError) {
    const Checked checked =
        CheckFile("[Ann]\nIP host_1.example.net\n[Cid]\nIP 10.0.0.255 255.255.255.255\n");
    EXPECT_EQ(checked.result.Errors(), 0);
    EXPECT_EQ(At(checked.result, 2), nullptr);
    EXPECT_EQ(At(checked.result, 4), nullptr);
}

TEST(CheckFaults, AnAddressWrittenAsANetworkOrRangeKeepsItsSpecificFix) {
    const Checked checked = CheckFile("[Dan]\nIP 10.0.0.5/32\n[Eve]\nIP 192.168.1.1-50\n");
    const Finding* cidr = At(checked.result, 2);
    const Finding* range = At(checked.result, 4);
    ASSERT_NE(cidr, nullptr);
    ASSERT_NE(range, nullptr);
    EXPECT_NE(cidr->fix.find("`10.0.0.5`"), std::string::npos) << cidr->fix;
    EXPECT_NE(range->fix.find("`192.168.1.*`"), std::string::npos) << range->fix;
}

TEST(CheckFaults, AWordOneCharacterOffASerialDoesNotNameOne) {
    for (const size_t length : {31u, 33u}) {
        const std::string word = std::string(length, 'a');
        const Checked checked =
            CheckFile("[Fay]\nSerial " + std::string(32, 'b') + "\n" + word + "\n");
        const Finding* ignored = At(checked.result, 3);
        ASSERT_NE(ignored, nullptr) << length;
        EXPECT_EQ(ignored->message.find("names a serial"), std::string::npos) << ignored->message;
    }
}

TEST(CheckFaults, ASectionNameEndingInDelIsShownWithIt) {
    const Checked checked = CheckFile("[Bob\x7F]\nIP 10.0.0.1\n");
    ASSERT_EQ(checked.list.records.size(), 1u);
    EXPECT_EQ(Printable(ToBytes(checked.list.records[0].nickname)), "Bob\\x7F");
}

}  // namespace
}  // namespace seatkeeper::nickscheck
