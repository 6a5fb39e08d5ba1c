// The simulated hook library (Hooks.dll) of the native simulator: its eleven entry points by
// name, the registrations they receive, a version answer set by the scenario, and the firing of
// the callbacks the plug-in registered, as the host would cause them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/hooks.h"
#include "host/host_layout.h"

namespace seatkeeper::sim {

inline constexpr double kDefaultHookVersion = 1.04;
// Size of the serial-hash record the stand-in passes: up to the serial pointer.
inline constexpr size_t kSerialRecordSize = host::layout::kSerialRecordSerial + sizeof(void*);

class SimulatedHookLibrary {
  public:
    SimulatedHookLibrary();
    ~SimulatedHookLibrary();
    SimulatedHookLibrary(const SimulatedHookLibrary&) = delete;
    SimulatedHookLibrary& operator=(const SimulatedHookLibrary&) = delete;

    // What Get_Version answers (a NaN is allowed).
    void SetVersion(double version) { version_ = version; }
    double Version() const { return version_; }
    int VersionCalls() const { return versionCalls_; }

    // An entry point left out of the library is not found by name.
    void SetEntryPointPresent(hooks::EntryPoint entryPoint, bool present);
    // The entry point of that name, or null (unknown name or left out).
    void* EntryPointAddress(const char* name) const;

    // Makes this library the one its entry points act on (done when it is loaded).
    void Activate();

    struct Registration {
        hooks::EntryPoint entryPoint;
        void* callback;
    };
    // Every registration received, in order.
    const std::vector<Registration>& Registrations() const { return registrations_; }
    // The callback last registered with that entry point, or null.
    void* Registered(hooks::EntryPoint entryPoint) const;

    // Fire the callbacks the plug-in registered; false (and nothing called) when none is.
    bool FireStartUp();
    bool FireLevelLoad();
    bool FireFrame();
    // The record holds the player id at +0x6B4 and a pointer to the serial text at +0x6B8.
    bool FireSerialHash(int32_t playerId, const std::string& serial);

    // Called by the entry points.
    void OnRegister(hooks::EntryPoint entryPoint, void* callback);
    double OnGetVersion();

  private:
    bool FireVoid(hooks::EntryPoint entryPoint);

    double version_ = kDefaultHookVersion;
    int versionCalls_ = 0;
    bool present_[hooks::kEntryPointCount];
    std::vector<Registration> registrations_;
};

}  // namespace seatkeeper::sim
