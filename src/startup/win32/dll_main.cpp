// The library's entry, and the one static object whose construction is the plug-in's whole
// start-up: the runtime constructs it while the library is being attached to the process, before
// the entry function runs.
#include <windows.h>

#include "startup/startup.h"

namespace {

struct PluginLoad {
    PluginLoad() { seatkeeper::startup::RunStaticInitialization(); }
};

const PluginLoad pluginLoad;

}  // namespace

// Success for every notification, and nothing else.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
