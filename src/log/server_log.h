// ServerLog: the plug-in's single channel for operator-visible messages. Each call appends a
// time-stamped entry to the host's daily log file and echoes the text to the server console.
#pragma once

namespace seatkeeper::log {

// The daily log's file name: the prefix, the date as FormatDate writes it, then the suffix
// (korvathlog_1-18-2009.txt). It has no folder: the file lies in the server's working folder.
inline constexpr char kDailyLogPrefix[] = "korvathlog_";
inline constexpr char kDailyLogSuffix[] = ".txt";

// printf-style; "%S" takes a zero-terminated 16-bit nickname (const char16_t*), also with a
// precision ("%.63S"). A null or empty format writes nothing.
void ServerLog(const char* format, ...);

// "month-day-year" without leading zeros for month and day; a static buffer that the next call
// overwrites.
const char* FormatDate(int month, int day, int year);

}  // namespace seatkeeper::log
