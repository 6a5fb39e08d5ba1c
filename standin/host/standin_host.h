// The Windows stand-in host: what a scenario runner asks of the host when the plug-in runs for
// real, as machine code at the host's fixed addresses. One object per process; a scenario is a
// session in it:
//
//   StandinHost host(lines);           // lines: "host: ..." output without the prefix
//   host.Prepare(&error);              // once: the image and the module ranges
//   host.ClearMemory();                // per session: all host memory zero ...
//   <the host model places its own bytes and objects at the fixed addresses>
//   host.BeginSession(model, environment);  // ... the stand-in's code, the model's operations
//   host.LoadPlugin(path, options, &error); // Hooks.dll, LoadLibraryA, the imports intercepted
//   host.FireStartUp(); host.Join(request); host.PassReadyPoint(); ...
//   host.EndSession();
//
// Every host event runs the host's code at its address; the contracts of the patched sites are
// checked on the way and a departure is reported as a line "violation: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/posix/environment.h"
#include "standin/host/contracts.h"
#include "standin/host/host_operations.h"

namespace seatkeeper::standin {

class StandinHost {
  public:
    using LineSink = std::function<void(const std::string& line)>;
    explicit StandinHost(LineSink lines);
    StandinHost(const StandinHost&) = delete;
    StandinHost& operator=(const StandinHost&) = delete;

    // Once per process: the image section and the module ranges, MessageBoxA redirected, the
    // stand-in hook library loaded. False with a reason.
    bool Prepare(std::string* error);

    // --- Sessions ---
    // All host memory zero, for the host model to place its bytes and objects in.
    void ClearMemory();
    // Places the stand-in's code at the fixed addresses and makes operations and environment
    // the ones the host code and the plug-in's intercepted imports reach.
    void BeginSession(HostOperations& operations, platform::native::Environment& environment);
    // Forgets the hook library's registrations, so no callback of this session's plug-in runs
    // again. The plug-in stays loaded (its threads may still be blocked in it).
    void EndSession();

    struct LoadOptions {
        std::string workDir;         // the host's working directory; created if missing
        bool hooksPresent = true;    // the stand-in Hooks.dll is written there
        double hooksVersion = 1.04;  // what Get_Version answers
    };
    // Makes workDir the current directory, writes (or removes) Hooks.dll there, sets the hook
    // library's version answer and forgets its registrations, loads the
    // plug-in with LoadLibraryA (under a name of its own when a plug-in of that name is
    // loaded already) and intercepts its imports. False with a reason when it cannot be loaded.
    bool LoadPlugin(const std::string& path, const LoadOptions& options, std::string* error);

    // --- Hook library callbacks: the number of callbacks called (0: none registered). ---
    int FireStartUp();
    int FireLevelLoad();
    int FireFrame();
    int FireSerialHash(int32_t playerId, const char* serial);
    int Registrations(int entryPoint);  // of an entry point, by its index in hooks.h

    // --- Host events, through the host's code ---
    // The join routine with request: the call at the join call site, patched or not. Answers
    // what the call answered.
    int32_t Join(host::HostJoinRequest* request);
    // The host passes its ready point.
    void PassReadyPoint();
    // The host passes its lobby-service point.
    void PassLobbyPoint();
    // The lobby module's channel check, with the channel record ESI addresses.
    struct LobbyCheck {
        uint32_t limit;        // what its limit call answered
        uint32_t pushedFirst;  // the first of its two pushes
        uint32_t pushedSecond;
    };
    LobbyCheck RunLobbyCheck(const void* channelRecord);
    // Any routine, registers given; no contract checked.
    RoutineRun Run(uint32_t entry, const CpuState& in);

    // --- Other modules' console commands ---
    // Places a table of the five console-command slots at tableAddress (in host memory), for a
    // command object whose first field holds that address. Its Name slot answers nameOf(self);
    // Alias answers none, Help "", Execute does nothing. False outside host memory.
    using CommandNameFn = std::function<const char*(void* self)>;
    bool PlaceCommandTable(uint32_t tableAddress, CommandNameFn nameOf);

    // --- Host memory ---
    std::vector<uint8_t> Bytes(uint32_t address, size_t size) const;  // zeros outside it
    uint32_t Word(uint32_t address) const;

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
