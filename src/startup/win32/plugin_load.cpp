// The one static object of the library: its construction, while the runtime attaches the
// library to the process, is the plug-in's whole start-up at load.
#include "startup/startup.h"

namespace {

struct PluginLoad {
    PluginLoad() { seatkeeper::startup::RunStaticInitialization(); }
};

const PluginLoad pluginLoad;

}  // namespace
