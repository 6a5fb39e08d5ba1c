// The resolver thread takes no memory through the plug-in's allocation operations: those are the
// memory tracker's in the plug-in, which takes no lock and serves the main thread only. This
// program replaces the global operations to count what one watched thread asks of them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "plugin_fixture.h"

namespace {

std::atomic<std::thread::id> watchedThread{};
std::atomic<int> watchedOperations{0};

void Count() {
    if (std::this_thread::get_id() == watchedThread.load()) {
        ++watchedOperations;
    }
}

void* Allocate(std::size_t size) {
    Count();
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    Count();
    std::free(block);
}
void operator delete[](void* block) noexcept {
    Count();
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Count();
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Count();
    std::free(block);
}

namespace seatkeeper::testing {
namespace {

// Reverse names from constant text, so that the lookups themselves take no memory.
class ConstantNames : public sim::SimEnvironment {
  public:
    using sim::SimEnvironment::SimEnvironment;
    const char* GetHostByAddr(uint32_t) override { return "x.example.net"; }
};

class ResolverAllocationTest : public PluginFixture {};

TEST_F(ResolverAllocationTest, ResolverRoundsTakeNoMemoryFromTheAllocationOperations) {
    Add({u"Remote", {"*.example.net"}});
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        Join(u"Remote", address);
    }
    ConstantNames environment(Model());
    platform::native::SetEnvironment(&environment);

    std::thread resolver([this] {
        watchedThread = std::this_thread::get_id();
        admission::RunResolverRound(Held());  // resolves the three
        admission::RunResolverRound(Held());  // passes over resolved records
        watchedThread = std::thread::id();
    });
    resolver.join();
    platform::native::SetEnvironment(&Environment());
    EXPECT_EQ(watchedOperations.load(), 0);

    admission::FrameCallback();
    admission::FrameCallback();  // decided, then removed
    std::thread idle([this] {
        watchedThread = std::this_thread::get_id();
        admission::RunResolverRound(Held());  // nothing pending
        watchedThread = std::thread::id();
    });
    idle.join();
    EXPECT_EQ(watchedOperations.load(), 0);
    EXPECT_EQ(Answers().size(), 3u);
}

}  // namespace
}  // namespace seatkeeper::testing
