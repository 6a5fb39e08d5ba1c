// The stand-in host's rules and object layouts, reached the way the plug-in reaches them:
// through the host seam over the installed model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "sim/host/native_backend.h"

namespace seatkeeper::sim {
namespace {

using host::HostJoinRequest;

uint32_t Address(const char* text) {
    // The optional is dereferenced unchecked, so callers must pass a valid dotted address.
    return *ParseAddress(text);
}

// A join request on the heap, exactly 608 bytes, as the host would pass it.
std::unique_ptr<HostJoinRequest> Request(const char16_t* nickname, const char* address) {
    auto request = std::make_unique<HostJoinRequest>();
    FillJoinRequest(*request, nickname, Address(address));
    return request;
}

// Each test gets a fresh fixture, which is why the first join in a test can be expected to become
// player 1 under the starting limit of 16.
class HostModelTest : public ::testing::Test {
  protected:
    int32_t Join(const char16_t* nickname, const char* address = "10.0.0.1") {
        // The temporary request lives until the call returns and is freed straight after, so the
        // model can keep nothing that points into it.
        return host::HostAcceptJoin(Request(nickname, address).get());
    }
    SimHost sim;
    // Bound to the model inside sim, so sim must stay declared first.
    HostModel& model = sim.Model();
};

// The limit is compared at the moment of each join and is not remembered per player. With two
// players in and a limit of 2, Cid is turned away; the same request succeeds once the limit is
// 127. Lowering it again removes nobody, so three players remain under a limit of 2 and only the
// next join fails.
TEST_F(HostModelTest, AdmitsUnderTheLimitInForceDuringTheCall) {
    EXPECT_EQ(host::GetPlayerLimit(), 16);
    host::SetPlayerLimit(2);
    EXPECT_EQ(Join(u"Ann"), 1);
    EXPECT_EQ(Join(u"Bob"), 1);
    EXPECT_EQ(Join(u"Cid"), 0);
    host::SetPlayerLimit(127);
    EXPECT_EQ(Join(u"Cid"), 1);
    host::SetPlayerLimit(2);
    EXPECT_EQ(Join(u"Dan"), 0);

    EXPECT_EQ(model.Events(), (std::vector<std::string>{
                                  "host: admitted Ann as player 1 (limit 2)",
                                  "host: admitted Bob as player 2 (limit 2)",
                                  "host: turned away Cid, server full (limit 2)",
                                  "host: admitted Cid as player 3 (limit 127)",
                                  "host: turned away Dan, server full (limit 2)",
                              }));
    EXPECT_EQ(model.PlayerCount(), 3);
}

// Ids are reused from the bottom. Removing player 2 from 1, 2, 3 gives Dan id 2 rather than 4, and
// kicking player 1 later gives Eve id 1.
TEST_F(HostModelTest, PlayerGetsLowestFreeIdAfterLeavesAndKicks) {
    Join(u"Ann");
    Join(u"Bob");
    Join(u"Cid");
    ASSERT_TRUE(model.RemovePlayer(2));
    Join(u"Dan");
    EXPECT_EQ(model.FindPlayerId(u"Dan"), 2);

    host::HostKickPlayer(1);
    EXPECT_EQ(model.Events().back(), "host: kicked player 1 (Ann)");
    // After a kick both lookups must report an empty place: a null player and address 0.
    EXPECT_EQ(host::HostFindPlayer(1), nullptr);
    EXPECT_EQ(host::GetPlayerAddress(1), 0u);
    // One HostKickPlayer goes through two host operations, and each must be recorded exactly once
    // with the same id.
    EXPECT_EQ(model.CallsOf(HostOperation::KickPlayerFirst),
              (std::vector<HostCall>{{HostOperation::KickPlayerFirst, "1"}}));
    EXPECT_EQ(model.CallsOf(HostOperation::KickPlayerSecond),
              (std::vector<HostCall>{{HostOperation::KickPlayerSecond, "1"}}));

    Join(u"Eve");
    EXPECT_EQ(model.FindPlayerId(u"Eve"), 1);
    // No player holds id 9, so removal reports false instead of failing.
    EXPECT_FALSE(model.RemovePlayer(9));
}

// All 130 players share the nickname P, so this also shows that duplicate names are admitted. The
// limit of 200 is set first because the starting 16 would stop the loop at the seventeenth join.
TEST_F(HostModelTest, IdsReachBeyond128) {
    host::SetPlayerLimit(200);
    for (int i = 0; i < 130; ++i) {
        ASSERT_EQ(Join(u"P"), 1);
    }
    EXPECT_EQ(model.Events().back(), "host: admitted P as player 130 (limit 200)");
}

TEST_F(HostModelTest, PlayerObjectsFollowTheHostLayout) {
    Join(u"Ann", "192.168.1.20");
    host::HostPlayer* player = host::HostFindPlayer(1);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(std::u16string(host::GetPlayerNickname(player)), u"Ann");
    EXPECT_EQ(host::GetPlayerAddress(1), Address("192.168.1.20"));

    // The same facts read by offsets, as the Windows tier reads them.
    const char16_t* nickname;
    // The player object holds a pointer to the nickname at 0x758, not the characters themselves,
    // so the pointer is copied out first and then followed.
    std::memcpy(&nickname, reinterpret_cast<unsigned char*>(player) + 0x758, sizeof nickname);
    EXPECT_EQ(std::u16string(nickname), u"Ann");
    void** table;
    // Two steps are needed here: the server object holds a pointer to a table at 0x548, and that
    // table is indexed by player id, so table[1] is player 1. The address lies 0x2B4 bytes into
    // that entry.
    std::memcpy(&table, model.NetServerObject() + 0x548, sizeof table);
    uint32_t address;
    std::memcpy(&address, static_cast<unsigned char*>(table[1]) + 0x2B4, sizeof address);
    EXPECT_EQ(address, Address("192.168.1.20"));
    int32_t limit;
    std::memcpy(&limit, model.GameDataObject() + 0x1F8, sizeof limit);
    EXPECT_EQ(limit, 16);
}

// A request must be self-contained: a byte copy has to work after the original is gone. Freeing
// the original before the first use makes a pointer back into it show up as a failure.
TEST_F(HostModelTest, CopyOfARequestWorksAsTheOriginal) {
    auto original = Request(u"Bob", "10.0.1.7");
    auto copy = std::make_unique<HostJoinRequest>();
    std::memcpy(copy.get(), original.get(), sizeof(HostJoinRequest));
    original.reset();

    char16_t buffer[256];
    host::HostReadJoinNickname(copy.get(), buffer, 256, 1);
    EXPECT_EQ(std::u16string(buffer), u"Bob");
    // Refusal takes the address part inside the request, not the request itself. It leaves the
    // copy usable, so the accept that follows still succeeds.
    host::HostRefuseJoin(copy->bytes + host::layout::kJoinRequestPeerAddress, 3);
    EXPECT_EQ(host::HostAcceptJoin(copy.get()), 1);
    EXPECT_EQ(model.Events(), (std::vector<std::string>{
                                  "host: refused 10.0.1.7 (reason 3)",
                                  "host: admitted Bob as player 1 (limit 16)",
                              }));
    EXPECT_EQ(host::GetPlayerAddress(1), Address("10.0.1.7"));
}

TEST_F(HostModelTest, RequestFieldsStayClearOfTheNickname) {
    // A 269-character nickname fills the room before the cleared word; the fields after it
    // keep their values, and clearing the word leaves the nickname whole.
    std::u16string longest(kJoinRequestNicknameCapacity - 1, u'x');
    HostJoinRequest request;
    // The 272 characters offered are cut to the 269 that fit beside the terminator, so "cut"
    // disappears instead of running into the next field.
    FillJoinRequest(request, longest + u"cut", Address("1.2.3.4"));
    EXPECT_EQ(JoinRequestNickname(request), longest);
    EXPECT_EQ(JoinRequestAddress(request), Address("1.2.3.4"));
    EXPECT_EQ(JoinRequestClearedWord(request), kJoinRequestClearedWordOriginal);
    // Zeroes the four bytes behind the nickname's room. If the nickname reached into them, its end
    // would be lost and the next comparison would fail.
    std::memset(request.bytes + host::layout::kJoinRequestClearedWord, 0, 4);
    EXPECT_EQ(JoinRequestNickname(request), longest);
    uint16_t family;
    std::memcpy(&family, request.bytes + host::layout::kJoinRequestPeerAddress, 2);
    EXPECT_EQ(family, kAddressFamilyIpv4);
}

// The size counts the terminator. For "Bobby", size 6 just fits, size 4 leaves "Bob", and size 1
// leaves only the terminator.
TEST_F(HostModelTest, ReadJoinNicknameTerminatesWithinTheGivenSize) {
    struct Case {
        int32_t size;
        std::u16string expected;
    } cases[] = {{256, u"Bobby"}, {6, u"Bobby"}, {4, u"Bob"}, {1, u""}};
    auto request = Request(u"Bobby", "1.2.3.4");
    for (const Case& c : cases) {
        // Exactly size characters, so a write beyond them is caught.
        auto buffer = std::make_unique<char16_t[]>(c.size);
        host::HostReadJoinNickname(request.get(), buffer.get(), c.size, 1);
        EXPECT_EQ(std::u16string(buffer.get()), c.expected) << "size " << c.size;
    }
    char16_t untouched[2] = {u'z', 0};
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    host::HostReadJoinNickname(request.get(), untouched, 0, 1);
    EXPECT_EQ(untouched[0], u'z');
}

// A command object of the plug-in's form: its first field points to five operations.
struct OwnCommand {
    // Must stay the first member, because the host finds the operations by reading the start of
    // the object.
    void* const* table;
    const char* name;
    const char* alias;
    std::vector<std::string> runs;  // the argument of every Execute, "(none)" for null

    // The operations receive the object as an untyped pointer and cast it back, so only an
    // OwnCommand may carry kOwnTable.
    static const char* Name(void* self) { return static_cast<OwnCommand*>(self)->name; }
    static const char* Alias(void* self) { return static_cast<OwnCommand*>(self)->alias; }
    static const char* Help(void*) { return "help"; }
    static void Execute(void* self, const char* arguments) {
        static_cast<OwnCommand*>(self)->runs.push_back(arguments != nullptr ? arguments : "(none)");
    }
    // The commands are local variables of the tests, so there is nothing to free.
    static void Destroy(void*) {}
};
// Position alone gives an entry its meaning: name, alias, help, execute, destroy. The casts remove
// the signatures, so the compiler will not notice two swapped entries.
void* const kOwnTable[5] = {
    reinterpret_cast<void*>(&OwnCommand::Name), reinterpret_cast<void*>(&OwnCommand::Alias),
    reinterpret_cast<void*>(&OwnCommand::Help), reinterpret_cast<void*>(&OwnCommand::Execute),
    reinterpret_cast<void*>(&OwnCommand::Destroy)};

void Register(OwnCommand& command) {
    // The host takes the address of a variable holding the command pointer. The variable ends with
    // this function while the list goes on holding the command, so the command must outlive its
    // use through the list.
    void* variable = &command;
    host::HostConsoleListAdd(&variable);
}

TEST_F(HostModelTest, ConsoleListHoldsForeignAndOwnCommands) {
    void* foreignFirst = model.AddForeignCommand("plimit", 0x46001000);
    OwnCommand own{kOwnTable, "plimit", nullptr, {}};
    Register(own);
    void* foreignLow = model.AddForeignCommand("setplimit", 0x44FFF000);

    // Foreign and own commands share one list in the order they were added, and a name may occur
    // twice.
    ASSERT_EQ(*host::GetConsoleCommandCount(), 3);
    void** commands = host::GetConsoleCommands();
    EXPECT_EQ(commands[0], foreignFirst);
    EXPECT_EQ(commands[1], &own);
    EXPECT_EQ(commands[2], foreignLow);

    EXPECT_EQ(host::GetCommandTableAddress(foreignFirst), 0x46001000u);
    EXPECT_STREQ(host::GetCommandName(foreignFirst), "plimit");
    EXPECT_EQ(host::GetCommandTableAddress(foreignLow), 0x44FFF000u);
    EXPECT_STREQ(host::GetCommandName(&own), "plimit");
    EXPECT_EQ(host::GetCommandTableAddress(&own), model.PluginTableAddress());
    EXPECT_LT(model.PluginTableAddress(), 0x45000000u);
    model.SetPluginTableAddress(0x45001000);
    EXPECT_EQ(host::GetCommandTableAddress(&own), 0x45001000u);

    // The foreign "plimit" comes first in the list, so the console runs it, not ours.
    EXPECT_TRUE(model.RunConsoleLine("plimit 50"));
    EXPECT_TRUE(own.runs.empty());
}

TEST_F(HostModelTest, ConsoleLineSplitsAtTheFirstBlank) {
    OwnCommand plimit{kOwnTable, "plimit", nullptr, {}};
    OwnCommand addTemp{kOwnTable, "addtempslot", "ats", {}};
    Register(plimit);
    Register(addTemp);
    // Only the first blank separates name from arguments, so "ats  Bob" passes " Bob" with one
    // blank kept. "plimit " has nothing after the blank and arrives as null, just like "plimit".
    // Names are case-sensitive, which makes PLIMIT unknown, and "ats" finds addtempslot by its
    // alias.
    const char* lines[] = {"plimit 50abc",    "plimit",   "plimit ", "ats  Bob",
                           "addtempslot A B", "PLIMIT 5", "ats"};
    for (const char* line : lines) {
        model.RunConsoleLine(line);
    }
    EXPECT_EQ(plimit.runs, (std::vector<std::string>{"50abc", "(none)", "(none)"}));
    EXPECT_EQ(addTemp.runs, (std::vector<std::string>{" Bob", "A B", "(none)"}));
    EXPECT_EQ(model.Events(), std::vector<std::string>{"host: unknown command PLIMIT"});
}

TEST_F(HostModelTest, ConsoleListAddAppendsAfterAnInPlaceRemoval) {
    std::vector<void*> added;
    for (int i = 0; i < 10; ++i) {  // beyond the first array's room
        added.push_back(model.AddForeignCommand("c" + std::to_string(i), 0x46000000));
    }
    // The plug-in's clean-up: remove the entry at index 3 in place and lower the count.
    void** commands = host::GetConsoleCommands();
    int32_t* count = host::GetConsoleCommandCount();
    // Must run before the count drops: with 10 entries it moves 10 - 4 = 6 pointers, from indices
    // 4 to 9 down to 3 to 8. The next addition then belongs at index 9.
    std::memmove(&commands[3], &commands[4], sizeof(void*) * (*count - 4));
    --*count;
    void* last = model.AddForeignCommand("new", 0x46000000);

    std::vector<void*> expected = added;
    expected.erase(expected.begin() + 3);
    expected.push_back(last);
    EXPECT_EQ(model.ConsoleCommandList(), expected);
}

TEST_F(HostModelTest, WideStringsAreReservedAndReleasedWithoutLeaks) {
    host::HostWideString text{host::GetSharedEmptyWideString()};
    EXPECT_EQ(text.text[0], 0);
    host::HostWideStringPrepare(&text, 0, 1);
    host::HostWideStringReserve(&text, 256);
    // A fatal check, because the loop below would otherwise write into the shared empty string.
    ASSERT_NE(text.text, host::GetSharedEmptyWideString());
    for (int i = 0; i < 256; ++i) {
        text.text[i] = u'a';  // every one of the 256 characters is writable
    }
    EXPECT_EQ(model.LiveWideStringBuffers(), 1u);
    host::HostWideStringRelease(&text);
    EXPECT_EQ(text.text, host::GetSharedEmptyWideString());
    host::HostWideStringRelease(&text);  // repeating it is harmless
    EXPECT_EQ(model.LiveWideStringBuffers(), 0u);
    EXPECT_TRUE(model.WideStringFaults().empty());

    host::HostWideString leaked{host::GetSharedEmptyWideString()};
    host::HostWideStringReserve(&leaked, 256);
    // Counts only the unreleased buffer, which shows that a leak would be visible here.
    EXPECT_EQ(model.LiveWideStringBuffers(), 1u);

    char16_t foreign[4] = {};
    host::HostWideString wrong{foreign};
    // This pointer never came from the host. The release notes a fault, yet still resets the
    // variable to the shared empty string.
    host::HostWideStringRelease(&wrong);
    EXPECT_EQ(model.WideStringFaults().size(), 1u);
    EXPECT_EQ(wrong.text, host::GetSharedEmptyWideString());
    host::HostWideStringRelease(&leaked);
}

TEST_F(HostModelTest, EventsReachTheSinkAsTheyHappen) {
    std::vector<std::string> output;
    // The sink captures output by reference, so no event may be raised once output is out of
    // scope.
    model.SetEventSink([&](const std::string& line) { output.push_back(line); });
    Join(u"Ann");
    // Placed between two host events to show that lines arrive at once and are not delivered in a
    // batch later.
    output.push_back("plug-in output");
    host::HostRefuseJoin(Request(u"Bob", "10.0.0.9")->bytes + 0x234, 3);
    EXPECT_EQ(output, (std::vector<std::string>{
                          "host: admitted Ann as player 1 (limit 16)",
                          "plug-in output",
                          "host: refused 10.0.0.9 (reason 3)",
                      }));
}

TEST_F(HostModelTest, CallRecordKeepsOperationsInOrder) {
    host::HostConsoleRefreshA();
    host::HostConsoleRefreshB();
    host::SetPlayerLimit(127);
    Join(u"Ann", "10.0.0.7");
    host::SetPlayerLimit(16);
    // The join records the limit in force during the call, 127, although it is back at 16 when the
    // list is read. Operations without arguments carry an empty text.
    EXPECT_EQ(model.Calls(), (std::vector<HostCall>{
                                 {HostOperation::ConsoleRefreshA, ""},
                                 {HostOperation::ConsoleRefreshB, ""},
                                 {HostOperation::SetPlayerLimit, "127"},
                                 {HostOperation::AcceptJoin, "Ann 10.0.0.7 limit 127"},
                                 {HostOperation::SetPlayerLimit, "16"},
                             }));
    EXPECT_EQ(ToString(model.Calls()[3]), "AcceptJoin(Ann 10.0.0.7 limit 127)");
}

TEST(HostModelStorage, WorksOnObjectStorageItIsGiven) {
    // As the Windows stand-in gives the list object at its fixed address.
    alignas(8) unsigned char gameData[kGameDataSize];
    alignas(8) unsigned char consoleList[kConsoleListSize];
    alignas(8) unsigned char emptyVariable[sizeof(void*)];
    // The arrays are uninitialised and declared before the model, so they outlive it, and the
    // values read below must have been put there by the model.
    HostModel model({gameData, nullptr, consoleList, emptyVariable});
    EXPECT_EQ(model.GameDataObject(), gameData);
    int32_t limit;
    std::memcpy(&limit, gameData + 0x1F8, 4);
    EXPECT_EQ(limit, 16);
    model.AddForeignCommand("x", 0x46000000);
    int32_t count;
    // The entry count sits at 0x10 in the list object, the place the plug-in's direct changes to
    // the count also depend on.
    std::memcpy(&count, consoleList + 0x10, 4);
    EXPECT_EQ(count, 1);
    char16_t* empty;
    std::memcpy(&empty, emptyVariable, sizeof empty);
    EXPECT_EQ(empty, model.SharedEmptyWideString());
}

TEST(TextHelpers, AddressesParseAndPrint) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"10.0.0.7", true}, {"255.255.255.255", true}, {"0.0.0.0", true},     {"256.1.1.1", false},
        {"1.2.3", false},   {"1.2.3.4.5", false},      {"1..2.3", false},     {"a.b.c.d", false},
        {"", false},        {"1.2.3.4 ", false},       {"1234.1.1.1", false},
    };
    // Valid text must survive a round trip unchanged. Exactly four parts of 0 to 255 are accepted,
    // with no empty part and no trailing blank.
    for (const Case& c : cases) {
        std::optional<uint32_t> address = ParseAddress(c.text);
        EXPECT_EQ(address.has_value(), c.valid) << c.text;
        if (address) {
            EXPECT_EQ(FormatAddress(*address), c.text);
        }
    }
    EXPECT_EQ(*ParseAddress("1.2.3.4"), 0x04030201u);  // first octet in the lowest byte
    EXPECT_EQ(FormatHexAddress(0x426B8D), "0x426B8D");
    EXPECT_EQ(FormatHexAddress(0), "0x0");
    // Characters up to U+00FF become the single byte of the same value, so U+00E9 gives 0xE9;
    // U+0100 does not fit and becomes a question mark.
    EXPECT_EQ(NarrowText(u"A\u00E9\u0100"), "A\xE9?");
}

}  // namespace
}  // namespace seatkeeper::sim
