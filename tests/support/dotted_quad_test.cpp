/*
 * Checks that FormatDottedQuad prints the four bytes of an address word in the order they lie in
 * memory, first octet first and without padding.
 */
#include "support/dotted_quad.h"

#include <gtest/gtest.h>

namespace seatkeeper::support {
namespace {

uint32_t NetworkOrder(unsigned a, unsigned b, unsigned c, unsigned d) {
    const unsigned char octets[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                     static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    uint32_t word;
    __builtin_memcpy(&word, octets, sizeof word);
    return word;
}

TEST(DottedQuadTest, PrintsOctetsInNetworkOrder) {
    struct Case {
        uint32_t address;
        const char* text;
    } cases[] = {
        {NetworkOrder(0, 0, 0, 0), "0.0.0.0"},
        {NetworkOrder(10, 0, 1, 7), "10.0.1.7"},
        {NetworkOrder(192, 168, 1, 20), "192.168.1.20"},
        {NetworkOrder(255, 255, 255, 255), "255.255.255.255"},
    };
    for (const Case& c : cases) {
        char text[kDottedQuadCapacity];
        FormatDottedQuad(c.address, text);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
}  // namespace seatkeeper::support
