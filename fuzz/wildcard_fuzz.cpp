// WildcardMatch against the C library's fnmatch with FNM_NOESCAPE: with no bracket expression
// and no escape in play the two rules are the same ("*" any run, "?" one character, every other
// character itself, case-sensitive, the whole text). The input is the pattern, a zero byte, and
// the text; '[' and '\' are taken out of both, as fnmatch would read them otherwise.
#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "reserved/slot_manager.h"

namespace {

std::string WithoutSpecials(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        text += (c == '[' || c == '\\') ? '.' : c;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t split = 0;
    while (split < size && data[split] != 0) {
        ++split;
    }
    size_t textStart = split < size ? split + 1 : size;
    size_t textEnd = textStart;
    while (textEnd < size && data[textEnd] != 0) {
        ++textEnd;
    }
    const std::string pattern = WithoutSpecials(data, split);
    const std::string text = WithoutSpecials(data + textStart, textEnd - textStart);

    const bool ours = seatkeeper::reserved::WildcardMatch(pattern.c_str(), text.c_str());
    const bool reference = ::fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
    SK_FUZZ_CHECK(ours == reference);
    return 0;
}
