// The stand-in host's memory image: its original bytes at the sites the plug-in reads and
// patches, the plug-in's direct reads and stores, and the decoding of written transfers.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "host/host.h"
#include "sim/host/native_backend.h"

namespace seatkeeper::sim {
namespace {

namespace layout = host::layout;

// Checks the bytes the model holds at the patch sites, before and after writes, and how it turns a
// written call or jump back into a target address. Expected and actual bytes are compared as
// vectors, which the two Bytes helpers build from a braced list or a constant array. Tests that
// only inspect the image create a bare HostModel; the one that goes through the host:: memory
// functions creates a SimHost.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) {
    return bytes;
}

// Takes the length from the array type, so a layout constant that changes size also changes the
// comparison.
template <size_t N>
std::vector<uint8_t> Bytes(const uint8_t (&bytes)[N]) {
    return std::vector<uint8_t>(std::begin(bytes), std::end(bytes));
}

TEST(MemoryImage, HoldsTheOriginalsThePlugInExpects) {
    HostModel model;
    const MemoryImage& memory = model.Memory();
    // The cases hang together: the last four bytes of the first two, read lowest byte first, give
    // 0x45000100, which is the address of the last case, where the word 32 is stored.
    struct Case {
        uint32_t address;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0x426B8D, Bytes({0x8B, 0x35, 0x00, 0x01, 0x00, 0x45})},
        {0x426BE3, Bytes({0x8B, 0x35, 0x00, 0x01, 0x00, 0x45})},
        {0x2100B515, Bytes(layout::kLobbyCallExpected)},
        {0x21008844, Bytes(layout::kLobbyPushExpected)},
        {0x45000100, Bytes({32, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory.Bytes(c.address, c.bytes.size()), c.bytes) << FormatHexAddress(c.address);
    }
    // The module's call reaches its own function, the host's join call its own acceptance.
    EXPECT_EQ(model.TransferTarget(layout::kLobbyCallSite, layout::kCallOpcode),
              layout::kLobbyOwnFunction);
    EXPECT_EQ(model.TransferTarget(layout::kJoinCallSite, layout::kCallOpcode),
              layout::kAcceptJoin);
}

// If an original already equalled its patch, a test that looks for the patch would pass without
// any write. The two jump sites must likewise not decode as jumps yet.
TEST(MemoryImage, OriginalsDifferFromWhatThePlugInWrites) {
    HostModel model;
    const MemoryImage& memory = model.Memory();
    EXPECT_NE(memory.Bytes(layout::kJoinTimeSite, 5), Bytes(layout::kJoinTimeBytes));
    EXPECT_NE(memory.Bytes(layout::kPlayerLimitSite, 8), std::vector<uint8_t>(8, 0x90));
    for (uint32_t site : layout::kLimitLoadSites) {
        EXPECT_NE(memory.Bytes(site, 6), Bytes(layout::kLimitLoadBytes));
    }
    EXPECT_FALSE(model.TransferTarget(layout::kReadySite, layout::kJumpOpcode));
    EXPECT_FALSE(model.TransferTarget(layout::kLobbySite, layout::kJumpOpcode));
}

TEST(MemoryImage, AbsentLobbyModuleHoldsOtherBytesAtBothSites) {
    HostModel model;
    model.SetLobbyModulePresent(false);
    EXPECT_NE(model.Memory().Bytes(layout::kLobbyCallSite, 5), Bytes(layout::kLobbyCallExpected));
    EXPECT_NE(model.Memory().Bytes(layout::kLobbyPushSite, 6), Bytes(layout::kLobbyPushExpected));
    // Presence can be switched back, and the original call bytes must then return.
    model.SetLobbyModulePresent(true);
    EXPECT_EQ(model.Memory().Bytes(layout::kLobbyCallSite, 5), Bytes(layout::kLobbyCallExpected));
}

TEST(MemoryImage, DirectReadsAndStoresOfThePlugIn) {
    SimHost sim;
    uint32_t operand = 0;
    // The address is taken from the operand in the code image and then used for the store, so both
    // steps must agree on the same word.
    host::ReadHostMemory(layout::kLimitLoadOperand, &operand, sizeof operand);
    EXPECT_EQ(operand, kLimitWordAddress);
    host::StoreHostWord(operand, 127);
    EXPECT_EQ(sim.Model().Memory().Word(kLimitWordAddress), 127u);
    EXPECT_TRUE(sim.Model().MemoryFaults().empty());

    // Outside every region: zeros come back and the access is noted, nothing is written.
    uint8_t bytes[4] = {1, 2, 3, 4};
    host::ReadHostMemory(0x30000000, bytes, sizeof bytes);
    EXPECT_EQ(Bytes({bytes[0], bytes[1], bytes[2], bytes[3]}), Bytes({0, 0, 0, 0}));
    host::StoreHostWord(0x30000000, 1);
    // A range that starts inside a region and runs past its end is outside too.
    host::ReadHostMemory(kHostImageBase + kHostImageSize - 2, bytes, sizeof bytes);
    EXPECT_EQ(sim.Model().MemoryFaults().size(), 3u);
}

TEST(MemoryImage, WrittenTransfersDecodeToDetourStandIns) {
    HostModel model;
    uint32_t target = StandInDetourAddress(host::Detour::ReadyDetour);
    // The displacement counts from the end of the five-byte transfer, hence the minus 5. Unsigned
    // arithmetic wraps, so the formula also holds for a target below the site.
    uint32_t rel = target - layout::kReadySite - 5;
    // The opcode is followed by the displacement, lowest byte first.
    uint8_t jump[5] = {0xE9, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8),
                       static_cast<uint8_t>(rel >> 16), static_cast<uint8_t>(rel >> 24)};
    ASSERT_TRUE(model.WriteCode(layout::kReadySite, jump, sizeof jump));
    EXPECT_EQ(model.RoutedDetour(layout::kReadySite, layout::kJumpOpcode),
              host::Detour::ReadyDetour);
    // The original call at the join site reaches the host, not the plug-in.
    EXPECT_FALSE(model.RoutedDetour(layout::kJoinCallSite, layout::kCallOpcode));

    // A backward transfer (negative rel32) decodes as well.
    uint8_t back[5] = {0xE8, 0xB3, 0xD0, 0xFB, 0xFF};
    ASSERT_TRUE(model.WriteCode(layout::kJoinTimeSite, back, sizeof back));
    EXPECT_EQ(model.TransferTarget(layout::kJoinTimeSite, 0xE8), 0x415810u);
    // Code cannot be written outside the image's regions, and the caller learns this from the
    // result.
    EXPECT_FALSE(model.WriteCode(0x30000000, back, sizeof back));
}

TEST(DetourStandIns, AreDistinctAndMapBack) {
    const host::Detour detours[] = {host::Detour::HandleJoinRequest, host::Detour::ReadyDetour,
                                    host::Detour::LobbyDetour, host::Detour::LobbyLimitPlusOne,
                                    host::Detour::LobbyPushDetour};
    std::vector<uint32_t> seen;
    for (host::Detour detour : detours) {
        uint32_t address = host::DetourAddress(detour);
        EXPECT_EQ(StandInDetourAt(address), detour);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), address), 0);
        EXPECT_LT(address, layout::kForeignModuleBase);
        seen.push_back(address);
    }
    // Only the exact address maps back; one byte past the base gives no detour.
    EXPECT_FALSE(StandInDetourAt(kDetourStandInBase + 1));
}

}  // namespace
}  // namespace seatkeeper::sim
