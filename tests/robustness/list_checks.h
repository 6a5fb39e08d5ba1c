// The reserved list as lines of text, and the checks every record must pass whatever the file
// or the heap did: at least one pattern of each kind, needsHostName as the patterns say, every
// fixed-width field terminated with a zero tail.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reserved/slot_manager.h"

namespace seatkeeper::testing {

// A record as one line: nickname (other than printable ASCII as ~), flags, address patterns
// (host-name patterns marked h:), serials.
inline std::string Describe(const reserved::ReservedNick& record) {
    std::string text;
    for (const char16_t* c = record.nickname; *c != u'\0'; ++c) {
        text += *c >= 0x20 && *c < 0x7F ? static_cast<char>(*c) : '~';
    }
    text += record.banned ? " banned" : "";
    text += record.slotGranted ? " seatkeeper" : "";
    text += record.needsHostName ? " rdns" : "";
    text += record.temporary ? " temporary" : "";
    text += " ip";
    for (const reserved::AddressPattern& pattern : record.addressPatterns) {
        text += std::string(" ") + (pattern.isHostName ? "h:" : "") + pattern.text;
    }
    text += " serial";
    for (const reserved::SerialPattern& pattern : record.serialPatterns) {
        text += std::string(" ") + pattern.text;
    }
    return text;
}

inline std::vector<std::string> DescribeList(const reserved::SlotManager& manager) {
    std::vector<std::string> list;
    for (const reserved::ReservedNick& record : manager.reservedNicks) {
        list.push_back(Describe(record));
    }
    return list;
}

template <size_t N>
bool TerminatedWithZeroTail(const char (&field)[N]) {
    size_t at = 0;
    while (at < N && field[at] != '\0') {
        ++at;
    }
    for (; at < N; ++at) {
        if (field[at] != '\0') {
            return false;
        }
    }
    return true;
}

inline void ExpectRecordsConsistent(const reserved::SlotManager& manager) {
    for (const reserved::ReservedNick& record : manager.reservedNicks) {
        SCOPED_TRACE(Describe(record));
        EXPECT_FALSE(record.addressPatterns.empty());
        EXPECT_FALSE(record.serialPatterns.empty());
        bool hostName = false;
        for (const reserved::AddressPattern& pattern : record.addressPatterns) {
            hostName = hostName || pattern.isHostName != 0;
            EXPECT_TRUE(TerminatedWithZeroTail(pattern.text));
        }
        EXPECT_EQ(record.needsHostName != 0, hostName);
        for (const reserved::SerialPattern& pattern : record.serialPatterns) {
            EXPECT_TRUE(TerminatedWithZeroTail(pattern.text));
        }
        EXPECT_EQ(record.nickname[reserved::kNicknameCapacity - 1], u'\0');
    }
}

}  // namespace seatkeeper::testing
