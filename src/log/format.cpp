// The plug-in's own printf-style formatter (see format.h).
#include "log/format.h"

#include <climits>
#include <cstdint>

namespace seatkeeper::log {

namespace {

// Collects the formatted text: stores what fits, counts everything.
class Output {
  public:
    Output(char* buffer, size_t capacity) : buffer(buffer), capacity(capacity) {}

    void Put(char c) {
        if (capacity > 0 && length < capacity - 1)
            buffer[length] = c;
        ++length;
    }
    void Repeat(char c, size_t count) {
        for (size_t i = 0; i < count; ++i)
            Put(c);
    }
    void Terminate() {
        if (capacity > 0)
            buffer[length < capacity - 1 ? length : capacity - 1] = '\0';
    }
    size_t Length() const { return length; }

  private:
    char* buffer;
    size_t capacity;
    size_t length = 0;
};

enum class LengthModifier { None, Char, Short, Long, LongLong, Size };

struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
    LengthModifier lengthModifier = LengthModifier::None;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number, saturating at INT_MAX.
size_t ReadNumber(const char*& f) {
    size_t value = 0;
    while (IsDigit(*f)) {
        value = value * 10 + static_cast<size_t>(*f - '0');
        if (value > INT_MAX)
            value = INT_MAX;
        ++f;
    }
    return value;
}

void PadBefore(Output& out, const Conversion& spec, size_t used) {
    if (!spec.leftAlign && spec.width > used)
        out.Repeat(' ', spec.width - used);
}

void PadAfter(Output& out, const Conversion& spec, size_t used) {
    if (spec.leftAlign && spec.width > used)
        out.Repeat(' ', spec.width - used);
}

void WriteInteger(Output& out, const Conversion& spec, unsigned long long magnitude, bool negative,
                  bool isSigned, unsigned base, bool upperCase) {
    char digits[24];
    size_t digitCount = 0;
    const char* symbols = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned long long v = magnitude; v != 0; v /= base)
        digits[digitCount++] = symbols[v % base];
    // Without a precision a zero still shows one digit; with precision 0 it shows none.
    size_t minimumDigits = spec.hasPrecision ? spec.precision : 1;
    size_t leadingZeros = minimumDigits > digitCount ? minimumDigits - digitCount : 0;

    char prefix[2];
    size_t prefixLength = 0;
    if (isSigned) {
        if (negative) {
            prefix[prefixLength++] = '-';
        } else if (spec.plusSign) {
            prefix[prefixLength++] = '+';
        } else if (spec.spaceSign) {
            prefix[prefixLength++] = ' ';
        }
    } else if (base == 16 && spec.alternate && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upperCase ? 'X' : 'x';
    }

    size_t used = prefixLength + leadingZeros + digitCount;
    if (spec.zeroPad && !spec.leftAlign && !spec.hasPrecision && spec.width > used) {
        leadingZeros += spec.width - used;
        used = spec.width;
    }
    PadBefore(out, spec, used);
    for (size_t i = 0; i < prefixLength; ++i)
        out.Put(prefix[i]);
    out.Repeat('0', leadingZeros);
    while (digitCount > 0)
        out.Put(digits[--digitCount]);
    PadAfter(out, spec, used);
}

void WriteSigned(Output& out, const Conversion& spec, va_list* args) {
    long long value;
    switch (spec.lengthModifier) {
        case LengthModifier::Char:
            value = static_cast<signed char>(va_arg(*args, int));
            break;
        case LengthModifier::Short:
            value = static_cast<short>(va_arg(*args, int));
            break;
        case LengthModifier::Long:
            value = va_arg(*args, long);
            break;
        case LengthModifier::LongLong:
            value = va_arg(*args, long long);
            break;
        case LengthModifier::Size:
            value = va_arg(*args, ptrdiff_t);
            break;
        default:
            value = va_arg(*args, int);
            break;
    }
    bool negative = value < 0;
    // The magnitude in unsigned arithmetic, so the most negative value has one too.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    WriteInteger(out, spec, magnitude, negative, true, 10, false);
}

void WriteUnsigned(Output& out, const Conversion& spec, va_list* args, unsigned base,
                   bool upperCase) {
    unsigned long long value;
    switch (spec.lengthModifier) {
        case LengthModifier::Char:
            value = static_cast<unsigned char>(va_arg(*args, unsigned));
            break;
        case LengthModifier::Short:
            value = static_cast<unsigned short>(va_arg(*args, unsigned));
            break;
        case LengthModifier::Long:
            value = va_arg(*args, unsigned long);
            break;
        case LengthModifier::LongLong:
            value = va_arg(*args, unsigned long long);
            break;
        case LengthModifier::Size:
            value = va_arg(*args, size_t);
            break;
        default:
            value = va_arg(*args, unsigned);
            break;
    }
    WriteInteger(out, spec, value, false, false, base, upperCase);
}

char NarrowCharacter(unsigned code) {
    return code <= 0xFF ? static_cast<char>(code) : kUnprintableCharacter;
}

// A character of a substituted text as the line shows it: a control character would end the
// line early, start a forged one or move the console's cursor, so it is shown as '?'. That
// includes the 8-bit controls 0x80 to 0x9F (NEXT LINE, the control sequence introducer), which
// a reader of the file may take as a line end or an escape.
char ShownCharacter(unsigned char c) {
    return (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) ? kControlCharacterShown
                                                               : static_cast<char>(c);
}

// A byte of a "%s" text as the line shows it. Those texts are ASCII by nature (dotted quads, host
// names, serials, the plug-in's own words), so every byte from 0x80 is shown as '?': as UTF-8
// it could form NEXT LINE (C2 85), a line or paragraph separator or a bidirectional control.
char ShownNarrowCharacter(unsigned char c) {
    return c >= 0x80 ? kControlCharacterShown : ShownCharacter(c);
}

void WriteNarrowText(Output& out, const Conversion& spec, const char* text) {
    if (text == nullptr)
        text = "(null)";
    size_t length = 0;
    while ((!spec.hasPrecision || length < spec.precision) && text[length] != '\0')
        ++length;
    PadBefore(out, spec, length);
    for (size_t i = 0; i < length; ++i)
        out.Put(ShownNarrowCharacter(static_cast<unsigned char>(text[i])));
    PadAfter(out, spec, length);
}

void WriteWideText(Output& out, const Conversion& spec, const char16_t* text) {
    if (text == nullptr) {
        WriteNarrowText(out, spec, nullptr);
        return;
    }
    size_t length = 0;
    while ((!spec.hasPrecision || length < spec.precision) && text[length] != u'\0')
        ++length;
    PadBefore(out, spec, length);
    for (size_t i = 0; i < length; ++i)
        out.Put(ShownCharacter(static_cast<unsigned char>(NarrowCharacter(text[i]))));
    PadAfter(out, spec, length);
}

void WriteCharacter(Output& out, const Conversion& spec, va_list* args) {
    char c = NarrowCharacter(static_cast<unsigned>(va_arg(*args, int)) &
                             (spec.lengthModifier == LengthModifier::Long ? 0xFFFFu : 0xFFu));
    PadBefore(out, spec, 1);
    out.Put(c);
    PadAfter(out, spec, 1);
}

// Reads flags, width, precision and length modifier after a '%'; f ends on the conversion
// character.
Conversion ReadConversion(const char*& f, va_list* args) {
    Conversion spec;
    for (;; ++f) {
        if (*f == '-') {
            spec.leftAlign = true;
        } else if (*f == '0') {
            spec.zeroPad = true;
        } else if (*f == '+') {
            spec.plusSign = true;
        } else if (*f == ' ') {
            spec.spaceSign = true;
        } else if (*f == '#') {
            spec.alternate = true;
        } else {
            break;
        }
    }
    if (*f == '*') {
        int width = va_arg(*args, int);
        if (width < 0) {
            spec.leftAlign = true;
            spec.width =
                width == INT_MIN ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(-width);
        } else {
            spec.width = static_cast<size_t>(width);
        }
        ++f;
    } else {
        spec.width = ReadNumber(f);
    }
    if (*f == '.') {
        ++f;
        spec.hasPrecision = true;
        if (*f == '*') {
            int precision = va_arg(*args, int);
            // A negative precision counts as none.
            spec.hasPrecision = precision >= 0;
            spec.precision = precision >= 0 ? static_cast<size_t>(precision) : 0;
            ++f;
        } else {
            spec.precision = ReadNumber(f);
        }
    }
    if (*f == 'h') {
        ++f;
        spec.lengthModifier = LengthModifier::Short;
        if (*f == 'h') {
            ++f;
            spec.lengthModifier = LengthModifier::Char;
        }
    } else if (*f == 'l') {
        ++f;
        spec.lengthModifier = LengthModifier::Long;
        if (*f == 'l') {
            ++f;
            spec.lengthModifier = LengthModifier::LongLong;
        }
    } else if (*f == 'z') {
        ++f;
        spec.lengthModifier = LengthModifier::Size;
    }
    return spec;
}

}  // namespace

size_t FormatTextV(char* buffer, size_t capacity, const char* format, va_list args) {
    Output out(buffer, capacity);
    if (format == nullptr)
        format = "";
    va_list ap;
    va_copy(ap, args);
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            out.Put(*f);
            continue;
        }
        const char* start = f++;
        Conversion spec = ReadConversion(f, &ap);
        switch (*f) {
            case 'd':
            case 'i':
                WriteSigned(out, spec, &ap);
                break;
            case 'u':
                WriteUnsigned(out, spec, &ap, 10, false);
                break;
            case 'x':
                WriteUnsigned(out, spec, &ap, 16, false);
                break;
            case 'X':
                WriteUnsigned(out, spec, &ap, 16, true);
                break;
            case 'c':
                WriteCharacter(out, spec, &ap);
                break;
            case 's':
                WriteNarrowText(out, spec, va_arg(ap, const char*));
                break;
            case 'S':
                WriteWideText(out, spec, va_arg(ap, const char16_t*));
                break;
            case '%':
                out.Put('%');
                break;
            default:
                // Not a conversion of this formatter: copied as written, up to the format's
                // end when it stops inside the conversion.
                for (const char* c = start; c <= f && *c != '\0'; ++c)
                    out.Put(*c);
                if (*f == '\0')
                    --f;
                break;
        }
    }
    va_end(ap);
    out.Terminate();
    return out.Length();
}

size_t FormatText(char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t length = FormatTextV(buffer, capacity, format, args);
    va_end(args);
    return length;
}

}  // namespace seatkeeper::log
