/*
 * Converts text between UTF-16, Latin-1 bytes and UTF-8, makes control characters visible, and
 * fills message templates. A Latin-1 byte has the same number as its Unicode character, so the
 * conversions need no table. Printable expects Latin-1 bytes and ShowHiddenControls expects UTF-8,
 * so the two cannot stand in for each other.
 */
#include "tools/nickscheck/output/text.h"

#include <cstdio>
#include <stdexcept>

namespace seatkeeper::nickscheck {

std::string ToBytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text)
        bytes += static_cast<char>(c <= 0xFF ? c : '?');
    return bytes;
}

// The escaping comes before the conversion to UTF-8. Afterwards, the second byte of a letter could
// pass for a control: 0xC0 becomes C3 80, and 80 lies in the escaped range.
std::string Printable(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return Latin1ToUtf8(shown);
}

// Codes below 0x20 are not covered, so a tab gives false. A code added here must also be one that
// ShowHiddenControls decodes.
bool IsHiddenControl(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

std::string HiddenControlEscape(char32_t code) {
    char escaped[12];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
    return escaped;
}

std::string ShowHiddenControls(std::string_view utf8) {
    std::string shown;
    size_t at = 0;
    while (at < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[at]);
        // Every hidden control is two bytes (C2 80 to C2 9F) or three (E2 80 xx, E2 81 xx).
        size_t length = 1;
        char32_t code = lead;
        if (lead == 0xC2 && at + 1 < utf8.size()) {
            length = 2;
            code = static_cast<unsigned char>(utf8[at + 1]);
        } else if (lead == 0xE2 && at + 2 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[at + 1]) & 0xFE) == 0x80) {
            length = 3;
            // The low six bits of the last two bytes complete the code: E2 80 AE gives 0x2000 | 0
            // | 0x2E = 0x202E, and E2 81 A6 gives 0x2000 | 0x40 | 0x26 = 0x2066.
            code = 0x2000 | (static_cast<char32_t>(utf8[at + 1] & 0x3F) << 6) |
                   static_cast<char32_t>(utf8[at + 2] & 0x3F);
        }
        // Other characters are copied byte by byte, so a lone 0x80 here may be the tail of C3 80;
        // without the length test it would be escaped and the letter broken.
        if (length > 1 && IsHiddenControl(code)) {
            shown += HiddenControlEscape(code);
        } else {
            shown.append(utf8.substr(at, length));
        }
        at += length;
    }
    return shown;
}

std::u16string WideFromBytes(const std::string& bytes) {
    std::u16string text;
    // The unsigned type matters: a signed char holding 0xE9 would widen to 0xFFE9.
    for (unsigned char c : bytes)
        text += static_cast<char16_t>(c);
    return text;
}

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // The top two bits go into the lead byte and the low six into the next: 0xE9 becomes
            // C3 A9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    return Latin1ToUtf8(ToBytes(text));
}

// Values are inserted as they are and not searched again, so braces inside a value are harmless.
// The first value of a name wins, and one the pattern does not use is ignored.
std::string Fill(std::string_view pattern, std::initializer_list<TemplateValue> values) {
    std::string text;
    size_t at = 0;
    while (at < pattern.size()) {
        size_t open = pattern.find('{', at);
        if (open == std::string_view::npos) {
            text += pattern.substr(at);
            break;
        }
        size_t close = pattern.find('}', open);
        if (close == std::string_view::npos) {
            throw std::logic_error("unclosed '{' in the template \"" + std::string(pattern) + "\"");
        }
        text += pattern.substr(at, open - at);
        const std::string_view name = pattern.substr(open + 1, close - open - 1);
        const TemplateValue* found = nullptr;
        for (const TemplateValue& value : values) {
            if (value.first == name) {
                found = &value;
                break;
            }
        }
        if (found == nullptr) {
            throw std::logic_error("no value for {" + std::string(name) + "} in the template \"" +
                                   std::string(pattern) + "\"");
        }
        text += found->second;
        at = close + 1;
    }
    return text;
}

}  // namespace seatkeeper::nickscheck
