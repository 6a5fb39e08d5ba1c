// The SlotManager: the reserved list's operations and the process-wide manager pointer.
#include "reserved/slot_manager.h"

#include <algorithm>
#include <atomic>

#include "host/host.h"
#include "platform/platform.h"

namespace seatkeeper::reserved {

namespace {

// Stores at most 63 characters of nickname, terminated, with a zero tail. An absent nickname
// is stored as the empty one.
void StoreNickname(char16_t (&field)[kNicknameCapacity], const char16_t* nickname) {
    std::fill(std::begin(field), std::end(field), u'\0');
    if (nickname == nullptr)
        return;
    for (int i = 0; i < kNicknameCapacity - 1 && nickname[i] != u'\0'; ++i) {
        field[i] = nickname[i];
    }
}

}  // namespace

void SetSlotManager(SlotManager* manager) {
    detail::processManager.store(manager, std::memory_order_release);
}

SlotManager::SlotManager() : savedPlayerLimit(host::GetPlayerLimit()) {}

ReservedNick* SlotManager::FindReservedNick(const char16_t* nickname) {
    return reservedNicks.Find(nickname);
}

bool SlotManager::IsReservedNick(const char16_t* nickname) const {
    return reservedNicks.Find(nickname) != nullptr;
}

bool SlotManager::AddTemporaryNick(const char16_t* nickname) {
    // The record holds at most 63 characters, so the listed check is made on what would be
    // stored: a longer nickname whose first 63 characters are listed is already listed.
    ReservedNick record;
    StoreNickname(record.nickname, nickname);
    if (IsReservedNick(record.nickname))
        return false;

    record.banned = 0;
    record.slotGranted = 1;
    record.temporary = 1;
    record.createdTick = platform::GetTickCount();
    CommitNick(record);
    return true;
}

void SlotManager::ClearForReload() {
    reservedNicks.EraseLoaded();
}

size_t SlotManager::CommitNick(ReservedNick& record) {
    if (record.addressPatterns.empty()) {
        record.needsHostName = 0;
        AddressPattern any;
        any.isHostName = 0;
        any.text[0] = '*';
        record.addressPatterns.push_back(any);
    }
    if (record.serialPatterns.empty()) {
        SerialPattern any;
        any.text[0] = '*';
        record.serialPatterns.push_back(any);
    }
    reservedNicks.push_back(record);
    return reservedNicks.size() - 1;
}

}  // namespace seatkeeper::reserved
