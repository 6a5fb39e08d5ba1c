// The serial check: once the host knows a joined player's serial hash, a reserved nickname whose
// entry allows no such serial is kicked.
#include <cstring>

#include "admission/admission.h"
#include "admission/text_compare.h"
#include "host/entry_point.h"
#include "host/host_layout.h"
#include "log/log_line.h"
#include "log/messages.h"
#include "support/dotted_quad.h"

namespace seatkeeper::admission {

namespace {

inline constexpr int kSerialLength = 32;
// Room kept for the player's nickname across the kick, as long as a join nickname can be.
inline constexpr int kPlayerNicknameCapacity = kNicknameBufferSize;

bool SerialAllowed(const reserved::ReservedNick& entry, const char* serial) {
    if (entry.serialPatterns.empty()) {
        return true;
    }
    for (const reserved::SerialPattern& pattern : entry.serialPatterns) {
        if (std::strcmp(pattern.text, "*") == 0 || EqualIgnoringCase(pattern.text, serial)) {
            return true;
        }
    }
    return false;
}

constexpr host::EntryPoint kSerialEntry = {"the serial check of a player",
                                           "the player was not checked"};

void CheckSerial(void* record) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    int32_t playerId;
    std::memcpy(&playerId, bytes + host::layout::kSerialRecordPlayerId, sizeof playerId);
    const char* serialText;
    std::memcpy(&serialText, bytes + host::layout::kSerialRecordSerial, sizeof serialText);

    const host::HostPlayer* player = host::HostFindPlayer(playerId);
    if (player == nullptr) {
        return;
    }

    char serial[kSerialLength + 1] = {};
    for (int i = 0; serialText != nullptr && i < kSerialLength && serialText[i] != '\0'; ++i) {
        serial[i] = serialText[i];
    }

    reserved::SlotManager* manager = reserved::GetSlotManager();
    const char16_t* playerNickname = host::GetPlayerNickname(player);
    const reserved::ReservedNick* entry = manager != nullptr && playerNickname != nullptr
                                              ? manager->FindReservedNick(playerNickname)
                                              : nullptr;
    if (entry == nullptr || SerialAllowed(*entry, serial)) {
        return;
    }

    // The kick may end the host's player object: its nickname is kept for the second line.
    char16_t kickedNickname[kPlayerNicknameCapacity] = {};
    for (int i = 0; i < kPlayerNicknameCapacity - 1 && playerNickname[i] != u'\0'; ++i) {
        kickedNickname[i] = playerNickname[i];
    }

    char dottedQuad[support::kDottedQuadCapacity];
    support::FormatDottedQuad(host::GetPlayerAddress(playerId), dottedQuad);
    log::LogLine(log::messages::kDisallowedSerial, dottedQuad, serial, entry->nickname);
    host::HostKickPlayer(playerId);
    log::LogLine(log::messages::kKicked, kickedNickname);
}

}  // namespace

void SerialHashCallback(void* record) noexcept {
    host::Contain(kSerialEntry, [record] { CheckSerial(record); });
}

}  // namespace seatkeeper::admission
