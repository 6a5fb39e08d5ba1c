// ServerLog: the plug-in's single channel for operator-visible messages. Each call appends a
// time-stamped entry to the host's daily log file and echoes the text to the server console.
#pragma once

namespace seatkeeper::log {

// printf-style; "%S" takes a zero-terminated 16-bit nickname (const char16_t*), also with a
// precision ("%.63S"). A null or empty format writes nothing.
void ServerLog(const char* format, ...);

// "month-day-year" without leading zeros for month and day; a static buffer that the next call
// overwrites.
const char* FormatDate(int month, int day, int year);

}  // namespace seatkeeper::log
