// Every entry point that host code reaches lets no exception out, whatever its work raises: an
// exception that is not the out-of-memory one is raised inside an entry point's work, from the
// host's own code or from the allocation operations. The entry point gives the host its safe
// answer, leaves the plug-in's state consistent, tells the operator in one log line what was cut
// short, and the next call works.
//
// Faults raised from the platform's calls are left out: the Windows functions behind them report
// failure by their result and never raise, so such a case would test only the simulated platform.
// Running out of memory, which is real everywhere, is tested in fault_injection_test.cpp.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "admission/admission.h"
#include "console/level_load.h"
#include "failing_allocator.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/host/native_backend.h"
#include "tests/admission/plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

namespace fi = fault_injection;
namespace layout = host::layout;
using ::testing::ElementsAre;

constexpr const char* kInjected = "an injected fault";

// The operator's line for a contained fault.
std::string CutShort(const std::string& work, const std::string& reason,
                     const std::string& consequence) {
    return "Error - Seatkeeper.dll could not finish " + work + " (" + reason + "): " + consequence +
           ".";
}
std::string Injected(const std::string& work, const std::string& consequence) {
    return CutShort(work, kInjected, consequence);
}

// A plug-in over a fresh simulated host.
class ContainedEntry : public PluginFixture {
  protected:
    void Load(const std::string& content) {
        WriteNickList(content);
        console::LoadNickList();
        Model().ClearRecords();
    }

    // What must hold after every contained fault: no half-made record, the host's limit at the
    // saved one, no wide string left.
    void ExpectConsistent() {
        for (const reserved::ReservedNick& record : Manager().reservedNicks) {
            EXPECT_FALSE(record.addressPatterns.empty());
            EXPECT_FALSE(record.serialPatterns.empty());
        }
        EXPECT_EQ(Model().PlayerLimit(), Manager().savedPlayerLimit);
        EXPECT_EQ(Model().LiveWideStringBuffers(), 0u);
        EXPECT_TRUE(Model().WideStringFaults().empty());
    }
};

// --- The join entry ----------------------------------------------------------------------------

// An admission whose host call raises still puts the saved limit back: the server never stays
// open to 127 players.
TEST_F(ContainedEntry, AdmissionCutShortByTheHostLeavesTheSavedLimit) {
    Load("[Player]\nIP 10.0.0.*\n");
    Model().SetEventSink([](const std::string& line) {
        if (line.find("admitted") != std::string::npos) {
            throw std::runtime_error(kInjected);
        }
    });
    EXPECT_EQ(Join(u"Player", "10.0.0.7"), 0);
    Model().SetEventSink(nullptr);

    EXPECT_THAT(CallsOf(sim::HostOperation::SetPlayerLimit), ElementsAre("127", "16"));
    ExpectConsistent();
    EXPECT_THAT(LogLines(), ElementsAre(Injected("handling a join",
                                                 "the player was neither let in nor refused")));
}

// --- The hook library's callbacks --------------------------------------------------------------

// The host raises on the kick: the player is kicked (the host did so before raising), the second
// line is not written, and the operator is told.
TEST_F(ContainedEntry, SerialCheckCutShortByTheHostIsTold) {
    Load("[Player]\nSerial 0123456789ABCDEF0123456789ABCDEF\n");
    ASSERT_EQ(Model().AcceptJoin(&Request(u"Player", "10.0.0.7")), 1);
    Model().ClearRecords();
    const std::string serial = "FEDCBA9876543210FEDCBA9876543210";
    std::vector<unsigned char> record(sim::kSerialRecordSize, 0);
    const int32_t id = 1;
    const char* text = serial.c_str();
    std::memcpy(record.data() + layout::kSerialRecordPlayerId, &id, sizeof id);
    std::memcpy(record.data() + layout::kSerialRecordSerial, &text, sizeof text);
    Model().SetEventSink([](const std::string& line) {
        if (line.find("kicked") != std::string::npos) {
            throw std::runtime_error(kInjected);
        }
    });

    admission::SerialHashCallback(record.data());
    Model().SetEventSink(nullptr);

    EXPECT_THAT(CallsOf(sim::HostOperation::KickPlayerSecond), ElementsAre("1"));
    EXPECT_THAT(LogLines(), ElementsAre("10.0.0.7 attempted to connect with disallowed serial(" +
                                            serial + ") for nickname \"Player\"",
                                        Injected("the serial check of a player",
                                                 "the player was not checked")));
    ExpectConsistent();
}

// Open file descriptors of this process.
size_t OpenFiles() {
    size_t count = 0;
    if (DIR* directory = ::opendir("/proc/self/fd")) {
        while (::readdir(directory) != nullptr) {
            ++count;
        }
        ::closedir(directory);
    }
    return count;
}

// A fault at any allocation of a level load: the file is closed, the list holds the temporary
// record and whole records read before, the limit and the console are left as they were, the
// operator is told, and the next load reads the whole file.
TEST_F(ContainedEntry, LevelLoadCutShortAnywhereClosesTheFileAndIsTold) {
    const std::string nicks = "[Alice]\nIP 10.0.0.* host-*\nSerial *\n[Troll]\nBanned\n[Bob]\n";
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Guest"));
    Load(nicks);
    const size_t whole = Manager().reservedNicks.size();
    ASSERT_EQ(whole, 4u);
    const std::string reason =
        std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)).what();
    const std::string line = CutShort("loading Nicks.cfg", reason,
                                      "the reserved list may be incomplete; run reloadnicklist to "
                                      "load it again");

    long failAt = 1;
    for (; failAt < 1000; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " raises");
        void* foreign = Model().AddForeignCommand("plimit", 0x46001000);
        Model().SetPlayerLimit(40);
        const size_t files = OpenFiles();
        const size_t linesBefore = LogLines().size();

        fi::Arm(failAt, fi::Failure::SystemError);
        console::LoadNickList();
        const long reached = fi::Disarm();
        if (reached < failAt) {
            EXPECT_EQ(Manager().reservedNicks.size(), whole);
            break;
        }

        EXPECT_EQ(OpenFiles(), files);
        EXPECT_LT(Manager().reservedNicks.size(), whole);
        EXPECT_TRUE(Manager().IsReservedNick(u"Guest"));
        EXPECT_NE(Manager().savedPlayerLimit, 40);
        EXPECT_EQ(Model().ConsoleCommandList().back(), foreign);
        const std::vector<std::string> lines = LogLines();
        EXPECT_THAT(std::vector<std::string>(lines.begin() + linesBefore, lines.end()),
                    ElementsAre(line));

        Model().SetPlayerLimit(Manager().savedPlayerLimit);
        Load(nicks);
        EXPECT_EQ(Manager().reservedNicks.size(), whole);
        EXPECT_FALSE(HasFailure());
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(failAt, 3);
}

}  // namespace
}  // namespace seatkeeper::testing
