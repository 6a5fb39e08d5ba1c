// The console clean-up keeps the plug-in's own commands even when the plug-in's image lies at
// or above the address from which other modules' "plimit" commands are removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "console/commands.h"
#include "console/level_load.h"
#include "host/host.h"
#include "host/patches.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/harness/scratch_folder.h"
#include "sim/host/native_backend.h"

namespace seatkeeper::reserved {
namespace {

namespace fs = std::filesystem;

TEST(NickListConsoleCleanUp, KeepsThePluginsOwnCommandsWhereverItsImageLies) {
    harness::ScratchFolder scratch;
    ASSERT_NO_THROW(scratch.Enter("sk-own-commands"));
    std::ofstream(kNickListFile, std::ios::binary) << "[Alice]\n";

    sim::SimHost host;
    SlotManager manager;
    SetSlotManager(&manager);
    ServerReady = 1;
    host.Model().SetPluginTableAddress(0x50000000);
    void* foreignBefore = host.Model().AddForeignCommand("plimit", 0x46000000);
    console::MaxPlayersLimitConsoleCommand own;
    void* foreignAfter = host.Model().AddForeignCommand("setplimit", 0x46000010);
    ASSERT_EQ(host.Model().ConsoleCommandList(),
              (std::vector<void*>{foreignBefore, &own, foreignAfter}));
    // By the address rule alone it would go: its table lies above, its name is "plimit".
    ASSERT_GE(host::GetCommandTableAddress(&own), host::layout::kForeignModuleBase);
    ASSERT_STREQ(host::GetCommandName(&own), "plimit");

    console::LoadNickList();
    EXPECT_EQ(host.Model().ConsoleCommandList(), (std::vector<void*>{&own}));

    ServerReady = 0;
    SetSlotManager(nullptr);
    scratch.Leave();
}

}  // namespace
}  // namespace seatkeeper::reserved
