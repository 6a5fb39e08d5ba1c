/*
 * Walks both texts in step and stops at the first folded difference, so neither is read past its
 * terminator.
 */
#include "admission/text_compare.h"

#include "support/ascii_case.h"

namespace seatkeeper::admission {

bool EqualIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (support::FoldAsciiCase(*a) != support::FoldAsciiCase(*b)) {
            return false;
        }
        if (*a == '\0') {
            return true;
        }
    }
}

}  // namespace seatkeeper::admission
