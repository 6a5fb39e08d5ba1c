// The operator's console commands and their base class, laid out as the host's console expects:
// each object holds only a pointer to a table of five operations, called in the host's member
// form.
#pragma once

namespace seatkeeper::console {

class nc_ConsoleFunctionClass;

// Creates the three commands in the order reload, add-temporary, plimit; each registers itself
// in the host's console list.
void CreateConsoleCommands();
// True for a command object this plug-in created (kept by the console clean-up).
bool IsOwnConsoleCommand(const void* command);

}  // namespace seatkeeper::console
