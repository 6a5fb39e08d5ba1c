// The console commands: the five-slot table the host calls them through, their registration,
// and what reloadnicklist, addtempslot and plimit do with their arguments.
#include "console/commands.h"

#include <gtest/gtest.h>

#include "../admission/plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

using console::ConsoleCommandTable;
using sim::HostOperation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The host's view of a command object: a pointer to an array of five member operations.
using TextSlot = const char*(SK_HOST_MEMBER*)(void* self);
using ExecuteSlot = void(SK_HOST_MEMBER*)(void* self, const char* argument);
using DestroySlot = void*(SK_HOST_MEMBER*)(void* self, uint32_t flags);

// The table pointer is taken to be the first bytes of the object, the way the host reads it.
// Copying those bytes out needs no C++ type for the object, so it also works on the plain void
// pointers of the host's list.
void* const* TableOf(const void* command) {
    void* const* table;
    std::memcpy(&table, command, sizeof table);
    return table;
}

// Each test starts with the nine commands built and registered, and owns them until TearDown.
// Tests that build a further command must release it themselves, since it is not in commands_.
class CommandsTest : public PluginFixture {
  protected:
    void SetUp() override {
        PluginFixture::SetUp();
        console::CreateConsoleCommands();
        // A copy of the list as it stands now, so commands a test registers later do not show up
        // in it. ReloadKeepsTheOwnPlimit relies on this when it compares the list with its earlier
        // state.
        commands_ = Model().ConsoleCommandList();
        // A fatal failure here skips the test body, which indexes commands_ by fixed position.
        // TearDown still runs and releases whatever was listed.
        ASSERT_EQ(commands_.size(), 9u);
        // Drops the records of the nine registrations but not the list itself: the next command
        // constructed is the only ConsoleListAdd on record, and it reads "count 10".
        Model().ClearRecords();
    }

    // The host never destroys the commands; the test gives their memory back.
    void TearDown() override {
        for (void* command : commands_) {
            Destroy(command, console::kDestroyReleasesObject);
        }
        PluginFixture::TearDown();
    }

    // Looks the table up at the moment of the call, so an object already destroyed with flags 0 is
    // reached through the base table's slot 4. After a call with kDestroyReleasesObject the
    // pointer must not be used again.
    static void* Destroy(void* command, uint32_t flags) {
        return reinterpret_cast<DestroySlot>(TableOf(command)[4])(command, flags);
    }

    // These positions follow the order of registration, which
    // CommandsAreListedInOrderWithTheirOwnTables checks.
    void* Reload() { return commands_[0]; }
    void* AddTemp() { return commands_[1]; }
    void* Limit() { return commands_[2]; }

    // Runs a command as the host's console does and answers the lines it logged.
    std::vector<std::string> Run(void* command, const char* argument) {
        // The log keeps growing through a test, so the count before the call marks where this
        // command's own lines begin.
        const size_t before = LogLines().size();
        Model().ExecuteCommand(command, argument);
        // Held in one local vector because both iterators of the returned range must come from the
        // same container.
        const std::vector<std::string> lines = LogLines();
        return {lines.begin() + before, lines.end()};
    }

    // Gives one text for each recorded write that starts within the eight bytes from
    // kPlayerLimitSite, in recorded order. A write of a single byte reads "0x477F4D 144"; a longer
    // one would list its bytes after the one address.
    std::vector<std::string> PlayerLimitPatchWrites() {
        std::vector<std::string> writes;
        for (const sim::CodeWrite& write : Environment().CodeWrites()) {
            if (write.address >= host::layout::kPlayerLimitSite &&
                write.address < host::layout::kPlayerLimitSite + 8) {
                std::string text = sim::FormatHexAddress(write.address);
                for (uint8_t byte : write.bytes) {
                    // to_string takes the byte as an integer, so it appears as a decimal number
                    // and not as a character.
                    text += " " + std::to_string(byte);
                }
                writes.push_back(text);
            }
        }
        return writes;
    }

    std::vector<void*> commands_;
};

TEST_F(CommandsTest, CommandsAreListedInOrderWithTheirOwnTables) {
    // Entry i of this array, of names and of commands_ all describe the same command, so a new
    // command has to be put at the same position in both arrays and raises the count that SetUp
    // expects.
    const ConsoleCommandTable* tables[] = {&console::ReloadSeatkeeperConsoleCommand::kTable,
                                           &console::AddTempSeatkeeperConsoleCommand::kTable,
                                           &console::MaxPlayersLimitConsoleCommand::kTable,
                                           &console::BanNickConsoleCommand::kTable,
                                           &console::UnbanNickConsoleCommand::kTable,
                                           &console::AddNickConsoleCommand::kTable,
                                           &console::DeleteNickConsoleCommand::kTable,
                                           &console::ShowNickConsoleCommand::kTable,
                                           &console::ListNicksConsoleCommand::kTable};
    struct Names {
        const char* name;
        const char* alias;
        const char* help;
    };
    const Names names[] = {
        {"reloadnicklist", "reloadnl", "RELOADNICKLIST - Reload the reserved list from Nicks.cfg."},
        {"addtempslot", "ats", "ADDTEMPSLOT - Adds the nickname to temporary reserved slot."},
        {"plimit", nullptr, "PLIMIT [0-127] - Set server max players from 0 to 127 instantly."},
        {"bannick", nullptr,
         "BANNICK NICK - Ban the nickname in Nicks.cfg; the ban lasts across restarts."},
        {"unbannick", nullptr, "UNBANNICK NICK - Remove the nickname's ban from Nicks.cfg."},
        {"addnick", nullptr,
         "ADDNICK NICK [PATTERN...] - Reserve a slot in Nicks.cfg for the nickname from these "
         "addresses or host names."},
        {"delnick", nullptr, "DELNICK NICK - Remove every section of the nickname from Nicks.cfg."},
        {"shownick", nullptr,
         "SHOWNICK NICK - Show what the reserved list holds for the nickname."},
        {"listnicks", nullptr,
         "LISTNICKS [PATTERN] - List the reserved, banned and temporary nicknames."},
    };
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i].name);
        void* command = commands_[i];
        void* const* table = TableOf(command);
        // Compares addresses, not contents: the object must point at its own class's kTable, not
        // at an equal copy or at the base table.
        EXPECT_EQ(static_cast<const void*>(table), static_cast<const void*>(tables[i]));
        EXPECT_STREQ(reinterpret_cast<TextSlot>(table[0])(command), names[i].name);
        const char* alias = reinterpret_cast<TextSlot>(table[1])(command);
        // A command without a second word must answer a null pointer, not an empty text.
        if (names[i].alias == nullptr) {
            EXPECT_EQ(alias, nullptr);
        } else {
            EXPECT_STREQ(alias, names[i].alias);
        }
        EXPECT_STREQ(reinterpret_cast<TextSlot>(table[2])(command), names[i].help);
        EXPECT_TRUE(console::IsOwnConsoleCommand(command));
    }
}

// Slot 3 runs the command; slot 4 puts the base table back and releases the object only when
// bit 0 of its flag asks for it. Neither touches the host's list.
TEST_F(CommandsTest, ExecuteAndDestroySlots) {
    void* const* table = TableOf(Limit());
    reinterpret_cast<ExecuteSlot>(table[3])(Limit(), "42");
    EXPECT_EQ(Model().PlayerLimit(), 42);

    auto* extra = new console::MaxPlayersLimitConsoleCommand;
    // Counted after the construction, so it includes extra. The later checks show that neither
    // kind of destruction takes the entry out again.
    const size_t listed = Model().ConsoleCommandList().size();

    // With bit 0 clear the memory stays allocated, which is what makes it valid to read the table
    // and call Alias() below.
    EXPECT_EQ(Destroy(extra, 0), extra);
    EXPECT_EQ(static_cast<const void*>(TableOf(extra)),
              static_cast<const void*>(&console::nc_ConsoleFunctionClass::kBaseTable));
    EXPECT_EQ(extra->Alias(), nullptr);  // the base table answers
    EXPECT_EQ(Model().ConsoleCommandList().size(), listed);

    // Released as a single object: the memory checks see a mismatched or missing release.
    Destroy(extra, console::kDestroyReleasesObject);
    // The list still has the entry of the released object, so nothing after this may follow it.
    // TearDown goes by commands_, which never held it.
    EXPECT_EQ(Model().ConsoleCommandList().size(), listed);
}

TEST_F(CommandsTest, ConstructionRegistersTheObjectWithTheHost) {
    auto* extra = new console::AddTempSeatkeeperConsoleCommand;
    EXPECT_THAT(CallsOf(HostOperation::ConsoleListAdd), ElementsAre("count 10"));
    EXPECT_EQ(Model().ConsoleCommandList().back(), static_cast<void*>(extra));
    // The name and alias are read through the object's table, so these checks must come before
    // Destroy.
    EXPECT_STREQ(Model().CommandName(extra), "addtempslot");
    EXPECT_STREQ(Model().CommandAlias(extra), "ats");
    Destroy(extra, console::kDestroyReleasesObject);
}

// The host's console finds a command by its name or its alias; plimit has no second word.
TEST_F(CommandsTest, NamesAndAliasesRunTheSameCommand) {
    EXPECT_EQ(Model().FindCommand("reloadnicklist"), Reload());
    EXPECT_EQ(Model().FindCommand("reloadnl"), Reload());
    EXPECT_EQ(Model().FindCommand("addtempslot"), AddTemp());
    EXPECT_EQ(Model().FindCommand("ats"), AddTemp());
    EXPECT_EQ(Model().FindCommand("plimit"), Limit());

    // With a file to open, each reload logs just its one line; a missing Nicks.cfg would put an
    // error line before it.
    WriteNickList("[Alice]\n");
    const size_t before = LogLines().size();
    // The short word grants the slot and the long word then finds it under another letter case, so
    // both must work on the same reserved list.
    EXPECT_TRUE(Model().RunConsoleLine("ats Guest"));
    EXPECT_TRUE(Model().RunConsoleLine("addtempslot GUEST"));
    EXPECT_TRUE(Model().RunConsoleLine("reloadnl"));
    EXPECT_TRUE(Model().RunConsoleLine("reloadnicklist"));
    const std::vector<std::string> lines = LogLines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + before, lines.end()),
                ElementsAre("Guest has been added to temporary reserved slot list.",
                            "GUEST is already in the reserved slot list.",
                            "Reserved Slots list has been reloaded.",
                            "Reserved Slots list has been reloaded."));
}

TEST_F(CommandsTest, ForeignCommandIsNotOwn) {
    // It bears the same name as the plug-in's own command, so a check that went by name would
    // wrongly answer true.
    void* foreign = Model().AddForeignCommand("plimit", 0x46001000);
    EXPECT_FALSE(console::IsOwnConsoleCommand(foreign));
}

TEST_F(CommandsTest, PlimitArguments) {
    struct Case {
        const char* argument;
        std::vector<std::string> replies;
        int32_t limit;  // the host's and the saved limit afterwards
    };
    // The cases run in order on one server, and each refused one expects the limit left by the
    // last accepted one: "128" leaves 127, and "-5" to "2147483648" leave 7. Leading digits count
    // and the rest is ignored, so "50abc" gives 50. Text that doesn't start with a digit gets no
    // reply. Numbers too large for an int32_t are held at 2147483647 and then refused as above
    // 127, while leading zeros do no harm.
    const Case cases[] = {
        {"0", {"Max players limit has been set to 0."}, 0},
        {"127", {"Max players limit has been set to 127."}, 127},
        {"128", {"Invalid value: 128"}, 127},
        {"50abc", {"Max players limit has been set to 50."}, 50},
        {"007", {"Max players limit has been set to 7."}, 7},
        {"-5", {}, 7},
        {"abc", {}, 7},
        {" 5", {}, 7},
        {"", {}, 7},
        {nullptr, {}, 7},
        {"99999999999", {"Invalid value: 2147483647"}, 7},
        {"2147483648", {"Invalid value: 2147483647"}, 7},
        {"000000000000000000000042", {"Max players limit has been set to 42."}, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument != nullptr ? c.argument : "(null)");
        // Without this, the writes of an accepted case would still be on record when a later
        // refused case expects none.
        Environment().ClearCodeWriteCalls();

        EXPECT_EQ(Run(Limit(), c.argument), c.replies);

        EXPECT_EQ(Model().PlayerLimit(), c.limit);
        EXPECT_EQ(Manager().savedPlayerLimit, c.limit);
        const bool accepted = !c.replies.empty() && c.replies[0].rfind("Max players", 0) == 0;
        if (accepted) {
            // Every accepted value writes the whole site again, one byte at a time in rising
            // order, even when an earlier case has already done so.
            EXPECT_THAT(
                PlayerLimitPatchWrites(),
                ElementsAre("0x477F4D 144", "0x477F4E 144", "0x477F4F 144", "0x477F50 144",
                            "0x477F51 144", "0x477F52 144", "0x477F53 144", "0x477F54 144"));
        } else {
            // Looks at all code writes, not just those at the limit's site: a refused argument
            // must leave the host's code alone altogether.
            EXPECT_THAT(Environment().CodeWriteCalls(), IsEmpty());
        }
    }
}

TEST_F(CommandsTest, PlimitBeforeTheReadyPointRefusesWhateverTheArgument) {
    ServerReady = 0;
    // The empty text and "abc" get no reply on a ready server. Here they get the error, so
    // readiness is checked before the argument is read.
    for (const char* argument : {"50", "", "abc"}) {
        EXPECT_THAT(Run(Limit(), argument), ElementsAre("Failed to set max players. Error: 1"));
    }
    // Kept out of the loop because a braced list mixing string literals with nullptr has no common
    // type to deduce.
    EXPECT_THAT(Run(Limit(), nullptr), ElementsAre("Failed to set max players. Error: 1"));
    EXPECT_EQ(Model().PlayerLimit(), sim::kInitialPlayerLimit);
    // The unchanged limit alone would not reveal a call that set the same value again.
    EXPECT_THAT(CallsOf(HostOperation::SetPlayerLimit), IsEmpty());
    EXPECT_THAT(Environment().CodeWriteCalls(), IsEmpty());
}

TEST_F(CommandsTest, AddTempSlotGrantsOnceAndReplies) {
    const std::string seventy(70, 'n');
    const std::string sixtyThree(63, 'n');
    // A banned entry counts as being in the list, so "troll" below is turned away and the ban
    // stays as it was.
    Add({u"Troll", {"*"}, {}, true});
    struct Case {
        const char* argument;
        std::string reply;
    };
    // Order matters, as each grant stays for the cases after it. The 70-character nickname is cut
    // to 63 before it is looked up, so giving it a second time finds the cut entry. A leading
    // blank is kept, which makes " Guest two" a nickname of its own.
    const Case cases[] = {
        {"Guest", "Guest has been added to temporary reserved slot list."},
        {"Guest", "Guest is already in the reserved slot list."},
        {"GUEST", "GUEST is already in the reserved slot list."},
        {"troll", "troll is already in the reserved slot list."},
        {seventy.c_str(), sixtyThree + " has been added to temporary reserved slot list."},
        {seventy.c_str(), sixtyThree + " is already in the reserved slot list."},
        {" Guest two", " Guest two has been added to temporary reserved slot list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_THAT(Run(AddTemp(), c.argument), ElementsAre(c.reply));
    }
    EXPECT_THAT(Run(AddTemp(), ""), IsEmpty());
    EXPECT_THAT(Run(AddTemp(), nullptr), IsEmpty());

    // Lists every entry with its flags, to show that the refused and empty arguments added nothing
    // and that Troll did not become temporary.
    std::vector<std::string> listed;
    for (const reserved::ReservedNick& entry : Manager().reservedNicks) {
        listed.push_back(sim::NarrowText(entry.nickname) + (entry.banned ? " banned" : "") +
                         (entry.temporary ? " temporary" : ""));
    }
    EXPECT_THAT(listed, ElementsAre("Troll banned", "Guest temporary", sixtyThree + " temporary",
                                    " Guest two temporary"));
}

// Bytes above 0x7F become the characters of the same code.
TEST_F(CommandsTest, AddTempSlotTakesEachByteAsOneCharacter) {
    // One byte, 0xE9, which is not valid UTF-8 by itself; it must still arrive as the single
    // character U+00E9.
    Run(AddTemp(), "Ren\xE9");
    ASSERT_EQ(Manager().reservedNicks.size(), 1u);
    EXPECT_EQ(std::u16string(Manager().reservedNicks[0].nickname), u"Ren\u00E9");
    // The granted slot admits its nickname from anywhere, even on a full server.
    FillServer();
    // Joins with the ASCII letters in the other case and the accented one unchanged, so the match
    // has to ignore case and keep the character above 0x7F.
    Join(u"REN\u00E9", "10.0.0.7");
    EXPECT_THAT(CallsOf(HostOperation::AcceptJoin), ElementsAre("REN\xE9 10.0.0.7 limit 127"));
}

TEST_F(CommandsTest, AddTempSlotWorksBeforeTheReadyPoint) {
    ServerReady = 0;
    // Unlike plimit, this command doesn't depend on ServerReady.
    EXPECT_THAT(Run(AddTemp(), "Guest"),
                ElementsAre("Guest has been added to temporary reserved slot list."));
}

TEST_F(CommandsTest, ReloadNickListAlwaysReplies) {
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Guest"));

    ServerReady = 0;
    WriteNickList("[Alice]\n");
    // The closing line is logged even when the load was refused, so it doesn't prove that the list
    // was read; Alice is still absent below.
    EXPECT_THAT(Run(Reload(), nullptr), ElementsAre("Error - Unable to load reserved slot. [1]",
                                                    "Reserved Slots list has been reloaded."));
    EXPECT_EQ(Manager().reservedNicks.size(), 1u);

    ServerReady = 1;
    EXPECT_THAT(Run(Reload(), "ignored"), ElementsAre("Reserved Slots list has been reloaded."));
    // The temporary Guest survives the reload and keeps its place at index 0, with the file's
    // entries after it.
    ASSERT_EQ(Manager().reservedNicks.size(), 2u);
    EXPECT_EQ(sim::NarrowText(Manager().reservedNicks[1].nickname), "Alice");

    // A file that cannot be opened is told of first.
    std::filesystem::remove("Nicks.cfg");
    EXPECT_THAT(Run(Reload(), nullptr),
                ElementsAre("Error - Unable to open Nicks.cfg: the reserved list holds only the "
                            "temporary slots.",
                            "Reserved Slots list has been reloaded."));
    // Alice came from the file and goes with it, while the temporary slot stays.
    ASSERT_EQ(Manager().reservedNicks.size(), 1u);
    EXPECT_EQ(sim::NarrowText(Manager().reservedNicks[0].nickname), "Guest");
}

// The plug-in's own plimit survives the reload's removal of other modules' plimit commands.
TEST_F(CommandsTest, ReloadKeepsTheOwnPlimit) {
    Model().AddForeignCommand("plimit", 0x46001000);
    WriteNickList("[Alice]\n");
    Run(Reload(), nullptr);
    // commands_ was copied before the foreign command was added, so equality means that it is gone
    // and that all nine own commands remain in their order.
    EXPECT_EQ(Model().ConsoleCommandList(), commands_);
}

}  // namespace
}  // namespace seatkeeper::testing
