// The nickname comparison and the wildcard matcher that every lookup and address check uses.
#include "reserved/slot_manager.h"
#include "support/ascii_case.h"

namespace seatkeeper::reserved {

bool NicknamesEqual(const char16_t* a, const char16_t* b) {
    // An absent text reads as the empty one.
    if (a == nullptr)
        a = u"";
    if (b == nullptr)
        b = u"";
    for (;; ++a, ++b) {
        char16_t x = support::FoldAsciiCase(*a);
        char16_t y = support::FoldAsciiCase(*b);
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

bool WildcardMatch(const char* pattern, const char* text) {
    if (pattern == nullptr)
        pattern = "";
    if (text == nullptr)
        text = "";
    const char* p = pattern;
    const char* t = text;

    // Plain prefix up to the first star; a pattern that ends first differs from the text.
    while (*t != '\0' && *p != '*') {
        if (*p != *t && *p != '?')
            return false;
        ++p;
        ++t;
    }

    if (*t != '\0') {
        // The pattern stands at a star: remember where to restart the pattern after it (r) and
        // where to retry the text (c).
        const char* r = p;
        const char* c = t;
        while (*t != '\0') {
            if (*p == '*') {
                ++p;
                if (*p == '\0')
                    return true;
                r = p;
                c = t + 1;
            } else if (*p == *t || *p == '?') {
                ++p;
                ++t;
            } else {
                p = r;
                t = c;
                ++c;
            }
        }
    }

    while (*p == '*')
        ++p;
    return *p == '\0';
}

}  // namespace seatkeeper::reserved
