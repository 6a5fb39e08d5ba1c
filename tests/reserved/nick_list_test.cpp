// The nick-list loader: Nicks.cfg line rules, the working record, the saved player limit and
// the console clean-up.
#include "reserved/nick_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "console/level_load.h"
#include "host/patches.h"
#include "reserved/slot_manager.h"
#include "sim/harness/scratch_folder.h"
#include "sim/host/native_backend.h"

namespace seatkeeper::reserved {
namespace {

namespace fs = std::filesystem;

// Exactly 32 characters, the one length the loader accepts for a serial, in both letter cases so
// that a change of case would show in the expected text.
const std::string kSerial32 = "0123456789abcdef0123456789ABCDEF";

// A record as one line of text: the quoted nickname (characters outside printable ASCII as
// \uXXXX), its flags, its address patterns (host-name patterns marked h:) and its serials.
std::string Describe(const ReservedNick& record) {
    std::string text = "\"";
    for (const char16_t* c = record.nickname; *c != u'\0'; ++c) {
        // Inside this range a UTF-16 unit equals its ASCII code, so the narrowing cast loses
        // nothing.
        if (*c >= 0x20 && *c < 0x7F) {
            text += static_cast<char>(*c);
        } else {
            // Room for the longest escape: a backslash, the u, four hex digits and the terminator
            // make 7 bytes, and a char16_t never needs more than four digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
            text += escaped;
        }
    }
    text += "\"";
    if (record.banned)
        text += " banned";
    if (record.slotGranted)
        text += " seatkeeper";
    // The flag of the whole record, shown apart from the h: mark of each pattern, so that a record
    // whose flag and patterns disagree shows up in the text.
    if (record.needsHostName)
        text += " rdns";
    if (record.temporary)
        text += " temporary";
    text += " ip[";
    for (size_t i = 0; i < record.addressPatterns.size(); ++i) {
        if (i > 0)
            text += " ";
        if (record.addressPatterns[i].isHostName)
            text += "h:";
        text += record.addressPatterns[i].text;
    }
    text += "] serial[";
    for (size_t i = 0; i < record.serialPatterns.size(); ++i) {
        if (i > 0)
            text += " ";
        text += record.serialPatterns[i].text;
    }
    return text + "]";
}

// Keeps the order of the list, which matters: lookups answer with an earlier record before a later
// one of the same name.
std::vector<std::string> DescribeAll(const SlotManager& manager) {
    std::vector<std::string> lines;
    for (const ReservedNick& record : manager.reservedNicks)
        lines.push_back(Describe(record));
    return lines;
}

// Every fixed-width text is zero after its terminator, and records from the file carry no tick.
void ExpectWellFormed(const ReservedNick& record) {
    // Generic because nicknames are char16_t and the patterns char. The first loop finds the
    // terminator and the second demands zeros from there to the end, so leftovers of a longer
    // earlier text are caught even though printing the field would hide them.
    auto zeroTail = [](const auto* field, size_t capacity) {
        size_t i = 0;
        while (i < capacity && field[i] != 0)
            ++i;
        for (; i < capacity; ++i) {
            if (field[i] != 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(zeroTail(record.nickname, kNicknameCapacity)) << Describe(record);
    for (const AddressPattern& pattern : record.addressPatterns) {
        EXPECT_TRUE(zeroTail(pattern.text, kAddressTextCapacity)) << Describe(record);
    }
    for (const SerialPattern& pattern : record.serialPatterns) {
        EXPECT_TRUE(zeroTail(pattern.text, kSerialTextCapacity)) << Describe(record);
    }
    // A section without usable IP or Serial lines still ends up with the pattern "*", so neither
    // list is ever empty in a finished record.
    EXPECT_FALSE(record.addressPatterns.empty());
    EXPECT_FALSE(record.serialPatterns.empty());
    // Temporary records do carry the tick of their creation, so they are left out of this check.
    if (!record.temporary) {
        EXPECT_EQ(record.createdTick, 0u);
    }
}

// Each test runs in a fresh empty directory over a fresh simulated host, with the server ready
// and a process-wide manager.
class NickListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(scratch.Enter("sk-nick-list"));
        // The console command takes no manager, so it has to find this one through the
        // process-wide pointer.
        SetSlotManager(&manager);
        // Without it console::LoadNickList refuses with an error and leaves the list alone.
        ServerReady = 1;
    }

    void TearDown() override {
        ServerReady = 0;
        // Cleared before the fixture goes, as the manager is one of its members and the pointer
        // would dangle.
        SetSlotManager(nullptr);
        scratch.Leave();
    }

    // Binary mode and a std::string keep lone CRs and zero bytes as given. The stream closes on
    // return, so the loader finds the complete text.
    static void WriteNickList(const std::string& content) {
        std::ofstream out(kNickListFile, std::ios::binary | std::ios::trunc);
        out << content;
    }

    // Loads content as Nicks.cfg and answers the list as text.
    std::vector<std::string> Load(const std::string& content) {
        // Goes through the console command and not ReadNickList, so each load also runs the steps
        // that follow it, such as the saved limit and the console clean-up. Loading twice in one
        // test replaces the file's records, not the temporary ones.
        WriteNickList(content);
        console::LoadNickList();
        for (const ReservedNick& record : manager.reservedNicks)
            ExpectWellFormed(record);
        return DescribeAll(manager);
    }

    size_t CallCount(sim::HostOperation operation) {
        // Counts since the last ClearRecords, which is why tests clear the records after their own
        // preparations.
        return host.Model().CallsOf(operation).size();
    }

    sim::SimHost host;
    SlotManager manager;
    harness::ScratchFolder scratch;
};

struct FileCase {
    const char* what;
    std::string content;
    // One Describe text per record, in file order. An empty list means that no section was opened.
    // A record shows ip[*] and serial[*] where the file gave nothing usable.
    std::vector<std::string> expected;
};

// The rows share one manager, and each load must drop the records of the row before it; a record
// left over would appear in the next row's list.
TEST_F(NickListTest, ReadsSectionsKeysAndPatternsByTheLineRules) {
    // Over the 63 characters a nickname can hold, so its section is to be skipped and not cut.
    const std::string longName(70, 'N');
    // The longest address word that is kept. With an x as its 128th character the word is cut
    // first and tested for letters afterwards, so it stays an address and gets no host-name mark.
    const std::string ones127(127, '1');
    const FileCase cases[] = {
        {"a header alone", "[Alice]\n", {R"("Alice" ip[*] serial[*])"}},
        {"the operator's example",
         "; reserved players of the evening league\n[Alice]\nSeatkeeper\n"
         "IP 192.168.1.* 10.0.0.5 dsl-*\n[Troll]\nBanned\n[Bob]\n",
         {R"("Alice" seatkeeper rdns ip[192.168.1.* 10.0.0.5 h:dsl-*] serial[*])",
          R"("Troll" banned ip[*] serial[*])", R"("Bob" ip[*] serial[*])"}},
        {"CR LF line ends",
         "[Alice]\r\nIP 1.2.3.4\r\nSerial " + kSerial32 + "\r\n[Bob]\r\n",
         {R"("Alice" ip[1.2.3.4] serial[)" + kSerial32 + "]", R"("Bob" ip[*] serial[*])"}},
        {"a lone CR stays in the line", "[Alice]\r\r\n[Bob]\rIP 1.2.3.4\n", {}},
        {"a tab is part of the key",
         "[Alice]\nIP\t1.2.3.4\nBanned\t\n",
         {R"("Alice" ip[*] serial[*])"}},
        {"a tab before a word is part of the word",
         "[Alice]\nIP \t10.0.0.1  \thost\n",
         {"\"Alice\" rdns ip[\t10.0.0.1 h:\thost] serial[*]"}},
        {"an indented header is an ignored key line",
         "[Alice]\n [Bob]\nIP 1.2.3.4\n",
         {R"("Alice" ip[1.2.3.4] serial[*])"}},
        {"blanks inside the brackets belong to the name",
         "[ Bob ]\n",
         {R"(" Bob " ip[*] serial[*])"}},
        {"an empty header is too short",
         "[Alice]\n[]\nIP 1.2.3.4\n",
         {R"("Alice" ip[1.2.3.4] serial[*])"}},
        {"a header without its bracket is a key line",
         "[Alice]\n[Bob\nIP 1.2.3.4\n",
         {R"("Alice" ip[1.2.3.4] serial[*])"}},
        {"keys in any case",
         "[Alice]\nip 1.2.3.4\nsErIaL " + kSerial32 + "\nBANNED\nseatKEEPER extra words\n",
         {R"("Alice" banned seatkeeper ip[1.2.3.4] serial[)" + kSerial32 + "]"}},
        {"a run of blanks separates one word",
         "[Alice]\nIP   1.2.3.4\n",
         {R"("Alice" ip[1.2.3.4] serial[*])"}},
        {"an address and a host-name pattern",
         "[Alice]\nIP 1.2.3.4 host-*\n",
         {R"("Alice" rdns ip[1.2.3.4 h:host-*] serial[*])"}},
        {"a host-name pattern in capitals waits for the lookup too",
         "[Alice]\nIP HOST-*.EXAMPLE.NET\n[Bob]\nIP 1.2.3.4 Z\n[Carol]\nIP 1.2.3.A\n",
         {R"("Alice" rdns ip[h:HOST-*.EXAMPLE.NET] serial[*])",
          R"("Bob" rdns ip[1.2.3.4 h:Z] serial[*])", R"("Carol" rdns ip[h:1.2.3.A] serial[*])"}},
        {"only 32-character serials count",
         "[Alice]\nSerial * " + kSerial32.substr(1) + " " + kSerial32 + " " + kSerial32 +
             "0\n[Bob]\nSerial *\n",
         {R"("Alice" ip[*] serial[)" + kSerial32 + "]", R"("Bob" ip[*] serial[*])"}},
        {"address words are cut to 127 characters before the letter test",
         "[Alice]\nIP " + ones127 + "x " + std::string(200, 'h') + "\n",
         {R"("Alice" rdns ip[)" + ones127 + " h:" + std::string(127, 'h') + "] serial[*]"}},
        {"a line over 1022 characters is read in pieces",
         "[Alice]\nIP " + std::string(1019, '1') + "IP 9.9.9.9\n",
         {R"("Alice" ip[)" + ones127 + " 9.9.9.9] serial[*]"}},
        {"a CR LF just after a full piece or ending one is still one line end",
         "[Alice]\r\nIP " + std::string(1019, '1') + "\r\nIP 9.9.9.9\r\n[Bob]\r\nIP " +
             std::string(1018, '2') + "\r\nIP 8.8.8.8\r\n",
         {R"("Alice" ip[)" + ones127 + " 9.9.9.9] serial[*]",
          R"("Bob" ip[)" + std::string(127, '2') + " 8.8.8.8] serial[*]"}},
        // The key line fills a read to its 1021st character and its CR LF follows: kept apart,
        // the CR would end the serial as a 33rd character.
        {"a CR LF at a piece boundary still ends the line",
         "[Alice]\r\nSerial" + std::string(983, ' ') + kSerial32 + "\r\nIP 1.2.3.4\r\n",
         {R"("Alice" ip[1.2.3.4] serial[)" + kSerial32 + "]"}},
        // Cut to 63 characters the name would be another player's: the section is skipped whole
        // and the sections around it stay as they are.
        {"a section name longer than a nickname is skipped with its key lines",
         "[Bob]\nIP 1.1.1.1\n[" + longName + "]\nBanned\nIP 2.2.2.2\n; note\n[Carol]\nSeatkeeper\n",
         {R"("Bob" ip[1.1.1.1] serial[*])", R"("Carol" seatkeeper ip[*] serial[*])"}},
        {"a skipped section bans nobody", "[" + longName + "]\nBanned\n", {}},
        {"equal sections give two records",
         "[Bob]\n[bob]\nBanned\n",
         {R"("Bob" ip[*] serial[*])", R"("bob" banned ip[*] serial[*])"}},
        {"key lines before the first header do nothing",
         "IP 1.2.3.4\nBanned\nSeatkeeper\nSerial " + kSerial32 + "\n[Alice]\n",
         {R"("Alice" ip[*] serial[*])"}},
        {"no section at all", "IP 1.2.3.4\n; [Alice]\nBanned\n", {}},
        {"an empty file", "", {}},
        {"trailing blanks are trimmed, tabs are not",
         "[Alice]   \nIP 1.2.3.4   \n[Bob]\t\n",
         {R"("Alice" ip[1.2.3.4] serial[*])"}},
        {"short, blank and key-only lines",
         "[Alice]\n      \nab\nIP\nSerial\nIP  \n",
         {R"("Alice" ip[*] serial[*])"}},
        {"comments", "[Alice]\n;IP 1.2.3.4\n;[Bob]\n", {R"("Alice" ip[*] serial[*])"}},
        {"a last line without a line end",
         "[Alice]\nIP 1.2.3.4",
         {R"("Alice" ip[1.2.3.4] serial[*])"}},
        {"key lines add up",
         "[Alice]\nIP 1.1.1.1\nIP 2.2.2.2 3.3.3.3\nSerial *\n",
         {R"("Alice" ip[1.1.1.1 2.2.2.2 3.3.3.3] serial[*])"}},
        {"header bytes widen to the same code", "[Ren\xE9]\n", {R"("Ren\u00e9" ip[*] serial[*])"}},
    };
    for (const FileCase& c : cases) {
        // A non-fatal check with the row's description, so one failing rule doesn't hide the rows
        // after it.
        EXPECT_EQ(Load(c.content), c.expected) << c.what;
    }
}

// What an observer of the loader sees of one piece of the file.
struct SeenPiece {
    size_t pieceLength;
    bool endsWithLineFeed;
    // A zero byte ends the line as the loader sees it: "Serial x", a zero, "y" and LF are 11
    // bytes, but the line is "Serial x".
    bool holdsNul;
    // Without its line end and trailing blanks: "[Alice]" followed by two blanks is reported as
    // "[Alice]".
    std::string line;
    LineOutcome outcome;
    size_t addressPatterns;  // of the open section after the piece; npos when none is open
};

void RememberPiece(const LineReport& report, void* context) {
    auto& seen = *static_cast<std::vector<SeenPiece>*>(context);
    // Compared before the push, so the first piece must be number 1. Pieces are counted, not
    // lines: a line longer than one read takes two numbers.
    EXPECT_EQ(report.number, static_cast<int32_t>(seen.size()) + 1);
    seen.push_back(
        {report.pieceLength, report.endsWithLineFeed, report.holdsNul,
         std::string(report.line, report.length), report.outcome,
         report.section != nullptr ? report.section->addressPatterns.size() : std::string::npos});
}

TEST_F(NickListTest, LineObserverSeesWhatBecameOfEachPieceAndChangesNothing) {
    const std::string content = "IP 1.2.3.4\n[Alice]  \n; a comment\nab\nBaned\nIP 1.2.3.4 h\n" +
                                std::string("Serial x\0y\n", 11) + "Banned\nSeatkeeper\nIP " +
                                std::string(1100, '1') + "\n";
    // Loaded before the observer is set, as the reference for the claim that observing changes
    // nothing.
    const std::vector<std::string> unobserved = Load(content);

    std::vector<SeenPiece> seen;
    SetLineObserver(&RememberPiece, &seen);
    const std::vector<std::string> observed = Load(content);
    // The observer holds a pointer to the local vector, so it is taken away before the vector can
    // go out of scope.
    SetLineObserver(nullptr, nullptr);
    EXPECT_EQ(observed, unobserved);

    constexpr size_t kNone = std::string::npos;
    // The digits left in the first piece after "IP ": 3 + 1019 = 1022. Of the 1100 digits written
    // 81 remain, and with the LF they make the second piece of 82 bytes. That piece has no key in
    // front, so it is an unknown key and adds no pattern.
    const std::string ones(1019, '1');
    // The last number follows the open section as it grows: 0 after the header, 2 after the
    // address line, 3 after the long one. It is 0 and not 1 at the header because the default "*"
    // isn't there yet while the section is being read. The too short "Serial x" is still reported
    // as a Serial line, since the outcome names the key and not whether its words were accepted.
    const std::vector<std::tuple<size_t, bool, bool, std::string, LineOutcome, size_t>> expected = {
        {11, true, false, "IP 1.2.3.4", LineOutcome::OutsideSection, kNone},
        {10, true, false, "[Alice]", LineOutcome::Header, 0},
        {12, true, false, "; a comment", LineOutcome::Comment, 0},
        {3, true, false, "ab", LineOutcome::TooShort, 0},
        {6, true, false, "Baned", LineOutcome::UnknownKey, 0},
        {13, true, false, "IP 1.2.3.4 h", LineOutcome::Address, 2},
        {11, true, true, "Serial x", LineOutcome::Serial, 2},
        {7, true, false, "Banned", LineOutcome::Banned, 2},
        {11, true, false, "Seatkeeper", LineOutcome::Seatkeeper, 2},
        // A line longer than a read arrives in two pieces.
        {1022, false, false, "IP " + ones, LineOutcome::Address, 3},
        {82, true, false, std::string(81, '1'), LineOutcome::UnknownKey, 3},
    };
    // Fatal, as the loop below indexes expected by the size of seen.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        const SeenPiece& piece = seen[i];
        EXPECT_EQ(std::make_tuple(piece.pieceLength, piece.endsWithLineFeed, piece.holdsNul,
                                  piece.line, piece.outcome, piece.addressPatterns),
                  expected[i])
            << "piece " << i + 1;
    }
}

// A checker learns from the observer that a header was skipped and which lines went with it.
TEST_F(NickListTest, LineObserverTellsASkippedSectionApart) {
    // One character over the limit; the 63 K of the later header are the longest name that still
    // opens a section, so both sides of the limit are covered.
    const std::string name64(64, 'L');
    const std::string content = "[Bob]\n[" + name64 + "]\nBanned\nIP 1.2.3.4\n; c\nNope\n[" +
                                std::string(63, 'K') + "]\nIP 5.6.7.8\n";
    std::vector<SeenPiece> seen;
    SetLineObserver(&RememberPiece, &seen);
    const std::vector<std::string> observed = Load(content);
    SetLineObserver(nullptr, nullptr);
    EXPECT_EQ(observed, (std::vector<std::string>{
                            R"("Bob" ip[*] serial[*])",
                            "\"" + std::string(63, 'K') + R"(" ip[5.6.7.8] serial[*])"}));

    constexpr size_t kNone = std::string::npos;
    // Inside a skipped section a key line is told as skipped whether its key is known or not, so
    // "Nope" isn't an unknown key here. A comment stays a comment. No section is open until the
    // next valid header, hence kNone, and [Bob] must not receive the lines.
    const std::vector<std::pair<LineOutcome, size_t>> expected = {
        {LineOutcome::Header, 0},
        {LineOutcome::SkippedSectionHeader, kNone},
        {LineOutcome::SkippedSectionKeyLine, kNone},
        {LineOutcome::SkippedSectionKeyLine, kNone},
        {LineOutcome::Comment, kNone},
        {LineOutcome::SkippedSectionKeyLine, kNone},
        {LineOutcome::Header, 0},
        {LineOutcome::Address, 1},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(std::make_pair(seen[i].outcome, seen[i].addressPatterns), expected[i])
            << "piece " << i + 1 << ": " << seen[i].line;
    }
    // The observer gets the skipped name uncut, all 66 characters with its brackets, so a checker
    // can quote it.
    EXPECT_EQ(seen[1].line, "[" + name64 + "]");
}

// The loader itself names the record each section became, in the order of the file's pieces:
// behind the temporary records, with a skipped section and a repeated name between them.
struct SeenEvents {
    // Both callbacks write into this one list, since the test is about the order between line
    // reports and finished records.
    std::vector<std::string> events;
};

void RememberOutcome(const LineReport& report, void* context) {
    // Everything that opens no section is a plain "line", the skipped header included.
    static_cast<SeenEvents*>(context)->events.push_back(
        report.outcome == LineOutcome::Header ? "header" : "line");
}

void RememberCommit(size_t record, void* context) {
    // The number is an index into the manager's list, counted from 0 and with the temporary
    // records in front.
    static_cast<SeenEvents*>(context)->events.push_back("record " + std::to_string(record));
}

TEST_F(NickListTest, SectionObserverNamesTheRecordEachSectionBecame) {
    host.Environment().SetTickCount(5000);
    ASSERT_TRUE(manager.AddTemporaryNick(u"Temp"));
    SeenEvents seen;
    SetLineObserver(&RememberOutcome, &seen, &RememberCommit);
    Load("[Ann]\nIP 1.2.3.4\n[" + std::string(64, 'L') + "]\nBanned\n[ann]\n[Cy]\n");
    SetLineObserver(nullptr, nullptr);
    // A section becomes a record only when the next header or the end of the file closes it. So
    // "record 1" for Ann comes after her IP line and before the report of the skipped header,
    // which is the first of the two "line" entries that follow. The skipped section yields no
    // record, [ann] gets number 2 in spite of the repeated name, and "record 3" for Cy comes at
    // the end of the file. Temp holds index 0.
    EXPECT_EQ(seen.events, (std::vector<std::string>{"header", "line", "record 1", "line", "line",
                                                     "header", "record 2", "header", "record 3"}));
    // Clearing the line observer with two arguments must drop the commit callback as well, or it
    // would keep its pointer to the local events.
    EXPECT_EQ(CurrentLineObserver().committed, nullptr);
}

TEST_F(NickListTest, TemporaryRecordsStayInFrontAcrossReloads) {
    // Set before the record is made, as the creation tick is checked again after two reloads.
    host.Environment().SetTickCount(5000);
    ASSERT_TRUE(manager.AddTemporaryNick(u"Bob"));
    EXPECT_EQ(Load("[Bob]\nBanned\n[Carol]\n"),
              (std::vector<std::string>{R"("Bob" seatkeeper temporary ip[*] serial[*])",
                                        R"("Bob" banned ip[*] serial[*])",
                                        R"("Carol" ip[*] serial[*])"}));
    // The temporary record answers for Bob, so Bob is not refused as banned.
    ReservedNick* bob = manager.FindReservedNick(u"BOB");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->temporary, 1);
    EXPECT_EQ(bob->banned, 0);

    // The file's Bob and Carol go because the new text no longer names them; the temporary Bob
    // isn't from the file and stays.
    EXPECT_EQ(Load("[Dave]\n"),
              (std::vector<std::string>{R"("Bob" seatkeeper temporary ip[*] serial[*])",
                                        R"("Dave" ip[*] serial[*])"}));
    EXPECT_EQ(manager.reservedNicks[0].createdTick, 5000u);
}

TEST_F(NickListTest, LoadRefreshesSavedLimitThenCleansAndRefreshesTheConsole) {
    host.Model().SetPlayerLimit(40);
    manager.savedPlayerLimit = 12;
    // Drops the calls made while preparing, so that the refreshes found below come from the load.
    host.Model().ClearRecords();

    Load("IP 1.2.3.4\n");  // no section: the list stays empty, the rest still runs
    // The host's present limit replaces the saved 12, even though the file gave no record.
    EXPECT_EQ(manager.savedPlayerLimit, 40);
    std::vector<sim::HostCall> refreshes;
    // Other host calls are passed over, so the test fixes just the two refreshes: one each, A
    // before B.
    for (const sim::HostCall& call : host.Model().Calls()) {
        if (call.operation == sim::HostOperation::ConsoleRefreshA ||
            call.operation == sim::HostOperation::ConsoleRefreshB) {
            refreshes.push_back(call);
        }
    }
    EXPECT_EQ(refreshes, (std::vector<sim::HostCall>{{sim::HostOperation::ConsoleRefreshA, ""},
                                                     {sim::HostOperation::ConsoleRefreshB, ""}}));
}

// The file's records go, bans included: the operator is told. The limit and the console stay.
TEST_F(NickListTest, MissingFileLeavesOnlyTemporaryRecordsSaysSoAndTouchesNothingElse) {
    manager.AddTemporaryNick(u"Temp");
    Load("[Alice]\n");
    // A command that a successful load would remove; finding it still there proves that the
    // clean-up didn't run.
    void* foreign = host.Model().AddForeignCommand("plimit", 0x46000000);
    fs::remove(kNickListFile);
    // Host limit and saved limit are set apart, 50 and 16, so that copying one to the other would
    // show.
    host.Model().SetPlayerLimit(50);
    manager.savedPlayerLimit = 16;
    host.Model().ClearRecords();

    ::testing::internal::CaptureStdout();
    console::LoadNickList();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error - Unable to open Nicks.cfg: the reserved list holds only the temporary "
              "slots.\n");
    // Alice was loaded a moment ago and must be gone: a file that can't be opened empties the
    // file's part of the list and doesn't keep the old one.
    EXPECT_EQ(DescribeAll(manager),
              (std::vector<std::string>{R"("Temp" seatkeeper temporary ip[*] serial[*])"}));
    EXPECT_EQ(manager.savedPlayerLimit, 16);
    EXPECT_EQ(host.Model().ConsoleCommandList(), (std::vector<void*>{foreign}));
    EXPECT_EQ(CallCount(sim::HostOperation::ConsoleRefreshA), 0u);
    EXPECT_EQ(CallCount(sim::HostOperation::ConsoleRefreshB), 0u);
}

// The loader only loads: the saved limit, the host's console and the log are the level-load
// routine's, which takes them only after a load that opened the file.
TEST_F(NickListTest, LoaderOnlyLoads) {
    ASSERT_TRUE(manager.AddTemporaryNick(u"Temp"));
    void* foreign = host.Model().AddForeignCommand("plimit", 0x46000000);
    host.Model().SetPlayerLimit(50);
    manager.savedPlayerLimit = 16;
    host.Model().ClearRecords();
    // The check for a ready server belongs to the console command. ReadNickList has to work
    // without it.
    ServerReady = 0;  // the loader does not ask

    WriteNickList("[Alice]\nBanned\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ReadNickList(manager), NickListRead::Loaded);
    EXPECT_EQ(DescribeAll(manager),
              (std::vector<std::string>{R"("Temp" seatkeeper temporary ip[*] serial[*])",
                                        R"("Alice" banned ip[*] serial[*])"}));
    fs::remove(kNickListFile);
    // The caller learns of the missing file from the result alone, but the file's records are
    // dropped here already.
    EXPECT_EQ(ReadNickList(manager), NickListRead::NotOpened);
    EXPECT_EQ(DescribeAll(manager),
              (std::vector<std::string>{R"("Temp" seatkeeper temporary ip[*] serial[*])"}));
    // Capturing spans both reads, so neither the successful nor the failed one may print.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(manager.savedPlayerLimit, 16);
    EXPECT_EQ(host.Model().ConsoleCommandList(), (std::vector<void*>{foreign}));
    // Holds because the records were cleared after the limit was set.
    EXPECT_TRUE(host.Model().Calls().empty());
}

TEST_F(NickListTest, RefusesWhileTheServerIsNotReady) {
    Load("[Alice]\n");
    host.Model().SetPlayerLimit(50);
    host.Model().ClearRecords();
    // The file now names another player, so a load that ran in spite of the refusal would replace
    // Alice by Bob.
    WriteNickList("[Bob]\n");
    ServerReady = 0;

    ::testing::internal::CaptureStdout();
    console::LoadNickList();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error - Unable to load reserved slot. [1]\n");
    EXPECT_EQ(DescribeAll(manager), (std::vector<std::string>{R"("Alice" ip[*] serial[*])"}));
    // Only rules out the new limit, since the earlier load has already saved the one that held
    // then.
    EXPECT_NE(manager.savedPlayerLimit, 50);
    EXPECT_TRUE(host.Model().Calls().empty());
}

TEST_F(NickListTest, RemovesOtherModulesPlimitCommands) {
    sim::HostModel& model = host.Model();
    // Just under 0x45000000, where removal begins, so this one stays although its name matches.
    void* below = model.AddForeignCommand("plimit", 0x44FFFFFC);
    // High enough to be removed, but kept for its name: both conditions must hold.
    void* kick = model.AddForeignCommand("kick", 0x46000000);
    // The lower bound itself, which counts as inside.
    model.AddForeignCommand("plimit", 0x45000000);
    // The name only has to contain "plimit". Once the entry before it is removed, this one moves
    // into the freed index, so a loop that stepped on after each removal would miss it.
    model.AddForeignCommand("setplimit", 0x46000010);  // right behind: the same index again
    // Kept, because the name is compared with regard to case.
    void* upper = model.AddForeignCommand("PLIMIT", 0x46000020);
    // As a signed number this would be negative and fall below the bound. Being last, it also
    // shows that the walk reaches the end of a list that has shrunk.
    model.AddForeignCommand("plimitmax", 0xFFFFFFF0);  // compared unsigned; last in the list

    Load("[Alice]\n");
    EXPECT_EQ(model.ConsoleCommandList(), (std::vector<void*>{below, kick, upper}));
    // The host keeps the count apart from the entries, so it has to come down from six to three
    // with the removals.
    EXPECT_EQ(*model.ConsoleCommandCount(), 3);

    // Nothing is left to remove on the next load.
    Load("[Alice]\n");
    EXPECT_EQ(model.ConsoleCommandList(), (std::vector<void*>{below, kick, upper}));
}

}  // namespace
}  // namespace seatkeeper::reserved
