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

}  // namespace seatkeeper::reserved
