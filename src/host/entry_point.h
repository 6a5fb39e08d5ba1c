// The boundary between host code and the plug-in. Every function of the plug-in that host code
// calls (the join detour, the hook library's callbacks, the console commands' operations, the
// lobby routine and the lobby limit, the resolver thread, the start-up) runs its work through
// Contain: host code cannot take a C++ exception, so none may leave the plug-in. Whatever the work
// raises (out of memory, a lock that fails, anything else) ends the work there; the operator reads
// what was cut short, and the host receives the entry point's safe answer.
//
// The forms in which those functions are registered with the host and the hook library are
// noexcept function types. What that proves: a function not declared noexcept cannot be
// registered, so every entry point at least declares that it lets nothing out. What it does not
// prove: the compiler does not check a noexcept function's body, and an exception that reaches the
// end of one calls std::terminate, which ends the server. That each entry point runs its work
// through Contain is held by the tests that make the work of every entry point raise
// (tests/robustness/contained_entry_test.cpp), not by the type.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace seatkeeper::host {

// How the operator learns that an entry point's work was cut short.
enum class Report : uint8_t {
    Now,        // on the host's main thread: the log line is written at once
    NextFrame,  // on a thread of the plug-in, which may not use the log writer (it is the main
                // thread's alone): the line is kept until the main thread's next frame writes it
    None,       // the same work failed the last time it ran, and the operator has been told
};

// What the operator is told when an entry point's work is cut short, as the line
//   "Error - Seatkeeper.dll could not finish <work> (<reason>): <consequence>.\n"
struct EntryPoint {
    const char* work;         // "handling a join"
    const char* consequence;  // "the player was neither let in nor refused"
    Report report = Report::Now;
};

// The reason for the exception being handled: "out of memory", a standard exception's own text,
// or "an unknown fault". Only inside a handler.
const char* CurrentExceptionReason() noexcept;
// Tells the operator that entry's work was cut short for reason (see EntryPoint).
void ReportCutShort(const EntryPoint& entry, const char* reason) noexcept;
namespace detail {
// The line a thread of the plug-in keeps for the main thread: being written, then ready, then
// written out by the main thread, which empties it.
enum KeptState : int { kKeptEmpty, kKeptWriting, kKeptReady };
inline constinit std::atomic<int> keptState{kKeptEmpty};
void WriteKeptLine() noexcept;
}  // namespace detail

// On the main thread: writes the line a thread of the plug-in kept, if any. One inline read when
// there is none, as on almost every frame.
inline void WriteKeptReport() noexcept {
    if (detail::keptState.load(std::memory_order_acquire) == detail::kKeptReady) {
        detail::WriteKeptLine();
    }
}

// Runs work; when it raises, reports entry and answers safeAnswer.
template <class Answer, class Work>
Answer Contain(const EntryPoint& entry, Answer safeAnswer, Work&& work) noexcept {
    static_assert(std::is_nothrow_copy_constructible_v<Answer>);
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        ReportCutShort(entry, CurrentExceptionReason());
        return safeAnswer;
    }
}

// The same for work that answers nothing.
template <class Work>
void Contain(const EntryPoint& entry, Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
    } catch (...) {
        ReportCutShort(entry, CurrentExceptionReason());
    }
}

}  // namespace seatkeeper::host
