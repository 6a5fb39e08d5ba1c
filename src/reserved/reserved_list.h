// ReservedList: the reserved records in list order, held by value in a growable array, with
// what keeps the main thread's work on it independent of its length: an index by folded
// nickname that answers the first record of a nickname in list order, and the positions of the
// temporary records in list order.
//
// The index and the positions are kept by each record's nickname and temporary flag as they
// were when the record was appended: these two must not change while the record is in the list.
// Every other field may be changed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "reserved/patterns.h"

namespace seatkeeper::reserved {

inline constexpr int kNicknameCapacity = 64;  // 63 characters and the terminator

struct ReservedNick {
    std::vector<SerialPattern> serialPatterns;
    std::vector<AddressPattern> addressPatterns;
    char16_t nickname[kNicknameCapacity] = {};
    uint8_t banned = 0;
    uint8_t needsHostName = 0;
    uint8_t slotGranted = 0;
    uint8_t temporary = 0;
    uint32_t createdTick = 0;
};

// The hash the index files a nickname under. It folds exactly as NicknamesEqual compares (A-Z
// taken as a-z, every other character by its code), so equal nicknames hash alike. An absent
// nickname hashes as the empty one.
uint32_t NicknameHash(const char16_t* nickname);

class ReservedList {
  public:
    using iterator = std::vector<ReservedNick>::iterator;
    using const_iterator = std::vector<ReservedNick>::const_iterator;

    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    ReservedNick& operator[](size_t position) { return records_[position]; }
    const ReservedNick& operator[](size_t position) const { return records_[position]; }
    ReservedNick& back() { return records_.back(); }
    const ReservedNick& back() const { return records_.back(); }
    ReservedNick* data() { return records_.data(); }
    const ReservedNick* data() const { return records_.data(); }
    iterator begin() { return records_.begin(); }
    iterator end() { return records_.end(); }
    const_iterator begin() const { return records_.begin(); }
    const_iterator end() const { return records_.end(); }

    // Appends a copy of record. When an allocation fails (std::bad_alloc), the list and its index
    // are as they were and the exception goes on to the caller.
    void push_back(const ReservedNick& record);
    // Removes one record; the records behind it move up one place and keep their order.
    // Allocates nothing.
    iterator erase(const_iterator position);
    // Removes every record whose temporary flag is 0; the temporary ones stay, in order. When an
    // allocation fails, nothing has changed.
    void EraseLoaded();
    // Removes in one walk every temporary record for which due(record) holds, calling
    // removed(record) for each, in list order, before it goes; the other records keep their
    // order, and the index is brought up to date once. Neither function may throw. Allocates
    // nothing. Answers how many records were removed.
    template <typename Due, typename Removed>
    size_t RemoveTemporaries(Due due, Removed removed);
    void clear();
    void shrink_to_fit() { records_.shrink_to_fit(); }

    // The first record in list order whose nickname equals nickname under NicknamesEqual, or
    // null. An absent nickname reads as the empty one.
    ReservedNick* Find(const char16_t* nickname);
    const ReservedNick* Find(const char16_t* nickname) const;

    // The positions of the temporary records, ascending.
    const std::vector<uint32_t>& TemporaryPositions() const { return temporaryPositions_; }

  private:
    static constexpr uint32_t kEmpty = UINT32_MAX;

    // One place of the open-addressing index: the position of the first record of a nickname,
    // and the hash of that nickname folded.
    struct Slot {
        uint32_t position = kEmpty;
        uint32_t hash = 0;
    };

    // The index's place that holds the first record of nickname (hashed as hash), or null.
    const Slot* FindSlot(const char16_t* nickname, uint32_t hash) const;
    // Makes room for `records` records in the index; may allocate and throw, changing nothing.
    void ReserveIndex(size_t records);
    // Enters the record at position unless an earlier record holds its nickname. No allocation.
    void IndexRecord(uint32_t position);
    // Empties the index and enters every record again, in list order. No allocation.
    void RebuildIndex();
    // Takes slot out of the index, moving later slots of its run back so that no search stops
    // short of them.
    void RemoveSlot(size_t slot);

    std::vector<ReservedNick> records_;
    std::vector<Slot> slots_;  // a power of two in length, at most half full; empty at first
    std::vector<uint32_t> temporaryPositions_;
};

template <typename Due, typename Removed>
size_t ReservedList::RemoveTemporaries(Due due, Removed removed) {
    size_t gone = 0;
    size_t write = 0;  // where the next record that stays goes, once one has gone
    size_t read = 0;   // the first record not yet moved
    size_t temporariesKept = 0;
    for (size_t t = 0; t < temporaryPositions_.size(); ++t) {
        const uint32_t position = temporaryPositions_[t];
        ReservedNick& record = records_[position];  // not moved yet: position >= read
        if (record.temporary == 0 || !due(static_cast<const ReservedNick&>(record))) {
            temporaryPositions_[temporariesKept++] = static_cast<uint32_t>(position - gone);
            continue;
        }
        removed(static_cast<const ReservedNick&>(record));
        if (gone == 0) {
            write = position;  // the records ahead of the first to go stay where they are
            read = position;
        }
        for (size_t from = read; from < position; ++from) {
            records_[write++] = std::move(records_[from]);
        }
        read = position + 1;
        ++gone;
    }
    if (gone == 0) {
        return 0;
    }
    for (size_t from = read; from < records_.size(); ++from) {
        records_[write++] = std::move(records_[from]);
    }
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(write), records_.end());
    temporaryPositions_.resize(temporariesKept);
    RebuildIndex();
    return gone;
}

}  // namespace seatkeeper::reserved
