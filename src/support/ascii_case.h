// The one case folding of the plug-in: the 26 letters A-Z are taken as a-z, and every other
// character keeps its code (the neighbours of the letters, @ [ ` {, and every character above
// 0x7F, letters of other alphabets included). Nicknames, their index, the keys of Nicks.cfg,
// host names, serials and thread names are all compared through it.
#pragma once

namespace seatkeeper::support {

// For any character type: char (whatever its signedness), unsigned char, char16_t.
template <class Char>
constexpr Char FoldAsciiCase(Char c) noexcept {
    return c >= Char{'A'} && c <= Char{'Z'} ? static_cast<Char>(c - Char{'A'} + Char{'a'}) : c;
}

}  // namespace seatkeeper::support
