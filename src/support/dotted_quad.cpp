#include "support/dotted_quad.h"

#include <cstdio>

namespace seatkeeper::support {

void FormatDottedQuad(uint32_t addressNetworkOrder, char (&out)[kDottedQuadCapacity]) {
    // Network byte order keeps the first octet in the lowest-addressed byte of the word.
    const auto* octets = reinterpret_cast<const unsigned char*>(&addressNetworkOrder);
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
}

}  // namespace seatkeeper::support
