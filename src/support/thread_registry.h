// The thread registry: the plug-in's one process-wide list of the threads it has started, so
// that a thread of a given name is started at most once per process.
#pragma once

#include <new>

#include "platform/platform.h"
#include "support/nc_string.h"
#include "support/nc_vector.h"

namespace seatkeeper::support {

struct ncThread {
    ncNarrowString name;
    platform::ThreadHandle handle = nullptr;
};

// The registry itself. It is ready before any dynamic initialisation runs (no slots, counts 0)
// and is not destroyed by the runtime at exit: its teardown is registered explicitly.
ncDynamicVector<ncThread*>& ThreadRegistry();

// The out-of-memory exception of CreateNamedThread when the thread has started but its record
// could not be added to the registry: the thread runs, and thread is its record.
class ThreadNotRegistered : public std::bad_alloc {
  public:
    explicit ThreadNotRegistered(ncThread* thread) : thread(thread) {}
    const char* what() const noexcept override { return "bad allocation"; }
    ncThread* thread;
};

// The first registered thread whose name begins with name (A-Z folded to a-z, every other
// character compared as it is; a null name is the empty text), or null.
ncThread* FindThreadByName(const char* name);
// Starts function as a new named thread and registers it; null when function is null or a
// thread of that name is registered already. The new record and its thread are never released.
// Out of memory before the thread starts (or when the system's thread start raises), nothing is
// left behind and the exception goes on; once it has started, a registry that cannot grow gives
// ThreadNotRegistered.
ncThread* CreateNamedThread(const char* name, platform::ThreadFunction function);

// Runs the registry's destructor in place: activeCount 0, the slot array released, no slots.
// The thread records and their threads are left as they are. The registry is usable (empty)
// again afterwards.
void TeardownThreadRegistry();
// Start-up step: registers TeardownThreadRegistry with atexit.
void RegisterThreadRegistryTeardown();

}  // namespace seatkeeper::support
