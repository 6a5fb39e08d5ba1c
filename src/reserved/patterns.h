// The fixed-width pattern records of a reserved nickname.
#pragma once

#include <cstdint>

namespace seatkeeper::reserved {

inline constexpr int kAddressTextCapacity = 128;  // 127 characters, zero-tailed
inline constexpr int kSerialTextCapacity = 41;    // "*" or a 32-character serial, zero-tailed

struct AddressPattern {
    uint8_t isHostName = 0;  // the text holds a letter: matched against the host name
    char text[kAddressTextCapacity] = {};
};

struct SerialPattern {
    char text[kSerialTextCapacity] = {};
};

}  // namespace seatkeeper::reserved
