// Texts of nickscheck: the plug-in's bytes shown to people and scripts, and the texts of the
// findings and decisions filled in from their templates.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace seatkeeper::nickscheck {

// Text of the plug-in's bytes for people and for JSON: each byte is the character of the same
// code (0 to 255), written as UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);
// Between the plug-in's wide texts and bytes: each character of code 0 to 255 is that byte.
std::string ToBytes(const std::u16string& text);
std::u16string WideFromBytes(const std::string& bytes);
std::string Utf16ToUtf8(const std::u16string& text);
// The same for the text report, with control characters written out (\t, \r, \xNN), the 8-bit
// controls 0x80 to 0x9F among them.
std::string Printable(const std::string& bytes);

// Whether a character is one a reader does not see but that acts on what it sees: the C1
// controls U+0080 to U+009F (NEXT LINE, the control sequence introducer), the line and paragraph
// separators U+2028 and U+2029, and the bidirectional controls (U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), which can turn the text around it.
bool IsHiddenControl(char32_t code);
// The escape that shows such a character: "\u2028".
std::string HiddenControlEscape(char32_t code);
// A UTF-8 text with each hidden control written as its escape; other bytes as they are.
std::string ShowHiddenControls(std::string_view utf8);

// A template with its values filled in: every "{name}" becomes the value given for name.
// Throws std::logic_error for a name without a value or an unclosed "{": a template and its
// caller that do not agree are a fault of the tool.
using TemplateValue = std::pair<std::string_view, std::string>;
std::string Fill(std::string_view pattern, std::initializer_list<TemplateValue> values);

}  // namespace seatkeeper::nickscheck
