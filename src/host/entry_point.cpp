// The containment of the plug-in's entry points: the reason of a caught exception, and the line
// that tells the operator what was cut short.
#include "host/entry_point.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "log/log_line.h"
#include "log/messages.h"

namespace seatkeeper::host {

namespace {

constexpr const char* kCutShortFormat = log::messages::kCutShort;

// The one line a thread of the plug-in may keep for the main thread. Written only while its state
// is Writing, by the one thread that moved it there from Empty; read only while it is Ready, by
// the main thread. A line reported while another waits is dropped: the operator learns of the
// trouble from the first.
constexpr size_t kKeptLineCapacity = 512;
char keptLine[kKeptLineCapacity];

void KeepForMainThread(const EntryPoint& entry, const char* reason) noexcept {
    int expected = detail::kKeptEmpty;
    if (!detail::keptState.compare_exchange_strong(expected, detail::kKeptWriting,
                                                   std::memory_order_acquire)) {
        return;
    }
    // Kept without its line end: the main thread writes the line as text of its own, in which
    // the log shows a control character as '?'.
    std::snprintf(keptLine, sizeof keptLine, kCutShortFormat, entry.work, reason,
                  entry.consequence);
    keptLine[std::strcspn(keptLine, "\n")] = '\0';
    detail::keptState.store(detail::kKeptReady, std::memory_order_release);
}

}  // namespace

const char* CurrentExceptionReason() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& exception) {
        const char* text = exception.what();
        return text != nullptr && text[0] != '\0' ? text : "an unknown fault";
    } catch (...) {
        return "an unknown fault";
    }
}

void ReportCutShort(const EntryPoint& entry, const char* reason) noexcept {
    switch (entry.report) {
        case Report::Now:
            log::LogLine(kCutShortFormat, entry.work, reason, entry.consequence);
            break;
        case Report::NextFrame:
            KeepForMainThread(entry, reason);
            break;
        case Report::None:
            break;
    }
}

void detail::WriteKeptLine() noexcept {
    log::LogLine("%s\n", keptLine);
    detail::keptState.store(detail::kKeptEmpty, std::memory_order_release);
}

}  // namespace seatkeeper::host
