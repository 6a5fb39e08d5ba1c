// ServerLog: appends a time-stamped entry to the host's daily log file and echoes the message
// to the server console.
#include "log/server_log.h"

#include <cstdarg>
#include <cstdio>

#include "log/format.h"
#include "platform/platform.h"
#include "support/nc_string.h"

namespace seatkeeper::log {

namespace {

inline constexpr int kDateCapacity = 25;

// Formats the message into an array allocation that the caller releases with delete[].
char* FormatMessage(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    size_t length = FormatTextV(nullptr, 0, format, measure);
    va_end(measure);
    char* message = new char[length + 1];
    FormatTextV(message, length + 1, format, args);
    return message;
}

}  // namespace

const char* FormatDate(int month, int day, int year) {
    static char date[kDateCapacity];
    FormatText(date, sizeof date, "%d-%d-%04d", month, day, year);
    return date;
}

void ServerLog(const char* format, ...) {
    if (format == nullptr || format[0] == '\0')
        return;

    char* message;
    va_list args;
    va_start(args, format);
    try {
        message = FormatMessage(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);

    try {
        // The file's date and the entry's time are two separate readings of the clock.
        platform::LocalTime date = platform::GetLocalTime();
        support::ncNarrowString fileName;
        fileName.Format("%s%s%s", kDailyLogPrefix, FormatDate(date.month, date.day, date.year),
                        kDailyLogSuffix);

        if (std::FILE* file = std::fopen(fileName.Text(), "a")) {
            platform::LocalTime now = platform::GetLocalTime();
            std::fprintf(file, "[%02d:%02d:%02d] ", now.hour, now.minute, now.second);
            std::fputs(message, file);
            std::fclose(file);
        }
    } catch (...) {
        delete[] message;
        throw;
    }

    // The console echo happens whether or not the file could be written. Flushed at once: the
    // plug-in's C runtime buffers standard output apart from the host's, and an unflushed line
    // would appear out of order with the host's own console output.
    std::printf("%s", message);
    std::fflush(stdout);
    delete[] message;
}

}  // namespace seatkeeper::log
