/*
 * Checks how named threads are created, found and torn down, without starting a thread. The
 * fixture installs a RecordingEnvironment, so a start made by CreateNamedThread ends up in its
 * list of functions. The registry is shared by the tests of the process, so the fixture empties it
 * after each one and frees the records itself. Name matching is by prefix with A-Z folded, both
 * for refusing a new thread and for finding one.
 */
#include "support/thread_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/simulated/environment.h"

namespace seatkeeper::support {
namespace {

// Records thread starts instead of starting threads.
class RecordingEnvironment : public platform::native::Environment {
  public:
    std::vector<platform::ThreadFunction> started;
    // Handed back and compared but not used as a real handle; a test sets it to null to play a
    // failed start.
    platform::ThreadHandle nextHandle = reinterpret_cast<platform::ThreadHandle>(0x1000);

    platform::ThreadHandle CreateThread(platform::ThreadFunction function) override {
        // Recorded even when the handle is null, so a failed start still counts as an attempt.
        started.push_back(function);
        return nextHandle;
    }

    // Fixed answers keep the remaining platform calls free of effects.
    uint32_t GetTickCount() override { return 0; }
    void Sleep(uint32_t) override {}
    const char* GetHostByAddr(uint32_t) override { return nullptr; }
    int MessageBoxA(const char*, const char*, uint32_t) override { return 1; }
    platform::LibraryHandle LoadLibraryA(const char*) override { return nullptr; }
    void* GetProcAddress(platform::LibraryHandle, const char*) override { return nullptr; }
    uint32_t GetCurrentProcessId() override { return 1; }
    platform::ProcessHandle OpenProcess(uint32_t, bool, uint32_t) override { return nullptr; }
    bool WriteProcessMemory(platform::ProcessHandle, uint32_t, const void*, size_t) override {
        return false;
    }
    bool CloseHandle(platform::ProcessHandle) override { return false; }
    platform::LocalTime GetLocalTime() override { return {2009, 1, 18, 15, 50, 45}; }
};

// Serves as an address to compare: the environment stores the function and does not run it.
unsigned long SK_THREAD_PROC Resolver(void*) noexcept {
    return 0;
}
unsigned long SK_THREAD_PROC Other(void*) noexcept {
    return 0;
}

constexpr const char* kResolverName = "Reserved Slot hostname resolver";

class ThreadRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::native::SetEnvironment(&environment); }

    void TearDown() override {
        ResetRegistry();
        // The environment is a member of the fixture, so its pointer is withdrawn before the
        // fixture is destroyed.
        platform::native::SetEnvironment(nullptr);
    }

    void ResetRegistry() {
        // The registry never releases its records; the test gives them back itself.
        std::vector<ncThread*> records;
        // The pointers are copied out before the teardown, because afterwards the registry has no
        // slots to read them from. The records are deleted after it, so the registry never holds a
        // pointer to a freed record.
        ncDynamicVector<ncThread*>& registry = ThreadRegistry();
        for (uint32_t i = 0; i < registry.ActiveCount(); ++i) {
            records.push_back(registry[i]);
        }
        TeardownThreadRegistry();
        for (ncThread* record : records) {
            delete record;
        }
        // Lets a loop that resets between its cases count starts from zero; nextHandle stays as it
        // was.
        environment.started.clear();
    }

    RecordingEnvironment environment;
};

TEST_F(ThreadRegistryTest, CreateStartsTheFunctionAndRegistersTheThread) {
    ncThread* thread = CreateNamedThread(kResolverName, Resolver);
    ASSERT_NE(thread, nullptr);
    EXPECT_STREQ(thread->name.Text(), kResolverName);
    EXPECT_EQ(thread->handle, environment.nextHandle);
    EXPECT_EQ(environment.started, std::vector<platform::ThreadFunction>{Resolver});
    ASSERT_EQ(ThreadRegistry().ActiveCount(), 1u);
    EXPECT_EQ(ThreadRegistry()[0], thread);
    EXPECT_EQ(FindThreadByName(kResolverName), thread);
}

TEST_F(ThreadRegistryTest, AFailedStartIsRegisteredAnyway) {
    environment.nextHandle = nullptr;
    ncThread* thread = CreateNamedThread(kResolverName, Resolver);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->handle, nullptr);
    EXPECT_EQ(FindThreadByName(kResolverName), thread);
    // The record with the null handle still occupies its name, so a second try is refused as well.
    EXPECT_EQ(CreateNamedThread(kResolverName, Resolver), nullptr);
}

TEST_F(ThreadRegistryTest, NoFunctionCreatesNothing) {
    // The refusal leaves no trace: neither a start nor a record.
    EXPECT_EQ(CreateNamedThread(kResolverName, nullptr), nullptr);
    EXPECT_TRUE(environment.started.empty());
    EXPECT_EQ(ThreadRegistry().ActiveCount(), 0u);
}

TEST_F(ThreadRegistryTest, ANameIsBlockedByARegisteredNameThatBeginsWithIt) {
    struct Case {
        const char* registered;
        const char* requested;
        bool created;
    } cases[] = {
        {kResolverName, kResolverName, false},
        {kResolverName, "RESERVED SLOT HOSTNAME RESOLVER", false},
        {kResolverName, "reserved slot", false},
        {kResolverName, "", false},
        {kResolverName, "Reserved Slot hostname resolver 2", true},
        {kResolverName, "Reserved_Slot", true},
        {"[x]", "{X}", true},  // only A-Z are folded
        {"", "", true},        // an empty registered name never matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.registered) + " / " + c.requested);
        // The cases share one fixture; without the reset, a name left by an earlier case could
        // block the next one.
        ResetRegistry();
        ncThread* first = CreateNamedThread(c.registered, Resolver);
        ASSERT_NE(first, nullptr);
        ncThread* second = CreateNamedThread(c.requested, Other);
        EXPECT_EQ(second != nullptr, c.created);
        EXPECT_EQ(ThreadRegistry().ActiveCount(), c.created ? 2u : 1u);
        EXPECT_EQ(environment.started.size(), c.created ? 2u : 1u);
    }
}

TEST_F(ThreadRegistryTest, FindTakesTheFirstMatchInRegistryOrder) {
    ncThread* worker = CreateNamedThread("worker one", Resolver);
    CreateNamedThread("Work", Other);  // blocked: "worker one" begins with it
    ncThread* second = CreateNamedThread("worker two", Other);
    ASSERT_NE(second, nullptr);
    // Both registered names begin with "worker", and the one registered first wins; "worker t" is
    // long enough to reach the second.
    EXPECT_EQ(FindThreadByName("WORKER"), worker);
    EXPECT_EQ(FindThreadByName("worker t"), second);
    EXPECT_EQ(FindThreadByName("workers"), nullptr);
}

TEST_F(ThreadRegistryTest, TeardownReleasesTheSlotsAndLeavesTheRecords) {
    ncThread* thread = CreateNamedThread(kResolverName, Resolver);
    ASSERT_NE(thread, nullptr);
    TeardownThreadRegistry();
    EXPECT_EQ(ThreadRegistry().ActiveCount(), 0u);
    EXPECT_EQ(ThreadRegistry().Length(), 0u);
    EXPECT_EQ(ThreadRegistry().Items(), nullptr);
    EXPECT_STREQ(thread->name.Text(), kResolverName);  // the record is untouched
    // The teardown has emptied the registry, so the fixture's own reset no longer sees this record
    // and does not delete it twice.
    delete thread;
}

}  // namespace
}  // namespace seatkeeper::support
