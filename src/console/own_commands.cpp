// Which console-command objects are the plug-in's own, so that the nick-list loader's clean-up
// keeps them wherever the plug-in's image lies: an object whose table is one of the plug-in's
// command tables.
#include <cstring>

#include "console/commands.h"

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
           table == &MaxPlayersLimitConsoleCommand::kTable;
}

}  // namespace seatkeeper::console
