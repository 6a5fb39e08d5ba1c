// The console clean-up of every level load: other modules' "plimit" commands leave the host's
// console list, so that the host's console runs this plug-in's; the plug-in's own commands are
// told apart by their tables wherever the plug-in's image lies.
#include <cstring>

#include "console/commands.h"
#include "host/host.h"
#include "host/host_layout.h"

namespace seatkeeper::console {

bool IsOwnConsoleCommand(const void* command) {
    if (command == nullptr) {
        return false;
    }
    const ConsoleCommandTable* table;
    std::memcpy(&table, command, sizeof table);
    return table == &nc_ConsoleFunctionClass::kBaseTable ||
           table == &ReloadSeatkeeperConsoleCommand::kTable ||
           table == &AddTempSeatkeeperConsoleCommand::kTable ||
           table == &MaxPlayersLimitConsoleCommand::kTable ||
           table == &BanNickConsoleCommand::kTable || table == &UnbanNickConsoleCommand::kTable ||
           table == &AddNickConsoleCommand::kTable || table == &DeleteNickConsoleCommand::kTable ||
           table == &ShowNickConsoleCommand::kTable || table == &ListNicksConsoleCommand::kTable;
}

namespace {

// Removes from the host's console list every command of a module loaded at or above the
// foreign-module base whose name contains "plimit". The count is read afresh before every entry,
// and the entry that moves into a removed one's place is examined next.
void RemoveForeignPlimitCommands() {
    int32_t* count = host::GetConsoleCommandCount();
    int32_t i = 0;
    while (i < *count) {
        void** commands = host::GetConsoleCommands();
        void* command = commands[i];
        if (command == nullptr || IsOwnConsoleCommand(command) ||
            host::GetCommandTableAddress(command) < host::layout::kForeignModuleBase) {
            ++i;
            continue;
        }
        const char* name = host::GetCommandName(command);
        if (name == nullptr || std::strstr(name, "plimit") == nullptr) {
            ++i;
            continue;
        }
        // The object itself stays alive: it belongs to its module.
        std::memmove(&commands[i], &commands[i + 1],
                     static_cast<size_t>(*count - 1 - i) * sizeof(void*));
        --*count;
    }
}

}  // namespace

void CleanUpConsoleList() {
    RemoveForeignPlimitCommands();
    host::HostConsoleRefreshA();
    host::HostConsoleRefreshB();
}

}  // namespace seatkeeper::console
