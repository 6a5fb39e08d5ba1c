// Every entry point that host code reaches lets no exception out, whatever its work raises: an
// exception that is not the out-of-memory one (a failing lock, a library call) is raised inside
// each entry point's work, where that work calls the platform, the host or the allocation
// operations. The entry point gives the host its safe answer, leaves the plug-in's state
// consistent, tells the operator in one log line what was cut short, and the next call works.
//
// The console commands' Name, Alias and Help and the lobby limit read constants and the host's
// limit; nothing there can raise. The destructor slot releases through the allocation operations'
// release, which cannot raise either.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "admission/admission.h"
#include "console/commands.h"
#include "failing_allocator.h"
#include "host/patches.h"
#include "platform/posix/environment.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/host/native_backend.h"
#include "startup/startup.h"
#include "tests/admission/plugin_fixture.h"
#include "tests/common/scratch_directory.h"
#include "tests/startup/startup_harness.h"

namespace seatkeeper::testing {
namespace {

namespace fi = fault_injection;
namespace layout = host::layout;
namespace native = platform::native;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kInjected = "an injected fault";

// The platform of a simulated host, of which one chosen call raises once.
class FaultyEnvironment : public native::Environment {
  public:
    enum class Call {
        None,
        GetTickCount,
        GetHostByAddr,
        OpenProcess,
        VirtualQuery,
        CreateThread,
        LoadLibraryA,
        GetLocalTime,
    };

    explicit FaultyEnvironment(native::Environment& inner) : inner_(inner) {
        native::SetEnvironment(this);
    }
    ~FaultyEnvironment() override { native::SetEnvironment(&inner_); }

    // The next call of this kind raises a std::runtime_error (std::system_error when asked).
    void Arm(Call call, bool systemError = false) {
        systemError_ = systemError;
        armed_ = call;
    }
    bool Raised() const { return armed_ == Call::None; }

    uint32_t GetTickCount() override {
        RaiseIf(Call::GetTickCount);
        return inner_.GetTickCount();
    }
    void Sleep(uint32_t milliseconds) override { inner_.Sleep(milliseconds); }
    const char* GetHostByAddr(uint32_t address) override {
        RaiseIf(Call::GetHostByAddr);
        return inner_.GetHostByAddr(address);
    }
    int MessageBoxA(const char* text, const char* caption, uint32_t type) override {
        return inner_.MessageBoxA(text, caption, type);
    }
    platform::LibraryHandle LoadLibraryA(const char* name) override {
        RaiseIf(Call::LoadLibraryA);
        return inner_.LoadLibraryA(name);
    }
    void* GetProcAddress(platform::LibraryHandle library, const char* name) override {
        return inner_.GetProcAddress(library, name);
    }
    platform::ThreadHandle CreateThread(platform::ThreadFunction function) override {
        RaiseIf(Call::CreateThread);
        return inner_.CreateThread(function);
    }
    uint32_t GetCurrentProcessId() override { return inner_.GetCurrentProcessId(); }
    platform::ProcessHandle OpenProcess(uint32_t access, bool inherit, uint32_t id) override {
        RaiseIf(Call::OpenProcess);
        return inner_.OpenProcess(access, inherit, id);
    }
    bool WriteProcessMemory(platform::ProcessHandle process, uint32_t address, const void* data,
                            size_t size) override {
        return inner_.WriteProcessMemory(process, address, data, size);
    }
    bool CloseHandle(platform::ProcessHandle handle) override { return inner_.CloseHandle(handle); }
    platform::LocalTime GetLocalTime() override {
        RaiseIf(Call::GetLocalTime);
        return inner_.GetLocalTime();
    }
    platform::MemoryRegion VirtualQuery(uint32_t address) override {
        RaiseIf(Call::VirtualQuery);
        return inner_.VirtualQuery(address);
    }
    // The events stay the inner platform's: on a simulated host, the virtual clock's.
    platform::EventHandle CreateEventW() override { return inner_.CreateEventW(); }
    bool SetEvent(platform::EventHandle event) override { return inner_.SetEvent(event); }
    bool WaitForSingleObject(platform::EventHandle event, uint32_t milliseconds) override {
        return inner_.WaitForSingleObject(event, milliseconds);
    }

  private:
    void RaiseIf(Call call) {
        Call expected = call;
        if (call != Call::None && armed_.compare_exchange_strong(expected, Call::None)) {
            if (systemError_) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_deadlock_would_occur), kInjected);
            }
            throw std::runtime_error(kInjected);
        }
    }

    native::Environment& inner_;
    std::atomic<Call> armed_{Call::None};
    bool systemError_ = false;
};

using Call = FaultyEnvironment::Call;

// The operator's line for a contained fault.
std::string CutShort(const std::string& work, const std::string& reason,
                     const std::string& consequence) {
    return "Error - Seatkeeper.dll could not finish " + work + " (" + reason + "): " + consequence +
           ".";
}
std::string Injected(const std::string& work, const std::string& consequence) {
    return CutShort(work, kInjected, consequence);
}

// A plug-in over a fresh simulated host with the faulty platform in front of its own.
class ContainedEntry : public PluginFixture {
  protected:
    void SetUp() override {
        PluginFixture::SetUp();
        faulty_ = std::make_unique<FaultyEnvironment>(Environment());
    }
    void TearDown() override {
        faulty_.reset();
        admission::SetCopyAllocator(nullptr);
        admission::SetCopyRelease(nullptr);
        PluginFixture::TearDown();
    }

    FaultyEnvironment& Faulty() { return *faulty_; }

    size_t Pending() { return Held().Size(); }

    void Load(const std::string& content) {
        WriteNickList(content);
        reserved::LoadNickList();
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

  private:
    std::unique_ptr<FaultyEnvironment> faulty_;
};

// --- The join entry ----------------------------------------------------------------------------

std::atomic<int> liveCopies{0};
void* CountedCopy(size_t size) {
    ++liveCopies;
    return std::malloc(size);
}
void ReleaseCountedCopy(void* copy) {
    --liveCopies;
    std::free(copy);
}

// A join cut short is neither admitted nor refused: it lapses unanswered, as a held-back join
// whose lookup never finished. Where the fault comes: at the host-code write the handler makes
// first, and after a held-back join's copy is taken (the copy is given back, the nickname's wide
// string released).
TEST_F(ContainedEntry, JoinCutShortIsLeftUnansweredAndTold) {
    Load("[Remote]\nIP *.example.net\n[Player]\nIP 10.0.0.*\n");
    admission::SetCopyAllocator(&CountedCopy);
    admission::SetCopyRelease(&ReleaseCountedCopy);
    const std::string line =
        Injected("handling a join", "the player was neither let in nor refused");

    struct Case {
        Call call;
        const char16_t* nickname;
    };
    for (const Case& c :
         {Case{Call::OpenProcess, u"Player"}, Case{Call::GetTickCount, u"Remote"}}) {
        SCOPED_TRACE(sim::NarrowText(c.nickname));
        const size_t linesBefore = LogLines().size();
        Faulty().Arm(c.call);
        EXPECT_EQ(Join(c.nickname, "10.0.0.7"), 0);
        EXPECT_TRUE(Faulty().Raised());

        EXPECT_THAT(Answers(), IsEmpty());
        EXPECT_EQ(Pending(), 0u);
        EXPECT_EQ(liveCopies, 0);
        ExpectConsistent();
        const std::vector<std::string> lines = LogLines();
        EXPECT_THAT(std::vector<std::string>(lines.begin() + linesBefore, lines.end()),
                    ElementsAre(line));
    }

    // The next joins are handled as ever.
    Join(u"Player", "10.0.0.8");
    EXPECT_THAT(Answers(), ElementsAre("accept Player 10.0.0.8 limit 127"));
    Join(u"Remote", "10.0.0.9");
    EXPECT_EQ(Pending(), 1u);
    ExpectConsistent();
}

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

TEST_F(ContainedEntry, FrameCutShortLeavesItsWorkToTheNextFrame) {
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Guest"));
    Environment().SetTickCount(Environment().Clock().TickCount() +
                               admission::kTemporarySlotLifetimeMs + 1);
    Faulty().Arm(Call::GetTickCount, true);

    admission::FrameCallback();

    const std::string reason =
        std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur), kInjected)
            .what();
    EXPECT_TRUE(Manager().IsReservedNick(u"Guest"));
    EXPECT_THAT(LogLines(),
                ElementsAre(CutShort("a server frame", reason,
                                     "expired temporary slots and held-back joins wait for the "
                                     "next frame")));
    admission::FrameCallback();
    EXPECT_FALSE(Manager().IsReservedNick(u"Guest"));
}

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
        reserved::LoadNickList();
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

// --- The console commands ----------------------------------------------------------------------

TEST_F(ContainedEntry, ConsoleCommandCutShortIsToldAndTheNextOneWorks) {
    console::CreateConsoleCommands();
    WriteNickList("[Alice]\n");
    struct Case {
        const char* line;
        Call call;
        const char* command;
    };
    const Case cases[] = {
        // The reply raises: the list was reloaded.
        {"reloadnicklist", Call::GetLocalTime, "reloadnicklist"},
        // The slot's time stamp raises: no slot.
        {"ats Guest", Call::GetTickCount, "addtempslot"},
        // The player-limit patch raises: the limit is set, the patch and the reply are not.
        {"plimit 20", Call::OpenProcess, "plimit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t linesBefore = LogLines().size();
        Faulty().Arm(c.call);
        EXPECT_TRUE(Model().RunConsoleLine(c.line));
        EXPECT_TRUE(Faulty().Raised());
        const std::vector<std::string> lines = LogLines();
        EXPECT_THAT(std::vector<std::string>(lines.begin() + linesBefore, lines.end()),
                    ElementsAre(Injected(std::string("the ") + c.command + " command",
                                         "it may not have done its work; run it again")));
    }
    EXPECT_TRUE(Manager().IsReservedNick(u"Alice"));
    EXPECT_FALSE(Manager().IsReservedNick(u"Guest"));
    EXPECT_EQ(Model().PlayerLimit(), 20);
    EXPECT_EQ(Manager().savedPlayerLimit, 20);
    EXPECT_TRUE(Environment().CodeWrites().empty());

    // Each again, without a fault.
    const size_t linesBefore = LogLines().size();
    for (const Case& c : cases) {
        EXPECT_TRUE(Model().RunConsoleLine(c.line));
    }
    const std::vector<std::string> lines = LogLines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + linesBefore, lines.end()),
                ElementsAre("Reserved Slots list has been reloaded.",
                            "Guest has been added to temporary reserved slot list.",
                            "Max players limit has been set to 20."));
    EXPECT_EQ(Environment().CodeWrites().size(), 8u);
    for (void* command : Model().ConsoleCommandList()) {
        auto* own = static_cast<console::nc_ConsoleFunctionClass*>(command);
        own->Table()->destroy(own, console::kDestroyReleasesObject);
    }
}

// --- The lobby detour --------------------------------------------------------------------------

TEST_F(ContainedEntry, LobbyRoutineCutShortIsToldAndTheNextPassPatches) {
    Faulty().Arm(Call::VirtualQuery);
    host::PatchLobbyModule();

    for (uint32_t site : layout::kLimitLoadSites) {
        EXPECT_EQ(Model().Memory().Bytes(site, 6),
                  std::vector<uint8_t>(std::begin(layout::kLimitLoadBytes),
                                       std::end(layout::kLimitLoadBytes)));
    }
    EXPECT_EQ(Model().Memory().Bytes(layout::kLobbyCallSite, 5),
              std::vector<uint8_t>(std::begin(layout::kLobbyCallExpected),
                                   std::end(layout::kLobbyCallExpected)));
    EXPECT_THAT(LogLines(),
                ElementsAre(Injected("the lobby-service check",
                                     "players coming through the lobby service may be turned away "
                                     "by a full channel")));

    host::PatchLobbyModule();
    EXPECT_EQ(Model().TransferTarget(layout::kLobbyCallSite, layout::kCallOpcode),
              sim::StandInDetourAddress(host::Detour::LobbyLimitPlusOne));
}

// --- Start-up and load, each in a process of its own ------------------------------------------

// The messages of the daily log files of the current directory, without the time prefix.
std::vector<std::string> DailyLog() {
    std::vector<std::string> lines;
    for (const auto& item : fs::directory_iterator(fs::current_path())) {
        if (item.path().filename().string().rfind("korvathlog_", 0) == 0) {
            std::ifstream in(item.path());
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line.size() >= 11 ? line.substr(11) : line);
            }
        }
    }
    return lines;
}

TEST(ContainedStartUp, StartUpCutShortIsToldAndWhatItInstalledWorks) {
    const std::vector<std::string> report = startup_test::RunIsolated([] {
        std::vector<std::string> report;
        test_support::ScratchDirectory scratch;
        if (!scratch.Enter("sk-contained-start")) {
            return std::vector<std::string>{"no scratch directory"};
        }
        std::ofstream("Hooks.dll") << "x";
        std::ofstream("Nicks.cfg") << "[Player]\nIP 10.0.0.*\n";
        sim::SimHost host;
        startup::InitializePlugin();
        std::freopen("/dev/null", "w", stdout);
        FaultyEnvironment faulty(host.Environment());
        faulty.Arm(Call::CreateThread);  // the resolver's start
        host.Hooks().FireStartUp();
        for (const std::string& line : DailyLog()) {
            report.push_back("log: " + line);
        }
        report.push_back("commands " + std::to_string(host.Model().ConsoleCommandList().size()));
        const reserved::SlotManager* manager = reserved::GetSlotManager();
        report.push_back(manager != nullptr && manager->resolverThread == nullptr
                             ? "manager without resolver"
                             : "?");
        report.push_back("threads in the registry " +
                         std::to_string(support::ThreadRegistry().ActiveCount()));
        ServerReady = 1;
        host.Hooks().FireLevelLoad();
        host::HostJoinRequest request;
        sim::FillJoinRequest(request, u"Player", *sim::ParseAddress("10.0.0.7"));
        admission::HandleJoinRequest(&request);
        for (const sim::HostCall& call : host.Model().CallsOf(sim::HostOperation::AcceptJoin)) {
            report.push_back("accept " + call.arguments);
        }
        return report;
    });
    EXPECT_THAT(report,
                ElementsAre("log: " + Injected("starting up",
                                               "the plug-in may be only partly installed; "
                                               "restart the server"),
                            "commands 3", "manager without resolver", "threads in the registry 0",
                            "accept Player 10.0.0.7 limit 127"));
}

TEST(ContainedStartUp, LoadCutShortIsToldAndThePluginStaysInert) {
    const std::vector<std::string> report = startup_test::RunIsolated([] {
        std::vector<std::string> report;
        test_support::ScratchDirectory scratch;
        if (!scratch.Enter("sk-contained-load")) {
            return std::vector<std::string>{"no scratch directory"};
        }
        std::ofstream("Hooks.dll") << "x";
        sim::SimHost host;
        std::freopen("/dev/null", "w", stdout);
        FaultyEnvironment faulty(host.Environment());
        faulty.Arm(Call::LoadLibraryA);
        startup::RunStaticInitialization();
        for (const std::string& line : DailyLog()) {
            report.push_back("log: " + line);
        }
        report.push_back(host.Hooks().FireStartUp() ? "start-up registered" : "inert");
        return report;
    });
    EXPECT_THAT(report,
                ElementsAre("log: " + Injected("loading", "the plug-in may be disabled"), "inert"));
}

}  // namespace
}  // namespace seatkeeper::testing
