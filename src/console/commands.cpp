// The console commands: their tables of operations, their registration with the host's
// console list, and what each does when the operator runs it.
#include "console/commands.h"

#include <new>

#include "console/level_load.h"
#include "console/nick_commands.h"
#include "host/entry_point.h"
#include "host/patches.h"
#include "log/messages.h"
#include "log/server_log.h"
#include "reserved/slot_manager.h"

namespace seatkeeper::console {

namespace {

inline constexpr int32_t kHighestPlayerLimit = 127;
inline constexpr int32_t kLargestValue = 2147483647;

// --- The tables' operations -------------------------------------------------------------------
// What makes one command: its words, its help line, its work, and what the operator reads when its
// work is cut short. The slots that do work (execute, destroy) run it through the host boundary, as
// the host's console code calls them; the name, alias and help slots only answer constant texts
// and cannot raise.
struct CommandInfo {
    const char* name;
    const char* alias;  // null: none
    const char* help;
    void (*run)(const char* argument);
    host::EntryPoint entry;
};

template <const CommandInfo& kCommand>
const char* SK_HOST_MEMBER NameSlot(nc_ConsoleFunctionClass*) noexcept {
    return kCommand.name;
}
template <const CommandInfo& kCommand>
const char* SK_HOST_MEMBER AliasSlot(nc_ConsoleFunctionClass*) noexcept {
    return kCommand.alias;
}
template <const CommandInfo& kCommand>
const char* SK_HOST_MEMBER HelpSlot(nc_ConsoleFunctionClass*) noexcept {
    return kCommand.help;
}
template <const CommandInfo& kCommand>
void SK_HOST_MEMBER ExecuteSlot(nc_ConsoleFunctionClass*, const char* argument) noexcept {
    host::Contain(kCommand.entry, [argument] { kCommand.run(argument); });
}
template <class Command, const CommandInfo& kCommand>
nc_ConsoleFunctionClass* SK_HOST_MEMBER DestroySlot(nc_ConsoleFunctionClass* self,
                                                    uint32_t flags) noexcept {
    return host::Contain(kCommand.entry, self, [self, flags] {
        // Back to the base class's table, as a destructor leaves an object; the host's console
        // list is not touched.
        self->RestoreBaseTable();
        if ((flags & kDestroyReleasesObject) != 0) {
            delete static_cast<Command*>(self);
        }
        return self;
    });
}

template <class Command, const CommandInfo& kCommand>
constexpr ConsoleCommandTable kTableOf = {&NameSlot<kCommand>, &AliasSlot<kCommand>,
                                          &HelpSlot<kCommand>, &ExecuteSlot<kCommand>,
                                          &DestroySlot<Command, kCommand>};

// The base class has no words and no work of its own; the host never runs it, and its operations
// answer empty text and do nothing rather than end the process.
void RunNothing(const char*) {}

// --- reloadnicklist ---------------------------------------------------------------------------
void ReloadRun(const char*) {
    LoadNickList();
    log::ServerLog(log::messages::kListReloaded);
}

// --- addtempslot ------------------------------------------------------------------------------
void AddTempRun(const char* argument) {
    if (argument == nullptr || argument[0] == '\0') {
        return;
    }
    // The whole argument, blanks included; each byte becomes the character of the same code.
    char16_t nickname[reserved::kNicknameCapacity] = {};
    for (int i = 0; i < reserved::kNicknameCapacity - 1 && argument[i] != '\0'; ++i) {
        nickname[i] = static_cast<char16_t>(static_cast<unsigned char>(argument[i]));
    }
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr) {
        return;
    }
    if (manager->AddTemporaryNick(nickname)) {
        log::ServerLog(log::messages::kTemporarySlotAdded, nickname);
    } else {
        log::ServerLog(log::messages::kAlreadyListed, nickname);
    }
}

// --- plimit -----------------------------------------------------------------------------------
bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// The leading decimal digits as a signed 32-bit value, saturating at 2147483647 as the standard
// text-to-long conversion does with a 32-bit long.
int32_t ReadDecimal(const char* text) {
    int64_t value = 0;
    for (; IsDecimalDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > kLargestValue) {
            return kLargestValue;
        }
    }
    return static_cast<int32_t>(value);
}

void LimitRun(const char* argument) {
    if (ServerReady == 0) {
        log::ServerLog(log::messages::kLimitNotReady);
        return;
    }
    if (argument == nullptr || !IsDecimalDigit(argument[0])) {
        return;
    }
    const int32_t value = ReadDecimal(argument);
    if (value > kHighestPlayerLimit) {
        log::ServerLog(log::messages::kLimitInvalid, value);
        return;
    }
    host::SetPlayerLimit(value);
    if (reserved::SlotManager* manager = reserved::GetSlotManager()) {
        manager->savedPlayerLimit = value;
    }
    host::ApplyPlayerLimitPatch();
    log::ServerLog(log::messages::kLimitSet, value);
}

// The commands.
constexpr CommandInfo kBaseCommand = {
    "", nullptr, "", &RunNothing, {"a console command", "it did nothing; run it again"}};
constexpr CommandInfo kReloadCommand = {
    "reloadnicklist",
    "reloadnl",
    "RELOADNICKLIST - Reload the reserved list from Nicks.cfg.",
    &ReloadRun,
    {"the reloadnicklist command", "it may not have done its work; run it again"}};
constexpr CommandInfo kAddTempCommand = {
    "addtempslot",
    "ats",
    "ADDTEMPSLOT - Adds the nickname to temporary reserved slot.",
    &AddTempRun,
    {"the addtempslot command", "it may not have done its work; run it again"}};
constexpr CommandInfo kLimitCommand = {
    "plimit",
    nullptr,
    "PLIMIT [0-127] - Set server max players from 0 to 127 instantly.",
    &LimitRun,
    {"the plimit command", "it may not have done its work; run it again"}};

constexpr CommandInfo kBanNickCommand = {
    "bannick",
    nullptr,
    "BANNICK NICK - Ban the nickname in Nicks.cfg; the ban lasts across restarts.",
    &BanNickRun,
    {"the bannick command", "check Nicks.cfg with nickscheck, then run it again"}};
constexpr CommandInfo kUnbanNickCommand = {
    "unbannick",
    nullptr,
    "UNBANNICK NICK - Remove the nickname's ban from Nicks.cfg.",
    &UnbanNickRun,
    {"the unbannick command", "check Nicks.cfg with nickscheck, then run it again"}};
constexpr CommandInfo kAddNickCommand = {
    "addnick",
    nullptr,
    "ADDNICK NICK [PATTERN...] - Reserve a slot in Nicks.cfg for the nickname from these "
    "addresses or host names.",
    &AddNickRun,
    {"the addnick command", "check Nicks.cfg with nickscheck, then run it again"}};
constexpr CommandInfo kDeleteNickCommand = {
    "delnick",
    nullptr,
    "DELNICK NICK - Remove every section of the nickname from Nicks.cfg.",
    &DeleteNickRun,
    {"the delnick command", "check Nicks.cfg with nickscheck, then run it again"}};
constexpr CommandInfo kShowNickCommand = {
    "shownick",
    nullptr,
    "SHOWNICK NICK - Show what the reserved list holds for the nickname.",
    &ShowNickRun,
    {"the shownick command", "run it again"}};
constexpr CommandInfo kListNicksCommand = {
    "listnicks",
    nullptr,
    "LISTNICKS [PATTERN] - List the reserved, banned and temporary nicknames.",
    &ListNicksRun,
    {"the listnicks command", "run it again"}};

// The objects made by CreateConsoleCommands; kept for the life of the process.
nc_ConsoleFunctionClass* createdCommands[9] = {};

}  // namespace

const ConsoleCommandTable nc_ConsoleFunctionClass::kBaseTable =
    kTableOf<nc_ConsoleFunctionClass, kBaseCommand>;
const ConsoleCommandTable ReloadSeatkeeperConsoleCommand::kTable =
    kTableOf<ReloadSeatkeeperConsoleCommand, kReloadCommand>;
const ConsoleCommandTable AddTempSeatkeeperConsoleCommand::kTable =
    kTableOf<AddTempSeatkeeperConsoleCommand, kAddTempCommand>;
const ConsoleCommandTable MaxPlayersLimitConsoleCommand::kTable =
    kTableOf<MaxPlayersLimitConsoleCommand, kLimitCommand>;
const ConsoleCommandTable BanNickConsoleCommand::kTable =
    kTableOf<BanNickConsoleCommand, kBanNickCommand>;
const ConsoleCommandTable UnbanNickConsoleCommand::kTable =
    kTableOf<UnbanNickConsoleCommand, kUnbanNickCommand>;
const ConsoleCommandTable AddNickConsoleCommand::kTable =
    kTableOf<AddNickConsoleCommand, kAddNickCommand>;
const ConsoleCommandTable DeleteNickConsoleCommand::kTable =
    kTableOf<DeleteNickConsoleCommand, kDeleteNickCommand>;
const ConsoleCommandTable ShowNickConsoleCommand::kTable =
    kTableOf<ShowNickConsoleCommand, kShowNickCommand>;
const ConsoleCommandTable ListNicksConsoleCommand::kTable =
    kTableOf<ListNicksConsoleCommand, kListNicksCommand>;

nc_ConsoleFunctionClass::nc_ConsoleFunctionClass() : table_(&kBaseTable) {
    // The host's list takes the object's pointer from a variable that holds it.
    nc_ConsoleFunctionClass* self = this;
    host::HostConsoleListAdd(&self);
}

ReloadSeatkeeperConsoleCommand::ReloadSeatkeeperConsoleCommand() {
    SetTable(&kTable);
}
AddTempSeatkeeperConsoleCommand::AddTempSeatkeeperConsoleCommand() {
    SetTable(&kTable);
}
MaxPlayersLimitConsoleCommand::MaxPlayersLimitConsoleCommand() {
    SetTable(&kTable);
}
BanNickConsoleCommand::BanNickConsoleCommand() {
    SetTable(&kTable);
}
UnbanNickConsoleCommand::UnbanNickConsoleCommand() {
    SetTable(&kTable);
}
AddNickConsoleCommand::AddNickConsoleCommand() {
    SetTable(&kTable);
}
DeleteNickConsoleCommand::DeleteNickConsoleCommand() {
    SetTable(&kTable);
}
ShowNickConsoleCommand::ShowNickConsoleCommand() {
    SetTable(&kTable);
}
ListNicksConsoleCommand::ListNicksConsoleCommand() {
    SetTable(&kTable);
}

namespace {

// A single-object allocation, then the construction, which lists the object with the host. The
// storage is not given back if the construction fails: the host's list may hold the object by
// then, and it answers through the base class's table.
template <class Command>
nc_ConsoleFunctionClass* CreateCommand() {
    void* storage = ::operator new(sizeof(Command));
    return new (storage) Command;
}

}  // namespace

void CreateConsoleCommands() {
    createdCommands[0] = CreateCommand<ReloadSeatkeeperConsoleCommand>();
    createdCommands[1] = CreateCommand<AddTempSeatkeeperConsoleCommand>();
    createdCommands[2] = CreateCommand<MaxPlayersLimitConsoleCommand>();
    createdCommands[3] = CreateCommand<BanNickConsoleCommand>();
    createdCommands[4] = CreateCommand<UnbanNickConsoleCommand>();
    createdCommands[5] = CreateCommand<AddNickConsoleCommand>();
    createdCommands[6] = CreateCommand<DeleteNickConsoleCommand>();
    createdCommands[7] = CreateCommand<ShowNickConsoleCommand>();
    createdCommands[8] = CreateCommand<ListNicksConsoleCommand>();
}

}  // namespace seatkeeper::console
