// ncDualString: one text held twice, as narrow and as wide (16-bit) characters, with the word
// tokenizer the nick-list loader uses. Words are separated by runs of spaces (0x20 only).
#pragma once

#include <cstdint>

namespace seatkeeper::support {

struct ncDualString {
    char* narrow = nullptr;     // owned, zero-terminated
    char16_t* wide = nullptr;   // owned, zero-terminated

    ncDualString() = default;
    ncDualString(const ncDualString&) = delete;
    ncDualString& operator=(const ncDualString&) = delete;

    // Holds text (absent or empty gives the empty text), widened byte by byte.
    static void FromNarrow(ncDualString& result, const char* text);
    // Releases the held buffers, then holds text (absent or empty gives the empty text).
    void AssignWide(const char16_t* text);
    // Releases both buffers; both fields become null.
    void Release();
    // Release, then the empty text.
    void MakeEmpty();
    // Number of words of the wide text.
    int32_t CountWords() const;
    // Word n (1-based; negative counts from the end) into result, which the caller releases.
    void GetWord(int32_t n, ncDualString& result) const;
};

}  // namespace seatkeeper::support
