// What differs between the two stand-in hosts that run scenarios: the native simulator, where
// the plug-in's rules are linked into the simulator and patched host code is followed by
// decoding the bytes at each site, and the Windows stand-in host, which loads the real
// Seatkeeper.dll and executes the patched code itself. Everything else (the scenario language,
// the host's rules in HostModel, the output lines) is the runner's and is the same on both.
//
// For a scenario to print the same on every tier, a tier keeps these rules:
// - Output: the plug-in prints its console lines with the C runtime's printf and flushes each
//   one; the runner prints its lines on the C runtime's stdout and flushes each one. Both must
//   reach the one standard output, in order, with the same line ends.
// - Clock: the plug-in's tick count is the virtual clock's; its threads sleep on that clock; a
//   thread the plug-in starts counts as running until it first sleeps, so FireStartUp returns
//   only once the resolver thread waits. Reverse lookups answer from the rdns table after
//   their delay on the clock, and nothing for other addresses; forward lookups answer from the
//   forward table after their delay, or for a name it lacks, at once the addresses whose
//   reverse name that is.
// - Local time: the plug-in's local time is the virtual clock's wall time (18 January 2009,
//   15:50:45 at the clock's start, moving with the clock); the daily log's name and its time
//   prefixes come from it, and LocalTime answers it.
// - Load-time message boxes reach the runner's sink, and loading goes on after each.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"
#include "platform/simulated/environment.h"
#include "sim/host/host_model.h"

namespace seatkeeper::sim {

// A scenario step the stand-in host cannot carry out, with the reason; the runner reports it as
// an error line of the scenario and goes on.
class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the lobby-service module's channel check saw: the limit its call at the call site
// answered, and the two values it pushed, in push order.
struct LobbyCheckResult {
    int32_t limit = 0;
    uint32_t firstPushed = 0;
    uint32_t secondPushed = 0;
};

class StandInTier {
  public:
    virtual ~StandInTier() = default;

    // The stand-in host's state and rules. Its event sink belongs to the runner.
    virtual HostModel& Model() = 0;

    // Where the load-time message boxes go: the runner prints each one.
    using MessageBoxSink = std::function<void(const std::string& caption, const std::string& text)>;
    virtual void SetMessageBoxSink(MessageBoxSink sink) = 0;

    // --- Set-up ---
    // What the hook library's Get_Version answers (a NaN is allowed).
    virtual void SetHookVersion(double version) = 0;
    // The system tick count the plug-in reads from now on.
    virtual void SetTickCount(uint32_t tickCount) = 0;
    // The reverse lookup of the address answers name after delayMs of the clock.
    virtual void SetReverseName(uint32_t addressNetworkOrder, const std::string& name,
                                uint32_t delayMs) = 0;
    // A forward lookup of name answers addresses after delayMs of the clock (none: no answer).
    // A name set by no call answers the addresses whose reverse name it is.
    virtual void SetForwardName(const std::string& name, const std::vector<uint32_t>& addresses,
                                uint32_t delayMs) = 0;
    // The local date and time the plug-in's log writer reads now (names the daily log file).
    virtual platform::LocalTime LocalTime() = 0;

    // The lobby-service module is not mapped at its address from now on: the host model drops
    // its range, and a tier running real code leaves the range unreserved.
    virtual void UnmapLobbyModule() = 0;
    // The lobby-service module's pages may only be executed (PAGE_EXECUTE) from now on: the host
    // model says so, and a tier running real code protects the range so.
    virtual void MakeLobbyModuleExecuteOnly() = 0;

    // The call of the file operation the plug-in makes after `passing` more fails with "the disk
    // is full" (the system's error 112), touching nothing.
    virtual void FailFileOperation(platform::native::FileOperation operation, uint32_t passing) = 0;

    // --- Host life ---
    // Puts a Hooks.dll into the current directory, or takes it away, before the plug-in loads.
    virtual void PlaceHookLibrary(bool present) = 0;
    // Loads the plug-in: its static initialisation runs, with the hook binding and its version
    // gate. Called once.
    virtual void LoadPlugin() = 0;
    // The hook library fires the callback the plug-in registered for the event; false when none
    // is registered (nothing is called then).
    virtual bool FireStartUp() = 0;
    virtual bool FireLevelLoad() = 0;
    virtual bool FireFrame() = 0;
    // The serial-hash record holds the player id and the serial text.
    virtual bool FireSerialHash(int32_t playerId, const std::string& serial) = 0;
    // The host runs its code at the ready point, at the lobby-service point, and its join
    // routine with the call at the join site, each as the bytes there are now.
    virtual void PassReadyPoint() = 0;
    virtual void PassLobbyPoint() = 0;
    virtual void RunJoin(host::HostJoinRequest& request) = 0;
    // The lobby-service module runs its channel check as its code is now.
    virtual LobbyCheckResult RunLobbyCheck() = 0;
    // The clock moves forward; returns once every thread of the plug-in waits again.
    virtual void AdvanceClock(uint32_t milliseconds) = 0;
};

}  // namespace seatkeeper::sim
