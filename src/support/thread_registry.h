// The thread registry: the plug-in's one process-wide list of the threads it has started, so
// that a thread of a given name is started at most once per process.
#pragma once

#include "platform/platform.h"
#include "support/nc_string.h"

namespace seatkeeper::support {

struct ncThread {
    ncNarrowString name;
    platform::ThreadHandle handle = nullptr;
};

// The first registered thread whose name begins with name (A-Z folded to a-z), or null.
ncThread* FindThreadByName(const char* name);
// Starts function as a new named thread and registers it; null when function is null or a
// thread of that name is registered already.
ncThread* CreateNamedThread(const char* name, platform::ThreadFunction function);

}  // namespace seatkeeper::support
