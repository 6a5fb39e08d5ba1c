#include "support/dual_string.h"

#include <cstring>
#include <new>

#include "support/request_size.h"

namespace seatkeeper::support {

namespace {

constexpr char16_t kSpace = u' ';

size_t WideLength(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

char* NewNarrow(uint64_t bytes) {
    return static_cast<char*>(::operator new(RequestSize(bytes, 1)));
}

char16_t* NewWide(uint64_t characters) {
    return static_cast<char16_t*>(::operator new(RequestSize(characters, sizeof(char16_t))));
}

void HoldEmptyText(ncDualString& string) {
    string.narrow = NewNarrow(1);
    string.narrow[0] = '\0';
    string.wide = NewWide(1);
    string.wide[0] = 0;
}

// Fills string (whose fields are null) with the wide text of length characters.
void HoldWideText(ncDualString& string, const char16_t* text, size_t length) {
    string.narrow = NewNarrow(2 * uint64_t{length} + 1);
    for (size_t i = 0; i <= length; ++i) {
        string.narrow[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
    }
    string.wide = NewWide(uint64_t{length} + 1);
    std::memcpy(string.wide, text, (length + 1) * sizeof(char16_t));
}

}  // namespace

void ncDualString::FromNarrow(ncDualString& result, const char* text) {
    result.Release();
    if (text == nullptr || text[0] == '\0') {
        HoldEmptyText(result);
        return;
    }
    const size_t length = std::strlen(text);
    result.narrow = NewNarrow(uint64_t{length} + 1);
    std::memcpy(result.narrow, text, length + 1);
    result.wide = NewWide(uint64_t{length} + 1);
    for (size_t i = 0; i <= length; ++i) {
        result.wide[i] = static_cast<unsigned char>(text[i]);
    }
}

void ncDualString::AssignWide(const char16_t* text) {
    if (text != nullptr && wide != nullptr && text >= wide && text <= wide + WideLength(wide)) {
        // The text lies in this string's own buffer: copy it before the buffer goes.
        ncDualString copy;
        copy.AssignWide(text);
        Release();
        narrow = copy.narrow;
        wide = copy.wide;
        copy.narrow = nullptr;
        copy.wide = nullptr;
        return;
    }
    Release();
    if (text == nullptr || text[0] == 0) {
        HoldEmptyText(*this);
        return;
    }
    HoldWideText(*this, text, WideLength(text));
}

void ncDualString::Release() {
    if (wide != nullptr) {
        ::operator delete(wide);
        wide = nullptr;
    }
    if (narrow != nullptr) {
        ::operator delete(narrow);
        narrow = nullptr;
    }
}

void ncDualString::MakeEmpty() {
    Release();
    HoldEmptyText(*this);
}

int32_t ncDualString::CountWords() const {
    if (wide == nullptr || wide[0] == 0) {
        return 0;
    }
    int32_t count = 1;
    for (size_t i = 1; wide[i] != 0; ++i) {
        if (wide[i] == kSpace && wide[i - 1] != kSpace) {
            ++count;
        }
    }
    return count;
}

void ncDualString::GetWord(int32_t n, ncDualString& result) const {
    ncDualString text;
    text.AssignWide(wide);
    const int32_t count = text.CountWords();
    if (n == 0 || n > count) {
        result.MakeEmpty();
        return;
    }
    if (n < 0) {
        n = n + count + 1;
        if (n < 1) {
            // Before the first word: no such word.
            result.MakeEmpty();
            return;
        }
    }
    const char16_t* characters = text.wide;
    const size_t length = WideLength(characters);
    size_t start = 0;
    size_t end = length;
    int32_t word = 1;
    for (size_t i = 0; i < length; ++i) {
        if (characters[i] != kSpace) {
            continue;
        }
        ++word;
        if (word == n + 1) {
            end = i;
            break;
        }
        while (i < length && characters[i] == kSpace) {
            ++i;
        }
        if (word == n) {
            start = i;
        }
    }
    if (start >= end) {
        result.MakeEmpty();
        return;
    }
    // The word is copied out of the temporary text, terminated where it ends.
    text.wide[end] = 0;
    result.AssignWide(text.wide + start);
}

}  // namespace seatkeeper::support
