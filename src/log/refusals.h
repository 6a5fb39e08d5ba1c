// The refusal lines a stranger can make the plug-in write by joining again and again. Of
// identical refusals (same nickname as the player typed it, same address, same reason) the first
// three in a minute are written; the further ones of that minute are counted and written as one
// line with their count when the minute ends (the frame callback's FlushRefusals). The minute
// starts at the first refusal of the three.
//
// Memory is fixed: at most kKeptRefusals different refusals are followed at once. A refusal that
// finds the table full of refusals still in their minute is not written either: it is counted in
// one catch-all line for every such refusal of the minute. So a flood writes at most
// 4 * kKeptRefusals + 1 lines a minute, whatever it sends, and a suppressed refusal opens no file.
//
// Main thread only, as ServerLog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/log_line.h"
#include "platform/platform.h"

namespace seatkeeper::log {

enum class RefusalReason : uint8_t { BannedNickname, DisallowedAddress, DisallowedHostName };

inline constexpr uint32_t kRefusalMinuteMs = 60000;
// Identical refusals written in one minute before they are counted instead.
inline constexpr int kRefusalsWritten = 3;
// Different refusals followed at once.
inline constexpr size_t kKeptRefusals = 64;
// The nickname kept for the summary line, in characters: the longest a join can carry.
inline constexpr size_t kKeptNicknameLength = 255;

class RefusalLimiter {
  public:
    // Whether the refusal's line is to be written now; otherwise it has been counted. now is a
    // tick count reading.
    bool Admit(RefusalReason reason, const char* dottedQuad, const char16_t* nickname,
               uint32_t now) noexcept;

    // Writes the summary of every minute that has ended with refusals counted in it. When nothing
    // is counted this is one comparison.
    // Whether any refusal waits for its minute to end: the idle frame's test.
    bool Counting() const noexcept { return counted_; }

    void Flush(uint32_t now) noexcept {
        if (counted_ && now - oldestCounted_ >= kRefusalMinuteMs)
            WriteEnded(now);
    }

  private:
    struct Kept {
        bool used = false;
        RefusalReason reason = RefusalReason::BannedNickname;
        uint32_t start = 0;
        int seen = 0;  // refusals in this minute, written or not
        char dottedQuad[16] = {};
        char16_t nickname[kKeptNicknameLength + 1] = {};
    };

    void WriteEnded(uint32_t now) noexcept;
    void WriteSummary(Kept& kept) noexcept;
    void NoteCounted(uint32_t start, uint32_t now) noexcept;

    Kept kept_[kKeptRefusals];
    // Refusals that found no room, counted since overflowStart_.
    int overflow_ = 0;
    uint32_t overflowStart_ = 0;
    // Whether any count waits for its minute to end, and the start of the oldest such minute.
    bool counted_ = false;
    uint32_t oldestCounted_ = 0;
};

namespace detail {
// Declared here so that the idle frame's question is one inline read.
extern RefusalLimiter refusalLimiter;
}  // namespace detail

// The plug-in's one limiter, for the refusals of every join.
inline RefusalLimiter& Refusals() noexcept {
    return detail::refusalLimiter;
}

// Writes a refusal line (format and arguments as ServerLog takes them) unless it is an identical
// refusal past the third in its minute.
template <class... Arguments>
void LogRefusal(RefusalReason reason, const char* dottedQuad, const char16_t* nickname,
                const char* format, Arguments... arguments) noexcept;

// The frame's call: writes the summaries of the minutes that ended by now.
inline void FlushRefusals(uint32_t now) noexcept {
    Refusals().Flush(now);
}
// Whether a summary is still to be written: a frame with nothing else to do asks this alone.
inline bool RefusalsCounted() noexcept {
    return Refusals().Counting();
}

template <class... Arguments>
void LogRefusal(RefusalReason reason, const char* dottedQuad, const char16_t* nickname,
                const char* format, Arguments... arguments) noexcept {
    if (Refusals().Admit(reason, dottedQuad, nickname, platform::GetTickCount()))
        LogLine(format, arguments...);
}

}  // namespace seatkeeper::log
