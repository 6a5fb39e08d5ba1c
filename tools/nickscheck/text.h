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
// The same for the text report, with control characters written out (\t, \r, \xNN).
std::string Printable(const std::string& bytes);

// A template with its values filled in: every "{name}" becomes the value given for name.
// Throws std::logic_error for a name without a value or an unclosed "{": a template and its
// caller that do not agree are a fault of the tool.
using TemplateValue = std::pair<std::string_view, std::string>;
std::string Fill(std::string_view pattern, std::initializer_list<TemplateValue> values);

}  // namespace seatkeeper::nickscheck
