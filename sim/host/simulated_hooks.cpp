/*
 * Plays the hook library inside the process: it hands out function addresses by name, records what
 * is registered through them and calls the recorded callbacks on demand. The entry points are
 * plain functions with no object argument, so they find their library through one atomic pointer
 * that Activate sets. Activate therefore comes before any registration: one made while no library
 * is active is dropped, and a later Fire call finds nothing to run.
 */
#include "simulated_hooks.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "platform/simulated/environment.h"

namespace seatkeeper::sim {

namespace {

// The library the entry points act on: the one loaded last.
std::atomic<SimulatedHookLibrary*> activeLibrary{nullptr};

// The entry points, in the forms the plug-in calls them; the six it never calls take one
// pointer as well.
template <hooks::EntryPoint kEntry>
void RegisterVoidHook(hooks::VoidCallback callback) {
    // Loaded once, so the null test and the call see the same library. The pointer does not keep
    // it alive: the library must outlive the call.
    if (SimulatedHookLibrary* library = activeLibrary.load()) {
        library->OnRegister(kEntry, reinterpret_cast<void*>(callback));
    }
}

void RegisterSerialHashHook(hooks::SerialHashCallbackFn callback) {
    if (SimulatedHookLibrary* library = activeLibrary.load()) {
        library->OnRegister(hooks::kRegisterSerialHashHook, reinterpret_cast<void*>(callback));
    }
}

template <hooks::EntryPoint kEntry>
void RegisterOtherHook(void* callback) {
    if (SimulatedHookLibrary* library = activeLibrary.load()) {
        library->OnRegister(kEntry, callback);
    }
}

double GetVersion() {
    SimulatedHookLibrary* library = activeLibrary.load();
    return library != nullptr ? library->OnGetVersion() : 0.0;
}

// Shares its index with kEntryPointNames and present_, so the order must match theirs. A swapped
// row would hand out, under one name, the function that records under another.
void* const kEntryPoints[hooks::kEntryPointCount] = {
    reinterpret_cast<void*>(&RegisterOtherHook<hooks::kRegisterRadioHook>),
    reinterpret_cast<void*>(&RegisterOtherHook<hooks::kRegisterChatHook>),
    reinterpret_cast<void*>(&RegisterOtherHook<hooks::kRegisterJoinHook>),
    reinterpret_cast<void*>(&RegisterVoidHook<hooks::kRegisterFrameHook>),
    reinterpret_cast<void*>(&RegisterSerialHashHook),
    reinterpret_cast<void*>(&RegisterOtherHook<hooks::kRegisterPlayerLeftHook>),
    reinterpret_cast<void*>(&RegisterOtherHook<hooks::kRegisterSpawnHook>),
    reinterpret_cast<void*>(&RegisterVoidHook<hooks::kRegisterLoadLevelHook>),
    reinterpret_cast<void*>(&RegisterOtherHook<hooks::kRegisterGameOverHook>),
    reinterpret_cast<void*>(&RegisterVoidHook<hooks::kRegisterFDSStartUpHook>),
    reinterpret_cast<void*>(&GetVersion),
};

}  // namespace

SimulatedHookLibrary::SimulatedHookLibrary() {
    // The array has no initialiser in the class, so its values would be indeterminate without this
    // loop.
    for (bool& present : present_) {
        present = true;
    }
}

SimulatedHookLibrary::~SimulatedHookLibrary() {
    SimulatedHookLibrary* self = this;
    // Clears the pointer only if it still names this library; one activated later stays active. A
    // failed exchange writes the current value into its first argument, hence the local copy of
    // this.
    activeLibrary.compare_exchange_strong(self, nullptr);
}

void SimulatedHookLibrary::SetEntryPointPresent(hooks::EntryPoint entryPoint, bool present) {
    present_[entryPoint] = present;
}

void* SimulatedHookLibrary::EntryPointAddress(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < hooks::kEntryPointCount; ++i) {
        if (std::strcmp(name, hooks::kEntryPointNames[i]) == 0) {
            return present_[i] ? kEntryPoints[i] : nullptr;
        }
    }
    return nullptr;
}

void SimulatedHookLibrary::Activate() {
    activeLibrary.store(this);
}

void* SimulatedHookLibrary::Registered(hooks::EntryPoint entryPoint) const {
    void* callback = nullptr;
    // Runs to the end so that the last registration wins: after A and then B it gives B, and after
    // A and then null it gives null, which makes the Fire methods return false.
    for (const Registration& registration : registrations_) {
        if (registration.entryPoint == entryPoint) {
            callback = registration.callback;
        }
    }
    return callback;
}

// The entry points are the hook library's code, run outside the plug-in.
void SimulatedHookLibrary::OnRegister(hooks::EntryPoint entryPoint, void* callback) {
    platform::native::OutsideCode outside;
    registrations_.push_back({entryPoint, callback});
}

double SimulatedHookLibrary::OnGetVersion() {
    platform::native::OutsideCode outside;
    ++versionCalls_;
    return version_;
}

// The cast holds only for entry points registered through RegisterVoidHook. No iterator into
// registrations_ is held during the call, so the callback may register again.
bool SimulatedHookLibrary::FireVoid(hooks::EntryPoint entryPoint) {
    void* callback = Registered(entryPoint);
    if (callback == nullptr) {
        return false;
    }
    reinterpret_cast<hooks::VoidCallback>(callback)();
    return true;
}

bool SimulatedHookLibrary::FireStartUp() {
    return FireVoid(hooks::kRegisterFDSStartUpHook);
}
bool SimulatedHookLibrary::FireLevelLoad() {
    return FireVoid(hooks::kRegisterLoadLevelHook);
}
bool SimulatedHookLibrary::FireFrame() {
    return FireVoid(hooks::kRegisterFrameHook);
}

bool SimulatedHookLibrary::FireSerialHash(int32_t playerId, const std::string& serial) {
    void* callback = Registered(hooks::kRegisterSerialHashHook);
    if (callback == nullptr) {
        return false;
    }
    // Exactly as large as the fields the plug-in reads, so a read beyond them is caught.
    auto record = std::make_unique<unsigned char[]>(kSerialRecordSize);
    auto copy = std::make_unique<char[]>(serial.size() + 1);
    // The extra byte is the terminator: "abc" takes 4 bytes. Text and record are freed on return,
    // so a callback that keeps the serial must copy it.
    std::memcpy(copy.get(), serial.c_str(), serial.size() + 1);
    const char* text = copy.get();
    std::memcpy(record.get() + host::layout::kSerialRecordPlayerId, &playerId, sizeof playerId);
    std::memcpy(record.get() + host::layout::kSerialRecordSerial, &text, sizeof text);
    reinterpret_cast<hooks::SerialHashCallbackFn>(callback)(record.get());
    return true;
}

}  // namespace seatkeeper::sim
