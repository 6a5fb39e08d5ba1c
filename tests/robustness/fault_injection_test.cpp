// Fault injection over every entry point that host code reaches: for n = 1, 2, ... the n-th
// allocation of the plug-in inside the call fails, until a call completes without reaching an
// n-th allocation. After each failure no exception has left the entry point, nothing of what the
// call allocated is left unreleased once the plug-in's state is torn down, the reserved list and
// the pending joins are consistent, the host's limit and wide strings are as they should be, and
// the next call works.
//
// The ready and lobby-push detours are machine code of a few instructions on the Windows tier
// (no allocation can happen there); natively their work is the stand-in host's. The lobby detour
// and the lobby limit function are swept through their portable parts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "admission/admission.h"
#include "console/commands.h"
#include "console/level_load.h"
#include "failing_allocator.h"
#include "host/patches.h"
#include "list_checks.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/harness/console_capture.h"
#include "sim/harness/scratch_folder.h"
#include "sim/host/native_backend.h"
#include "startup/startup.h"
#include "support/thread_registry.h"
#include "tests/admission/plugin_fixture.h"
#include "tests/startup/recording_host.h"

namespace seatkeeper::testing {
namespace {

namespace fi = fault_injection;
namespace layout = host::layout;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr long kMostAllocations = 100000;
const std::string kSerial = "0123456789ABCDEF0123456789ABCDEF";
const std::string kOtherSerial = "FEDCBA9876543210FEDCBA9876543210";

// A fresh plug-in over a fresh simulated host, in a scratch directory, the server ready: the
// admission tests' fixture, made and torn down once per call of the sweep. At the end the host
// destroys the plug-in's console commands it lists, and the plug-in's state goes.
class World : public PluginFixture {
  public:
    World() { SetUp(); }
    ~World() override {
        for (void* command : Model().ConsoleCommandList()) {
            if (console::IsOwnConsoleCommand(command)) {
                auto* own = static_cast<console::nc_ConsoleFunctionClass*>(command);
                own->Table()->destroy(own, console::kDestroyReleasesObject);
            }
        }
        TearDown();
    }
    void TestBody() override {}

    using PluginFixture::Answers;
    using PluginFixture::Environment;
    using PluginFixture::LogLines;
    using PluginFixture::Manager;
    using PluginFixture::Model;
    using PluginFixture::Request;
    using PluginFixture::WriteNickList;

    // Loads content as Nicks.cfg, with nothing failing.
    void Load(const std::string& content) {
        WriteNickList(content);
        console::LoadNickList();
    }

    std::vector<std::string> List() { return DescribeList(Manager()); }

    size_t Pending() { return Held().Size(); }
    using PluginFixture::Held;

    console::nc_ConsoleFunctionClass* Command(const char* word) {
        return static_cast<console::nc_ConsoleFunctionClass*>(Model().FindCommand(word));
    }

    // What must hold after any call, failed or not: every record complete (at least one
    // pattern of each kind, needsHostName as its patterns say, fixed-width fields terminated
    // with a zero tail), every pending join with its copy, the host's limit back
    // at the saved one, no wide string left or misused, no host memory touched outside it.
    void ExpectConsistent() {
        ExpectRecordsConsistent(Manager());
        for (const admission::HeldJoinView& record : Held().Snapshot()) {
            EXPECT_NE(record.copy, nullptr);
        }
        EXPECT_EQ(Model().PlayerLimit(), Manager().savedPlayerLimit);
        EXPECT_EQ(Model().LiveWideStringBuffers(), 0u);
        EXPECT_TRUE(Model().WideStringFaults().empty());
        EXPECT_TRUE(Model().MemoryFaults().empty());
    }
};

// Runs call with the failAt-th allocation failing; answers the allocations it reached.
long RunFailing(long failAt, const std::function<void()>& call) {
    fi::Arm(failAt);
    bool escaped = false;
    try {
        call();
    } catch (...) {
        escaped = true;
    }
    const long reached = fi::Disarm();
    EXPECT_FALSE(escaped) << "an exception left the entry point";
    return reached;
}

// The sweep: iteration(failAt) sets up a world, runs the entry point with the failAt-th
// allocation failing (RunFailing), checks the world and the next call, and tears the world down.
// It goes on while the call reached its failAt-th allocation. Whatever the iterations allocated
// must be released again. Answers the number of allocations of a call that completes.
long Sweep(const std::function<long(long failAt)>& iteration) {
    for (long failAt = 1; failAt < kMostAllocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        const long liveBefore = fi::LiveCounted();
        const long reached = iteration(failAt);
        EXPECT_EQ(fi::LiveCounted(), liveBefore) << "allocations left unreleased";
        if (::testing::Test::HasFailure() || reached < failAt) {
            return failAt - 1;
        }
    }
    ADD_FAILURE() << "the call never completed";
    return kMostAllocations;
}

// --- The level-load hook (the loader) ---------------------------------------------------------

const std::string kNickFile =
    "; reserved players of the evening league\n"
    "[Alice]\n"
    "Seatkeeper\n"
    "IP 192.168.1.* 10.0.0.5 dsl-*.example.net\n"
    "Serial " +
    kSerial +
    " short\n"
    "[Troll]\n"
    "Banned\n"
    "[Bob]\n"
    "ip 1.2.3.4   host-*\n"
    "[Carol]\n";

TEST(FaultInjection, LevelLoadKeepsWholeRecordsAndStillCleansTheConsole) {
    std::vector<std::string> reference;
    {
        World world;
        ASSERT_TRUE(world.Manager().AddTemporaryNick(u"Guest"));
        world.Load(kNickFile);
        reference = world.List();
        ASSERT_EQ(reference.size(), 5u);
    }
    const long allocations = Sweep([&](long failAt) {
        World world;
        world.Manager().AddTemporaryNick(u"Guest");
        world.Model().AddForeignCommand("plimit", 0x46001000);
        world.Model().SetPlayerLimit(24);
        world.WriteNickList(kNickFile);

        const long reached = RunFailing(failAt, [] { console::LoadNickList(); });

        world.ExpectConsistent();
        // The temporary record, then whole records of the file in order, none half made; a load
        // cut short says so.
        const std::vector<std::string> list = world.List();
        EXPECT_LE(list.size(), reference.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i], reference[i]);
        }
        if (reached >= failAt) {
            EXPECT_LT(list.size(), reference.size());
            EXPECT_THAT(world.LogLines(),
                        ElementsAre("Error - Out of memory while loading Nicks.cfg: the reserved "
                                    "list holds only the sections read before."));
        } else {
            EXPECT_THAT(world.LogLines(), ElementsAre());
        }
        EXPECT_EQ(world.Manager().savedPlayerLimit, 24);
        EXPECT_EQ(world.Model().FindCommand("plimit"), nullptr);

        console::LoadNickList();
        EXPECT_EQ(world.List(), reference);
        return reached;
    });
    // The loader reads key lines in place, so the sweep passes the allocations of the records,
    // the list and its index.
    EXPECT_GT(allocations, 10);
}

// --- The lobby detour and the lobby limit function ---------------------------------------------

TEST(FaultInjection, LobbyDetourRewritesTheLimitLoadsWhateverItsLineCosts) {
    for (const bool modulePresent : {true, false}) {
        SCOPED_TRACE(modulePresent ? "module as expected" : "module bytes differ");
        const long allocations = Sweep([&](long failAt) {
            World world;
            world.Model().SetLobbyModulePresent(modulePresent);
            const std::vector<uint8_t> moduleBefore =
                world.Model().Memory().Bytes(layout::kLobbyCallSite, 5);

            const long reached = RunFailing(failAt, [] { host::PatchLobbyModule(); });

            world.ExpectConsistent();
            for (uint32_t site : layout::kLimitLoadSites) {
                EXPECT_THAT(world.Model().Memory().Bytes(site, 6),
                            ElementsAreArray(layout::kLimitLoadBytes));
            }
            const std::optional<uint32_t> call =
                world.Model().TransferTarget(layout::kLobbyCallSite, layout::kCallOpcode);
            if (modulePresent) {
                EXPECT_EQ(call, sim::StandInDetourAddress(host::Detour::LobbyLimitPlusOne));
            } else {
                EXPECT_EQ(world.Model().Memory().Bytes(layout::kLobbyCallSite, 5), moduleBefore);
            }
            host::PatchLobbyModule();
            return reached;
        });
        if (modulePresent) {
            EXPECT_EQ(allocations, 0);
        } else {
            EXPECT_GT(allocations, 0);
        }
    }
    World world;
    EXPECT_EQ(Sweep([&](long failAt) {
                  int32_t limit = 0;
                  const long reached =
                      RunFailing(failAt, [&] { limit = host::LobbyLimitPlusOne(); });
                  EXPECT_EQ(limit, world.Model().PlayerLimit() + 1);
                  return reached;
              }),
              0);
}

// --- The join entry ----------------------------------------------------------------------------

TEST(FaultInjection, EveryJoinIsAnsweredAsWithoutTheFailure) {
    const std::string nicks =
        "[Troll]\nBanned\n[Player]\nIP 10.0.0.*\n[Remote]\nIP *.example.net\n";
    Sweep([&](long failAt) {
        World world;
        world.Load(nicks);
        world.Manager().AddTemporaryNick(u"Guest");
        std::vector<host::HostJoinRequest*> joins = {
            &world.Request(u"Troll", "10.0.0.1"),  &world.Request(u"Player", "10.0.1.7"),
            &world.Request(u"Player", "10.0.0.7"), &world.Request(u"Remote", "10.0.0.9"),
            &world.Request(u"Guest", "10.0.0.3"),  &world.Request(u"Nobody", "10.0.0.4"),
        };
        world.Model().ClearRecords();

        const long reached = RunFailing(failAt, [&] {
            for (host::HostJoinRequest* join : joins) {
                admission::HandleJoinRequest(join);
            }
        });

        world.ExpectConsistent();
        // Only the log lines and the held-back join may be lost: the held-back one lapses
        // unanswered, like a join whose lookup never finished.
        EXPECT_THAT(
            world.Answers(),
            ElementsAre("refuse 10.0.0.1 reason 3", "refuse 10.0.1.7 reason 3",
                        "accept Player 10.0.0.7 limit 127", "accept Guest 10.0.0.3 limit 127",
                        "accept Nobody 10.0.0.4 limit 16"));
        EXPECT_LE(world.Pending(), 1u);
        EXPECT_FALSE(world.Manager().IsReservedNick(u"Guest"));

        world.Model().ClearRecords();
        admission::HandleJoinRequest(&world.Request(u"Player", "10.0.0.8"));
        EXPECT_THAT(world.Answers(), ElementsAre("accept Player 10.0.0.8 limit 127"));
        return reached;
    });
}

// --- The frame hook ----------------------------------------------------------------------------

TEST(FaultInjection, FrameDecidesExpiresAndDropsWhateverItsLinesCost) {
    Sweep([&](long failAt) {
        World world;
        world.Load("[Remote]\nIP *.example.net 10.0.0.2\n");
        world.Environment().SetReverseName(*sim::ParseAddress("10.0.0.1"), "a.example.net");
        world.Manager().AddTemporaryNick(u"Guest");
        world.Environment().SetTickCount(world.Environment().Clock().TickCount() + 1000);
        world.Manager().AddTemporaryNick(u"Later");
        world.Environment().SetTickCount(world.Environment().Clock().TickCount() +
                                         admission::kTemporarySlotLifetimeMs);
        // The joins come now: they are decided, not dropped.
        for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
            admission::HandleJoinRequest(&world.Request(u"Remote", address));
        }
        admission::RunResolverRound(world.Held());
        world.Model().ClearRecords();

        const long reached = RunFailing(failAt, [] { admission::FrameCallback(); });

        world.ExpectConsistent();
        EXPECT_THAT(world.Answers(),
                    ElementsAre("accept Remote 10.0.0.1 limit 127",
                                "accept Remote 10.0.0.2 limit 127", "refuse 10.0.0.3 reason 3"));
        EXPECT_FALSE(world.Manager().IsReservedNick(u"Guest"));
        EXPECT_TRUE(world.Manager().IsReservedNick(u"Later"));

        admission::FrameCallback();  // the decided records go
        EXPECT_EQ(world.Pending(), 0u);
        return reached;
    });
}

// --- The serial hook ---------------------------------------------------------------------------

TEST(FaultInjection, DisallowedSerialIsKickedWhateverItsLinesCost) {
    Sweep([&](long failAt) {
        World world;
        world.Load("[Player]\nSerial " + kSerial + "\n");
        admission::HandleJoinRequest(&world.Request(u"Player", "10.0.0.7"));
        world.Model().ClearRecords();

        // The hook's record: the player id, then a pointer to the serial text.
        std::vector<unsigned char> record(sim::kSerialRecordSize, 0);
        const int32_t id = 1;
        const char* text = kOtherSerial.c_str();
        std::memcpy(record.data() + layout::kSerialRecordPlayerId, &id, sizeof id);
        std::memcpy(record.data() + layout::kSerialRecordSerial, &text, sizeof text);

        const long reached =
            RunFailing(failAt, [&] { admission::SerialHashCallback(record.data()); });

        world.ExpectConsistent();
        EXPECT_EQ(world.Model().CallsOf(sim::HostOperation::KickPlayerSecond).size(), 1u);
        EXPECT_EQ(world.Model().PlayerCount(), 0);
        return reached;
    });
}

// --- The console commands' operations ------------------------------------------------------------

TEST(FaultInjection, ConsoleCommandOperationsDoTheirWorkWithoutReply) {
    struct Case {
        const char* word;
        const char* argument;
        bool ready;
        std::function<void(World&)> check;
    };
    const Case cases[] = {
        {"reloadnicklist", nullptr, true,
         [](World& world) {
             const std::vector<std::string> list = world.List();
             const std::vector<std::string> full = {"Carol ip * serial *", "Dave ip * serial *"};
             EXPECT_LE(list.size(), full.size());
             for (size_t i = 0; i < list.size() && i < full.size(); ++i) {
                 EXPECT_EQ(list[i], full[i]);
             }
         }},
        {"reloadnl", nullptr, false,
         [](World& world) { EXPECT_EQ(world.Manager().reservedNicks.size(), 1u); }},
        // Without memory for its patterns the slot is not granted; the repeated command grants
        // it.
        {"addtempslot", "Guest", true,
         [](World& world) { EXPECT_LE(world.Manager().reservedNicks.size(), 2u); }},
        {"ats", "Alice", true,
         [](World& world) { EXPECT_EQ(world.Manager().reservedNicks.size(), 1u); }},
        {"plimit", "20", true,
         [](World& world) {
             EXPECT_EQ(world.Model().PlayerLimit(), 20);
             EXPECT_EQ(world.Manager().savedPlayerLimit, 20);
         }},
        {"plimit", "200", true, [](World& world) { EXPECT_EQ(world.Model().PlayerLimit(), 16); }},
        {"plimit", "20", false, [](World& world) { EXPECT_EQ(world.Model().PlayerLimit(), 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + (c.argument ? c.argument : "") +
                     (c.ready ? "" : " (not ready)"));
        Sweep([&](long failAt) {
            World world;
            console::CreateConsoleCommands();
            world.Load("[Alice]\nIP 1.2.3.4\n");
            world.WriteNickList("[Carol]\n[Dave]\n");
            ServerReady = c.ready ? 1 : 0;
            console::nc_ConsoleFunctionClass* command = world.Command(c.word);
            EXPECT_NE(command, nullptr);

            const long reached = RunFailing(failAt, [&] { command->Execute(c.argument); });

            world.ExpectConsistent();
            c.check(world);
            command->Execute(c.argument);
            world.ExpectConsistent();
            c.check(world);
            if (std::string(c.word) == "addtempslot") {
                EXPECT_TRUE(world.Manager().IsReservedNick(u"Guest"));
            }
            return reached;
        });
    }

    // Name, alias, help and the destructor take no memory.
    EXPECT_EQ(Sweep([](long failAt) {
                  World world;
                  console::CreateConsoleCommands();
                  std::vector<console::nc_ConsoleFunctionClass*> commands;
                  for (void* command : world.Model().ConsoleCommandList()) {
                      commands.push_back(static_cast<console::nc_ConsoleFunctionClass*>(command));
                  }
                  return RunFailing(failAt, [&] {
                      for (console::nc_ConsoleFunctionClass* command : commands) {
                          EXPECT_NE(command->Name(), nullptr);
                          command->Alias();
                          EXPECT_NE(command->Help(), nullptr);
                      }
                      commands.back()->Table()->destroy(commands.back(), 0);
                  });
              }),
              0);
}

// --- The resolver thread -------------------------------------------------------------------------

TEST(FaultInjection, ResolverRoundsTakeNoMemory) {
    EXPECT_EQ(Sweep([](long failAt) {
                  World world;
                  world.Load("[Remote]\nIP *.example.net\n");
                  world.Environment().SetReverseName(*sim::ParseAddress("10.0.0.1"),
                                                     "a.example.net");
                  admission::HandleJoinRequest(&world.Request(u"Remote", "10.0.0.1"));
                  const long reached = RunFailing(failAt, [&] {
                      admission::RunResolverRound(world.Held());
                      admission::RunResolverRound(world.Held());
                  });
                  admission::FrameCallback();
                  EXPECT_THAT(world.Answers(), ElementsAre("accept Remote 10.0.0.1 limit 127"));
                  return reached;
              }),
              0);
}

// --- The start-up callback -----------------------------------------------------------------------

// One start-up in a child process (the thread registry, the manager and the console list are
// process-wide), with the failAt-th allocation failing. The report: "reached N", "escaped" when
// an exception left the callback, "leaked N" for allocations that nothing keeps, and the end
// state after a level load and a join that follow.
std::vector<std::string> StartUpWithFailure(long failAt) {
    return startup_test::RunIsolated([failAt] {
        std::vector<std::string> report;
        harness::ScratchFolder scratch;
        try {
            scratch.Enter("sk-fault-start");
        } catch (const std::runtime_error& error) {
            return std::vector<std::string>{error.what()};
        }
        std::ofstream("Hooks.dll") << "x";
        std::ofstream("Nicks.cfg") << "[Player]\nIP 10.0.0.*\n";
        sim::SimHost host;
        startup::InitializePlugin();
        harness::ConsoleCapture discarded(harness::ConsoleCapture::NullDevice());

        const long liveBefore = fi::LiveCounted();
        fi::Arm(failAt);
        try {
            host.Hooks().FireStartUp();
        } catch (...) {
            report.push_back("escaped");
        }
        report.push_back("reached " + std::to_string(fi::Disarm()));

        // What the plug-in keeps for good: the manager, its commands, the resolver's record
        // with its name and the registry's slot array.
        long kept = 0;
        reserved::SlotManager* manager = reserved::GetSlotManager();
        kept += manager != nullptr;
        for (void* command : host.Model().ConsoleCommandList()) {
            kept += console::IsOwnConsoleCommand(command);
        }
        if (manager != nullptr && manager->resolverThread != nullptr) {
            kept += 1 + (manager->resolverThread->name.Text() != nullptr);
        }
        kept += support::ThreadRegistry().Items() != nullptr;
        const long leaked = fi::LiveCounted() - liveBefore - kept;
        if (leaked != 0) {
            report.push_back("leaked " + std::to_string(leaked));
        }

        report.push_back(manager != nullptr ? "manager" : "no manager");
        if (manager == nullptr) {
            return report;
        }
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
}

TEST(FaultInjection, StartUpNeverLetsAnExceptionOutAndKeepsOnlyWhatItRecords) {
    long failAt = 1;
    for (; failAt < 1000; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        const std::vector<std::string> report = StartUpWithFailure(failAt);
        ASSERT_GE(report.size(), 2u) << ::testing::PrintToString(report);
        EXPECT_EQ(report[0].rfind("reached ", 0), 0u) << ::testing::PrintToString(report);
        const long reached = std::atol(report[0].c_str() + 8);
        if (failAt == 1) {
            // Nothing installed at all: the hooks do not lead into a plug-in without a manager.
            EXPECT_THAT(report, ElementsAre("reached 1", "no manager"));
        } else if (reached >= failAt) {
            EXPECT_THAT(report,
                        ElementsAre(report[0], "manager", "accept Player 10.0.0.7 limit 127"));
        }
        if (reached < failAt) {
            EXPECT_THAT(report,
                        ElementsAre(report[0], "manager", "accept Player 10.0.0.7 limit 127"));
            break;
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(failAt, 3);
}

}  // namespace
}  // namespace seatkeeper::testing
