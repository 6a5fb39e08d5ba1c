// The host code patch writer and the patches built on it, over the simulated host: the bytes
// that reach host memory, the open/write/close protocol of every write, and the lobby routine's
// steps and outcomes.
#include "host/patches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_layout.h"
#include "sim/host/native_backend.h"

namespace {

namespace L = seatkeeper::host::layout;
namespace host = seatkeeper::host;
namespace sim = seatkeeper::sim;
using Bytes = std::vector<uint8_t>;
using CallKind = sim::CodeWriteCall::Kind;

constexpr const char* kLobbyErrorLine =
    "Error - Failed to initial Ostrel functions. Players can NOT join via Ostrel if the channel "
    "is full. \n";

Bytes Rel32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Each test runs in a fresh directory (the log writer writes its daily file there) over a fresh
// simulated host.
class Patches : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        directory_ = std::filesystem::temp_directory_path() /
                     ("sk_patches_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        std::filesystem::current_path(directory_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    sim::SimEnvironment& Environment() { return host_.Environment(); }
    sim::HostModel& Model() { return host_.Model(); }

    // Runs the lobby routine and answers what it printed on the console.
    std::string RunLobbyRoutine() {
        ::testing::internal::CaptureStdout();
        host::PatchLobbyModule();
        return ::testing::internal::GetCapturedStdout();
    }

    sim::SimHost host_;
    std::filesystem::path previous_;
    std::filesystem::path directory_;
};

struct TransferCase {
    const char* name;
    bool call;
    uint32_t site;
    uint32_t target;
    Bytes rel32;  // worked out by hand: target - site - 5, little-endian two's complement
};

TEST_F(Patches, RelativeTransfersReachTheirTargetsBeforeAndAfterTheSite) {
    const TransferCase cases[] = {
        {"call forward", true, 0x6185E8, 0x10001000, {0x13, 0x8A, 0x9E, 0x0F}},
        {"jump forward", false, 0x617ED0, 0x10001010, {0x3B, 0x91, 0x9E, 0x0F}},
        {"call backward", true, 0x2100B515, 0x10001030, {0x16, 0x5B, 0xFF, 0xEE}},
        {"jump backward", false, 0x21008844, 0x10001040, {0xF7, 0x87, 0xFF, 0xEE}},
        {"next instruction", false, 0x4C7550, 0x4C7555, {0x00, 0x00, 0x00, 0x00}},
        {"onto itself", true, 0x4C7550, 0x4C7550, {0xFB, 0xFF, 0xFF, 0xFF}},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        Environment().ClearCodeWriteCalls();
        if (c.call) {
            host::WriteCallPatch(c.site, c.target);
        } else {
            host::WriteJumpPatch(c.site, c.target);
        }
        const uint8_t opcode = c.call ? 0xE8 : 0xE9;
        const std::vector<sim::CodeWrite> expected = {{c.site, {opcode}}, {c.site + 1, c.rel32}};
        EXPECT_EQ(Environment().CodeWrites(), expected);
        EXPECT_EQ(Model().TransferTarget(c.site, opcode), c.target);
        EXPECT_TRUE(Environment().CodeWriteProtocolFaults().empty());
    }
}

// The opcode and the rel32 each get their own process handle: open the own process with all
// access and no inheritance, write once, close.
TEST_F(Patches, EveryWriteOpensTheOwnProcessWritesOnceAndCloses) {
    host::WriteJumpPatch(L::kReadySite, 0x10001010);
    const std::vector<sim::CodeWriteCall> calls = Environment().CodeWriteCalls();
    std::vector<CallKind> kinds;
    for (const sim::CodeWriteCall& call : calls) {
        kinds.push_back(call.kind);
    }
    const std::vector<CallKind> once = {CallKind::GetCurrentProcessId, CallKind::OpenProcess,
                                        CallKind::WriteProcessMemory, CallKind::CloseHandle};
    std::vector<CallKind> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    ASSERT_EQ(kinds, twice);
    for (size_t first : {size_t{0}, size_t{4}}) {
        const sim::CodeWriteCall& open = calls[first + 1];
        EXPECT_EQ(open.access, 0x1F0FFFu);
        EXPECT_FALSE(open.inherit);
        EXPECT_EQ(open.processId, sim::kSimProcessId);
        EXPECT_EQ(calls[first + 2].handle, open.handle);
        EXPECT_EQ(calls[first + 3].handle, open.handle);
    }
    EXPECT_NE(calls[1].handle, nullptr);
    EXPECT_TRUE(Environment().CodeWriteProtocolFaults().empty());
}

TEST_F(Patches, PlayerLimitPatchWritesEightNoOperationsInRisingOrderEveryTime) {
    host::ApplyPlayerLimitPatch();
    host::ApplyPlayerLimitPatch();
    std::vector<sim::CodeWrite> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            expected.push_back({0x477F4D + offset, {0x90}});
        }
    }
    EXPECT_EQ(Environment().CodeWrites(), expected);
    EXPECT_EQ(Model().Memory().Bytes(0x477F4D, 8), Bytes(8, 0x90));
    EXPECT_TRUE(Environment().CodeWriteProtocolFaults().empty());
}

TEST_F(Patches, JoinTimeCallIsOneFiveByteWrite) {
    host::WriteJoinTimeCall();
    const std::vector<sim::CodeWrite> expected = {{0x458758, {0xE8, 0xB3, 0xD0, 0xFB, 0xFF}}};
    EXPECT_EQ(Environment().CodeWrites(), expected);
    EXPECT_TRUE(Environment().CodeWriteProtocolFaults().empty());
}

const Bytes kLimitLoad = {0x8B, 0xB0, 0xF8, 0x01, 0x00, 0x00};

TEST_F(Patches, LobbyRoutineWithTheExpectedModulePatchesBothSitesAfterTheLimitLoads) {
    const std::string console = RunLobbyRoutine();

    EXPECT_EQ(console, "");
    const uint32_t plusOne = sim::StandInDetourAddress(host::Detour::LobbyLimitPlusOne);
    const uint32_t push = sim::StandInDetourAddress(host::Detour::LobbyPushDetour);
    const std::vector<sim::CodeWrite> expected = {
        {0x426B8D, kLimitLoad}, {0x426BE3, kLimitLoad},
        {0x2100B515, {0xE8}},   {0x2100B516, Rel32(plusOne - 0x2100B515 - 5)},
        {0x21008844, {0xE9}},   {0x21008845, Rel32(push - 0x21008844 - 5)},
    };
    EXPECT_EQ(Environment().CodeWrites(), expected);
    EXPECT_EQ(Model().Memory().Word(0x45000100), 127u);
    EXPECT_TRUE(Environment().CodeWriteProtocolFaults().empty());

    // The host calls in the routine's order: the operand, its word, then the module's bytes.
    const std::vector<sim::HostCall> hostCalls = Model().Calls();
    const std::vector<sim::HostCall> expectedCalls = {
        {sim::HostOperation::ReadMemory, "0x426B8F 4"},
        {sim::HostOperation::StoreWord, "0x45000100 127"},
        {sim::HostOperation::ReadMemory, "0x2100B515 5"},
        {sim::HostOperation::ReadMemory, "0x21008844 6"},
    };
    EXPECT_EQ(hostCalls, expectedCalls);
}

TEST_F(Patches, LobbyRoutineWithAnotherModuleLogsTheErrorAndStillRewritesTheLimitLoads) {
    Model().SetLobbyModulePresent(false);
    const Bytes callSite = Model().Memory().Bytes(0x2100B515, 5);
    const Bytes pushSite = Model().Memory().Bytes(0x21008844, 6);

    const std::string console = RunLobbyRoutine();

    EXPECT_EQ(console, kLobbyErrorLine);
    const std::vector<sim::CodeWrite> expected = {{0x426B8D, kLimitLoad}, {0x426BE3, kLimitLoad}};
    EXPECT_EQ(Environment().CodeWrites(), expected);
    EXPECT_EQ(Model().Memory().Word(0x45000100), 127u);
    EXPECT_EQ(Model().Memory().Bytes(0x2100B515, 5), callSite);
    EXPECT_EQ(Model().Memory().Bytes(0x21008844, 6), pushSite);
}

// The module is patched only where it holds exactly the expected code: one byte off anywhere
// in either site, the last one included, and it is left alone.
TEST_F(Patches, LobbyRoutineLeavesAModuleAloneThatDiffersInAnySingleByte) {
    struct Site {
        uint32_t address;
        Bytes expected;
    };
    const Site sites[] = {
        {L::kLobbyCallSite,
         Bytes(std::begin(L::kLobbyCallExpected), std::end(L::kLobbyCallExpected))},
        {L::kLobbyPushSite,
         Bytes(std::begin(L::kLobbyPushExpected), std::end(L::kLobbyPushExpected))},
    };
    for (const Site& site : sites) {
        for (size_t at = 0; at < site.expected.size(); ++at) {
            SCOPED_TRACE(sim::FormatHexAddress(site.address) + " byte " + std::to_string(at));
            sim::SimHost host;
            Bytes changed = site.expected;
            changed[at] ^= 0x01;
            ASSERT_TRUE(host.Model().Memory().Write(site.address + static_cast<uint32_t>(at),
                                                    &changed[at], 1));
            const Bytes callSite = host.Model().Memory().Bytes(L::kLobbyCallSite, 5);
            const Bytes pushSite = host.Model().Memory().Bytes(L::kLobbyPushSite, 6);

            ::testing::internal::CaptureStdout();
            host::PatchLobbyModule();
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), kLobbyErrorLine);

            const std::vector<sim::CodeWrite> expected = {{0x426B8D, kLimitLoad},
                                                          {0x426BE3, kLimitLoad}};
            EXPECT_EQ(host.Environment().CodeWrites(), expected);
            EXPECT_EQ(host.Model().Memory().Bytes(L::kLobbyCallSite, 5), callSite);
            EXPECT_EQ(host.Model().Memory().Bytes(L::kLobbyPushSite, 6), pushSite);
        }
    }
}

// A module that is not mapped at its address is not read: the routine answers as for a module
// whose bytes differ, whether nothing is mapped there or only the range of the call site (which
// holds the expected bytes, so the push site is where the read would fault).
TEST_F(Patches, LobbyRoutineReadsNoUnmappedModuleRange) {
    for (const bool callSiteMapped : {false, true}) {
        SCOPED_TRACE(callSiteMapped ? "only the call site's range mapped" : "nothing mapped");
        sim::SimHost host;
        sim::HostModel& model = host.Model();
        model.UnmapLobbyModule();
        if (callSiteMapped) {
            model.Memory().AddRegion(0x2100B000, 0x1000);
            model.Memory().Write(0x2100B515, Bytes{0xE8, 0xFE, 0x19, 0x01, 0x00}.data(), 5);
        }

        ::testing::internal::CaptureStdout();
        host::PatchLobbyModule();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), kLobbyErrorLine);

        EXPECT_TRUE(model.MemoryFaults().empty()) << ::testing::PrintToString(model.MemoryFaults());
        const std::vector<sim::CodeWrite> expected = {{0x426B8D, kLimitLoad},
                                                      {0x426BE3, kLimitLoad}};
        EXPECT_EQ(host.Environment().CodeWrites(), expected);
    }
}

// A second pass finds its own patches in the module, which differ from the expected bytes; the
// limit loads already read the game data, so no word receives 127 again.
TEST_F(Patches, SecondLobbyPassFindsTheModulePatchedAndLogsTheError) {
    RunLobbyRoutine();
    Model().Memory().Write(0x45000100, Rel32(32).data(), 4);
    Environment().ClearCodeWriteCalls();
    Model().ClearRecords();

    const std::string console = RunLobbyRoutine();

    EXPECT_EQ(console, kLobbyErrorLine);
    const std::vector<sim::CodeWrite> expected = {{0x426B8D, kLimitLoad}, {0x426BE3, kLimitLoad}};
    EXPECT_EQ(Environment().CodeWrites(), expected);
    EXPECT_TRUE(Model().CallsOf(sim::HostOperation::StoreWord).empty());
    EXPECT_EQ(Model().Memory().Word(0x45000100), 32u);
}

// The word named by the limit load's operand receives 127 only inside the 1 MiB from
// 0x45000000.
TEST_F(Patches, LimitWordIsStoredOnlyForAnOperandInsideTheWindow) {
    const struct {
        uint32_t operand;
        bool stored;
    } cases[] = {
        {0x44FFFFFF, false}, {0x45000000, true},  {0x45000100, true},
        {0x450FFFFF, true},  {0x45100000, false}, {0x000001F8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::FormatHexAddress(c.operand));
        Model().ClearRecords();
        Model().Memory().Write(L::kLimitLoadOperand, Rel32(c.operand).data(), 4);
        RunLobbyRoutine();
        const std::vector<sim::HostCall> stores = Model().CallsOf(sim::HostOperation::StoreWord);
        if (c.stored) {
            ASSERT_EQ(stores.size(), 1u);
            EXPECT_EQ(stores[0].arguments, sim::FormatHexAddress(c.operand) + " 127");
        } else {
            EXPECT_TRUE(stores.empty());
        }
    }
}

TEST_F(Patches, LobbyLimitPlusOneFollowsTheHostsLimit) {
    EXPECT_EQ(host::LobbyLimitPlusOne(), 17);
    Model().SetPlayerLimit(127);
    EXPECT_EQ(host::LobbyLimitPlusOne(), 128);
}

}  // namespace
