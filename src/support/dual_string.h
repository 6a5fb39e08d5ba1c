// ncDualString: one text held twice, as narrow and as wide (16-bit) characters, with the word
// tokenizer the nick-list loader uses. Words are separated by runs of spaces (0x20 only); a
// tab is an ordinary character. Both buffers come from the plug-in's single-object allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace seatkeeper::support {

struct ncDualString {
    char* narrow = nullptr;    // owned, zero-terminated
    char16_t* wide = nullptr;  // owned, zero-terminated

    ncDualString() = default;
    ~ncDualString() { Release(); }
    ncDualString(const ncDualString&) = delete;
    ncDualString& operator=(const ncDualString&) = delete;

    // Makes result hold text (absent or empty gives the empty text), widened byte by byte;
    // result's former buffers are released first.
    static void FromNarrow(ncDualString& result, const char* text);
    // Releases the held buffers, then holds text (absent or empty gives the empty text).
    // Characters above 255 appear as '?' in the narrow copy.
    void AssignWide(const char16_t* text);
    // Releases both buffers; both fields become null.
    void Release();
    // Release, then the empty text.
    void MakeEmpty();
    // Number of words of the wide text: 0 for the empty text, else 1 plus the number of runs of
    // spaces that follow a character (a leading run adds none, a trailing run adds one).
    int32_t CountWords() const;
    // Word n (1-based; negative counts from the end, -1 the last) into result, which the
    // caller releases. Word 0, words beyond the count and words before the first are empty.
    void GetWord(int32_t n, ncDualString& result) const;
};

// The tokenizer's rules on a narrow text, which a dual string widens character by character:
// the same answers as CountWords and GetWord of the dual string that holds text, without making
// one. FindWord gives where word n lies, characters start up to end (exclusive); false, with
// nothing stored, when that word is empty. Neither allocates.
int32_t CountWords(const char* text);
bool FindWord(const char* text, int32_t n, size_t& start, size_t& end);

}  // namespace seatkeeper::support
