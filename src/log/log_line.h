// A log line from inside the host's own calls (the join call, the lobby detour, the level-load,
// frame and serial-hash hooks, the console commands). The log writer takes memory for every
// message; when it cannot write the line (no memory, or anything else that goes wrong in it), the
// line is lost rather than the exception unwinding into host code, and the caller's work goes on.
#pragma once

#include "log/server_log.h"

namespace seatkeeper::log {

template <class... Arguments>
void LogLine(const char* format, Arguments... arguments) noexcept {
    try {
        ServerLog(format, arguments...);
    } catch (...) {
    }
}

}  // namespace seatkeeper::log
