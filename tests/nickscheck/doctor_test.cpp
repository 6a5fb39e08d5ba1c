// The doctor on small server folders: which findings each folder gives, at which severity, and the
// exit status of the worst; the encodings of Nicks.cfg; the leak count of memleaks.log. The folder
// of a whole week, written by the simulator, is checked against its expected reports by ctest.
#include "tools/nickscheck/server/doctor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "log/messages.h"
#include "sim/harness/scratch_folder.h"
#include "tests/nickscheck/pe_builder.h"
#include "tools/nickscheck/list/checker.h"
#include "tools/nickscheck/list/loaded_list.h"

namespace seatkeeper::nickscheck {
namespace {

namespace fs = std::filesystem;
using test_support::BuildImage;
using test_support::FakeImage;

std::string Library(uint16_t machine = 0x14C) {
    FakeImage image;
    image.machine = machine;
    image.fileVersion = std::vector<uint16_t>{1, 0, 0, 0};
    const std::vector<uint8_t> bytes = BuildImage(image);
    return std::string(bytes.begin(), bytes.end());
}

// A daily log line of the plug-in's own, at noon.
std::string Line(const std::string& message) {
    return "[12:00:00] " + message;
}

struct FolderCase {
    const char* name;
    std::map<std::string, std::string> files;  // name -> contents
    std::vector<std::string> findings;         // "severity code", in the report's order
    ExitStatus status;
};

class DoctorFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DoctorFolderTest, FindsWhatTheFolderHolds) {
    const FolderCase& folder = GetParam();
    seatkeeper::harness::ScratchFolder scratch;
    ASSERT_NO_THROW(scratch.Enter("doctor"));
    for (const auto& [name, contents] : folder.files) {
        if (contents == "<folder>") {
            fs::create_directory(name);
            continue;
        }
        std::ofstream(name, std::ios::binary) << contents;
    }
    const DoctorReport report = ExamineServerFolder(".", kDefaultDoctorDays);
    std::vector<std::string> found;
    for (const DoctorFinding& finding : report.findings)
        found.push_back(std::string(SeverityName(finding.Entry().severity)) + " " +
                        finding.Entry().code);
    EXPECT_EQ(found, folder.findings);
    EXPECT_EQ(report.Status(), folder.status);
}

const std::string kListed = "[Alice]\nIP 10.0.0.5\n[Troll]\nBanned\n";

INSTANTIATE_TEST_SUITE_P(
    Folders, DoctorFolderTest,
    ::testing::Values(
        FolderCase{"Empty",
                   {},
                   {"error hooks-missing", "error nicks-missing", "warning plugin-missing",
                    "note no-logs"},
                   ExitStatus::Errors},
        FolderCase{"EverythingInPlace",
                   {{"Seatkeeper.dll", Library()},
                    {"Hooks.dll", Library()},
                    {"Nicks.cfg", kListed},
                    {"korvathlog_1-18-2009.txt", Line("Max players limit has been set to 20.\n")}},
                   {},
                   ExitStatus::Clean},
        FolderCase{"DamagedLibrariesAndAFolderForTheList",
                   {{"Seatkeeper.dll", "MZ but nothing more"},
                    {"Hooks.dll", std::string(4096, '\0')},
                    {"Nicks.cfg", "<folder>"},
                    {"korvathlog_1-18-2009.txt", ""}},
                   {"error plugin-damaged", "error hooks-damaged", "error nicks-unreadable"},
                   ExitStatus::Errors},
        FolderCase{"WarningsOnly",
                   {{"Seatkeeper.dll", Library()},
                    {"Hooks.dll", Library()},
                    {"Nicks.cfg", "[Alice]\nIP 10.0.0.5\n[]\nx\n"},
                    {"korvathlog_1-18-2009.txt", ""},
                    {"memory.log", "out of memory\nout of memory\n"}},
                   {"warning nicks-warnings", "warning memory-log"},
                   ExitStatus::Warnings},
        FolderCase{"AListCutShortAndALostBan",
                   {{"Seatkeeper.dll", Library()},
                    {"Hooks.dll", Library()},
                    {"Nicks.cfg", "[Alice]\nIP 10.0.0.5\n"},
                    {"korvathlog_1-18-2009.txt",
                     Line("198.51.100.7 attempted to connect with a banned nickname \"Troll\"\n")},
                    {"korvathlog_1-19-2009.txt", Line(log::messages::kLoadOutOfMemory)}},
                   {"error log-failure", "warning ban-lost"},
                   ExitStatus::Errors},
        // Seats taken are told per nickname; a missing Nicks.cfg that a later reload found is
        // no longer an error, while one that the reload right after it did not find still is.
        FolderCase{"SeatsTakenAndAListFoundAgain",
                   {{"Seatkeeper.dll", Library()},
                    {"Hooks.dll", Library()},
                    {"Nicks.cfg", kListed},
                    {"korvathlog_1-18-2009.txt",
                     "[10:00:00] " + std::string(log::messages::kLoadNotOpened) +
                         "[10:00:00] Reserved Slots list has been reloaded.\n"
                         "[11:00:00] Reserved Slots list has been reloaded.\n"
                         "[12:00:00] 10.0.0.5 took a reserved slot for nickname \"Alice\" "
                         "(allowed address)\n"}},
                   {"note nicks-found-again", "note seat-use"},
                   ExitStatus::Clean},
        FolderCase{"AListStillMissing",
                   {{"Seatkeeper.dll", Library()},
                    {"Hooks.dll", Library()},
                    {"Nicks.cfg", kListed},
                    {"korvathlog_1-18-2009.txt",
                     "[10:00:00] " + std::string(log::messages::kLoadNotOpened) +
                         "[10:00:00] Reserved Slots list has been reloaded.\n"
                         "[11:00:00] 2.2.2.2 took a reserved slot for nickname \"Zed\" "
                         "(temporary slot)\n"}},
                   {"error log-failure", "note seat-use"},
                   ExitStatus::Errors},
        // Run where the package was unpacked: one finding says to copy the files into the
        // server's folder, none advises putting the server's files here.
        FolderCase{"TheUnpackedPackage",
                   {{"Seatkeeper.dll", Library()},
                    {"nickscheck.exe", Library()},
                    {"Nicks.example.cfg", kListed},
                    {"README.txt", "Seatkeeper\n"},
                    {"CHANGES.txt", "1.0\n"}},
                   {"error package-folder"},
                   ExitStatus::Errors},
        // Libraries built for x86-64 and ARM64; a leak report that reports no leak is no finding.
        FolderCase{"LibrariesForAnotherProcessor",
                   {{"Seatkeeper.dll", Library(0x8664)},
                    {"Hooks.dll", Library(0xAA64)},
                    {"Nicks.cfg", kListed},
                    {"korvathlog_1-18-2009.txt", ""},
                    {"memleaks.log", "Congratulations! No memory leaks found!\n"}},
                   {"error plugin-damaged", "error hooks-damaged"},
                   ExitStatus::Errors}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// The refused joins of a listed nickname as the doctor reads them from the log.
std::vector<DoctorFinding> RefusalFindings(const std::vector<std::string>& addresses) {
    seatkeeper::harness::ScratchFolder scratch("doctor-refused");
    std::ofstream("Seatkeeper.dll", std::ios::binary) << Library();
    std::ofstream("Hooks.dll", std::ios::binary) << Library();
    std::ofstream("Nicks.cfg", std::ios::binary) << "[Hank]\nIP 10.0.0.5\n";
    std::ofstream log("korvathlog_1-18-2009.txt", std::ios::binary);
    for (const std::string& address : addresses)
        log << Line(address + " attempted to connect from disallowed IP for nickname \"Hank\"\n");
    log.close();
    std::vector<DoctorFinding> found;
    for (const DoctorFinding& finding : ExamineServerFolder(".", kDefaultDoctorDays).findings) {
        if (std::string(finding.Entry().code) == "refused-address")
            found.push_back(finding);
    }
    return found;
}

// The doctor never widens a seat: a stranger refused under a regular's nickname from six
// networks gets no line that would let him in; from one or two networks the line holds exactly
// the addresses (the most frequent few) that its message names, no wildcard.
TEST(DoctorRefusals, NoLineWhenTheRefusalsCameFromMoreThanTwoNetworks) {
    const std::vector<DoctorFinding> found =
        RefusalFindings({"198.51.100.7", "198.52.100.7", "198.53.100.7", "198.54.100.7",
                         "198.55.100.7", "198.51.105.9", "198.56.1.1"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].add.has_value());
    EXPECT_NE(found[0].message.find("7 addresses in 6 different networks"), std::string::npos)
        << found[0].message;
    EXPECT_NE(found[0].fix.find("Someone else may be using the nickname Hank"), std::string::npos);
    EXPECT_NE(found[0].fix.find("Serial line"), std::string::npos);
    EXPECT_EQ(found[0].fix.find("IP "), std::string::npos) << found[0].fix;
}

TEST(DoctorRefusals, TheLineHoldsExactlyTheAddressesItsMessageNames) {
    const std::vector<DoctorFinding> found = RefusalFindings(
        {"203.0.113.50", "203.0.113.51", "203.0.113.51", "203.0.114.52", "203.0.114.52",
         "203.0.114.52", "203.0.113.53", "203.0.113.50", "203.0.113.54"});
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found[0].add.has_value());
    EXPECT_EQ(found[0].add->text, "IP 203.0.114.52 203.0.113.50 203.0.113.51");
    EXPECT_NE(found[0].message.find(
                  "Hank was refused from 203.0.114.52, 203.0.113.50 and 203.0.113.51 (7 times,"),
              std::string::npos)
        << found[0].message;
    EXPECT_EQ(found[0].message.find('*'), std::string::npos);
}

// The doctor and the check read Nicks.cfg through the same encoding and line-end helpers: for
// each file the doctor's description of it and the check's findings on the whole file agree.
TEST(DoctorFacts, TheDoctorAndTheCheckAgreeOnEncodingAndLineEnds) {
    struct Case {
        std::string bytes;
        const char* encoding;
        const char* lineEnds;
    };
    const Case cases[] = {
        {"", "empty", "none"},
        {"[Alice]\n", "ascii", "lf"},
        {"[Alice]\r\nIP 10.0.0.5\r\n", "ascii", "crlf"},
        {"[Alice]\rIP 10.0.0.5\r[Troll]\rBanned\r", "ascii", "cr"},
        {"[Alice]\r\nIP 10.0.0.5\n[Bob]\rIP 10.0.0.6\n", "ascii", "mixed"},
        {"[Alice]", "ascii", "none"},
        {"[Ren\xC3\xA9]\n", "utf-8", "lf"},
        {"\xEF\xBB\xBF[Alice]\n", "utf-8-bom", "lf"},
        {std::string("\xFF\xFE[\0A\0", 6), "utf-16", "none"},
        {std::string("[\0A\0", 4), "utf-16", "none"},
        // One zero byte near the start is no UTF-16 to either: the check names the line.
        {std::string("A\0lice]\n[Alice]\nIP 10.0.0.5\n", 27), "ascii", "lf"},
        {"[Ren\xE9]\n", "ansi", "lf"},
        {"[Ren\xC3", "ansi", "none"},  // a sequence cut off by the end of the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        seatkeeper::harness::ScratchFolder scratch;
        ASSERT_NO_THROW(scratch.Enter("nickscheck-encoding"));
        std::ofstream("Nicks.cfg", std::ios::binary) << c.bytes;
        const DoctorReport report = ExamineServerFolder(".", kDefaultDoctorDays);
        EXPECT_STREQ(JsonName(report.nickList.encoding), c.encoding);
        EXPECT_STREQ(JsonName(report.nickList.lineEnds), c.lineEnds);

        const CheckResult check = Check(LoadListFile("Nicks.cfg"));
        auto has = [&check](std::initializer_list<FindingKind> kinds) {
            return std::any_of(check.findings.begin(), check.findings.end(), [&](const Finding& f) {
                return std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end();
            });
        };
        EXPECT_EQ(has({FindingKind::Utf16}), report.nickList.encoding == TextEncoding::Utf16);
        EXPECT_EQ(has({FindingKind::ByteOrderMark, FindingKind::ByteOrderMarkHarmless}),
                  report.nickList.encoding == TextEncoding::Utf8ByteOrderMark);
        EXPECT_EQ(has({FindingKind::CrLineEnds}), report.nickList.lineEnds == LineEnds::Cr);
    }
}

std::string Guide() {
    std::ifstream file(fs::path(SEATKEEPER_SOURCE_DIR) / "docs/operators.md", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The guide's troubleshooting table gives the same advice as the reports: each failure line of
// the log has a row there (found by its words up to the first '.' or ':'), and each finding code
// of the doctor is named.
TEST(DoctorGuide, EachFailureLineHasATroubleshootingRowAndEachCodeIsNamed) {
    const std::string guide = Guide();
    const size_t troubleshooting = guide.find("\n## Troubleshooting\n");
    ASSERT_NE(troubleshooting, std::string::npos);
    const std::string table = guide.substr(troubleshooting);
    for (const LogKindEntry& entry : LogKinds()) {
        if (entry.concern == Concern::None)
            continue;
        std::string words = LineText(entry.kind);
        if (words.starts_with("Error - "))
            words.erase(0, 8);
        words = words.substr(0, words.find_first_of(".:"));
        SCOPED_TRACE(words);
        EXPECT_NE(table.find(words), std::string::npos);
    }
    for (const DoctorEntry& entry : DoctorCatalogue()) {
        SCOPED_TRACE(entry.code);
        EXPECT_NE(guide.find("`" + std::string(entry.code) + "`"), std::string::npos);
    }
}

}  // namespace
}  // namespace seatkeeper::nickscheck
