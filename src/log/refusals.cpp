// The refusal limiter (see refusals.h).
#include "log/refusals.h"

#include <cstring>

#include "log/messages.h"

namespace seatkeeper::log {

namespace {

bool SameNickname(const char16_t* kept, const char16_t* nickname) {
    for (size_t i = 0; i < kKeptNicknameLength; ++i) {
        if (kept[i] != nickname[i])
            return false;
        if (kept[i] == u'\0')
            return true;
    }
    return true;
}

void CopyNickname(char16_t* kept, const char16_t* nickname) {
    size_t i = 0;
    for (; i < kKeptNicknameLength && nickname[i] != u'\0'; ++i)
        kept[i] = nickname[i];
    kept[i] = u'\0';
}

}  // namespace

bool RefusalLimiter::Admit(RefusalReason reason, const char* dottedQuad, const char16_t* nickname,
                           uint32_t now) noexcept {
    if (dottedQuad == nullptr)
        dottedQuad = "";
    if (nickname == nullptr)
        nickname = u"";
    Kept* free = nullptr;
    for (Kept& kept : kept_) {
        const bool ended = now - kept.start >= kRefusalMinuteMs;
        if (kept.used && ended && kept.seen > kRefusalsWritten) {
            // Its minute is over: the summary is due now, whatever the frames did.
            WriteSummary(kept);
        }
        if (kept.used && ended)
            kept.used = false;
        if (!kept.used) {
            if (free == nullptr)
                free = &kept;
            continue;
        }
        if (kept.reason != reason || std::strcmp(kept.dottedQuad, dottedQuad) != 0 ||
            !SameNickname(kept.nickname, nickname))
            continue;
        if (++kept.seen <= kRefusalsWritten)
            return true;
        if (kept.seen == kRefusalsWritten + 1)
            NoteCounted(kept.start, now);
        return false;
    }
    if (free == nullptr) {
        if (overflow_ == 0) {
            overflowStart_ = now;
            NoteCounted(now, now);
        }
        ++overflow_;
        return false;
    }
    free->used = true;
    free->reason = reason;
    free->start = now;
    free->seen = 1;
    std::strncpy(free->dottedQuad, dottedQuad, sizeof free->dottedQuad - 1);
    free->dottedQuad[sizeof free->dottedQuad - 1] = '\0';
    CopyNickname(free->nickname, nickname);
    return true;
}

void RefusalLimiter::NoteCounted(uint32_t start, uint32_t now) noexcept {
    if (!counted_ || now - start > now - oldestCounted_)
        oldestCounted_ = start;
    counted_ = true;
}

void RefusalLimiter::WriteSummary(Kept& kept) noexcept {
    const char* reason = messages::kRefusalReasons[static_cast<size_t>(kept.reason)];
    const int count = kept.seen - kRefusalsWritten;
    if (count == 1)
        LogLine(messages::kRefusalNotWritten, kept.dottedQuad, kept.nickname, reason);
    else
        LogLine(messages::kRefusalsNotWritten, kept.dottedQuad, count, kept.nickname, reason);
    kept.seen = kRefusalsWritten;
}

void RefusalLimiter::WriteEnded(uint32_t now) noexcept {
    counted_ = false;
    for (Kept& kept : kept_) {
        if (!kept.used || kept.seen <= kRefusalsWritten)
            continue;
        if (now - kept.start >= kRefusalMinuteMs) {
            WriteSummary(kept);
            kept.used = false;
        } else {
            NoteCounted(kept.start, now);
        }
    }
    if (overflow_ > 0) {
        if (now - overflowStart_ >= kRefusalMinuteMs) {
            LogLine(messages::kRefusalsNotKept, overflow_, static_cast<int>(kKeptRefusals));
            overflow_ = 0;
        } else {
            NoteCounted(overflowStart_, now);
        }
    }
}

constinit RefusalLimiter detail::refusalLimiter;

}  // namespace seatkeeper::log
