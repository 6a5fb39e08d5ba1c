// The simulated platform: the code-write protocol record, message boxes, the stand-in hook
// library, the resolver on the virtual clock, and the virtual wall clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "host/hooks.h"
#include "platform/platform.h"
#include "sim/host/native_backend.h"

namespace seatkeeper::sim {
namespace {

namespace layout = host::layout;
using Kind = CodeWriteCall::Kind;

// Drives the simulated platform through the platform's free functions and then reads back what it
// recorded. Those functions take no host argument, so a SimHost has to be alive before the first
// call. Each test gets a new fixture and with it a new SimHost, while the hook callbacks and the
// lookup thread report through globals, as plain function pointers carry no state. Delayed answers
// arrive only as a test advances the virtual clock.
class SimEnvironmentTest : public ::testing::Test {
  protected:
    SimHost sim;
    // Bound to sim, so sim has to be declared first: members are initialised in the order of their
    // declaration.
    SimEnvironment& env = sim.Environment();
};

// One protocol step: open, write and close as the plug-in makes them.
void OpenWriteClose(uint32_t address, std::vector<uint8_t> bytes) {
    // GetCurrentProcessId runs as an argument and so is recorded before OpenProcess, which makes
    // four records for one step.
    platform::ProcessHandle process =
        platform::OpenProcess(platform::kProcessAllAccess, false, platform::GetCurrentProcessId());
    platform::WriteProcessMemory(process, address, bytes.data(), bytes.size());
    platform::CloseHandle(process);
}

TEST_F(SimEnvironmentTest, KeptProtocolIsRecordedAndApplied) {
    OpenWriteClose(layout::kReadySite, {0xE9});
    OpenWriteClose(layout::kReadySite + 1, {0x01, 0x02, 0x03, 0x04});

    std::vector<CodeWriteCall> calls = env.CodeWriteCalls();
    std::vector<Kind> kinds;
    for (const CodeWriteCall& call : calls) {
        kinds.push_back(call.kind);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::GetCurrentProcessId, Kind::OpenProcess,
                                        Kind::WriteProcessMemory, Kind::CloseHandle,
                                        Kind::GetCurrentProcessId, Kind::OpenProcess,
                                        Kind::WriteProcessMemory, Kind::CloseHandle}));
    // With four records a step, indexes 0 to 3 are the first step and 5 is the second step's
    // OpenProcess, which must bring a new handle.
    EXPECT_EQ(calls[1].access, platform::kProcessAllAccess);
    EXPECT_FALSE(calls[1].inherit);
    EXPECT_EQ(calls[1].processId, kSimProcessId);
    EXPECT_EQ(calls[2].handle, calls[1].handle);
    EXPECT_EQ(calls[3].handle, calls[1].handle);
    EXPECT_NE(calls[5].handle, calls[1].handle);
    EXPECT_EQ(env.CodeWrites(),
              (std::vector<CodeWrite>{{layout::kReadySite, {0xE9}},
                                      {layout::kReadySite + 1, {0x01, 0x02, 0x03, 0x04}}}));
    EXPECT_EQ(sim.Model().Memory().Bytes(layout::kReadySite, 5),
              (std::vector<uint8_t>{0xE9, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_TRUE(env.CodeWriteProtocolFaults().empty());
}

// Each row departs from the protocol in one way and expects a report of it. The field applied
// tells whether the byte still reaches memory: a wrong mask or a handle left open does not stop
// the write, a foreign process or a closed handle does.
TEST_F(SimEnvironmentTest, ProtocolDeparturesAreReported) {
    const uint8_t byte = 0x90;
    const uint32_t site = layout::kPlayerLimitSite;
    struct Case {
        const char* name;
        std::function<void()> steps;
        const char* fault;
        bool applied;
    } cases[] = {
        {"narrow access mask",
         [&] {
             auto p = platform::OpenProcess(0x28, false, kSimProcessId);
             platform::WriteProcessMemory(p, site, &byte, 1);
             platform::CloseHandle(p);
         },
         "access mask 0x28", true},
        {"inheritable handle",
         [&] {
             auto p = platform::OpenProcess(platform::kProcessAllAccess, true, kSimProcessId);
             platform::WriteProcessMemory(p, site, &byte, 1);
             platform::CloseHandle(p);
         },
         "inheritable", true},
        {"another process",
         [&] {
             auto p = platform::OpenProcess(platform::kProcessAllAccess, false, 7);
             platform::WriteProcessMemory(p, site, &byte, 1);
             platform::CloseHandle(p);
         },
         "not the own process", false},
        {"two writes through one handle",
         [&] {
             auto p = platform::OpenProcess(platform::kProcessAllAccess, false, kSimProcessId);
             platform::WriteProcessMemory(p, site, &byte, 1);
             platform::WriteProcessMemory(p, site + 1, &byte, 1);
             platform::CloseHandle(p);
         },
         "second write", true},
        {"write after close",
         [&] {
             auto p = platform::OpenProcess(platform::kProcessAllAccess, false, kSimProcessId);
             platform::CloseHandle(p);
             platform::WriteProcessMemory(p, site, &byte, 1);
         },
         "not open", false},
        {"handle left open",
         [&] {
             auto p = platform::OpenProcess(platform::kProcessAllAccess, false, kSimProcessId);
             platform::WriteProcessMemory(p, site, &byte, 1);
         },
         "left open", true},
    };
    for (const Case& c : cases) {
        // The steps carry no host, so fresh has to be built before they run; it also keeps the
        // faults and bytes of one row out of the next.
        SimHost fresh;
        c.steps();
        std::vector<std::string> faults = fresh.Environment().CodeWriteProtocolFaults();
        bool found = false;
        for (const std::string& fault : faults) {
            found = found || fault.find(c.fault) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.name;
        // This tells the rows apart only because the byte at site is not 0x90 beforehand. In the
        // row with two writes it looks at the first one, as the second goes to site + 1.
        EXPECT_EQ(fresh.Model().Memory().Bytes(site, 1)[0] == 0x90, c.applied) << c.name;
    }
}

TEST_F(SimEnvironmentTest, WriteOutsideTheImageFails) {
    auto p = platform::OpenProcess(platform::kProcessAllAccess, false, kSimProcessId);
    const uint8_t byte = 0x90;
    EXPECT_FALSE(platform::WriteProcessMemory(p, 0x30000000, &byte, 1));
    platform::CloseHandle(p);
    EXPECT_TRUE(env.CodeWrites().empty());
}

TEST_F(SimEnvironmentTest, MessageBoxesAreRecordedAndReported) {
    std::vector<std::string> printed;
    // The sink refers to printed, a local that dies before the fixture's env, so no message box
    // may be shown once the test body has ended.
    env.SetMessageBoxSink([&](const MessageBoxCall& call) {
        printed.push_back("host: message box \"" + call.caption + "\": " + call.text);
    });
    EXPECT_EQ(
        platform::MessageBoxA("Failed to load Hooks.dll.", "FATAL ERROR", platform::kMessageBoxOk),
        1);
    ASSERT_EQ(env.MessageBoxes().size(), 1u);
    EXPECT_EQ(env.MessageBoxes()[0].type, platform::kMessageBoxOk);
    EXPECT_EQ(printed, std::vector<std::string>{
                           "host: message box \"FATAL ERROR\": Failed to load Hooks.dll."});
}

// --- The stand-in hook library ---

int startUps = 0;
// The callback takes no argument, so it counts in a global, which the test sets to zero before
// firing.
void StartUp() noexcept {
    ++startUps;
}

int32_t seenPlayerId = 0;
std::string seenSerial;
// The record is raw memory: the player id and the pointer to the serial are copied out of their
// offsets with memcpy, which needs no alignment or matching type. Assigning to seenSerial copies
// the characters up to the terminating zero, so the test can read them after the record is gone.
void SerialHash(void* record) noexcept {
    auto* bytes = static_cast<unsigned char*>(record);
    std::memcpy(&seenPlayerId, bytes + layout::kSerialRecordPlayerId, sizeof seenPlayerId);
    const char* serial;
    std::memcpy(&serial, bytes + layout::kSerialRecordSerial, sizeof serial);
    seenSerial = serial;
}

TEST_F(SimEnvironmentTest, HookLibraryOffersItsEntryPointsByName) {
    platform::LibraryHandle library = platform::LoadLibraryA("Hooks.dll");
    ASSERT_NE(library, nullptr);
    for (const char* name : hooks::kEntryPointNames) {
        EXPECT_NE(platform::GetProcAddress(library, name), nullptr) << name;
    }
    EXPECT_EQ(platform::GetProcAddress(library, "Register_Nothing"), nullptr);
    // The change takes effect on the next lookup, even through a library handle obtained earlier.
    env.Hooks().SetEntryPointPresent(hooks::kRegisterRadioHook, false);
    EXPECT_EQ(platform::GetProcAddress(library, "Register_RadioHook"), nullptr);
    EXPECT_EQ(platform::LoadLibraryA("Other.dll"), nullptr);
    env.SetHookLibraryLoads(false);
    EXPECT_EQ(platform::LoadLibraryA("Hooks.dll"), nullptr);
}

TEST_F(SimEnvironmentTest, RegisteredCallbacksFireAndVersionIsAnswered) {
    platform::LibraryHandle library = platform::LoadLibraryA("Hooks.dll");
    auto getVersion =
        reinterpret_cast<hooks::GetVersionFn>(platform::GetProcAddress(library, "Get_Version"));
    EXPECT_EQ(getVersion(), 1.04);
    // NaN equals nothing, itself included, so the answer is tested with isnan rather than
    // compared.
    env.Hooks().SetVersion(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(getVersion()));
    EXPECT_EQ(env.Hooks().VersionCalls(), 2);

    // Firing answers whether a callback is registered: false here, true once StartUp is
    // registered, and still false below for the frame hook, which this test leaves unregistered.
    EXPECT_FALSE(env.Hooks().FireStartUp());
    // GetProcAddress gives an untyped pointer, and the cast must match the entry point's real
    // signature, since a call through another function type is undefined.
    auto registerStartUp = reinterpret_cast<hooks::RegisterVoidHookFn>(
        platform::GetProcAddress(library, "Register_FDSStartUpHook"));
    auto registerSerial = reinterpret_cast<hooks::RegisterSerialHashHookFn>(
        platform::GetProcAddress(library, "Register_SerialHashHook"));
    registerStartUp(&StartUp);
    registerSerial(&SerialHash);
    startUps = 0;
    EXPECT_TRUE(env.Hooks().FireStartUp());
    EXPECT_EQ(startUps, 1);
    EXPECT_FALSE(env.Hooks().FireFrame());
    EXPECT_TRUE(env.Hooks().FireSerialHash(5, "0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(seenPlayerId, 5);
    EXPECT_EQ(seenSerial, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(env.Hooks().Registrations().size(), 2u);
    EXPECT_EQ(env.Hooks().Registrations()[0].entryPoint, hooks::kRegisterFDSStartUpHook);
}

// --- Resolver and threads on the virtual clock ---

std::mutex answersMutex;
std::vector<std::string> answers;  // "tick name"

// Runs on the simulated thread. The lock is taken only after the lookup has answered and is
// released before the next blocking call; held across a delayed lookup, it would block the test in
// Answers() while the clock stands still. The endless sleep keeps the thread parked on the virtual
// clock instead of returning.
unsigned long LookUpTwice(void*) noexcept {
    for (const char* address : {"10.0.0.7", "10.0.0.8"}) {
        const char* name = platform::GetHostByAddr(*ParseAddress(address));
        std::lock_guard lock(answersMutex);
        answers.push_back(std::to_string(platform::GetTickCount()) + " " +
                          (name != nullptr ? name : "(none)"));
    }
    for (;;) {
        platform::Sleep(1000);
    }
}

std::vector<std::string> Answers() {
    std::lock_guard lock(answersMutex);
    return answers;
}

TEST_F(SimEnvironmentTest, ResolverAnswersAfterItsDelayOnTheVirtualClock) {
    {
        // The list is global and would keep entries from an earlier run in the same process.
        std::lock_guard lock(answersMutex);
        answers.clear();
    }
    env.SetReverseName(*ParseAddress("10.0.0.7"), "player.example.net", 300);
    EXPECT_EQ(platform::GetTickCount(), kDefaultTickCount);
    ASSERT_NE(platform::CreateThread(&LookUpTwice), nullptr);
    // The thread is blocked in the delayed lookup when CreateThread returns.
    EXPECT_TRUE(Answers().empty());
    // The delay of 300 starts at tick 1000, so at 1299 the lookup is still blocked and one more
    // tick releases it.
    env.Advance(299);
    EXPECT_TRUE(Answers().empty());
    env.Advance(1);
    // Answered at tick 1300; the next address has no entry and answers at once.
    EXPECT_EQ(Answers(), (std::vector<std::string>{"1300 player.example.net", "1300 (none)"}));
    EXPECT_EQ(env.Lookups().size(), 2u);
    EXPECT_EQ(env.ThreadsStarted(), 1);
}

TEST(VirtualWallClock, AdvancesWithTheClockFromTheSetTime) {
    SimHost sim;
    platform::LocalTime start = platform::GetLocalTime();
    EXPECT_EQ(start.year, 2009);
    EXPECT_EQ(start.month, 1);
    EXPECT_EQ(start.day, 18);
    EXPECT_EQ(start.hour * 10000 + start.minute * 100 + start.second, 155045);
    sim.Environment().SetTickCount(0xFFFFFF00);  // the wall clock does not follow tick changes
    // 15:50:45 plus 8:09:15 is exactly midnight of the next day, and the extra 999 ms must not
    // round up to another second. The tick count wraps 256 ms into this advance, which must not
    // disturb the wall clock.
    sim.Environment().Advance((8 * 3600 + 9 * 60 + 15) * 1000 + 999);
    platform::LocalTime later = platform::GetLocalTime();
    EXPECT_EQ(later.day, 19);
    EXPECT_EQ(later.hour * 10000 + later.minute * 100 + later.second, 0);

    sim.Environment().SetLocalTime({2009, 12, 31, 23, 59, 59});
    sim.Environment().Advance(1000);
    platform::LocalTime newYear = platform::GetLocalTime();
    // One second past the set time carries through minute, hour, day, month and year.
    EXPECT_EQ(newYear.year * 10000 + newYear.month * 100 + newYear.day, 20100101);
}

// The rows at 23:00 add one hour, just enough to cross midnight at the end of February. A century
// year is a leap year only if 400 divides it, which separates 2000 from 1900. The count of seconds
// is signed: -1 from New Year's midnight borrows through every field, and 0 leaves the time as it
// was.
TEST(VirtualWallClock, CalendarArithmetic) {
    struct Case {
        platform::LocalTime start;
        int64_t seconds;
        platform::LocalTime expected;
    } cases[] = {
        {{2008, 2, 28, 23, 0, 0}, 3600, {2008, 2, 29, 0, 0, 0}},  // leap year
        {{2009, 2, 28, 23, 0, 0}, 3600, {2009, 3, 1, 0, 0, 0}},
        {{2000, 2, 28, 12, 0, 0}, 86400, {2000, 2, 29, 12, 0, 0}},  // 2000 is a leap year
        {{1900, 2, 28, 12, 0, 0}, 86400, {1900, 3, 1, 12, 0, 0}},   // 1900 is not
        {{2009, 1, 1, 0, 0, 0}, -1, {2008, 12, 31, 23, 59, 59}},
        {{2009, 1, 18, 15, 50, 45}, 0, {2009, 1, 18, 15, 50, 45}},
    };
    for (const Case& c : cases) {
        platform::LocalTime got = AddSeconds(c.start, c.seconds);
        EXPECT_EQ(
            std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second}),
            std::vector<int>({c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                              c.expected.minute, c.expected.second}))
            << c.start.year << "-" << c.start.month << "-" << c.start.day << " + " << c.seconds;
    }
}

}  // namespace
}  // namespace seatkeeper::sim
