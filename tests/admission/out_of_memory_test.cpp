// The log writer out of memory inside the host's calls: the line is lost, the exception does
// not unwind into the host, and the work around the line is done all the same. This program
// replaces the array allocation to fail short requests on demand: the log writer's message and
// file-name buffers are short, while the simulated host's own arrays (wide-string buffers,
// player objects) are longer and keep working.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "console/commands.h"
#include "plugin_fixture.h"

namespace {

std::atomic<bool> shortArraysFail{false};
constexpr std::size_t kShortArray = 400;

}  // namespace

void* operator new[](std::size_t size) {
    if (shortArraysFail && size < kShortArray) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace seatkeeper::testing {
namespace {

using sim::HostOperation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class OutOfMemoryTest : public PluginFixture {
  protected:
    void TearDown() override {
        shortArraysFail = false;
        PluginFixture::TearDown();
    }
};

TEST_F(OutOfMemoryTest, RefusedJoinIsAnsweredAndItsTemporarySlotUsed) {
    AddTemporary({u"Troll", {"*"}, {}, true});
    Add({u"Player", {"10.0.0.*"}});
    shortArraysFail = true;

    EXPECT_NO_THROW(Join(u"Troll", "10.0.0.7"));
    EXPECT_NO_THROW(Join(u"Player", "10.0.1.7"));

    shortArraysFail = false;
    EXPECT_THAT(Answers(), ElementsAre("refuse 10.0.0.7 reason 3", "refuse 10.0.1.7 reason 3"));
    ASSERT_EQ(Manager().reservedNicks.size(), 1u);
    EXPECT_EQ(Model().LiveWideStringBuffers(), 0u);
    EXPECT_THAT(LogLines(), IsEmpty());
}

TEST_F(OutOfMemoryTest, FrameStillExpiresAndDecides) {
    Add({u"Remote", {"*.example.net"}});
    Join(u"Remote", "10.0.0.9");  // no reverse name: refused
    admission::RunResolverRound(Held());
    ASSERT_TRUE(Manager().AddTemporaryNick(u"Guest"));
    Environment().SetTickCount(Environment().Clock().TickCount() +
                               admission::kTemporarySlotLifetimeMs + 1);
    shortArraysFail = true;

    EXPECT_NO_THROW(admission::FrameCallback());  // the join lapsed meanwhile: dropped
    shortArraysFail = false;
    EXPECT_EQ(Manager().reservedNicks.size(), 1u);

    Join(u"Remote", "10.0.0.9");
    admission::RunResolverRound(Held());
    shortArraysFail = true;
    EXPECT_NO_THROW(admission::FrameCallback());
    EXPECT_NO_THROW(admission::FrameCallback());
    shortArraysFail = false;

    EXPECT_THAT(Answers(), ElementsAre("refuse 10.0.0.9 reason 3"));
    EXPECT_EQ(Held().Size(), 0u);
    EXPECT_EQ(Model().LiveWideStringBuffers(), 0u);
    EXPECT_THAT(LogLines(), IsEmpty());
}

TEST_F(OutOfMemoryTest, DisallowedSerialIsStillKicked) {
    Add({u"Player", {"*"}, {"0123456789ABCDEF0123456789ABCDEF"}});
    ASSERT_EQ(Model().AcceptJoin(&Request(u"Player", "10.0.0.7")), 1);
    const std::string serial = "FEDCBA9876543210FEDCBA9876543210";
    std::vector<unsigned char> record(sim::kSerialRecordSize, 0);
    const int32_t id = 1;
    const char* text = serial.c_str();
    std::memcpy(record.data() + host::layout::kSerialRecordPlayerId, &id, sizeof id);
    std::memcpy(record.data() + host::layout::kSerialRecordSerial, &text, sizeof text);
    shortArraysFail = true;

    EXPECT_NO_THROW(admission::SerialHashCallback(record.data()));

    shortArraysFail = false;
    EXPECT_THAT(CallsOf(HostOperation::KickPlayerFirst), ElementsAre("1"));
    EXPECT_THAT(CallsOf(HostOperation::KickPlayerSecond), ElementsAre("1"));
}

TEST_F(OutOfMemoryTest, ConsoleCommandsDoTheirWorkWithoutReply) {
    console::CreateConsoleCommands();
    shortArraysFail = true;

    EXPECT_NO_THROW(Model().RunConsoleLine("plimit 20"));
    EXPECT_NO_THROW(Model().RunConsoleLine("ats Guest"));
    EXPECT_NO_THROW(Model().RunConsoleLine("reloadnl"));

    shortArraysFail = false;
    EXPECT_EQ(Model().PlayerLimit(), 20);
    EXPECT_EQ(Manager().savedPlayerLimit, 20);
    ASSERT_EQ(Manager().reservedNicks.size(), 1u);
    EXPECT_THAT(LogLines(), IsEmpty());
}

}  // namespace
}  // namespace seatkeeper::testing
