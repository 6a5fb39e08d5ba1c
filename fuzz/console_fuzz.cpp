// The console commands' arguments through the host's console: "plimit" and "addtempslot" (and
// its alias "ats") with any argument text, with the server ready or not. The input is one
// command per line: a first byte that picks the command and the readiness, then the argument.
// After each command the host's limit, the saved limit and the reserved list are what the
// command's rules give:
// - plimit: nothing changes before the ready point, or when the argument does not start with a
//   digit; otherwise the leading digits are the value (beyond 2^31-1 taken as 2^31-1), and a
//   value of at most 127 becomes the host's limit and the saved limit;
// - addtempslot: an empty argument changes nothing; otherwise the argument's first 63 bytes,
//   each widened, are the nickname, granted a temporary slot at the end of the list unless a
//   record with that nickname (A-Z equal to a-z) is there already.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/patches.h"
#include "sim/harness/started_plugin.h"

namespace {

using namespace seatkeeper;

constexpr size_t kNicknameLength = reserved::kNicknameCapacity - 1;

// The leading decimal digits as the standard text-to-long conversion reads them, saturated.
int64_t LeadingValue(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
    }
    return value;
}

void CheckPlimit(harness::StartedPlugin& plugin, const std::string& argument, bool ready,
                 int32_t limitBefore) {
    int32_t expected = limitBefore;
    if (ready && !argument.empty() && argument[0] >= '0' && argument[0] <= '9') {
        int64_t value = LeadingValue(argument);
        if (value <= 127) {
            expected = static_cast<int32_t>(value);
        }
    }
    SK_FUZZ_CHECK(plugin.Model().PlayerLimit() == expected);
    SK_FUZZ_CHECK(plugin.Manager().savedPlayerLimit == expected);
}

void CheckAddTemporary(harness::StartedPlugin& plugin, const std::string& argument,
                       const std::vector<reserved::ReservedNick>& before) {
    const reserved::ReservedList& after = plugin.Manager().reservedNicks;
    if (argument.empty()) {
        SK_FUZZ_CHECK(after.size() == before.size());
        return;
    }
    std::u16string nickname;
    for (size_t i = 0; i < argument.size() && i < kNicknameLength; ++i) {
        nickname += static_cast<char16_t>(static_cast<unsigned char>(argument[i]));
    }
    bool listed = false;
    for (const reserved::ReservedNick& record : before) {
        listed |= reserved::NicknamesEqual(record.nickname, nickname.c_str());
    }
    SK_FUZZ_CHECK(after.size() == before.size() + (listed ? 0 : 1));
    if (!listed) {
        const reserved::ReservedNick& added = after.back();
        SK_FUZZ_CHECK(std::u16string(added.nickname) == nickname);
        for (size_t i = nickname.size(); i < reserved::kNicknameCapacity; ++i) {
            SK_FUZZ_CHECK(added.nickname[i] == 0);
        }
        SK_FUZZ_CHECK(added.temporary == 1 && added.banned == 0 && added.needsHostName == 0);
        SK_FUZZ_CHECK(added.createdTick == plugin.Environment().GetTickCount());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::StartedPlugin& plugin = harness::StartedPlugin::Get();
    plugin.Reset();

    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        const unsigned char selector = static_cast<unsigned char>(input[start]);
        std::string argument = input.substr(start + 1, end - start - 1);
        start = end + 1;
        // The console's line ends at a zero byte, as the host's text does.
        argument = argument.substr(0, argument.find('\0'));

        const bool ready = (selector & 4) == 0;
        ServerReady = ready ? 1 : 0;
        const int32_t limitBefore = plugin.Model().PlayerLimit();
        const std::vector<reserved::ReservedNick> before(plugin.Manager().reservedNicks.begin(),
                                                         plugin.Manager().reservedNicks.end());
        switch (selector & 3) {
            case 0:
                plugin.Model().RunConsoleLine("plimit " + argument);
                CheckPlimit(plugin, argument, ready, limitBefore);
                break;
            case 1:
                plugin.Model().RunConsoleLine("addtempslot " + argument);
                CheckAddTemporary(plugin, argument, before);
                break;
            case 2:
                plugin.Model().RunConsoleLine("ats " + argument);
                CheckAddTemporary(plugin, argument, before);
                break;
            default:
                // The command word alone, with the argument as the word's tail: never one of the
                // plug-in's commands unless it is exactly a name or an alias.
                plugin.Model().RunConsoleLine("plimit" + argument);
                if (argument.empty()) {
                    CheckPlimit(plugin, "", ready, limitBefore);
                }
                break;
        }
        ServerReady = 1;
    }
    return 0;
}
