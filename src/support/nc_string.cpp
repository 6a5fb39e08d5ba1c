/*
 * Text, length and capacity change together: all are null or zero, or capacity is one more than
 * the characters the buffer can hold. Format renders into a temporary and passes it to Assign,
 * which sizes the buffer through SetCapacity before copying.
 */
#include "support/nc_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace seatkeeper::support {

ncNarrowString::~ncNarrowString() {
    ReleaseBuffer();
}

void ncNarrowString::ReleaseBuffer() {
    delete[] text;
    text = nullptr;
    length = 0;
    capacity = 0;
}

ncNarrowString& ncNarrowString::Assign(const char* source) {
    if (source == nullptr || source[0] == '\0') {
        ReleaseBuffer();
        return *this;
    }
    // Without this return, SetCapacity would free source before it is copied.
    if (source == text) {
        return *this;
    }
    const auto count = static_cast<int32_t>(std::strlen(source));
    SetCapacity(count);
    std::memcpy(text, source, static_cast<size_t>(count) + 1);
    length = count;
    return *this;
}

void ncNarrowString::SetCapacity(int32_t count) {
    if (count <= 0) {
        ReleaseBuffer();
        return;
    }
    // Allocated before the old buffer goes, so a throwing new leaves the string unchanged.
    char* buffer = new char[static_cast<size_t>(count) + 1];
    if (text != nullptr) {
        // Cutting "abcdef" to 4 keeps "abcd", with length 4 and capacity 5.
        const int32_t kept = length < count ? length : count;
        std::memcpy(buffer, text, static_cast<size_t>(kept));
        buffer[kept] = '\0';
        delete[] text;
        length = kept;
    } else {
        buffer[0] = '\0';
    }
    buffer[count] = '\0';
    text = buffer;
    capacity = count + 1;
}

int32_t ncNarrowString::Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Measuring uses up an argument list, so the rendering pass needs its own.
    va_list measuring;
    va_copy(measuring, arguments);
    const int count = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (count < 0) {
        va_end(arguments);
        ReleaseBuffer();
        return count;
    }
    // The temporary buffer goes back also when Assign runs out of memory.
    std::unique_ptr<char[]> formatted;
    try {
        formatted.reset(new char[static_cast<size_t>(count) + 1]);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    std::vsnprintf(formatted.get(), static_cast<size_t>(count) + 1, format, arguments);
    va_end(arguments);
    // The old text lives until here, so arguments may point into it.
    Assign(formatted.get());
    return count;
}

}  // namespace seatkeeper::support
