// The plug-in's start-up over the simulated host: the binding of the hook library and its
// version gate with the operator's message boxes, the static initialisation order, and the
// start-up callback's steps in their order, including running out of memory inside it.
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "admission/admission.h"
#include "console/level_load.h"
#include "host/host_layout.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/harness/scratch_folder.h"
#include "support/thread_registry.h"
#include "tests/startup/recording_host.h"

// The plug-in's allocations on a thread can be made to fail from a chosen one on, as they do
// when memory runs out. Allocations the test harness makes inside the plug-in's calls are not
// counted.
namespace {
thread_local long allocationsBeforeFailure = -1;  // negative: no failure

void* Allocate(std::size_t size) {
    if (startup_test::harnessDepth == 0 && allocationsBeforeFailure >= 0) {
        if (allocationsBeforeFailure == 0) {
            throw std::bad_alloc();
        }
        --allocationsBeforeFailure;
    }
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

namespace hooks = seatkeeper::hooks;
namespace host = seatkeeper::host;
namespace sim = seatkeeper::sim;
namespace startup = seatkeeper::startup;
using seatkeeper::harness::ScratchFolder;
using startup_test::ConsoleRecorder;
using startup_test::RecordingHost;
using startup_test::RunIsolated;

constexpr const char* kMissingText = "Failed to load Hooks.dll. Seatkeeper.dll has been disabled.";

std::string OldVersionText(const char* shown) {
    return std::string(
               "Error - Seatkeeper.dll is incompatible with Hooks.dll version below "
               "1.04. Current Hooks.dll version is ") +
           shown + ", please upgrade.";
}

std::string TestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// --- Hook binding and the version gate --------------------------------------------------------

class Binding : public ::testing::Test {
  protected:
    Binding() : directory_("sk-startup-" + TestName()) {}
    void AddHookLibraryFile() { directory_.WriteFile("Hooks.dll", "x"); }
    sim::SimEnvironment& Environment() { return host_.Environment(); }
    sim::SimulatedHookLibrary& Hooks() { return host_.Hooks(); }

    ScratchFolder directory_;
    RecordingHost host_;
};

// Hooks.dll must be in the working directory: the library search path would find another copy,
// but the plug-in does not ask for it.
TEST_F(Binding, LibraryMissingFromTheWorkingDirectoryDisablesThePlugin) {
    startup::InitializePlugin();

    ASSERT_EQ(Environment().MessageBoxes().size(), 1u);
    const sim::MessageBoxCall box = Environment().MessageBoxes()[0];
    EXPECT_EQ(box.text, kMissingText);
    EXPECT_EQ(box.caption, "FATAL ERROR");
    EXPECT_EQ(box.type, 0u);
    EXPECT_TRUE(Environment().LibraryLoadRequests().empty());
    EXPECT_EQ(Hooks().VersionCalls(), 0);
    EXPECT_TRUE(Hooks().Registrations().empty());
}

TEST_F(Binding, VersionGateComparesTheReturnedValueWithTheDouble104) {
    const struct {
        const char* name;
        double version;
        const char* refusedAs;  // null: passes
    } cases[] = {
        {"1.03", 1.03, "1.03"},
        {"1.04", 1.04, nullptr},
        {"single-precision 1.04", static_cast<double>(1.04f), "1.04"},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), nullptr},
        {"1.05", 1.05, nullptr},
        {"0", 0.0, "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        AddHookLibraryFile();
        host.Hooks().SetVersion(c.version);

        startup::InitializePlugin();

        const std::vector<sim::MessageBoxCall> boxes = host.Environment().MessageBoxes();
        if (c.refusedAs != nullptr) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, OldVersionText(c.refusedAs));
            EXPECT_EQ(boxes[0].caption, "Error");
            EXPECT_EQ(boxes[0].type, 0u);
            // The text shows the value of a second call.
            EXPECT_EQ(host.Hooks().VersionCalls(), 2);
            EXPECT_TRUE(host.Hooks().Registrations().empty());
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(host.Hooks().VersionCalls(), 1);
            ASSERT_EQ(host.Hooks().Registrations().size(), 1u);
            EXPECT_EQ(host.Hooks().Registrations()[0].entryPoint, hooks::kRegisterFDSStartUpHook);
            EXPECT_EQ(host.Hooks().Registrations()[0].callback,
                      reinterpret_cast<void*>(&startup::StartUpCallback));
        }
    }
}

TEST_F(Binding, AllElevenEntryPointsAreLookedUpAndKeptInTableOrder) {
    sim::SimHost plain;  // hands out the simulated entry points themselves
    AddHookLibraryFile();

    ASSERT_TRUE(startup::BindHookLibrary());

    EXPECT_EQ(plain.Environment().LibraryLoadRequests(), std::vector<std::string>{"Hooks.dll"});
    for (int entry = 0; entry < hooks::kEntryPointCount; ++entry) {
        SCOPED_TRACE(hooks::kEntryPointNames[entry]);
        EXPECT_NE(startup::HookEntries().entries[entry], nullptr);
        EXPECT_EQ(startup::HookEntries().entries[entry],
                  plain.Hooks().EntryPointAddress(hooks::kEntryPointNames[entry]));
    }
}

// The six entry points the plug-in never calls may be missing; a missing one that it calls, or
// a library that does not load after all, leaves the plug-in disabled as if the file were
// missing, instead of calling through a null address later.
TEST_F(Binding, MissingEntryPointsOrAFailedLoadDisableThePluginOnlyWhenCalledOnesAreMissing) {
    const hooks::EntryPoint uncalled[] = {
        hooks::kRegisterRadioHook,      hooks::kRegisterChatHook,  hooks::kRegisterJoinHook,
        hooks::kRegisterPlayerLeftHook, hooks::kRegisterSpawnHook, hooks::kRegisterGameOverHook,
    };
    const hooks::EntryPoint called[] = {
        hooks::kRegisterFrameHook,
        hooks::kRegisterSerialHashHook,
        hooks::kRegisterLoadLevelHook,
        hooks::kRegisterFDSStartUpHook,
        hooks::kGetVersion,
    };
    AddHookLibraryFile();
    {
        SCOPED_TRACE("six uncalled entry points missing");
        RecordingHost host;
        for (hooks::EntryPoint entry : uncalled) {
            host.Hooks().SetEntryPointPresent(entry, false);
        }
        startup::InitializePlugin();
        EXPECT_TRUE(host.Environment().MessageBoxes().empty());
        EXPECT_EQ(host.Hooks().Registrations().size(), 1u);
        for (hooks::EntryPoint entry : uncalled) {
            EXPECT_EQ(startup::HookEntries().entries[entry], nullptr);
        }
    }
    for (hooks::EntryPoint missing : called) {
        SCOPED_TRACE(hooks::kEntryPointNames[missing]);
        RecordingHost host;
        host.Hooks().SetEntryPointPresent(missing, false);
        startup::InitializePlugin();
        ASSERT_EQ(host.Environment().MessageBoxes().size(), 1u);
        EXPECT_EQ(host.Environment().MessageBoxes()[0].caption, "FATAL ERROR");
        EXPECT_EQ(host.Hooks().VersionCalls(), 0);
        EXPECT_TRUE(host.Hooks().Registrations().empty());
    }
    {
        SCOPED_TRACE("library does not load");
        RecordingHost host;
        host.Environment().SetHookLibraryLoads(false);
        startup::InitializePlugin();
        ASSERT_EQ(host.Environment().MessageBoxes().size(), 1u);
        EXPECT_EQ(host.Environment().MessageBoxes()[0].text, kMissingText);
        EXPECT_EQ(host.Environment().LibraryLoadRequests(), std::vector<std::string>{"Hooks.dll"});
        EXPECT_TRUE(host.Hooks().Registrations().empty());
    }
}

// --- Static initialisation --------------------------------------------------------------------

// The plug-in's initialisation comes first: its message box is up while an old memory.log is
// still there, and the tracker's start-of-run step removes the file afterwards.
TEST(StaticInitialization, PluginInitialisationRunsBeforeTheOldMemoryLogIsDeleted) {
    const std::vector<std::string> report = RunIsolated([] {
        ScratchFolder directory("sk-startup-static-init");
        directory.WriteFile("memory.log", "x");
        RecordingHost host;
        std::vector<std::string> lines;
        host.Environment().SetMessageBoxSink([&](const sim::MessageBoxCall& box) {
            lines.push_back("box " + box.caption +
                            (std::filesystem::exists("memory.log") ? ", memory.log present"
                                                                   : ", memory.log gone"));
        });
        startup::RunStaticInitialization();
        lines.push_back(std::filesystem::exists("memory.log") ? "after: memory.log present"
                                                              : "after: memory.log gone");
        return lines;
    });
    EXPECT_EQ(report, (std::vector<std::string>{"box FATAL ERROR, memory.log present",
                                                "after: memory.log gone"}));
}

// --- The start-up callback --------------------------------------------------------------------

const char* DetourName(uint32_t address) {
    const auto detour = sim::StandInDetourAt(address);
    if (!detour) {
        return "elsewhere";
    }
    switch (*detour) {
        case host::Detour::HandleJoinRequest:
            return "HandleJoinRequest";
        case host::Detour::ReadyDetour:
            return "ReadyDetour";
        case host::Detour::LobbyDetour:
            return "LobbyDetour";
        case host::Detour::LobbyLimitPlusOne:
            return "LobbyLimitPlusOne";
        case host::Detour::LobbyPushDetour:
            return "LobbyPushDetour";
    }
    return "elsewhere";
}

std::string Describe(const startup_test::TimelineEntry& entry) {
    std::string what = entry.what;
    for (size_t at; (at = what.find('\n')) != std::string::npos;) {
        what.replace(at, 1, "\\n");
    }
    return what + " | commands " + std::to_string(entry.consoleCommands) + ", manager " +
           (entry.managerExists ? "yes" : "no") + ", threads " +
           std::to_string(entry.threadsStarted);
}

// Loads the plug-in into a fresh simulated host with a passing hook library and fires the
// start-up callback; answers the timeline of the callback and a description of the end state.
// failAfter: plug-in allocations allowed inside the callback before they fail (negative: none
// fails).
std::vector<std::string> StartUpScenario(long failAfter) {
    ScratchFolder directory("sk-startup-callback");
    directory.WriteFile("Hooks.dll", "x");
    RecordingHost host;
    startup::InitializePlugin();
    host.Environment().timeline.clear();
    // The simulated host's call record grows while the plug-in calls it; room for it is made
    // beforehand, so that only the plug-in's own allocations can run out below. (The real host
    // does not allocate through the plug-in's operations.)
    for (int i = 0; i < 256; ++i) {
        uint8_t byte;
        host.Model().ReadMemory(host::layout::kReadySite, &byte, 1);
    }
    host.Model().ClearRecords();
    {
        ConsoleRecorder recorder(host.Environment());
        allocationsBeforeFailure = failAfter;
        host.Hooks().FireStartUp();
        allocationsBeforeFailure = -1;
    }

    std::vector<std::string> lines;
    for (const startup_test::TimelineEntry& entry : host.Environment().timeline) {
        lines.push_back(Describe(entry));
    }
    const std::map<hooks::EntryPoint, std::pair<const char*, void*>> callbacks = {
        {hooks::kRegisterLoadLevelHook,
         {"LoadNickList", reinterpret_cast<void*>(&seatkeeper::console::LoadNickList)}},
        {hooks::kRegisterFrameHook,
         {"FrameCallback", reinterpret_cast<void*>(&seatkeeper::admission::FrameCallback)}},
        {hooks::kRegisterSerialHashHook,
         {"SerialHashCallback",
          reinterpret_cast<void*>(&seatkeeper::admission::SerialHashCallback)}},
    };
    for (const auto& [entry, expected] : callbacks) {
        void* registered = host.Hooks().Registered(entry);
        lines.push_back(std::string("end: ") + hooks::kEntryPointNames[entry] + " holds " +
                        (registered == nullptr           ? "nothing"
                         : registered == expected.second ? expected.first
                                                         : "something else"));
    }
    namespace L = host::layout;
    const struct {
        uint32_t site;
        uint8_t opcode;
    } patches[] = {{L::kJoinCallSite, 0xE8}, {L::kReadySite, 0xE9}, {L::kLobbySite, 0xE9}};
    for (const auto& patch : patches) {
        const auto target = host.Model().TransferTarget(patch.site, patch.opcode);
        lines.push_back("end: " + sim::FormatHexAddress(patch.site) + " reaches " +
                        (target ? DetourName(*target) : "nothing"));
    }
    std::string commands = "end: commands";
    for (void* command : host.Model().ConsoleCommandList()) {
        commands += std::string(" ") + host.Model().CommandName(command);
    }
    lines.push_back(commands);
    const seatkeeper::reserved::SlotManager* manager = seatkeeper::reserved::GetSlotManager();
    lines.push_back(std::string("end: manager ") + (manager ? "exists" : "missing"));
    const seatkeeper::support::ncThread* registered =
        seatkeeper::support::FindThreadByName(seatkeeper::admission::kResolverThreadName);
    lines.push_back(std::string("end: resolver ") +
                    (manager == nullptr || manager->resolverThread == nullptr ? "missing"
                     : registered == manager->resolverThread ? "recorded in the manager"
                                                             : "recorded in the manager only"));
    return lines;
}

const std::regex kBanner(
    "stdout Seatkeeper\\.dll 1\\.0 by Tolvane loaded - Built-on "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} "
    "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\\\n \\| commands 9, manager yes, threads 1");

TEST(StartUpCallback, RegistersPatchesCreatesAndStartsInOrderThenPrintsTheBannerOnce) {
    const std::vector<std::string> report = RunIsolated([] { return StartUpScenario(-1); });

    const std::vector<std::string> expected = {
        "register Register_LoadLevelHook | commands 0, manager no, threads 0",
        "register Register_FrameHook | commands 0, manager no, threads 0",
        "register Register_SerialHashHook | commands 0, manager no, threads 0",
        "write 0x6185E8 1 | commands 0, manager no, threads 0",
        "write 0x6185E9 4 | commands 0, manager no, threads 0",
        "write 0x617ED0 1 | commands 0, manager no, threads 0",
        "write 0x617ED1 4 | commands 0, manager no, threads 0",
        "write 0x4C7550 1 | commands 0, manager no, threads 0",
        "write 0x4C7551 4 | commands 0, manager no, threads 0",
        // The resolver thread starts once the commands and the manager exist.
        "thread | commands 9, manager yes, threads 0",
        "BANNER",
        "end: Register_FrameHook holds FrameCallback",
        "end: Register_SerialHashHook holds SerialHashCallback",
        "end: Register_LoadLevelHook holds LoadNickList",
        "end: 0x6185E8 reaches HandleJoinRequest",
        "end: 0x617ED0 reaches ReadyDetour",
        "end: 0x4C7550 reaches LobbyDetour",
        "end: commands reloadnicklist addtempslot plimit bannick unbannick addnick delnick "
        "shownick listnicks",
        "end: manager exists",
        "end: resolver recorded in the manager",
    };
    ASSERT_EQ(report.size(), expected.size()) << ::testing::PrintToString(report);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == "BANNER") {
            EXPECT_TRUE(std::regex_match(report[i], kBanner)) << report[i];
        } else {
            EXPECT_EQ(report[i], expected[i]);
        }
    }
}

// Running out of memory anywhere inside the callback: the exception never reaches the hook
// library. The manager's memory is taken before anything is installed, so either nothing is
// installed at all, or the hooks and patches are in place together with the manager, and what
// could not be made is reported instead of the banner.
TEST(StartUpCallback, OutOfMemoryNeverEscapesAndNeverLeavesHooksWithoutTheManager) {
    const std::string nothingInstalled =
        "stdout Seatkeeper.dll: out of memory at start-up - nothing installed, the plug-in is "
        "disabled.\\n";
    const std::string commandsIncomplete =
        "stdout Seatkeeper.dll: out of memory at start-up - the console commands are "
        "incomplete.\\n";
    const std::string resolverMissing =
        "stdout Seatkeeper.dll: out of memory at start-up - the host-name resolver is not "
        "running; entries that need a host name cannot join.\\n";
    const std::string resolverUnregistered =
        "stdout Seatkeeper.dll: out of memory at start-up - the host-name resolver runs but is "
        "not in the thread registry.\\n";
    auto has = [](const std::vector<std::string>& lines, const std::string& prefix) {
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    };

    bool sawCommandsFailure = false;
    bool sawResolverFailureAlone = false;
    bool sawResolverUnregistered = false;
    bool completed = false;
    for (long failAfter = 0; failAfter < 500 && !completed; ++failAfter) {
        SCOPED_TRACE("allocations before failure: " + std::to_string(failAfter));
        const std::vector<std::string> report =
            RunIsolated([failAfter] { return StartUpScenario(failAfter); });
        ASSERT_FALSE(has(report, "child ended abnormally")) << ::testing::PrintToString(report);

        if (failAfter == 0) {
            EXPECT_TRUE(has(report, nothingInstalled));
            EXPECT_FALSE(has(report, "register ") || has(report, "write ") ||
                         has(report, "thread"));
            EXPECT_TRUE(has(report, "end: manager missing"));
            EXPECT_NE(std::find(report.begin(), report.end(), "end: commands"), report.end());
            continue;
        }
        EXPECT_FALSE(has(report, nothingInstalled));
        EXPECT_TRUE(has(report, "end: manager exists"));
        EXPECT_TRUE(has(report, "end: Register_LoadLevelHook holds LoadNickList"));
        EXPECT_TRUE(has(report, "end: 0x6185E8 reaches HandleJoinRequest"));
        EXPECT_TRUE(has(report, "end: 0x4C7550 reaches LobbyDetour"));

        const bool commandsFailed = has(report, commandsIncomplete);
        const bool resolverFailed = has(report, resolverMissing);
        const bool resolverUnrecorded = has(report, resolverUnregistered);
        const bool banner = has(report, "stdout Seatkeeper.dll 1.0 by Tolvane loaded");
        EXPECT_EQ(banner, !commandsFailed && !resolverFailed && !resolverUnrecorded);
        if (!commandsFailed) {
            EXPECT_TRUE(has(report, "end: commands reloadnicklist addtempslot plimit"));
        }
        // The warning says what became of the resolver: not started (nothing recorded), or
        // running with its record kept by the manager though the registry could not take it.
        EXPECT_EQ(resolverFailed, has(report, "end: resolver missing"));
        EXPECT_EQ(resolverUnrecorded, has(report, "end: resolver recorded in the manager only"));
        if (resolverUnrecorded) {
            EXPECT_TRUE(has(report, "thread | "));
        }
        sawResolverUnregistered = sawResolverUnregistered || resolverUnrecorded;
        sawCommandsFailure = sawCommandsFailure || commandsFailed;
        sawResolverFailureAlone = sawResolverFailureAlone || (resolverFailed && !commandsFailed);
        completed = banner;
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(sawCommandsFailure);
    EXPECT_TRUE(sawResolverFailureAlone);
    EXPECT_TRUE(sawResolverUnregistered);
}

}  // namespace
