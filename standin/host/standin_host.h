// The Windows stand-in host: the host's side of every event when the real plug-in runs, as
// machine code at the host's fixed addresses. One object per process; each scenario is a
// session in it:
//
//   StandinHost host(lines);               // lines: "host: ..." output without the prefix
//   host.Prepare(&error);                  // once: the image, the module ranges, the hook library
//   host.ClearMemory();                    // per session: all host memory zero, then
//   sim::HostModel model(StandinHost::ObjectStorage(), StandinHost::MemoryStorage());
//   host.BeginSession(model, environment); // the stand-in's code, the model and environment
//   host.PlaceHookLibrary(true); host.LoadPlugin(path, &error);
//   host.FireStartUp(); host.Join(&request); host.PassReadyPoint(); ...
//   host.EndSession();
//
// Every host event runs the host's code at its address; the contracts of the patched sites are
// checked on the way and each departure is reported as a line "violation: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/simulated/environment.h"
#include "sim/host/host_model.h"
#include "standin/host/contracts.h"

namespace seatkeeper::standin {

class StandinHost {
  public:
    using LineSink = std::function<void(const std::string& line)>;
    explicit StandinHost(LineSink lines);
    StandinHost(const StandinHost&) = delete;
    StandinHost& operator=(const StandinHost&) = delete;

    // Once per process: the image section and the module ranges, the system's MessageBoxA
    // redirected to the intercepts, the stand-in hook library loaded. False with a reason.
    bool Prepare(std::string* error);

    // --- Sessions ---
    // All host memory zero, before the session's host model places its bytes.
    void ClearMemory();
    // Where a session's host model keeps its objects and memory: the console list and the
    // shared empty text's variable at their fixed addresses, the memory regions on the real
    // memory at theirs.
    static sim::HostObjectStorage ObjectStorage();
    static sim::MemoryStorage MemoryStorage();
    // Stores the pointers to the model's game data and net server in the host's globals,
    // places the stand-in's code, fills the foreign module with command tables, makes model and
    // environment the ones the host code and the plug-in's intercepted imports reach, and makes
    // the hook library forget earlier registrations (its version answer back to 1.04).
    void BeginSession(sim::HostModel& model, platform::native::Environment& environment);
    // No callback of this session's plug-in runs again. The plug-in stays loaded: its threads
    // may still be blocked in it.
    void EndSession();

    // --- Loading the plug-in ---
    // What the hook library's Get_Version answers from now on.
    void SetHookVersion(double version);
    // Writes the stand-in Hooks.dll into the current directory, or removes it from there.
    bool PlaceHookLibrary(bool present, std::string* error);
    // Loads the plug-in with LoadLibraryA (from a copy of its own when a library of that name
    // was loaded before, so its static initialisation runs afresh) and intercepts its imports.
    // False with a reason when it cannot be loaded.
    bool LoadPlugin(const std::string& path, std::string* error);

    // --- Hook library callbacks: the number of callbacks called (0: none registered). ---
    int FireStartUp();
    int FireLevelLoad();
    int FireFrame();
    int FireSerialHash(int32_t playerId, const char* serial);

    // --- Host events, through the host's code ---
    // The join routine with request: the call at the join call site, patched or not. Answers
    // what the call answered.
    int32_t Join(host::HostJoinRequest* request);
    void PassReadyPoint();
    void PassLobbyPoint();
    // The lobby module's channel check, with ESI addressing channelRecord.
    struct LobbyCheck {
        uint32_t limit;        // what its limit call answered
        uint32_t pushedFirst;  // the first of its two pushes
        uint32_t pushedSecond;
    };
    LobbyCheck RunLobbyCheck(const void* channelRecord);
    // Any routine, registers given; no contract checked.
    RoutineRun Run(uint32_t entry, const CpuState& in);
    // How often the host function the join-time call reaches has run in this session.
    int JoinTimeCalls() const;

  private:
    void Report(const RoutineRun& run, const Contract& contract);
    void* BackChannel(const char* name) const;

    LineSink lines_;
    std::string ownFolder_;
    std::string hooksPath_;
    void* hooksModule_ = nullptr;
    int loads_ = 0;
};

}  // namespace seatkeeper::standin
