// The stand-in hook library, loaded into the stand-in host's process as Hooks.dll: the eleven
// entry points by name, and the back channel by which the host fires the callbacks that the
// registrations received. Single-threaded: the host's main thread makes every call.
#include <cstring>
#include <vector>

#include "host/hooks.h"
#include "host/host_layout.h"

namespace {

namespace hooks = seatkeeper::hooks;
namespace layout = seatkeeper::host::layout;

constexpr double kDefaultVersion = 1.04;

double version = kDefaultVersion;
int versionCalls = 0;
std::vector<void*> registrations[hooks::kEntryPointCount];

void Register(hooks::EntryPoint entryPoint, void* callback) {
    registrations[entryPoint].push_back(callback);
}

int FireVoid(hooks::EntryPoint entryPoint) {
    // A callback may register more; only those registered before the event are called.
    std::vector<void*> callbacks = registrations[entryPoint];
    for (void* callback : callbacks) {
        reinterpret_cast<hooks::VoidCallback>(callback)();
    }
    return static_cast<int>(callbacks.size());
}

}  // namespace

#define SK_EXPORT extern "C" __declspec(dllexport)

// --- The entry points: each registration takes the address of one callback. ---
SK_EXPORT void Register_RadioHook(void* callback) {
    Register(hooks::kRegisterRadioHook, callback);
}
SK_EXPORT void Register_ChatHook(void* callback) {
    Register(hooks::kRegisterChatHook, callback);
}
SK_EXPORT void Register_JoinHook(void* callback) {
    Register(hooks::kRegisterJoinHook, callback);
}
SK_EXPORT void Register_FrameHook(void* callback) {
    Register(hooks::kRegisterFrameHook, callback);
}
SK_EXPORT void Register_SerialHashHook(void* callback) {
    Register(hooks::kRegisterSerialHashHook, callback);
}
SK_EXPORT void Register_PlayerLeftHook(void* callback) {
    Register(hooks::kRegisterPlayerLeftHook, callback);
}
SK_EXPORT void Register_SpawnHook(void* callback) {
    Register(hooks::kRegisterSpawnHook, callback);
}
SK_EXPORT void Register_LoadLevelHook(void* callback) {
    Register(hooks::kRegisterLoadLevelHook, callback);
}
SK_EXPORT void Register_GameOverHook(void* callback) {
    Register(hooks::kRegisterGameOverHook, callback);
}
SK_EXPORT void Register_FDSStartUpHook(void* callback) {
    Register(hooks::kRegisterFDSStartUpHook, callback);
}
// Answered on the x87 stack, as a function returning double does on 32-bit Windows.
SK_EXPORT double Get_Version() {
    ++versionCalls;
    return version;
}

// --- The back channel (standin/hooks/back_channel.h). ---
SK_EXPORT void Standin_Reset() {
    for (std::vector<void*>& list : registrations) {
        list.clear();
    }
    version = kDefaultVersion;
    versionCalls = 0;
}

SK_EXPORT void Standin_SetVersion(double value) {
    version = value;
}

SK_EXPORT int Standin_FireStartUp() {
    return FireVoid(hooks::kRegisterFDSStartUpHook);
}
SK_EXPORT int Standin_FireLevelLoad() {
    return FireVoid(hooks::kRegisterLoadLevelHook);
}
SK_EXPORT int Standin_FireFrame() {
    return FireVoid(hooks::kRegisterFrameHook);
}

SK_EXPORT int Standin_FireSerialHash(int32_t playerId, const char* serial) {
    // The record as the host hands it over: the player id and a pointer to the serial text at
    // their offsets; the rest is the host's own and zero here.
    alignas(4) unsigned char record[layout::kSerialRecordSerial + sizeof(const char*)] = {};
    std::memcpy(record + layout::kSerialRecordPlayerId, &playerId, sizeof playerId);
    std::memcpy(record + layout::kSerialRecordSerial, &serial, sizeof serial);
    std::vector<void*> callbacks = registrations[hooks::kRegisterSerialHashHook];
    for (void* callback : callbacks) {
        reinterpret_cast<hooks::SerialHashCallbackFn>(callback)(record);
    }
    return static_cast<int>(callbacks.size());
}

SK_EXPORT int Standin_Registrations(int entryPoint) {
    if (entryPoint < 0 || entryPoint >= hooks::kEntryPointCount) {
        return 0;
    }
    return static_cast<int>(registrations[entryPoint].size());
}

SK_EXPORT int Standin_VersionCalls() {
    return versionCalls;
}
