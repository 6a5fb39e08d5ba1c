#include "standin/host/host_code.h"

namespace seatkeeper::standin {

namespace layout = host::layout;

// The join routine's two instructions fill the seven bytes up to the join call site.
static_assert(layout::kJoinCallSite - routine::kJoin == 7);

namespace {

// Builds one piece of code from its start address, so relative transfers can be computed.
class CodeBuilder {
  public:
    CodeBuilder(uint32_t address, std::string what) : piece_{address, {}, std::move(what)} {}

    uint32_t Here() const { return piece_.address + static_cast<uint32_t>(piece_.bytes.size()); }

    CodeBuilder& Bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t byte : bytes) {
            piece_.bytes.push_back(byte);
        }
        return *this;
    }
    CodeBuilder& Word(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            piece_.bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
        return *this;
    }
    // E8/E9 with the distance from the end of the five bytes to the target.
    CodeBuilder& Call(uint32_t target) { return Transfer(layout::kCallOpcode, target); }
    CodeBuilder& Jump(uint32_t target) { return Transfer(layout::kJumpOpcode, target); }

    CodePiece Done() { return std::move(piece_); }

  private:
    CodeBuilder& Transfer(uint8_t opcode, uint32_t target) {
        piece_.bytes.push_back(opcode);
        return Word(target - (Here() + 4));
    }

    CodePiece piece_;
};

}  // namespace

uint32_t JoinTimeTarget() {
    uint32_t rel32 = 0;
    for (int i = 4; i >= 1; --i) {
        rel32 = (rel32 << 8) | layout::kJoinTimeBytes[i];
    }
    return layout::kJoinTimeSite + site_length::kJoinTime + rel32;
}

std::vector<CodePiece> HostCode(const StandinEntries& entries) {
    std::vector<CodePiece> pieces;

    // Host operations: jmp to the stand-in's function of the same calling form, so the
    // arguments, ECX and the return address reach it as they reach the host's own code.
    struct Operation {
        uint32_t address;
        uint32_t entry;
        const char* what;
    };
    const Operation operations[] = {
        {layout::kFindPlayer, entries.findPlayer, "HostFindPlayer (plain)"},
        {JoinTimeTarget(), entries.joinTime, "the function the join-time call reaches (plain)"},
        {layout::kConsoleRefreshA, entries.consoleRefreshA, "HostConsoleRefreshA (plain)"},
        {layout::kConsoleRefreshB, entries.consoleRefreshB, "HostConsoleRefreshB (plain)"},
        {layout::kConsoleListAdd, entries.consoleListAdd, "HostConsoleListAdd (member)"},
        {layout::kKickPlayerFirst, entries.kickPlayerFirst, "HostKickPlayer, first call (plain)"},
        {layout::kKickPlayerSecond, entries.kickPlayerSecond,
         "HostKickPlayer, second call (plain)"},
        {layout::kWideStringPrepare, entries.wideStringPrepare, "HostWideStringPrepare (member)"},
        {layout::kWideStringReserve, entries.wideStringReserve, "HostWideStringReserve (member)"},
        {layout::kWideStringRelease, entries.wideStringRelease, "HostWideStringRelease (member)"},
        {layout::kAcceptJoin, entries.acceptJoin, "HostAcceptJoin (member)"},
        {layout::kRefuseJoin, entries.refuseJoin, "HostRefuseJoin (member)"},
        {layout::kReadJoinNickname, entries.readJoinNickname, "HostReadJoinNickname (member)"},
    };
    for (const Operation& operation : operations) {
        pieces.push_back(
            CodeBuilder(operation.address, operation.what).Jump(operation.entry).Done());
    }

    // The join routine up to the join call site: push eax (the request) / mov ecx, [the
    // HostNetServer pointer]. At the site the host's call of HostAcceptJoin follows, which the
    // plug-in redirects; it must leave the stack as before the push.
    pieces.push_back(CodeBuilder(routine::kJoin, "join routine: push the request, ECX = net server")
                         .Bytes({0x50, 0x8B, 0x0D})
                         .Word(layout::kNetServerPointer)
                         .Done());

    // After each site's own code: jmp to the stand-in, which records the registers there.
    struct Exit {
        uint32_t address;
        const char* what;
    };
    const Exit exits[] = {
        {layout::kLimitLoadSites[0] + site_length::kLimitLoad, "after the first limit load"},
        {layout::kLimitLoadSites[1] + site_length::kLimitLoad, "after the second limit load"},
        {layout::kJoinTimeSite + site_length::kJoinTime, "after the join-time site"},
        {layout::kPlayerLimitSite + site_length::kPlayerLimit, "after the player-limit site"},
        {layout::kLobbyContinue, "where the host goes on after the lobby-service point"},
        {layout::kReadyContinue, "where the host goes on after the ready point"},
        {layout::kJoinCallSite + site_length::kJoinCall, "after the join call"},
        {layout::kLobbyPushContinue, "lobby module: after its two pushes"},
        {layout::kLobbyCallSite + site_length::kLobbyCall, "lobby module: after its limit call"},
    };
    for (const Exit& exit : exits) {
        pieces.push_back(CodeBuilder(exit.address, exit.what).Jump(entries.captureExit).Done());
    }
    return pieces;
}

}  // namespace seatkeeper::standin
