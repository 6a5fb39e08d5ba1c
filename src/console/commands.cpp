// The three console commands: their tables of operations, their registration with the host's
// console list, and what each does when the operator runs it.
#include "console/commands.h"

#include <new>

#include "host/patches.h"
#include "log/server_log.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"

namespace seatkeeper::console {

namespace {

inline constexpr int32_t kHighestPlayerLimit = 127;
inline constexpr int32_t kLargestValue = 2147483647;

// --- The base class's operations -------------------------------------------------------------
// Name, Help and Execute have no meaning of their own for the base class; the host never calls
// them, and they answer empty text and do nothing rather than end the process.
const char* SK_HOST_MEMBER NoText(nc_ConsoleFunctionClass*) {
    return "";
}
const char* SK_HOST_MEMBER NoAlias(nc_ConsoleFunctionClass*) {
    return nullptr;
}
void SK_HOST_MEMBER ExecuteNothing(nc_ConsoleFunctionClass*, const char*) {}

template <class Command>
nc_ConsoleFunctionClass* SK_HOST_MEMBER DestroyCommand(nc_ConsoleFunctionClass* self,
                                                       uint32_t flags) {
    // Back to the base class's table, as a destructor leaves an object; the host's console list
    // is not touched.
    self->RestoreBaseTable();
    if ((flags & kDestroyReleasesObject) != 0) {
        delete static_cast<Command*>(self);
    }
    return self;
}

// The host runs Execute inside its own console code: an out-of-memory exception from the work
// or its reply ends the command there and does not unwind into the host.
template <void (*Run)(const char* argument)>
void SK_HOST_MEMBER ExecuteContained(nc_ConsoleFunctionClass*, const char* argument) {
    try {
        Run(argument);
    } catch (const std::bad_alloc&) {
    }
}

// --- reloadnicklist ---------------------------------------------------------------------------
const char* SK_HOST_MEMBER ReloadName(nc_ConsoleFunctionClass*) {
    return "reloadnicklist";
}
const char* SK_HOST_MEMBER ReloadAlias(nc_ConsoleFunctionClass*) {
    return "reloadnl";
}
const char* SK_HOST_MEMBER ReloadHelp(nc_ConsoleFunctionClass*) {
    return "RELOADNICKLIST - Reload the reserved list from Nicks.cfg.";
}
void ReloadRun(const char*) {
    reserved::LoadNickList();
    log::ServerLog("Reserved Slots list has been reloaded.\n");
}

// --- addtempslot ------------------------------------------------------------------------------
const char* SK_HOST_MEMBER AddTempName(nc_ConsoleFunctionClass*) {
    return "addtempslot";
}
const char* SK_HOST_MEMBER AddTempAlias(nc_ConsoleFunctionClass*) {
    return "ats";
}
const char* SK_HOST_MEMBER AddTempHelp(nc_ConsoleFunctionClass*) {
    return "ADDTEMPSLOT - Adds the nickname to temporary reserved slot.";
}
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
        log::ServerLog("%.63S has been added to temporary reserved slot list.\n", nickname);
    } else {
        log::ServerLog("%.63S is already in the reserved slot list.\n", nickname);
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

const char* SK_HOST_MEMBER LimitName(nc_ConsoleFunctionClass*) {
    return "plimit";
}
const char* SK_HOST_MEMBER LimitHelp(nc_ConsoleFunctionClass*) {
    return "PLIMIT [0-127] - Set server max players from 0 to 127 instantly.";
}
void LimitRun(const char* argument) {
    if (ServerReady == 0) {
        log::ServerLog("Failed to set max players. Error: 1\n");
        return;
    }
    if (argument == nullptr || !IsDecimalDigit(argument[0])) {
        return;
    }
    const int32_t value = ReadDecimal(argument);
    if (value > kHighestPlayerLimit) {
        log::ServerLog("Invalid value: %d\n", value);
        return;
    }
    host::SetPlayerLimit(value);
    if (reserved::SlotManager* manager = reserved::GetSlotManager()) {
        manager->savedPlayerLimit = value;
    }
    host::ApplyPlayerLimitPatch();
    log::ServerLog("Max players limit has been set to %d.\n", value);
}

// The objects made by CreateConsoleCommands; kept for the life of the process.
nc_ConsoleFunctionClass* createdCommands[3] = {};

}  // namespace

const ConsoleCommandTable nc_ConsoleFunctionClass::kBaseTable = {
    &NoText, &NoAlias, &NoText, &ExecuteNothing, &DestroyCommand<nc_ConsoleFunctionClass>};

const ConsoleCommandTable ReloadSeatkeeperConsoleCommand::kTable = {
    &ReloadName, &ReloadAlias, &ReloadHelp, &ExecuteContained<ReloadRun>,
    &DestroyCommand<ReloadSeatkeeperConsoleCommand>};

const ConsoleCommandTable AddTempSeatkeeperConsoleCommand::kTable = {
    &AddTempName, &AddTempAlias, &AddTempHelp, &ExecuteContained<AddTempRun>,
    &DestroyCommand<AddTempSeatkeeperConsoleCommand>};

const ConsoleCommandTable MaxPlayersLimitConsoleCommand::kTable = {
    &LimitName, &NoAlias, &LimitHelp, &ExecuteContained<LimitRun>,
    &DestroyCommand<MaxPlayersLimitConsoleCommand>};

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
}

}  // namespace seatkeeper::console
