// The Nicks.cfg loader fed whole files. After each load: every record has at least one address
// pattern and one serial pattern; every serial pattern is "*" or 32 characters; every
// fixed-width text field is terminated and zero after its terminator; a pattern is a host-name
// pattern exactly when its text holds a letter, and needsHostName says whether any is; and a
// second load of the same file gives the same list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "console/level_load.h"
#include "fuzz/fuzz_check.h"
#include "reserved/nick_list.h"
#include "sim/harness/started_plugin.h"

namespace {

using namespace seatkeeper;

// The field holds a terminator, and nothing but zeros follows the first one.
template <typename Char, size_t N>
bool ZeroTailed(const Char (&field)[N]) {
    const Char* end = std::find(field, field + N, Char{0});
    return end != field + N && std::all_of(end, field + N, [](Char c) { return c == 0; });
}

bool HasLetter(const char* text) {
    for (; *text != '\0'; ++text) {
        if ((*text >= 'A' && *text <= 'Z') || (*text >= 'a' && *text <= 'z')) {
            return true;
        }
    }
    return false;
}

void CheckRecord(const reserved::ReservedNick& record) {
    SK_FUZZ_CHECK(ZeroTailed(record.nickname));
    SK_FUZZ_CHECK(record.nickname[0] != 0);
    SK_FUZZ_CHECK(record.temporary == 0 && record.createdTick == 0);
    SK_FUZZ_CHECK(record.banned <= 1 && record.slotGranted <= 1);
    SK_FUZZ_CHECK(!record.addressPatterns.empty());
    SK_FUZZ_CHECK(!record.serialPatterns.empty());
    bool anyHostName = false;
    for (const reserved::AddressPattern& pattern : record.addressPatterns) {
        SK_FUZZ_CHECK(ZeroTailed(pattern.text));
        SK_FUZZ_CHECK(pattern.isHostName == (HasLetter(pattern.text) ? 1 : 0));
        anyHostName |= pattern.isHostName != 0;
    }
    SK_FUZZ_CHECK(record.needsHostName == (anyHostName ? 1 : 0));
    for (const reserved::SerialPattern& pattern : record.serialPatterns) {
        SK_FUZZ_CHECK(ZeroTailed(pattern.text));
        const size_t length = std::strlen(pattern.text);
        SK_FUZZ_CHECK(length == 32 || std::strcmp(pattern.text, "*") == 0);
    }
}

bool SameRecord(const reserved::ReservedNick& a, const reserved::ReservedNick& b) {
    auto sameAddress = [](const reserved::AddressPattern& x, const reserved::AddressPattern& y) {
        return x.isHostName == y.isHostName && std::memcmp(x.text, y.text, sizeof x.text) == 0;
    };
    auto sameSerial = [](const reserved::SerialPattern& x, const reserved::SerialPattern& y) {
        return std::memcmp(x.text, y.text, sizeof x.text) == 0;
    };
    return std::memcmp(a.nickname, b.nickname, sizeof a.nickname) == 0 && a.banned == b.banned &&
           a.needsHostName == b.needsHostName && a.slotGranted == b.slotGranted &&
           a.temporary == b.temporary && a.createdTick == b.createdTick &&
           std::equal(a.addressPatterns.begin(), a.addressPatterns.end(), b.addressPatterns.begin(),
                      b.addressPatterns.end(), sameAddress) &&
           std::equal(a.serialPatterns.begin(), a.serialPatterns.end(), b.serialPatterns.begin(),
                      b.serialPatterns.end(), sameSerial);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::StartedPlugin& plugin = harness::StartedPlugin::Get();
    plugin.Reset();
    {
        std::ofstream file(reserved::kNickListFile, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    reserved::SlotManager& manager = plugin.Manager();
    console::LoadNickList();
    for (const reserved::ReservedNick& record : manager.reservedNicks) {
        CheckRecord(record);
    }
    const std::vector<reserved::ReservedNick> first(manager.reservedNicks.begin(),
                                                    manager.reservedNicks.end());
    console::LoadNickList();
    SK_FUZZ_CHECK(std::equal(first.begin(), first.end(), manager.reservedNicks.begin(),
                             manager.reservedNicks.end(), SameRecord));
    return 0;
}
