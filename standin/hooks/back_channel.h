// The stand-in hook library's back channel: exported functions, beside the eleven entry points
// the plug-in uses, through which the stand-in host sets the version answer and fires the
// callbacks as the host's events happen. The host finds them with GetProcAddress. All take
// their arguments on the stack, removed by the caller.
#pragma once

#include <cstdint>

namespace seatkeeper::standin::back_channel {

// Forgets every registration and answers version 1.04 again.
inline constexpr const char* kReset = "Standin_Reset";
using ResetFn = void (*)();

// What Get_Version answers from now on.
inline constexpr const char* kSetVersion = "Standin_SetVersion";
using SetVersionFn = void (*)(double version);

// Calls the callbacks registered with the start-up, level-load or frame hook, in the order
// registered; answers how many were called.
inline constexpr const char* kFireStartUp = "Standin_FireStartUp";
inline constexpr const char* kFireLevelLoad = "Standin_FireLevelLoad";
inline constexpr const char* kFireFrame = "Standin_FireFrame";
using FireFn = int (*)();

// Calls the serial-hash callbacks with a record holding playerId and a pointer to serial.
inline constexpr const char* kFireSerialHash = "Standin_FireSerialHash";
using FireSerialHashFn = int (*)(int32_t playerId, const char* serial);

// The number of registrations an entry point (by its index in the lookup order) has received.
inline constexpr const char* kRegistrations = "Standin_Registrations";
using RegistrationsFn = int (*)(int entryPoint);

// How many times Get_Version was called since the last reset.
inline constexpr const char* kVersionCalls = "Standin_VersionCalls";
using VersionCallsFn = int (*)();

}  // namespace seatkeeper::standin::back_channel
