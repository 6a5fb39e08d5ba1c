// The SlotManager's operations on the reserved list.
#include "reserved/slot_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/host/native_backend.h"

namespace seatkeeper::reserved {
namespace {

// The array converts up to its first NUL, so comparisons see the text and not what follows it.
// Comparing the array itself with a literal would compare addresses.
std::u16string Nick(const ReservedNick& record) {
    return record.nickname;
}

// Keeps list order, so comparing the result checks the order of the records as well as which ones
// remain.
std::vector<std::u16string> Nicks(const SlotManager& manager) {
    std::vector<std::u16string> names;
    for (const ReservedNick& record : manager.reservedNicks)
        names.push_back(Nick(record));
    return names;
}

// Sets the nickname alone and leaves both pattern lists empty, which is the state in which
// CommitNick fills in defaults. The copy leaves out the terminator and checks no length: it relies
// on the rest of the array being zero, and callers must pass at most 63 characters.
ReservedNick FileRecord(const char16_t* nickname) {
    ReservedNick record;
    std::u16string text(nickname);
    std::copy(text.begin(), text.end(), record.nickname);
    return record;
}

class SlotManagerTest : public ::testing::Test {
  protected:
    // Built before each test's body and destroyed after it, so every SlotManager local to a test
    // has a live host for its whole life.
    sim::SimHost host;
};

TEST_F(SlotManagerTest, StartsEmptyWithTheHostsPlayerLimit) {
    // Must come before the manager is constructed, because the constructor is what reads the
    // host's limit.
    host.Model().SetPlayerLimit(24);
    SlotManager manager;
    EXPECT_EQ(manager.savedPlayerLimit, 24);
    EXPECT_EQ(manager.resolverThread, nullptr);
    EXPECT_TRUE(manager.reservedNicks.empty());
    EXPECT_FALSE(manager.IsReservedNick(u"Alice"));
    EXPECT_FALSE(manager.IsReservedNick(u""));
    EXPECT_EQ(manager.FindReservedNick(u"Alice"), nullptr);
}

TEST_F(SlotManagerTest, ProcessWideManagerIsSetOnce) {
    SlotManager manager;
    // The earlier pointer is put back at the end because the manager is a local: leaving it set
    // would give later tests a dangling pointer.
    SlotManager* before = GetSlotManager();
    SetSlotManager(&manager);
    EXPECT_EQ(GetSlotManager(), &manager);
    SetSlotManager(before);
}

TEST_F(SlotManagerTest, TemporaryNickAdmitsFromAnywhereWithAnySerial) {
    SlotManager manager;
    // Only 256 ticks before the 32-bit counter wraps, so the check of createdTick below also shows
    // that the full unsigned value is kept.
    host.Environment().SetTickCount(0xFFFFFF00u);
    ASSERT_TRUE(manager.AddTemporaryNick(u"Alice"));

    ASSERT_EQ(manager.reservedNicks.size(), 1u);
    const ReservedNick& record = manager.reservedNicks[0];
    EXPECT_EQ(Nick(record), u"Alice");
    ASSERT_EQ(record.addressPatterns.size(), 1u);
    EXPECT_EQ(record.addressPatterns[0].isHostName, 0);
    ASSERT_EQ(record.serialPatterns.size(), 1u);
    // Default patterns: "*" and zeros up to the field's width.
    const AddressPattern anyAddress{0, {'*'}};
    const SerialPattern anySerial{{'*'}};
    // Compares whole structures, so stray bytes after the "*" fail here, though a string
    // comparison would miss them.
    EXPECT_EQ(std::memcmp(&record.addressPatterns[0], &anyAddress, sizeof anyAddress), 0);
    EXPECT_EQ(std::memcmp(&record.serialPatterns[0], &anySerial, sizeof anySerial), 0);
    EXPECT_EQ(record.banned, 0);
    EXPECT_EQ(record.needsHostName, 0);
    EXPECT_EQ(record.slotGranted, 1);
    EXPECT_EQ(record.temporary, 1);
    EXPECT_EQ(record.createdTick, 0xFFFFFF00u);
    EXPECT_TRUE(manager.IsReservedNick(u"aLICE"));
}

TEST_F(SlotManagerTest, TemporaryNickIsRefusedForAListedNickname) {
    SlotManager manager;
    ReservedNick banned = FileRecord(u"Alice");
    banned.banned = 1;
    manager.CommitNick(banned);

    // The refusal goes by nickname, ignoring case, so a temporary slot cannot override a ban. The
    // existing record stays as it was, still banned.
    EXPECT_FALSE(manager.AddTemporaryNick(u"ALICE"));
    ASSERT_EQ(manager.reservedNicks.size(), 1u);
    EXPECT_EQ(manager.reservedNicks[0].banned, 1);

    // A temporary record blocks a second one just as a committed record does. The final count of 2
    // is Alice and one Bob.
    ASSERT_TRUE(manager.AddTemporaryNick(u"Bob"));
    EXPECT_FALSE(manager.AddTemporaryNick(u"bob"));
    EXPECT_EQ(manager.reservedNicks.size(), 2u);
}

// A nickname holds at most 63 characters: a longer one is cut, and counts as listed when its
// first 63 characters are.
TEST_F(SlotManagerTest, LongTemporaryNicknamesAreCutTo63Characters) {
    SlotManager manager;
    std::u16string longNick(70, u'x');
    // Index 62 is the last character that survives the cut, so a cut one character too short would
    // lose the Y and fail the comparison.
    longNick[62] = u'Y';
    ASSERT_TRUE(manager.AddTemporaryNick(longNick.c_str()));
    EXPECT_EQ(Nick(manager.reservedNicks[0]), longNick.substr(0, 63));
    EXPECT_EQ(manager.reservedNicks[0].nickname[63], u'\0');

    // These 68 characters differ from the listed nickname only after the 63rd. The call is refused
    // only if the text is cut before it is looked up.
    std::u16string sameStart = longNick.substr(0, 63) + u"other";
    EXPECT_FALSE(manager.AddTemporaryNick(sameStart.c_str()));
    EXPECT_EQ(manager.reservedNicks.size(), 1u);
}

TEST_F(SlotManagerTest, ClearForReloadKeepsTemporaryRecordsInOrder) {
    SlotManager manager;
    SlotManager fresh;
    host.Environment().SetTickCount(100);
    // Temporary and file records are interleaved as t1, f1, f2, t2, f3, so the clear has to remove
    // from the middle and the end without disturbing the order of the two that stay.
    manager.AddTemporaryNick(u"t1");
    ReservedNick f1 = FileRecord(u"f1");
    manager.CommitNick(f1);
    ReservedNick f2 = FileRecord(u"f2");
    manager.CommitNick(f2);
    host.Environment().SetTickCount(200);
    manager.AddTemporaryNick(u"t2");
    ReservedNick f3 = FileRecord(u"f3");
    manager.CommitNick(f3);
    manager.savedPlayerLimit = 33;

    manager.ClearForReload();
    EXPECT_EQ(Nicks(manager), (std::vector<std::u16string>{u"t1", u"t2"}));
    // The survivors keep their own ticks, 100 and 200: a reload does not stamp them anew.
    EXPECT_EQ(manager.reservedNicks[0].createdTick, 100u);
    EXPECT_EQ(manager.reservedNicks[1].createdTick, 200u);
    EXPECT_EQ(manager.savedPlayerLimit, 33);

    // With no temporary record in the list, the clear leaves nothing behind.
    fresh.CommitNick(f1);
    fresh.CommitNick(f2);
    fresh.ClearForReload();
    EXPECT_TRUE(fresh.reservedNicks.empty());
}

TEST_F(SlotManagerTest, CommitAddsDefaultsOnlyToEmptyPatternLists) {
    SlotManager manager;

    ReservedNick hostNamed = FileRecord(u"Alice");
    AddressPattern dsl{1, {}};
    std::strcpy(dsl.text, "dsl-*");
    // Alice has an address pattern but no serial, and Bob below the reverse, so each list is shown
    // to get its default independently of the other.
    hostNamed.addressPatterns.push_back(dsl);
    hostNamed.needsHostName = 1;
    manager.CommitNick(hostNamed);

    ReservedNick inconsistent = FileRecord(u"Bob");
    inconsistent.needsHostName = 1;  // no address pattern: the default makes it 0
    SerialPattern serial{};
    // Mixed case on purpose: the comparison at the end shows that the commit stores the serial as
    // given.
    std::strcpy(serial.text, "0123456789abcdef0123456789ABCDEF");
    inconsistent.serialPatterns.push_back(serial);
    manager.CommitNick(inconsistent);

    ASSERT_EQ(manager.reservedNicks.size(), 2u);
    const ReservedNick& alice = manager.reservedNicks[0];
    EXPECT_EQ(alice.needsHostName, 1);
    ASSERT_EQ(alice.addressPatterns.size(), 1u);
    EXPECT_STREQ(alice.addressPatterns[0].text, "dsl-*");
    ASSERT_EQ(alice.serialPatterns.size(), 1u);
    EXPECT_STREQ(alice.serialPatterns[0].text, "*");

    const ReservedNick& bob = manager.reservedNicks[1];
    EXPECT_EQ(bob.needsHostName, 0);
    ASSERT_EQ(bob.addressPatterns.size(), 1u);
    EXPECT_STREQ(bob.addressPatterns[0].text, "*");
    ASSERT_EQ(bob.serialPatterns.size(), 1u);
    EXPECT_STREQ(bob.serialPatterns[0].text, serial.text);

    // The list holds copies: the committed record can change without touching them.
    inconsistent.serialPatterns.clear();
    EXPECT_EQ(manager.reservedNicks[1].serialPatterns.size(), 1u);
}

// Equal nicknames give several records; every lookup answers with the first one.
TEST_F(SlotManagerTest, FirstEqualNicknameAnswersEveryLookup) {
    SlotManager manager;
    ReservedNick first = FileRecord(u"Bob");
    manager.CommitNick(first);
    ReservedNick second = FileRecord(u"bob");
    // The ban marks the second record, so a lookup that answers with banned 0 must have found the
    // first.
    second.banned = 1;
    manager.CommitNick(second);

    ReservedNick* found = manager.FindReservedNick(u"BOB");
    ASSERT_NE(found, nullptr);
    // The lookup returns a pointer to the record inside the list, not to a copy.
    EXPECT_EQ(found, &manager.reservedNicks[0]);
    EXPECT_EQ(found->banned, 0);
    EXPECT_TRUE(manager.IsReservedNick(u"bOb"));
    // A prefix of a listed nickname does not match; the whole name must be equal.
    EXPECT_FALSE(manager.IsReservedNick(u"Bo"));
}

}  // namespace
}  // namespace seatkeeper::reserved
