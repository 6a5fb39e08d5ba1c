// The system functions a loaded plug-in reaches through the stand-in instead of the system:
// the code-writing calls (applied in-process, where the emulator's own process writes would not
// land), the tick count, sleeps and the plug-in's events (a virtual clock), the reverse lookup (a
// stand-in resolver), the local time (a virtual wall clock), its thread start (so the clock knows
// the thread), and message boxes. Each forwards to the installed environment, the same interface
// the native simulator serves the plug-in's platform seam with.
#pragma once

#include <string>
#include <vector>

#include "platform/simulated/environment.h"

namespace seatkeeper::standin {

// The environment the intercepted calls reach. Install before the plug-in is loaded.
void SetInterceptEnvironment(platform::native::Environment* environment);

// Rewrites the plug-in module's imports of the intercepted functions; answers the names
// rewritten.
std::vector<std::string> InterceptPluginImports(void* module);

// Redirects the system's MessageBoxA in this process to the environment, for the boxes a
// plug-in shows while it is being loaded. False when it cannot be redirected.
bool InterceptMessageBoxes();

}  // namespace seatkeeper::standin
