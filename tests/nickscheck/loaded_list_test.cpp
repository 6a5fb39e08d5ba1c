// Loading a Nicks.cfg as a value: two files load one after the other in one process, each to its
// own list, and every process-wide setting the plug-in reads is as it was afterwards, also when
// the load ends early.
#include "tools/nickscheck/list/loaded_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/patches.h"
#include "reserved/slot_manager.h"
#include "sim/harness/scratch_folder.h"
#include "sim/host/native_backend.h"
#include "tools/nickscheck/output/exit_status.h"
#include "tools/nickscheck/output/text.h"

namespace seatkeeper::nickscheck {
namespace {

namespace fs = std::filesystem;
using reserved::LineOutcome;

const std::string kSerial = "0123456789abcdef0123456789abcdef";

void CountCall(const reserved::LineReport&, void* context) {
    ++*static_cast<int*>(context);
}

// Standard output's open file, to tell whether it is the same one as before.
std::pair<dev_t, ino_t> StandardOutput() {
    struct stat status {};
    if (fstat(fileno(stdout), &status) != 0)
        return {0, 0};
    return {status.st_dev, status.st_ino};
}

// A record as "nickname line flags | address patterns | serial patterns", each pattern with the
// line it came from ("-": added by the plug-in) and host names marked h:.
std::string Describe(const RecordView& record) {
    auto line = [](const PatternView& p) { return p.line ? std::to_string(*p.line) : "-"; };
    std::string text = ToBytes(record.nickname) + " " + std::to_string(record.line);
    text += record.banned ? " banned" : "";
    text += record.needsHostName ? " rdns" : "";
    text += " |";
    for (const PatternView& p : record.addressPatterns)
        text += " " + std::string(p.hostName ? "h:" : "") + p.text + "@" + line(p);
    text += " |";
    for (const PatternView& p : record.serialPatterns)
        text += " " + p.text + "@" + line(p);
    return text;
}

std::vector<std::string> Describe(const LoadedList& list) {
    std::vector<std::string> records;
    for (const RecordView& record : list.records)
        records.push_back(Describe(record));
    return records;
}

// Settings of the test's own, none of them nickscheck's: the loads must leave them all as they
// are. The test runs in a folder of its own, with TMPDIR a fresh empty folder.
class LoadedListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(work_.Enter("sk-nickscheck-load"));
        temporary_ = work_.Path() / "tmp";
        fs::create_directory(temporary_);
        const char* before = std::getenv("TMPDIR");
        savedTmpdir_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        setenv("TMPDIR", temporary_.c_str(), 1);

        host_.emplace();
        hostModel_ = &host_->Model();
        environment_ = &host_->Environment();
        manager_.emplace();
        reserved::ReservedNick zed;
        zed.nickname[0] = u'Z';
        manager_->CommitNick(zed);
        reserved::SetSlotManager(&*manager_);
        reserved::SetLineObserver(&CountCall, &observerCalls_);
        ServerReady = 0;
        folder_ = fs::current_path();
        output_ = StandardOutput();
    }

    void TearDown() override {
        reserved::SetLineObserver(nullptr, nullptr);
        reserved::SetSlotManager(nullptr);
        manager_.reset();
        host_.reset();
        if (savedTmpdir_) {
            setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(work_.Path() / name, std::ios::binary) << bytes;
    }

    // Every setting is the test's own again, and nothing is left in the temporary folder.
    void ExpectSettingsRestored() {
        EXPECT_EQ(fs::current_path(), folder_);
        EXPECT_EQ(ServerReady, 0);
        EXPECT_EQ(reserved::GetSlotManager(), &*manager_);
        ASSERT_EQ(manager_->reservedNicks.size(), 1u);
        EXPECT_EQ(manager_->reservedNicks[0].nickname[0], u'Z');
        reserved::LineObserverSetting observer = reserved::CurrentLineObserver();
        EXPECT_EQ(observer.observer, &CountCall);
        EXPECT_EQ(observer.context, &observerCalls_);
        EXPECT_EQ(observerCalls_, 0) << "the test's observer saw a load";
        EXPECT_EQ(sim::InstalledHostModel(), hostModel_);
        EXPECT_EQ(&platform::native::CurrentEnvironment(), environment_);
        EXPECT_EQ(StandardOutput(), output_);
        EXPECT_TRUE(fs::is_empty(temporary_)) << "a scratch folder was left behind";
    }

    harness::ScratchFolder work_;
    fs::path temporary_;
    std::optional<std::string> savedTmpdir_;
    std::optional<sim::SimHost> host_;
    sim::HostModel* hostModel_ = nullptr;
    platform::native::Environment* environment_ = nullptr;
    std::optional<reserved::SlotManager> manager_;
    int observerCalls_ = 0;
    fs::path folder_;
    std::pair<dev_t, ino_t> output_;
};

TEST_F(LoadedListTest, TwoFilesLoadInOneProcessEachToItsOwnList) {
    Write("first.cfg", "[Alice]\nIP 10.0.0.5 192.168.1.*\n[Troll]\nBanned\n");
    Write("second.cfg", "; the second list\n[Bob]\nSerial " + kSerial + " *\nIP dsl-*\n[bob]\n");

    const LoadedList first = LoadListFile("first.cfg");
    ExpectSettingsRestored();
    const LoadedList second = LoadListFile("second.cfg");
    ExpectSettingsRestored();

    EXPECT_EQ(first.file, "first.cfg");
    EXPECT_EQ(Describe(first), (std::vector<std::string>{
                                   "Alice 1 | 10.0.0.5@2 192.168.1.*@2 | *@-",
                                   "Troll 3 banned | *@- | *@-",
                               }));
    EXPECT_EQ(second.file, "second.cfg");
    EXPECT_EQ(Describe(second), (std::vector<std::string>{
                                    "Bob 2 rdns | h:dsl-*@4 | " + kSerial + "@3",
                                    "bob 5 | *@- | *@-",
                                }));
    // The first record with the nickname answers a join.
    ASSERT_NE(second.Answering(u"BOB"), nullptr);
    EXPECT_EQ(second.Answering(u"BOB")->line, 2);
    EXPECT_EQ(first.Answering(u"Bob"), nullptr);
    EXPECT_TRUE(first.console.empty());
}

TEST_F(LoadedListTest, LineFactsTellWhatTheLoaderMadeOfEachPiece) {
    // A key line before any section, a comment, a header, a typo, an indented header that the
    // section before it swallows, and a line longer than one read (two pieces of one line).
    Write("facts.cfg", "IP 1.2.3.4\n; note\n[Alice]\nBaned\n [Bob]\nIP " + std::string(1030, '1') +
                           "\nSerial x\n");
    const LoadedList list = LoadListFile("facts.cfg");
    ExpectSettingsRestored();

    struct Expected {
        int line;
        bool continuation;
        LineOutcome outcome;
        std::optional<size_t> section;
    };
    const std::vector<Expected> expected = {
        {1, false, LineOutcome::OutsideSection, std::nullopt},
        {2, false, LineOutcome::Comment, std::nullopt},
        {3, false, LineOutcome::Header, 0},
        {4, false, LineOutcome::UnknownKey, 0},
        {5, false, LineOutcome::UnknownKey, 0},
        {6, false, LineOutcome::Address, 0},
        {6, true, LineOutcome::UnknownKey, 0},
        {7, false, LineOutcome::Serial, 0},
    };
    ASSERT_EQ(list.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i + 1) + ": " + list.lines[i].text.substr(0, 20));
        EXPECT_EQ(list.lines[i].line, expected[i].line);
        EXPECT_EQ(list.lines[i].continuation, expected[i].continuation);
        EXPECT_EQ(list.lines[i].outcome, expected[i].outcome);
        EXPECT_EQ(list.lines[i].section, expected[i].section);
    }
    EXPECT_EQ(list.lines[5].pieceLength, static_cast<size_t>(reserved::kLinePieceLength));
    EXPECT_FALSE(list.lines[5].endsWithLineFeed);
    ASSERT_EQ(list.sections.size(), 1u);
    EXPECT_EQ(list.sections[0].line, 3);
    EXPECT_EQ(list.sections[0].record, std::optional<size_t>(0));
    EXPECT_EQ(list.sections[0].addressLines, std::vector<int>{6});
}

TEST_F(LoadedListTest, ASectionTheLoaderSkipsBecomesNoRecordAndMovesNoOther) {
    // The skipped name begins with the next section's name, and it and its key lines stand
    // between two sections.
    const std::string longName = "Bob" + std::string(61, 'x');
    Write("skipped.cfg", "[Alice]\nIP 1.1.1.1\n[" + longName + "]\nIP 2.2.2.2\nSerial *\n[Bob]\n" +
                             "IP 3.3.3.3\n");
    const LoadedList list = LoadListFile("skipped.cfg");
    ExpectSettingsRestored();

    EXPECT_EQ(Describe(list), (std::vector<std::string>{
                                  "Alice 1 | 1.1.1.1@2 | *@-",
                                  "Bob 6 | 3.3.3.3@7 | *@-",
                              }));
    ASSERT_EQ(list.sections.size(), 2u);
    EXPECT_EQ(list.sections[1].line, 6);
    EXPECT_EQ(list.sections[1].record, std::optional<size_t>(1));
    ASSERT_EQ(list.lines.size(), 7u);
    EXPECT_EQ(list.lines[2].outcome, LineOutcome::SkippedSectionHeader);
    for (size_t i : {2u, 3u, 4u}) {
        EXPECT_EQ(list.lines[i].section, std::nullopt) << "piece " << i + 1;
    }
}

// A load that cannot be done says why, by the kind of its cause, and changes nothing.
TEST_F(LoadedListTest, ALoadThatCannotBeDoneSaysWhyAndChangesNothing) {
    fs::create_directory(work_.Path() / "folder.cfg");
    Write("good.cfg", "[Alice]\n");
    struct Case {
        const char* name;
        std::string file;
        std::function<void()> arrange;
        bool unreadable;  // else a failure of nickscheck itself
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing file", "missing.cfg", [] {}, true, "No such file or directory"},
        {"a folder", "folder.cfg", [] {}, true, "it is a directory"},
        {"no folder for temporary files", "good.cfg",
         [] { setenv("TMPDIR", "/nonexistent/nickscheck", 1); }, false,
         "no folder for temporary files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        try {
            LoadListFile(c.file);
            ADD_FAILURE() << "the load succeeded";
        } catch (const UnreadableFile& error) {
            EXPECT_TRUE(c.unreadable) << "reported as unreadable: " << error.what();
            EXPECT_EQ(error.File(), c.file);
            EXPECT_EQ(error.Reason(), c.reason);
        } catch (const std::exception& error) {
            EXPECT_FALSE(c.unreadable) << "not reported as unreadable: " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        setenv("TMPDIR", temporary_.c_str(), 1);
        ExpectSettingsRestored();
    }
}

}  // namespace
}  // namespace seatkeeper::nickscheck
