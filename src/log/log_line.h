// A log line from inside the host's own calls (the join call, the lobby detour, the level-load,
// frame and serial-hash hooks). The log writer takes memory for every message; when there is
// none, the line is lost rather than the out-of-memory exception unwinding into host code, and
// the caller's work goes on.
#pragma once

#include <new>

#include "log/server_log.h"

namespace seatkeeper::log {

template <class... Arguments>
void LogLine(const char* format, Arguments... arguments) noexcept {
    try {
        ServerLog(format, arguments...);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace seatkeeper::log
