/*
 * Works out how a text file was saved and converts between its bytes, UTF-16 code units and UTF-8.
 * The UTF-8 reading rests on Utf8At, which decodes one sequence at a time and reports failure by
 * length 0; IsUtf8BeyondAscii and DecodeUtf8 walk a text with it. DetectEncoding asks its
 * questions in a fixed order, because one file can pass several of them. TypedNickname and
 * WideToUtf8 go in opposite directions, and PathText chains the two. No state is kept between
 * calls.
 */
#include "tools/nickscheck/list/encoding.h"

#include <algorithm>
#include <cstdint>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "tools/nickscheck/output/text.h"

namespace seatkeeper::nickscheck {

namespace {

// How much of the file's start the UTF-16 test looks at.
constexpr size_t kUtf16Sample = 4096;

// The code point of the UTF-8 sequence at bytes[at], and its length; length 0 when there is no
// valid sequence there (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
std::pair<char32_t, size_t> Utf8At(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        // A zero byte gives {0, 1}, a valid character; callers must therefore test the length, not
        // the code, for failure.
        return {lead, 1};
    }
    size_t length;
    char32_t code;
    char32_t least;
    // The leading one bits of the first byte give the length, the mask keeps its payload bits, and
    // least is the smallest code that needs this length. 0xC3 gives length 2 and payload 3.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 on cannot start a sequence.
        return {0, 0};
    }
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // inside the view.
    if (at + length > bytes.size()) {
        return {0, 0};
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return {0, 0};
        }
        // Each further byte adds six bits: C3 BC gives 3 << 6 | 0x3C = 0xFC, the letter ü.
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // The bit patterns alone let too much through: C0 80 decodes to 0, below its least of 0x80; ED
    // A0 80 to the surrogate 0xD800; F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {0, 0};
    }
    return {code, length};
}

}  // namespace

bool StartsWithUtf8ByteOrderMark(std::string_view bytes) {
    return bytes.starts_with(kUtf8ByteOrderMark);
}

bool LooksLikeUtf16(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        return true;
    }
    const std::string_view sample = bytes.substr(0, kUtf16Sample);
    // One or two characters are too little to judge by; without a byte-order mark such a file is
    // not taken for UTF-16.
    if (sample.size() < 4) {
        return false;
    }
    // Latin letters in UTF-16 have a zero byte in every second place: at the odd places in the
    // little-endian order Windows writes, at the even ones in the other. Text in the other places
    // tells it from a file of zero bytes.
    size_t zeros[2] = {0, 0};
    for (size_t i = 0; i < sample.size(); ++i) {
        zeros[i % 2] += sample[i] == '\0' ? 1 : 0;
    }
    const size_t places = sample.size() / 2;
    for (int zeroPlace = 0; zeroPlace < 2; ++zeroPlace) {
        const size_t textZeros = zeros[1 - zeroPlace];
        // At least 90% zeros in one set of places and at most 10% in the other. `[Bob` in
        // little-endian order has 4 places, 4 odd zeros and no even ones: 40 >= 36 and 0 <= 4, so
        // yes. Eight zero bytes fail the second half, 40 <= 4.
        if (zeros[zeroPlace] * 10 >= places * 9 && textZeros * 10 <= places) {
            return true;
        }
    }
    return false;
}

TextEncoding DetectEncoding(std::string_view bytes) {
    if (bytes.empty())
        return TextEncoding::Empty;
    // UTF-16 goes first: Latin text in it without a mark has no byte above 0x7F and would pass as
    // ASCII. The UTF-8 mark goes before the general UTF-8 test, as EF BB BF is itself a valid
    // sequence (U+FEFF).
    if (LooksLikeUtf16(bytes))
        return TextEncoding::Utf16;
    if (StartsWithUtf8ByteOrderMark(bytes))
        return TextEncoding::Utf8ByteOrderMark;
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
        return TextEncoding::Ascii;
    return IsUtf8BeyondAscii(bytes) ? TextEncoding::Utf8 : TextEncoding::Ansi;
}

const char* JsonName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Empty:
            return "empty";
        case TextEncoding::Ascii:
            return "ascii";
        case TextEncoding::Utf8:
            return "utf-8";
        case TextEncoding::Utf8ByteOrderMark:
            return "utf-8-bom";
        case TextEncoding::Utf16:
            return "utf-16";
        case TextEncoding::Ansi:
            break;
    }
    return "ansi";
}

const char* Description(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Empty:
            return "empty";
        case TextEncoding::Ascii:
            return "plain ASCII text";
        case TextEncoding::Utf8:
            return "UTF-8 with letters beyond ASCII; the plug-in takes each byte as a character of "
                   "its own (Jürgen is read as JÃ¼rgen)";
        case TextEncoding::Utf8ByteOrderMark:
            return "UTF-8 with a byte-order mark, which the plug-in reads as part of the first "
                   "line";
        case TextEncoding::Utf16:
            return "UTF-16 (Notepad's \"Unicode\"), which the plug-in cannot read: save it as ANSI";
        case TextEncoding::Ansi:
            break;
    }
    return "ANSI, one byte per character, as the plug-in reads it";
}

LineEnds DetectLineEnds(std::string_view bytes) {
    size_t lf = 0;
    size_t crlf = 0;
    size_t cr = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            (i > 0 && bytes[i - 1] == '\r' ? crlf : lf) += 1;
        } else if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
            // A CR before an LF is left for the LF's turn, so that the pair counts once. CR CR LF
            // therefore counts as one CR and one CR LF, which makes the file Mixed.
            ++cr;
        }
    }
    const int kinds = (lf > 0) + (crlf > 0) + (cr > 0);
    if (kinds == 0)
        return LineEnds::None;
    if (kinds > 1)
        return LineEnds::Mixed;
    return lf > 0 ? LineEnds::Lf : crlf > 0 ? LineEnds::CrLf : LineEnds::Cr;
}

const char* JsonName(LineEnds ends) {
    switch (ends) {
        case LineEnds::None:
            return "none";
        case LineEnds::Lf:
            return "lf";
        case LineEnds::CrLf:
            return "crlf";
        case LineEnds::Cr:
            return "cr";
        case LineEnds::Mixed:
            break;
    }
    return "mixed";
}

const char* Description(LineEnds ends) {
    switch (ends) {
        case LineEnds::None:
            return "no line end";
        case LineEnds::Lf:
            return "LF line ends";
        case LineEnds::CrLf:
            return "CR LF line ends";
        case LineEnds::Cr:
            return "line ends of a CR alone (old Mac), which the plug-in does not take: to it the "
                   "file is one line";
        case LineEnds::Mixed:
            break;
    }
    return "mixed line ends";
}

std::string WithCrLfLineEnds(std::string_view bytes, size_t& count) {
    std::string text;
    // Each changed line end adds one byte; the spare sixteenth covers that without a new
    // allocation for lines of about 16 bytes or more.
    text.reserve(bytes.size() + bytes.size() / 16);
    count = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A complete pair is copied and skipped whole, uncounted; otherwise its LF would be
        // changed again in the next round. Running the function on its own result therefore gives
        // the same text and a count of 0.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            text += "\r\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            text += "\r\n";
            ++count;
        } else {
            text += c;
        }
    }
    return text;
}

bool IsUtf8BeyondAscii(std::string_view bytes) {
    bool beyond = false;
    for (size_t at = 0; at < bytes.size();) {
        const auto [code, length] = Utf8At(bytes, at);
        if (length == 0) {
            return false;
        }
        beyond = beyond || code >= 0x80;
        at += length;
    }
    return beyond;
}

bool DecodeUtf8(std::string_view bytes, std::u16string& text) {
    // Decoding goes into a local string, so a bad sequence late in the text leaves the caller's
    // text untouched.
    std::u16string decoded;
    for (size_t at = 0; at < bytes.size();) {
        const auto [code, length] = Utf8At(bytes, at);
        if (length == 0) {
            return false;
        }
        if (code >= 0x10000) {
            // Codes beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
            // upper bits give 0xD83D and lower ten bits 0xDE00.
            decoded += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            decoded += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            decoded += static_cast<char16_t>(code);
        }
        at += length;
    }
    text = std::move(decoded);
    return true;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    auto put = [&out](char32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Only a high surrogate directly followed by a low one is a pair; the second unit is then
        // skipped. The length test comes before text[i + 1] is read.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            put(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
    return out;
}

std::u16string TypedNickname(const std::string& argument) {
#ifdef _WIN32
    // The C runtime hands the command line over in the ANSI code page; Windows knows its
    // characters.
    if (argument.empty()) {
        return {};
    }
    const int size = static_cast<int>(argument.size());
    // The first call only measures, the second converts. The size is passed explicitly, so no
    // terminating zero is counted or written.
    const int length = MultiByteToWideChar(CP_ACP, 0, argument.data(), size, nullptr, 0);
    if (length > 0) {
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, argument.data(), size, wide.data(), length);
        return std::u16string(wide.begin(), wide.end());
    }
    return WideFromBytes(argument);
#else
    std::u16string text;
    // A text that fails to decode is still usable: its bytes are widened one by one, so this
    // function reports no error.
    return DecodeUtf8(argument, text) ? text : WideFromBytes(argument);
#endif
}

std::string PathText(const std::string& path) {
    return WideToUtf8(TypedNickname(path));
}

}  // namespace seatkeeper::nickscheck
