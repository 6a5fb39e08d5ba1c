// The reserved list's index: after every change of the list, and after every failed change,
// a lookup answers exactly what a walk of the list from its first record answers, and the
// temporary positions are exactly those of the records with the temporary flag. This program
// replaces the single-object allocation so that the n-th allocation from a given point fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "reserved/reserved_list.h"
#include "reserved/slot_manager.h"

namespace {

// -1: allocations succeed; otherwise the number of allocations that still succeed.
long allocationsLeft = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsLeft == 0) {
        throw std::bad_alloc();
    }
    if (allocationsLeft > 0) {
        --allocationsLeft;
    }
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace seatkeeper::reserved {
namespace {

ReservedNick Record(const std::u16string& nickname, bool temporary, uint8_t mark = 0) {
    ReservedNick record;
    nickname.copy(record.nickname, kNicknameCapacity - 1);
    record.temporary = temporary ? 1 : 0;
    record.banned = mark;  // tells records of one nickname apart
    record.addressPatterns.resize(2);
    record.serialPatterns.resize(1);
    return record;
}

// The first record whose nickname equals nickname, by a walk from the first record.
const ReservedNick* WalkFind(const ReservedList& list, const char16_t* nickname) {
    for (const ReservedNick& record : list) {
        if (NicknamesEqual(record.nickname, nickname)) {
            return &record;
        }
    }
    return nullptr;
}

// Every nickname the tests use, in several spellings, and some never listed.
const std::vector<std::u16string>& Vocabulary() {
    static const std::vector<std::u16string> words = {
        u"Bob",       u"bob", u"BOB", u"Alice", u"ALICE", u"Carol", u"carol", u"Dave", u"Ren\u00E9",
        u"REN\u00C9", u"",    u"Bo",  u"Bobby", u"Erin",  u"erin",  u"Frank", u"x",    u"X"};
    return words;
}

void ExpectAgreement(const ReservedList& list) {
    for (const std::u16string& word : Vocabulary()) {
        SCOPED_TRACE(std::string(word.begin(), word.end()));
        EXPECT_EQ(list.Find(word.c_str()), WalkFind(list, word.c_str()));
    }
    EXPECT_EQ(list.Find(nullptr), WalkFind(list, u""));
    std::vector<uint32_t> temporaries;
    for (size_t position = 0; position < list.size(); ++position) {
        if (list[position].temporary != 0) {
            temporaries.push_back(static_cast<uint32_t>(position));
        }
    }
    EXPECT_EQ(list.TemporaryPositions(), temporaries);
}

// A long run of appends, removals anywhere, reload clears and full clears over nicknames that
// collide under case folding; the index is checked against a walk after every step.
TEST(ReservedListTest, LookupsAgreeWithAWalkThroughEveryChange) {
    ReservedList list;
    uint32_t state = 2024;
    auto next = [&state](uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    const auto& words = Vocabulary();
    for (int step = 0; step < 3000; ++step) {
        const uint32_t what = next(100);
        if (what < 55 || list.empty()) {
            list.push_back(Record(words[next(static_cast<uint32_t>(words.size()))], next(3) == 0,
                                  static_cast<uint8_t>(step)));
        } else if (what < 95) {
            list.erase(list.begin() + next(static_cast<uint32_t>(list.size())));
        } else if (what < 99) {
            list.EraseLoaded();
        } else {
            list.clear();
        }
        ExpectAgreement(list);
        if (HasFailure()) {
            FAIL() << "at step " << step;
        }
    }
}

// Temporary records that lapse together leave in one walk: exactly the due ones go, each seen by
// the callback in list order before it goes; every other record keeps its order; the index and
// the temporary positions agree with the list afterwards; and nothing is allocated.
TEST(ReservedListTest, TemporariesLeaveTogetherInOneWalk) {
    uint32_t state = 77;
    auto next = [&state](uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    const auto& words = Vocabulary();
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ReservedList list;
        const uint32_t length = next(41);
        std::vector<bool> due;
        std::vector<uint8_t> staying;
        std::vector<uint8_t> leaving;
        for (uint32_t n = 0; n < length; ++n) {
            const bool temporary = next(2) == 0;
            list.push_back(Record(words[next(static_cast<uint32_t>(words.size()))], temporary,
                                  static_cast<uint8_t>(n)));
            due.push_back(temporary && next(3) != 0);
            (due.back() ? leaving : staying).push_back(static_cast<uint8_t>(n));
        }
        std::vector<uint8_t> seen;
        seen.reserve(length);

        allocationsLeft = 0;
        const size_t gone = list.RemoveTemporaries(
            [&due](const ReservedNick& record) { return due[record.banned]; },
            [&seen](const ReservedNick& record) { seen.push_back(record.banned); });
        allocationsLeft = -1;

        EXPECT_EQ(gone, leaving.size());
        EXPECT_EQ(seen, leaving);
        std::vector<uint8_t> left;
        for (const ReservedNick& record : list) {
            left.push_back(record.banned);
            EXPECT_EQ(record.addressPatterns.size(), 2u);  // moved whole
        }
        EXPECT_EQ(left, staying);
        ExpectAgreement(list);
        ASSERT_FALSE(HasFailure());
    }
}

TEST(ReservedListTest, RemovingTheFirstOfTwoUncoversTheSecond) {
    ReservedList list;
    list.push_back(Record(u"Alice", false));
    list.push_back(Record(u"Bob", false, 1));
    list.push_back(Record(u"Carol", false));
    list.push_back(Record(u"bob", false, 2));

    list.erase(list.begin() + 1);

    ASSERT_NE(list.Find(u"BOB"), nullptr);
    EXPECT_EQ(list.Find(u"BOB")->banned, 2);
    EXPECT_EQ(list.Find(u"Carol"), &list[1]);
    list.erase(list.begin() + 2);
    EXPECT_EQ(list.Find(u"Bob"), nullptr);
    ExpectAgreement(list);
}

// Every allocation of an append may fail in turn: the list keeps its records and the index and
// the temporary positions still agree with it. The appends cross the index's growth (the ninth
// record) and the growth of the temporary positions.
TEST(ReservedListTest, AFailedAppendChangesNothing) {
    for (const bool temporary : {false, true}) {
        for (int length : {3, 8}) {
            bool appended = false;
            for (long failing = 0; !appended; ++failing) {
                SCOPED_TRACE(testing::Message() << "temporary " << temporary << ", length "
                                                << length << ", allocation " << failing);
                ReservedList list;
                for (int n = 0; n < length; ++n) {
                    list.push_back(Record(n % 2 == 0 ? u"Bob" : u"Alice", n % 3 == 0,
                                          static_cast<uint8_t>(n)));
                }
                const ReservedNick record = Record(u"BOB", temporary, 99);
                const uint8_t firstBob = list.Find(u"bob")->banned;

                allocationsLeft = failing;
                try {
                    list.push_back(record);
                    appended = true;
                } catch (const std::bad_alloc&) {
                }
                allocationsLeft = -1;

                EXPECT_EQ(list.size(), static_cast<size_t>(appended ? length + 1 : length));
                ExpectAgreement(list);
                EXPECT_EQ(list.Find(u"bob")->banned, firstBob);  // still the first Bob
                ASSERT_FALSE(HasFailure());
            }
        }
    }
}

// The clear before a reload takes room for the positions of the records that stay before it
// removes anything: when that room cannot be had, the list is as it was. (Room is needed only when
// a record's temporary flag was set after it was appended; the clear then takes the flags as they
// are.)
TEST(ReservedListTest, AClearWithoutRoomChangesNothing) {
    ReservedList list;
    for (int n = 0; n < 6; ++n) {
        list.push_back(Record(n % 2 == 0 ? u"Bob" : u"Alice", false, static_cast<uint8_t>(n)));
    }
    for (ReservedNick& record : list) {
        record.temporary = 1;
    }

    allocationsLeft = 0;
    EXPECT_THROW(list.EraseLoaded(), std::bad_alloc);
    allocationsLeft = -1;
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(list.Find(u"alice"), &list[1]);

    list.EraseLoaded();
    EXPECT_EQ(list.size(), 6u);
    ExpectAgreement(list);
}

}  // namespace
}  // namespace seatkeeper::reserved
