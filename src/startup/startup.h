// Start-up: the binding of the hook library with its version gate, and the start-up callback
// that wires every subsystem into the host.
#pragma once

#include "host/hooks.h"

namespace seatkeeper::startup {

inline constexpr double kMinimumHookVersion = 1.04;
inline constexpr const char* kPluginVersion = "1.0";

// The looked-up entry points of the hook library.
const hooks::HookTable& HookEntries();

bool BindHookLibrary();
void InitializePlugin();
void StartUpCallback();

}  // namespace seatkeeper::startup
