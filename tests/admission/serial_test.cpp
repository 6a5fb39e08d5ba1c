// The serial check: which serials an entry allows, and the two lines around the kick.
#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace seatkeeper::testing {
namespace {

using sim::HostOperation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kListed = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kOther = "FEDCBA9876543210FEDCBA9876543210";

class SerialTest : public PluginFixture {
  protected:
    // A player the host has admitted; answers its id.
    int32_t Connect(std::u16string_view nickname, const char* dottedQuad) {
        EXPECT_EQ(Model().AcceptJoin(&Request(nickname, dottedQuad)), 1);
        return *Model().FindPlayerId(nickname);
    }

    // The hook's record: the id at +0x6B4, a pointer to the serial text at +0x6B8.
    void ReportSerial(int32_t playerId, const std::string& serial) {
        std::vector<unsigned char> record(sim::kSerialRecordSize, 0xEE);
        const char* text = serial.c_str();
        std::memcpy(record.data() + host::layout::kSerialRecordPlayerId, &playerId,
                    sizeof playerId);
        std::memcpy(record.data() + host::layout::kSerialRecordSerial, &text, sizeof text);
        Model().ClearRecords();
        admission::SerialHashCallback(record.data());
    }

    bool Kicked() const { return !CallsOf(HostOperation::KickPlayerFirst).empty(); }
};

// The address serves only the log line: a player the host finds by id but whose connection, or
// the net server's whole table, is missing is logged from 0.0.0.0 and kicked all the same.
TEST_F(SerialTest, MissingConnectionGivesTheAddressZero) {
    Add({u"Player", {"*"}, {kListed}});
    const int32_t first = Connect(u"Player", "10.0.0.7");
    unsigned char* tableField = Model().NetServerObject() + host::layout::kNetServerConnectionTable;
    void** table;
    std::memcpy(&table, tableField, sizeof table);
    table[first] = nullptr;
    ReportSerial(first, kOther);

    const int32_t second = Connect(u"Player", "10.0.0.8");
    std::memset(tableField, 0, sizeof table);
    ReportSerial(second, kOther);
    std::memcpy(tableField, &table, sizeof table);

    EXPECT_THAT(LogLines(), ElementsAre("0.0.0.0 attempted to connect with disallowed serial(" +
                                            std::string(kOther) + ") for nickname \"Player\"",
                                        "Player was kicked",
                                        "0.0.0.0 attempted to connect with disallowed serial(" +
                                            std::string(kOther) + ") for nickname \"Player\"",
                                        "Player was kicked"));
}

TEST_F(SerialTest, SerialPatternsAllowOrKick) {
    std::string lowerListed = kListed;
    for (char& c : lowerListed) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    struct Case {
        const char* what;
        std::vector<std::string> serials;
        std::string sent;
        bool kicked;
    };
    const Case cases[] = {
        {"star alone", {"*"}, kOther, false},
        {"star after a serial", {kListed, "*"}, kOther, false},
        {"listed", {kOther, kListed}, kListed, false},
        {"listed upper, sent lower", {kListed}, lowerListed, false},
        {"40 characters, first 32 listed", {kListed}, std::string(kListed) + "12345678", false},
        {"other serial", {kListed}, kOther, true},
        {"31 characters of a listed one", {kListed}, std::string(kListed).substr(0, 31), true},
        {"no wildcards for serials", {"0123456789ABCDEF0123456789ABCDE?"}, kListed, true},
        {"empty serial", {kListed}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Manager().reservedNicks.clear();
        Add({u"Player", {"*"}, c.serials});
        const int32_t id = Connect(u"Player", "10.0.0.7");

        ReportSerial(id, c.sent);

        EXPECT_EQ(Kicked(), c.kicked);
        EXPECT_EQ(Model().FindPlayerId(u"Player").has_value(), !c.kicked);
        Model().RemovePlayer(id);
    }
}

TEST_F(SerialTest, EntryWithoutSerialPatternsAllowsEverySerial) {
    Add({u"Player", {"*"}, {kListed}}).serialPatterns.clear();
    ReportSerial(Connect(u"Player", "10.0.0.7"), kOther);
    EXPECT_FALSE(Kicked());
}

// The first line names the list's nickname and the 32-character copy of the serial, the kick
// follows, and the second line names the nickname as the host holds it.
TEST_F(SerialTest, RefusedSerialIsLoggedKickedAndLogged) {
    Add({u"Player", {"*"}, {kListed}});
    Add({u"player", {"*"}, {"*"}});  // a later entry does not answer
    const int32_t id = Connect(u"PLAYER", "10.0.0.7");
    size_t linesAtKick = 99;
    Model().SetEventSink([&](const std::string& event) {
        if (event.rfind("host: kicked", 0) == 0) {
            linesAtKick = LogLines().size();
        }
    });

    ReportSerial(id, std::string(kOther) + "TAILTAIL");

    EXPECT_EQ(linesAtKick, 1u);
    const std::string player = std::to_string(id);
    EXPECT_THAT(CallsOf(HostOperation::KickPlayerFirst), ElementsAre(player));
    EXPECT_THAT(CallsOf(HostOperation::KickPlayerSecond), ElementsAre(player));
    std::vector<HostOperation> kicks;
    for (const sim::HostCall& call : Model().Calls()) {
        if (call.operation == HostOperation::KickPlayerFirst ||
            call.operation == HostOperation::KickPlayerSecond) {
            kicks.push_back(call.operation);
        }
    }
    EXPECT_THAT(kicks,
                ElementsAre(HostOperation::KickPlayerFirst, HostOperation::KickPlayerSecond));
    EXPECT_THAT(LogLines(), ElementsAre("10.0.0.7 attempted to connect with disallowed serial(" +
                                            std::string(kOther) + ") for nickname \"Player\"",
                                        "PLAYER was kicked"));
}

TEST_F(SerialTest, UnlistedAndUnknownPlayersAreLeftAlone) {
    Add({u"Player", {"*"}, {kListed}});
    const int32_t stranger = Connect(u"Stranger", "10.0.0.8");

    ReportSerial(stranger, kOther);
    EXPECT_FALSE(Kicked());
    ReportSerial(200, kOther);  // no such player
    EXPECT_FALSE(Kicked());
    EXPECT_THAT(CallsOf(HostOperation::FindPlayer), ElementsAre("200"));

    EXPECT_THAT(LogLines(), IsEmpty());
    EXPECT_EQ(Model().PlayerCount(), 1);
}

}  // namespace
}  // namespace seatkeeper::testing
