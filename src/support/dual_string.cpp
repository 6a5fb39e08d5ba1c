#include "support/dual_string.h"

#include <cstring>
#include <new>

#include "support/request_size.h"

namespace seatkeeper::support {

namespace {

constexpr char kSpace = ' ';

template <typename Character>
size_t TextLength(const Character* text) {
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

// The tokenizer on either kind of character; a narrow text and its widened copy give the same
// answers.
template <typename Character>
int32_t CountWordsOf(const Character* text) {
    if (text == nullptr || text[0] == 0) {
        return 0;
    }
    int32_t count = 1;
    for (size_t i = 1; text[i] != 0; ++i) {
        if (text[i] == kSpace && text[i - 1] != kSpace) {
            ++count;
        }
    }
    return count;
}

template <typename Character>
bool FindWordOf(const Character* characters, int32_t n, size_t& wordStart, size_t& wordEnd) {
    const int32_t count = CountWordsOf(characters);
    if (n == 0 || n > count) {
        return false;
    }
    if (n < 0) {
        n = n + count + 1;
        if (n < 1) {
            return false;  // before the first word: no such word
        }
    }
    // One walk to the word's end, or to the end of the text when it is the last word.
    size_t start = 0;
    size_t end = 0;
    bool ended = false;
    int32_t word = 1;
    size_t i = 0;
    for (; characters[i] != 0; ++i) {
        if (characters[i] != kSpace) {
            continue;
        }
        ++word;
        if (word == n + 1) {
            end = i;
            ended = true;
            break;
        }
        while (characters[i] == kSpace) {
            ++i;
        }
        if (word == n) {
            start = i;
        }
        if (characters[i] == 0) {
            break;
        }
    }
    if (!ended) {
        end = i;
    }
    if (start >= end) {
        return false;
    }
    wordStart = start;
    wordEnd = end;
    return true;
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
    if (text != nullptr && wide != nullptr && text >= wide && text <= wide + TextLength(wide)) {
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
    HoldWideText(*this, text, TextLength(text));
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
    return CountWordsOf(wide);
}

void ncDualString::GetWord(int32_t n, ncDualString& result) const {
    // Worked on a copy: result may be this string itself.
    ncDualString text;
    text.AssignWide(wide);
    size_t start = 0;
    size_t end = 0;
    if (!FindWordOf(text.wide, n, start, end)) {
        result.MakeEmpty();
        return;
    }
    // The word is copied out of the temporary text, terminated where it ends.
    text.wide[end] = 0;
    result.AssignWide(text.wide + start);
}

int32_t CountWords(const char* text) {
    return CountWordsOf(text);
}

bool FindWord(const char* text, int32_t n, size_t& start, size_t& end) {
    return FindWordOf(text, n, start, end);
}

}  // namespace seatkeeper::support
