// The dual string's words against a plain reference split. The text is cut at every run of
// spaces (0x20 only) into pieces: a leading run gives an empty first piece, a trailing run an
// empty last one. The word count is the number of pieces, less one when the text begins with a
// space (the leading run adds no word); word n (1-based, negative from the end) is piece n, and
// word 0 and words beyond the count are empty. Every result holds the same text narrow and wide.
//
// The first input byte chooses how the text is made: from narrow bytes (FromNarrow) or from
// 16-bit characters, two bytes each (AssignWide), whose characters above 255 are '?' narrow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "support/dual_string.h"

namespace {

using seatkeeper::support::ncDualString;

constexpr int32_t kWordsFromEachEdge = 24;

std::vector<std::u16string> Pieces(const std::u16string& text) {
    std::vector<std::u16string> pieces(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u' ') {
            pieces.back() += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != u' ') {
            pieces.emplace_back();  // the end of a run of spaces
        }
    }
    return pieces;
}

size_t WideLength(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// Both buffers hold text: the wide one exactly, the narrow one with '?' above 255.
void CheckHolds(const ncDualString& string, const std::u16string& text) {
    SK_FUZZ_CHECK(string.narrow != nullptr && string.wide != nullptr);
    SK_FUZZ_CHECK(std::u16string(string.wide, WideLength(string.wide)) == text);
    std::string narrow;
    for (char16_t c : text) {
        narrow += c <= 0xFF ? static_cast<char>(c) : '?';
    }
    SK_FUZZ_CHECK(std::string(string.narrow) == narrow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool wideInput = (data[0] & 1) != 0;
    std::u16string text;
    ncDualString string;
    if (wideInput) {
        for (size_t i = 1; i + 1 < size; i += 2) {
            char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
            if (c == 0) {
                break;
            }
            text += c;
        }
        string.AssignWide(text.c_str());
    } else {
        std::string narrow;
        for (size_t i = 1; i < size && data[i] != 0; ++i) {
            narrow += static_cast<char>(data[i]);
            text += static_cast<char16_t>(data[i]);
        }
        ncDualString::FromNarrow(string, narrow.c_str());
    }
    CheckHolds(string, text);

    const std::vector<std::u16string> pieces = Pieces(text);
    const int32_t count =
        text.empty() ? 0 : static_cast<int32_t>(pieces.size()) - (text[0] == u' ' ? 1 : 0);
    SK_FUZZ_CHECK(string.CountWords() == count);

    // Every word of a short text; of a long one the first and last few, from both ends (each
    // word is taken from a copy of the whole text, so all of them would cost the square).
    for (int32_t n = -count; n <= count + 1; ++n) {
        const int32_t fromEdge = std::min({n + count, n < 0 ? -n : n, count + 1 - n});
        if (fromEdge > kWordsFromEachEdge) {
            continue;
        }
        ncDualString word;
        string.GetWord(n, word);
        int32_t index = n < 0 ? n + count + 1 : n;
        std::u16string expected = index >= 1 && index <= count ? pieces[index - 1] : u"";
        CheckHolds(word, expected);
        word.Release();
        SK_FUZZ_CHECK(word.narrow == nullptr && word.wide == nullptr);
    }
    CheckHolds(string, text);  // the words were taken from a copy
    return 0;
}
