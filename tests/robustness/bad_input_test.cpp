// Nicks.cfg files that no operator means to write: binary noise, only NUL bytes, a 100 MB file,
// a single 10 MB line, 100,000 sections, texts at and just beyond every field width, and every
// kind of line end. The loader never fails, keeps the list consistent, and holds at most the list
// it builds and one line's working state: the memory of a load is bounded by the records the
// file gives, never by the file's size. The big files are written at test time into the scratch
// directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/level_load.h"
#include "failing_allocator.h"
#include "host/patches.h"
#include "list_checks.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/host/native_backend.h"
#include "tests/admission/plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

namespace fi = fault_injection;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What one line's working state may take beyond the list: the line as a dual string and its
// words, the working record with its patterns.
constexpr long long kWorkingStateBytes = 64 * 1024;

// The admission tests' fixture: a plug-in over a fresh simulated host in a scratch directory.
class BadInput : public PluginFixture {
  protected:
    std::ofstream NickFile() {
        return std::ofstream("Nicks.cfg", std::ios::binary | std::ios::trunc);
    }

    // Loads Nicks.cfg, counting the plug-in's memory: answers the most it held at one time
    // beyond what the list holds afterwards, and checks the list.
    long long Load() {
        // The list starts empty, so that what the load keeps is what it counted.
        Manager().reservedNicks.clear();
        Manager().reservedNicks.shrink_to_fit();
        const long long before = fi::LiveCountedBytes();
        fi::Arm(0);
        console::LoadNickList();
        fi::Disarm();
        kept_ = fi::LiveCountedBytes() - before;
        ExpectRecordsConsistent(Manager());
        return fi::PeakCountedBytes() - before - kept_;
    }

    // Bytes the list holds after the last load (counted from that load's allocations).
    long long Kept() const { return kept_; }

    std::vector<std::string> List() { return DescribeList(Manager()); }

  private:
    long long kept_ = 0;
};

TEST_F(BadInput, NoiseAndNulBytesGiveAConsistentListAndKeepNoMoreThanItsRecords) {
    std::mt19937 random(12);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    // Noise with the characters that shape the file made common: brackets, spaces, line ends.
    std::string shaped = noise;
    const char shapes[] = {'[', ']', ' ', '\n', '\r', 'I', 'P', ';'};
    for (size_t i = 0; i < shaped.size(); i += 3) {
        shaped[i] = shapes[random() % sizeof shapes];
    }
    for (const std::string* content : {&noise, &shaped}) {
        WriteNickList(*content);
        const long long beyond = Load();
        EXPECT_LE(beyond, Kept() + kWorkingStateBytes);
    }

    WriteNickList(std::string(1 << 20, '\0'));
    EXPECT_LE(Load(), kWorkingStateBytes);
    EXPECT_THAT(List(), IsEmpty());
}

TEST_F(BadInput, HundredMegabyteFileIsReadLineByLineNotHeld) {
    {
        std::ofstream out = NickFile();
        const std::string block =
            std::string("; ") + std::string(97, 'c') + "\n" + "IP 1.2.3.4 before any section\n";
        std::string chunk;
        while (chunk.size() < (1 << 20)) {
            chunk += block;
        }
        for (int i = 0; i < 100; ++i) {
            out << chunk;
        }
        out << "[End]\nIP 10.0.0.*\n";
    }
    EXPECT_LE(Load(), kWorkingStateBytes);
    EXPECT_THAT(List(), ElementsAre("End ip 10.0.0.* serial *"));
}

TEST_F(BadInput, TenMegabyteLineArrivesInPiecesOfItsOwn) {
    {
        std::ofstream out = NickFile();
        out << "[Alice]\nIP ";
        out << std::string(10 << 20, 'a');
        out << "\n[Bob]\n";
    }
    EXPECT_LE(Load(), kWorkingStateBytes);
    // The first piece holds the key and a word cut to 127 characters; the other pieces begin
    // with no key.
    EXPECT_THAT(List(), ElementsAre("Alice rdns ip h:" + std::string(127, 'a') + " serial *",
                                    "Bob ip * serial *"));
}

TEST_F(BadInput, HundredThousandSectionsAreAllListedWithinTheirOwnMemory) {
    constexpr int kSections = 100000;
    {
        std::ofstream out = NickFile();
        for (int i = 0; i < kSections; ++i) {
            out << "[p" << i << "]\nIP 10." << i / 65536 << '.' << i / 256 % 256 << ".*\n";
        }
    }
    // Growing the list copies it once more at most: the old array beside the new one.
    const long long beyond = Load();
    EXPECT_LE(beyond, Kept() + kWorkingStateBytes);
    ASSERT_EQ(Manager().reservedNicks.size(), static_cast<size_t>(kSections));
    EXPECT_EQ(Describe(Manager().reservedNicks.back()), "p99999 ip 10.1.134.* serial *");
}

TEST_F(BadInput, TextsAtAndJustBeyondTheirFieldWidths) {
    const std::string serial32(32, 'S');
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {"nickname of 63 and of 64 characters: the second section is skipped",
         "[" + std::string(63, 'n') + "]\n[" + std::string(63, 'n') + "X]\nBanned\n",
         {std::string(63, 'n') + " ip * serial *"}},
        {"section names up to the longest piece are skipped alike",
         "[" + std::string(1020, 'k') + "]\nBanned\n[A]\n",
         {"A ip * serial *"}},
        {"address patterns of 127 and 128 characters: the second is cut",
         "[A]\nIP " + std::string(127, '1') + " " + std::string(128, '2') + "\n",
         {"A ip " + std::string(127, '1') + " " + std::string(127, '2') + " serial *"}},
        {"a letter cut off as the 128th character makes no host-name pattern",
         "[A]\nIP " + std::string(127, '1') + "x\n",
         {"A ip " + std::string(127, '1') + " serial *"}},
        {"serials of 31, 32 and 33 characters: only 32 is taken",
         "[A]\nSerial " + serial32.substr(1) + " " + serial32 + " " + serial32 + "T\n",
         {"A ip * serial " + serial32}},
        {"the longest line, 1022 characters, and the piece after it",
         "[A]\nIP " + std::string(1019, '3') + "4.5.6.7\n",
         {"A ip " + std::string(127, '3') + " serial *"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteNickList(c.file);
        Load();
        EXPECT_EQ(List(), c.list);
    }
}

TEST_F(BadInput, EveryKindOfLineEnd) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {"LF",
         "[Alice]\nIP 1.2.3.4\n[Bob]\nBanned\n",
         {"Alice ip 1.2.3.4 serial *", "Bob banned ip * serial *"}},
        {"CR LF",
         "[Alice]\r\nIP 1.2.3.4\r\n[Bob]\r\nBanned\r\n",
         {"Alice ip 1.2.3.4 serial *", "Bob banned ip * serial *"}},
        {"CR LF, last line without an end", "[Alice]\r\nIP 1.2.3.4", {"Alice ip 1.2.3.4 serial *"}},
        // A CR alone ends no line: the file is one line, which is no header.
        {"CR alone", "[Alice]\rIP 1.2.3.4\r[Bob]\rBanned\r", {}},
        // Mixed: the CR alone stays inside its line, which then neither is a header nor starts
        // with a key.
        {"mixed",
         "[Alice]\r\nIP 1.2.3.4\n[Bob]\rIP 5.6.7.8\r\n[Carol]\n\r\nSerial " + std::string(32, 'c') +
             "\r\n",
         {"Alice ip 1.2.3.4 serial *", "Carol ip * serial " + std::string(32, 'c')}},
        // A CR before the line's trailing blanks is part of the last word.
        {"CR before trailing spaces", "[Alice]\nIP 1.2.3.4\r  \n", {"Alice ip 1.2.3.4\r serial *"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteNickList(c.file);
        Load();
        EXPECT_EQ(List(), c.list);
    }
}

}  // namespace
}  // namespace seatkeeper::testing
