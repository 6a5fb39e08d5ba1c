#include "support/thread_registry.h"

#include <cstdlib>
#include <memory>

#include "support/ascii_case.h"

namespace seatkeeper::support {

namespace {

// Holds the registry without letting the runtime destroy it at exit: the union's destructor
// does nothing, and the constant-initialised vector is ready before any start-up code runs.
union RegistryStorage {
    ncDynamicVector<ncThread*> vector;
    constexpr RegistryStorage() : vector() {}
    ~RegistryStorage() {}
};

constinit RegistryStorage registry;

// Whether threadName is not empty and begins with sought.
bool NameBeginsWith(const ncNarrowString& threadName, const char* sought) {
    const char* text = threadName.Text();
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    for (; *sought != '\0'; ++sought, ++text) {
        if (*text == '\0' || FoldAsciiCase(*text) != FoldAsciiCase(*sought)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ncDynamicVector<ncThread*>& ThreadRegistry() {
    return registry.vector;
}

ncThread* FindThreadByName(const char* name) {
    const char* sought = name != nullptr ? name : "";
    ncDynamicVector<ncThread*>& threads = registry.vector;
    for (uint32_t position = 0; position < threads.ActiveCount(); ++position) {
        ncThread* thread = threads[position];
        if (thread != nullptr && NameBeginsWith(thread->name, sought)) {
            return thread;
        }
    }
    return nullptr;
}

ncThread* CreateNamedThread(const char* name, platform::ThreadFunction function) {
    if (function == nullptr) {
        return nullptr;
    }
    if (FindThreadByName(name) != nullptr) {
        return nullptr;
    }
    auto* thread = new ncThread;
    try {
        thread->name.Assign(name);
        // A failed start is not detected: the record is registered with whatever handle came
        // back.
        thread->handle = platform::CreateThread(function);
    } catch (...) {
        // No thread runs: nothing is left behind.
        delete thread;
        throw;
    }
    try {
        registry.vector.Add(thread);
    } catch (const std::bad_alloc&) {
        // The thread runs and cannot be stopped: its record is the caller's to keep.
        throw ThreadNotRegistered(thread);
    }
    return thread;
}

void TeardownThreadRegistry() {
    std::destroy_at(&registry.vector);
    // A fresh empty registry in the same place, so that any later use finds a valid, empty list.
    std::construct_at(&registry.vector);
}

void RegisterThreadRegistryTeardown() {
    std::atexit(TeardownThreadRegistry);
}

}  // namespace seatkeeper::support
