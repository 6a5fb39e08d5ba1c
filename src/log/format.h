// The plug-in's own printf-style formatter for log messages. The C runtimes of the two tiers
// disagree on "%S" and on the width of wchar_t, so the messages are formatted here, with the
// same bytes on both tiers.
//
// Conversions: d i u x X c s S %, with the flags "-", "0", "+", " ", "#", a width and a
// precision (digits or "*"), and the length modifiers hh h l ll z. "%S" takes a zero-terminated
// 16-bit text (const char16_t*); each character of code 0 to 255 becomes the byte of the same
// code and every character above 255 becomes '?'. The precision of "%s" and "%S" counts the
// characters taken. An absent text prints "(null)". Any other conversion is copied literally.
//
// The texts of "%s" and "%S" come from outside (nicknames, host names, serials, console
// arguments): each control character in them (codes 1 to 31, 127 and the 8-bit controls 128 to
// 159) is written as '?', so that such a text can neither end the line nor forge another one.
// "%s" texts are ASCII by nature (dotted quads, host names, serials): every byte from 128 in them
// is written as '?' too, since as UTF-8 it could make a line end a reader follows. The format's
// own text, line ends included, is written as it is.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace seatkeeper::log {

// Printed for a character of a "%S" text that has no narrow form.
inline constexpr char kUnprintableCharacter = '?';
// Written for a control character inside a "%s" or "%S" text.
inline constexpr char kControlCharacterShown = '?';

// Writes at most capacity - 1 characters and the terminator (nothing when capacity is 0) and
// answers the full length of the formatted text, as vsnprintf does. buffer may be null when
// capacity is 0.
size_t FormatTextV(char* buffer, size_t capacity, const char* format, va_list args);
size_t FormatText(char* buffer, size_t capacity, const char* format, ...);

}  // namespace seatkeeper::log
