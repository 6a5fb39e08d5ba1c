// Dotted-decimal text of an IPv4 address, as the Windows sockets inet_ntoa formats it.
#pragma once

#include <cstdint>

namespace seatkeeper::support {

inline constexpr int kDottedQuadCapacity = 16;  // "255.255.255.255" and the terminator

// address in network byte order (first octet in the lowest byte); out receives the text.
void FormatDottedQuad(uint32_t addressNetworkOrder, char (&out)[kDottedQuadCapacity]);

}  // namespace seatkeeper::support
