// Which console-command objects are the plug-in's own, so the nick-list loader's clean-up keeps
// them wherever the plug-in's image lies. The console commands are not part of this build yet:
// no object is the plug-in's own until they are.
#include "console/commands.h"

namespace seatkeeper::console {

bool IsOwnConsoleCommand(const void*) {
    return false;
}

}  // namespace seatkeeper::console
