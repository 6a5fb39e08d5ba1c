// The hook library (Hooks.dll): its eleven entry points, in the order they are looked up, and
// the forms of the entry points and callbacks the plug-in uses. Arguments go on the stack and
// the caller removes them (the platform's default C calling form).
#pragma once

#include <cstdint>

namespace seatkeeper::hooks {

inline constexpr const char* kLibraryName = "Hooks.dll";
inline constexpr int kEntryPointCount = 11;

enum EntryPoint : int {
    kRegisterRadioHook = 0,
    kRegisterChatHook,
    kRegisterJoinHook,
    kRegisterFrameHook,
    kRegisterSerialHashHook,
    kRegisterPlayerLeftHook,
    kRegisterSpawnHook,
    kRegisterLoadLevelHook,
    kRegisterGameOverHook,
    kRegisterFDSStartUpHook,
    kGetVersion,
};

inline constexpr const char* kEntryPointNames[kEntryPointCount] = {
    "Register_RadioHook",
    "Register_ChatHook",
    "Register_JoinHook",
    "Register_FrameHook",
    "Register_SerialHashHook",
    "Register_PlayerLeftHook",
    "Register_SpawnHook",
    "Register_LoadLevelHook",
    "Register_GameOverHook",
    "Register_FDSStartUpHook",
    "Get_Version",
};

// Callback forms. The hook library's code cannot take a C++ exception: only functions that let
// none out (host/entry_point.h) can be registered.
using VoidCallback = void (*)() noexcept;                      // start-up, level load, frame
using SerialHashCallbackFn = void (*)(void* record) noexcept;  // serial hash: a SerialHashRecord

// Entry point forms of the five the plug-in calls.
using RegisterVoidHookFn = void (*)(VoidCallback callback);
using RegisterSerialHashHookFn = void (*)(SerialHashCallbackFn callback);
using GetVersionFn = double (*)();  // answered on the x87 stack on 32-bit Windows

// The table of looked-up entry points, kept for the life of the process.
struct HookTable {
    void* entries[kEntryPointCount];
};

}  // namespace seatkeeper::hooks
