// The encodings a Nicks.cfg arrives in and what they do to the plug-in, which reads the file byte
// by byte and takes each byte as the character of the same code (0 to 255). Editors save text as
// ANSI (one byte per character: what the plug-in expects), as UTF-8 (two or more bytes for each
// letter beyond A-Z, sometimes after a byte-order mark) or as UTF-16 (Notepad's "Unicode": two
// bytes for every character, one of them zero for every letter of a Latin alphabet).
#pragma once

#include <string>
#include <string_view>

namespace seatkeeper::nickscheck {

// The three bytes UTF-8 editors may put at the start of a file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool StartsWithUtf8ByteOrderMark(std::string_view bytes);

// Whether the file is UTF-16 text: a UTF-16 byte-order mark, or a zero byte in every second
// place of its start where the other places hold text.
bool LooksLikeUtf16(std::string_view bytes);

// Whether the text is valid UTF-8 (no byte-order mark considered) and holds a character beyond
// ASCII, i.e. whether an editor that saved it as UTF-8 gave some letter two or more bytes.
bool IsUtf8BeyondAscii(std::string_view bytes);

// What a file's bytes are, as the check and the doctor describe them. Both read the file through
// these two functions, so that they never disagree about one.
enum class TextEncoding {
    Empty,
    Ascii,              // bytes below 0x80 only
    Utf8,               // valid UTF-8 with characters beyond ASCII, no byte-order mark
    Utf8ByteOrderMark,  // starts with the UTF-8 byte-order mark
    Utf16,              // LooksLikeUtf16
    Ansi,               // one byte per character, some of them 0x80 or above
};
TextEncoding DetectEncoding(std::string_view bytes);
// The word for scripts ("utf-8-bom") and the words for people.
const char* JsonName(TextEncoding encoding);
const char* Description(TextEncoding encoding);

// How the file's lines end. The plug-in ends a line at LF only (a CR right before it belongs to
// the line end); a CR followed by anything else is a character of the line.
enum class LineEnds {
    None,   // one line without a line end (or an empty file)
    Lf,     // LF only
    CrLf,   // CR LF only, as Notepad writes them
    Cr,     // CR alone, as old Mac editors wrote them: to the plug-in the file is one line
    Mixed,  // more than one of these
};
LineEnds DetectLineEnds(std::string_view bytes);
const char* JsonName(LineEnds ends);
// "CR LF line ends", "line ends of a CR alone (old Mac)", ...
const char* Description(LineEnds ends);

// The text with every line end written as CR LF: a CR alone and an LF alone become CR LF. What
// `--fix-line-ends` writes; count is the number of line ends it changed.
std::string WithCrLfLineEnds(std::string_view bytes, size_t& count);

// A valid UTF-8 text as the characters it stands for, as UTF-16 code units, in text; false (and
// text unchanged) when the bytes are no valid UTF-8.
bool DecodeUtf8(std::string_view bytes, std::u16string& text);

// UTF-16 code units as UTF-8 (a lone surrogate as U+FFFD).
std::string WideToUtf8(std::u16string_view text);

// A nickname as the operator typed it on nickscheck's command line, as the characters the
// player's game would send: on Windows the command line's characters in the system's ANSI code
// page; elsewhere UTF-8 (a text that is no valid UTF-8: each byte the character of its code).
std::u16string TypedNickname(const std::string& argument);

// A file or folder name, as the command line or the file system gave it, as UTF-8 for the report:
// read as the command line's characters are (TypedNickname), so on Linux a UTF-8 name stays as it
// is and on Windows an ANSI name shows its letters.
std::string PathText(const std::string& path);

}  // namespace seatkeeper::nickscheck
