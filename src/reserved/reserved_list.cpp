// The reserved list and its index. The index is an open-addressing table with linear probing:
// each nickname (folded) that the list holds has one place, with the position of its first
// record. Every change of the list first makes whatever room it needs (the only step that can
// fail) and then updates records, index and temporary positions without allocating, so a
// failed allocation leaves all three as they were.
#include "reserved/reserved_list.h"

#include <algorithm>
#include <numeric>

#include "reserved/slot_manager.h"
#include "support/ascii_case.h"

namespace seatkeeper::reserved {

namespace {

constexpr size_t kFirstIndexSize = 16;

}  // namespace

uint32_t NicknameHash(const char16_t* nickname) {
    uint32_t hash = 2166136261u;
    if (nickname != nullptr) {
        for (; *nickname != u'\0'; ++nickname) {
            hash ^= support::FoldAsciiCase(*nickname);
            hash *= 16777619u;
        }
    }
    // The table uses the low bits: fold the high ones in.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return hash;
}

void ReservedList::push_back(const ReservedNick& record) {
    // Room first: nothing below this block allocates.
    ReserveIndex(records_.size() + 1);
    if (record.temporary != 0 && temporaryPositions_.size() == temporaryPositions_.capacity()) {
        temporaryPositions_.reserve(std::max<size_t>(8, 2 * temporaryPositions_.capacity()));
    }
    records_.push_back(record);  // leaves the list as it was when the copy fails

    const auto position = static_cast<uint32_t>(records_.size() - 1);
    IndexRecord(position);
    if (records_.back().temporary != 0) {
        temporaryPositions_.push_back(position);
    }
}

ReservedList::iterator ReservedList::erase(const_iterator where) {
    const auto position = static_cast<uint32_t>(where - records_.cbegin());
    const char16_t* nickname = records_[position].nickname;

    // When the record is its nickname's first, the next record of that nickname takes over its
    // place in the index, or the nickname leaves the index.
    if (!slots_.empty()) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = NicknameHash(nickname) & mask; slots_[i].position != kEmpty;
             i = (i + 1) & mask) {
            if (slots_[i].position != position) {
                continue;
            }
            uint32_t next = kEmpty;
            for (size_t later = position + 1; later < records_.size(); ++later) {
                if (NicknamesEqual(records_[later].nickname, nickname)) {
                    next = static_cast<uint32_t>(later);
                    break;
                }
            }
            if (next != kEmpty) {
                slots_[i].position = next;
            } else {
                RemoveSlot(i);
            }
            break;
        }
    }

    const iterator following = records_.erase(where);

    // Every record behind it moved up one place.
    for (Slot& slot : slots_) {
        if (slot.position != kEmpty && slot.position > position) {
            --slot.position;
        }
    }
    auto temporary =
        std::lower_bound(temporaryPositions_.begin(), temporaryPositions_.end(), position);
    if (temporary != temporaryPositions_.end() && *temporary == position) {
        temporary = temporaryPositions_.erase(temporary);
    }
    for (; temporary != temporaryPositions_.end(); ++temporary) {
        --*temporary;
    }
    return following;
}

void ReservedList::EraseLoaded() {
    // Room for the positions of every record that stays, before anything changes.
    const auto staying = static_cast<size_t>(std::count_if(
        records_.begin(), records_.end(), [](const ReservedNick& r) { return r.temporary != 0; }));
    temporaryPositions_.reserve(staying);

    std::erase_if(records_, [](const ReservedNick& record) { return record.temporary == 0; });
    // Exactly the temporary records are left, so their positions are 0 up to the length.
    temporaryPositions_.resize(records_.size());
    std::iota(temporaryPositions_.begin(), temporaryPositions_.end(), 0u);
    RebuildIndex();
}

void ReservedList::clear() {
    records_.clear();
    temporaryPositions_.clear();
    RebuildIndex();
}

ReservedNick* ReservedList::Find(const char16_t* nickname) {
    const Slot* slot = FindSlot(nickname, NicknameHash(nickname));
    return slot != nullptr ? &records_[slot->position] : nullptr;
}

const ReservedNick* ReservedList::Find(const char16_t* nickname) const {
    const Slot* slot = FindSlot(nickname, NicknameHash(nickname));
    return slot != nullptr ? &records_[slot->position] : nullptr;
}

const ReservedList::Slot* ReservedList::FindSlot(const char16_t* nickname, uint32_t hash) const {
    if (slots_.empty()) {
        return nullptr;
    }
    const size_t mask = slots_.size() - 1;
    // The table is at most half full, so every search meets an empty place.
    for (size_t i = hash & mask; slots_[i].position != kEmpty; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.hash == hash && NicknamesEqual(records_[slot.position].nickname, nickname)) {
            return &slot;
        }
    }
    return nullptr;
}

void ReservedList::ReserveIndex(size_t records) {
    if (2 * records <= slots_.size()) {
        return;
    }
    size_t size = std::max(kFirstIndexSize, 2 * slots_.size());
    while (2 * records > size) {
        size *= 2;
    }
    std::vector<Slot> grown(size);  // the one allocation; the old table stays until it is done
    const size_t mask = size - 1;
    for (const Slot& slot : slots_) {
        if (slot.position == kEmpty) {
            continue;
        }
        size_t i = slot.hash & mask;
        while (grown[i].position != kEmpty) {
            i = (i + 1) & mask;
        }
        grown[i] = slot;
    }
    slots_.swap(grown);
}

void ReservedList::IndexRecord(uint32_t position) {
    const char16_t* nickname = records_[position].nickname;
    const uint32_t hash = NicknameHash(nickname);
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (; slots_[i].position != kEmpty; i = (i + 1) & mask) {
        if (slots_[i].hash == hash &&
            NicknamesEqual(records_[slots_[i].position].nickname, nickname)) {
            return;  // an earlier record answers for this nickname
        }
    }
    slots_[i] = {position, hash};
}

void ReservedList::RebuildIndex() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    for (size_t position = 0; position < records_.size(); ++position) {
        IndexRecord(static_cast<uint32_t>(position));
    }
}

void ReservedList::RemoveSlot(size_t slot) {
    const size_t mask = slots_.size() - 1;
    size_t hole = slot;
    for (size_t i = (slot + 1) & mask; slots_[i].position != kEmpty; i = (i + 1) & mask) {
        // A place may fill the hole when its search starts at or before the hole, that is when
        // it lies at least as far from its start as from the hole.
        const size_t start = slots_[i].hash & mask;
        if (((i - start) & mask) >= ((i - hole) & mask)) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = Slot{};
}

}  // namespace seatkeeper::reserved
