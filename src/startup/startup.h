// Start-up: the binding of the hook library with its version gate, the order of the plug-in's
// static initialisation, and the start-up callback that wires every subsystem into the host.
#pragma once

#include "host/hooks.h"

namespace seatkeeper::startup {

inline constexpr double kMinimumHookVersion = 1.04;
inline constexpr const char* kMinimumHookVersionText = "1.04";
inline constexpr const char* kPluginVersion = "1.0";

// The looked-up entry points of the hook library, in the order of hooks::EntryPoint; each a
// function address or null.
const hooks::HookTable& HookEntries();

// Checks that Hooks.dll is in the current directory, loads it and looks up its eleven entry
// points. True when the library is bound: found, loaded, and offering the five entry points
// the plug-in calls. The other six may be missing.
bool BindHookLibrary();
// Binds the hook library, applies the version gate and registers StartUpCallback; on failure a
// message box tells the operator, and the plug-in stays inert.
void InitializePlugin();
// The plug-in's static initialisation, in order: InitializePlugin, the removal of a memory.log
// left from an earlier run, and the registration of the thread registry's teardown at exit. Runs
// while the system loads the library: lets no exception out.
void RunStaticInitialization() noexcept;
// Called once by the hook library when the host has started; lets no exception out.
void StartUpCallback() noexcept;

}  // namespace seatkeeper::startup
