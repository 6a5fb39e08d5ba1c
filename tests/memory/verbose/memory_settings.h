// Tracker settings of the test build that checks the running log line by line: every
// allocation and release is logged and followed by a validation, and every release by a leak
// report.
#pragma once

namespace seatkeeper::memory::settings {

inline constexpr bool kFillUnits = true;
inline constexpr bool kFreshMemoryLog = true;
inline constexpr bool kRandomFill = false;
inline constexpr bool kValidateAlways = true;
inline constexpr bool kLogAlways = true;
inline constexpr bool kLeakReportOnRelease = true;

}  // namespace seatkeeper::memory::settings
