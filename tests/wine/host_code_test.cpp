// The stand-in host's code at the host's fixed addresses, disassembled by the system's objdump:
// each piece must be the instructions its comment names, reach the addresses it names, and
// leave the host's own bytes at every site untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "standin/host/host_code.h"

namespace seatkeeper::standin {
namespace {

namespace layout = host::layout;

// Writes lower-case digits without leading zeros, the way objdump prints addresses, because the
// tests compare its output as text. The longest result, "0x" with eight digits and the terminator,
// takes 11 of the 16 characters.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

// The instructions of bytes placed at address, in objdump's Intel syntax with single blanks.
std::vector<std::string> Disassemble(uint32_t address, const std::vector<uint8_t>& bytes) {
    // One file per test process: ctest runs the tests side by side.
    const std::string file =
        ::testing::TempDir() + "standin_code_" + std::to_string(getpid()) + ".bin";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // written out and closed before objdump opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Raw bytes carry no section information, hence -D with an explicit machine. --adjust-vma
    // gives the first byte its real address, so relative jumps and calls are printed with their
    // absolute targets.
    std::string command =
        "objdump -D -b binary -mi386 -M intel --adjust-vma=" + Hex(address) + " " + file;
    std::vector<std::string> instructions;
    FILE* pipe = popen(command.c_str(), "r");
    // The empty list fails the comparisons below, since each of them expects at least one
    // instruction.
    if (pipe == nullptr) {
        return instructions;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // "  6185e1:\t50                   \tpush   eax"
        std::string text = line;
        // An instruction line has two tabs, one before the bytes and one before the text. Headings
        // have none, and the extra line objdump prints for the remaining bytes of a long
        // instruction has just one, so both are passed over.
        size_t first = text.find('\t');
        size_t second = first == std::string::npos ? first : text.find('\t', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        std::string instruction;
        bool blank = false;
        // A run of blanks is remembered and written as one blank when the next character comes.
        // Blanks at the start are dropped because nothing has been collected yet, and those at the
        // end, with the line break, because no character follows: "push   eax" becomes "push eax".
        for (char c : text.substr(second + 1)) {
            if (c == ' ' || c == '\t' || c == '\n') {
                blank = !instruction.empty();
                continue;
            }
            if (blank) {
                instruction += ' ';
                blank = false;
            }
            instruction += c;
        }
        instructions.push_back(instruction);
    }
    pclose(pipe);
    std::remove(file.c_str());
    return instructions;
}

// Gives the entries addresses that all differ, so a jump to the wrong entry shows up as a wrong
// target. A new field of StandinEntries has to be listed here to get an address of its own.
StandinEntries DistinctEntries() {
    StandinEntries entries;
    uint32_t* fields[] = {
        &entries.acceptJoin,        &entries.refuseJoin,        &entries.readJoinNickname,
        &entries.findPlayer,        &entries.kickPlayerFirst,   &entries.kickPlayerSecond,
        &entries.consoleListAdd,    &entries.consoleRefreshA,   &entries.consoleRefreshB,
        &entries.wideStringPrepare, &entries.wideStringReserve, &entries.wideStringRelease,
        &entries.joinTime,          &entries.captureExit};
    // The fourteen entries run from 0x00900000 in steps of 0x40 to 0x00900340. They appear as jump
    // targets in the text and are not called.
    uint32_t next = 0x00900000;
    for (uint32_t* field : fields) {
        *field = next;
        next += 0x40;
    }
    return entries;
}

// Finds a piece by its first address; an address in the middle of a piece gives null. The result
// points into the vector, which must stay alive and unchanged while it is used.
const CodePiece* PieceAt(const std::vector<CodePiece>& pieces, uint32_t address) {
    for (const CodePiece& piece : pieces) {
        if (piece.address == address) {
            return &piece;
        }
    }
    return nullptr;
}

TEST(StandinHostCode, EveryOperationAddressJumpsToItsEntry) {
    const StandinEntries entries = DistinctEntries();
    const std::vector<CodePiece> pieces = HostCode(entries);
    const struct {
        uint32_t address;
        uint32_t entry;
    } cases[] = {
        {layout::kAcceptJoin, entries.acceptJoin},
        {layout::kRefuseJoin, entries.refuseJoin},
        {layout::kReadJoinNickname, entries.readJoinNickname},
        {layout::kFindPlayer, entries.findPlayer},
        {layout::kKickPlayerFirst, entries.kickPlayerFirst},
        {layout::kKickPlayerSecond, entries.kickPlayerSecond},
        {layout::kConsoleListAdd, entries.consoleListAdd},
        {layout::kConsoleRefreshA, entries.consoleRefreshA},
        {layout::kConsoleRefreshB, entries.consoleRefreshB},
        {layout::kWideStringPrepare, entries.wideStringPrepare},
        {layout::kWideStringReserve, entries.wideStringReserve},
        {layout::kWideStringRelease, entries.wideStringRelease},
        {JoinTimeTarget(), entries.joinTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.address));
        const CodePiece* piece = PieceAt(pieces, c.address);
        ASSERT_NE(piece, nullptr);
        // Comparing the whole list also rejects stray bytes after the jump, which would show up as
        // further instructions.
        EXPECT_EQ(Disassemble(piece->address, piece->bytes),
                  std::vector<std::string>{"jmp " + Hex(c.entry)});
    }
}

TEST(StandinHostCode, JoinRoutinePushesTheRequestWithTheNetServerInEcxUpToTheJoinSite) {
    const std::vector<CodePiece> pieces = HostCode(DistinctEntries());
    const CodePiece* join = PieceAt(pieces, routine::kJoin);
    ASSERT_NE(join, nullptr);
    // The piece has to end exactly where the site begins, so that execution runs from the pushed
    // argument and the loaded ECX straight into the call there. A gap would put foreign bytes in
    // between.
    EXPECT_EQ(join->address + join->bytes.size(), layout::kJoinCallSite);
    EXPECT_EQ(Disassemble(join->address, join->bytes),
              (std::vector<std::string>{"push eax",
                                        "mov ecx,DWORD PTR ds:" + Hex(layout::kNetServerPointer)}));
}

TEST(StandinHostCode, EachRoutineReturnsToTheStandinRightAfterTheHostBytesOfItsSite) {
    const StandinEntries entries = DistinctEntries();
    const std::vector<CodePiece> pieces = HostCode(entries);
    // These are the addresses where execution goes on after a site: the site plus the length of
    // its host bytes, or the named continue address. The jump to captureExit at each of them is
    // what ends the routine.
    const uint32_t afterSites[] = {
        layout::kJoinCallSite + site_length::kJoinCall,
        layout::kReadyContinue,
        layout::kLobbyContinue,
        layout::kLimitLoadSites[0] + site_length::kLimitLoad,
        layout::kLimitLoadSites[1] + site_length::kLimitLoad,
        layout::kPlayerLimitSite + site_length::kPlayerLimit,
        layout::kJoinTimeSite + site_length::kJoinTime,
        layout::kLobbyCallSite + site_length::kLobbyCall,
        layout::kLobbyPushContinue,
    };
    for (uint32_t address : afterSites) {
        SCOPED_TRACE(Hex(address));
        const CodePiece* piece = PieceAt(pieces, address);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(Disassemble(piece->address, piece->bytes),
                  std::vector<std::string>{"jmp " + Hex(entries.captureExit)});
    }
}

TEST(StandinHostCode, PiecesOverlapNeitherEachOtherNorTheHostBytesAtTheSites) {
    // A half-open range: end is the first address after it. Neighbours may touch, as the join
    // routine and the join call site do.
    struct Range {
        uint32_t begin;
        uint32_t end;
        std::string what;
    };
    std::vector<Range> ranges = {
        {layout::kJoinCallSite, layout::kJoinCallSite + site_length::kJoinCall, "join call site"},
        {layout::kReadySite, layout::kReadySite + site_length::kReady, "ready point"},
        {layout::kLobbySite, layout::kLobbySite + site_length::kLobby, "lobby point"},
        {layout::kLimitLoadSites[0], layout::kLimitLoadSites[0] + site_length::kLimitLoad,
         "first limit load"},
        {layout::kLimitLoadSites[1], layout::kLimitLoadSites[1] + site_length::kLimitLoad,
         "second limit load"},
        {layout::kPlayerLimitSite, layout::kPlayerLimitSite + site_length::kPlayerLimit,
         "player-limit site"},
        {layout::kJoinTimeSite, layout::kJoinTimeSite + site_length::kJoinTime, "join-time site"},
        {layout::kLobbyCallSite, layout::kLobbyCallSite + site_length::kLobbyCall,
         "lobby call site"},
        {layout::kLobbyPushSite, layout::kLobbyPushSite + site_length::kLobbyPush,
         "lobby push site"},
    };
    // The pieces join the same list as the sites, so the loop below compares pieces with pieces,
    // pieces with sites, and sites with sites.
    for (const CodePiece& piece : HostCode(DistinctEntries())) {
        ranges.push_back(
            {piece.address, piece.address + static_cast<uint32_t>(piece.bytes.size()), piece.what});
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        for (size_t j = i + 1; j < ranges.size(); ++j) {
            // Two ranges are apart when one ends at or before the start of the other: 0x10 to 0x15
            // and 0x15 to 0x1A pass, 0x10 to 0x16 and 0x15 to 0x1A do not.
            EXPECT_TRUE(ranges[i].end <= ranges[j].begin || ranges[j].end <= ranges[i].begin)
                << ranges[i].what << " overlaps " << ranges[j].what;
        }
    }
}

TEST(StandinHostCode, TheJoinTimeBytesCallTheFunctionTheStandinProvides) {
    std::vector<uint8_t> bytes(std::begin(layout::kJoinTimeBytes),
                               std::end(layout::kJoinTimeBytes));
    // The call holds a distance and not an address, so the bytes reach the right function only
    // when placed at kJoinTimeSite. The target is the address at which the entry test above
    // expects the jump to joinTime.
    EXPECT_EQ(Disassemble(layout::kJoinTimeSite, bytes),
              std::vector<std::string>{"call " + Hex(JoinTimeTarget())});
}

}  // namespace
}  // namespace seatkeeper::standin
