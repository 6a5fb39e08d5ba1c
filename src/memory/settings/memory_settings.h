// The memory tracker's settings as the plug-in is built. They are fixed at build time; a build
// chooses its settings by which memory_settings.h it puts on the tracker's include path.
#pragma once

namespace seatkeeper::memory::settings {

inline constexpr bool kFillUnits = true;             // fill areas with the pattern
inline constexpr bool kFreshMemoryLog = true;        // delete a left-over memory.log once per load
inline constexpr bool kRandomFill = false;           // random instead of the given pattern
inline constexpr bool kValidateAlways = false;       // validate all units after every operation
inline constexpr bool kLogAlways = false;            // log every allocation and release
inline constexpr bool kLeakReportOnRelease = false;  // write memleaks.log after every release

}  // namespace seatkeeper::memory::settings
