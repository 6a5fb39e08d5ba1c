// The level-load routine: the loader, the saved player limit's refresh and the console clean-up,
// in this order.
#include "console/level_load.h"

#include "console/commands.h"
#include "host/entry_point.h"
#include "host/host.h"
#include "host/patches.h"
#include "log/log_line.h"
#include "log/messages.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"

namespace seatkeeper::console {

namespace {

constexpr host::EntryPoint kLevelLoadEntry = {
    "loading Nicks.cfg",
    "the reserved list may be incomplete; run reloadnicklist to load it again"};

void RunLevelLoad() {
    if (ServerReady == 0) {
        log::LogLine(log::messages::kLoadNotReady);
        return;
    }
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr)
        return;

    switch (reserved::ReadNickList(*manager)) {
        case reserved::NickListRead::NotOpened:
            // Missing, or held by another program: the file's records are gone (bans included),
            // so the operator must hear of it. The limit and the console stay as they were.
            log::LogLine(log::messages::kLoadNotOpened);
            return;
        case reserved::NickListRead::CutShort:
            // The limit and the console clean-up take no memory and are done as after any load.
            log::LogLine(log::messages::kLoadOutOfMemory);
            break;
        case reserved::NickListRead::Loaded:
            break;
    }

    manager->savedPlayerLimit = host::GetPlayerLimit();
    CleanUpConsoleList();
}

}  // namespace

void LoadNickList() noexcept {
    host::Contain(kLevelLoadEntry, [] { RunLevelLoad(); });
}

}  // namespace seatkeeper::console
