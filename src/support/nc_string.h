// ncNarrowString: a growable narrow string whose buffer comes from the plug-in's array
// allocation (new[] / delete[]). The empty string holds no buffer at all.
#pragma once

#include <cstdint>

namespace seatkeeper::support {

class ncNarrowString {
  public:
    ncNarrowString() = default;
    ~ncNarrowString();
    ncNarrowString(const ncNarrowString&) = delete;
    ncNarrowString& operator=(const ncNarrowString&) = delete;

    // Copies source (none or empty releases the buffer); the string's own text changes nothing.
    // source must not point into the string's buffer other than at its start.
    ncNarrowString& Assign(const char* source);
    // Makes the buffer hold exactly count characters plus the terminator, keeping the first
    // min(length, count) characters; 0 or less releases the buffer.
    void SetCapacity(int32_t count);
    // printf-style; answers the number of characters produced (negative when the format
    // cannot be rendered, which leaves the string empty).
    int32_t Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const char* Text() const { return text; }  // null when empty
    int32_t Length() const { return length; }
    int32_t Capacity() const { return capacity; }

  private:
    void ReleaseBuffer();

    char* text = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
};

}  // namespace seatkeeper::support
