// Which pages count as readable, by the state and protection the system reports for them.
#include "platform/page_protection.h"

#include <gtest/gtest.h>

namespace seatkeeper::platform {
namespace {

// Two conditions must hold together: the pages are committed, and their protection allows reading
// or executing without the guard bit. A guard page counts as unreadable whatever else it allows,
// since touching it raises an exception on Windows.
TEST(PagesAreReadable, EveryProtectionThatReadsOrExecutesAndNoGuard) {
    constexpr uint32_t kMemReserve = 0x2000;
    constexpr uint32_t kMemFree = 0x10000;
    // A modifier bit that is combined with a base protection; it must not change the answer, so
    // the protection cannot be compared as a whole value.
    constexpr uint32_t kPageNoCache = 0x200;
    struct Case {
        uint32_t state;
        uint32_t protection;
        bool readable;
    };
    // The reserved case with kPageExecuteReadWrite shows that a permissive protection does not
    // make up for the wrong state.
    const Case cases[] = {
        {kMemCommit, kPageReadOnly, true},
        {kMemCommit, kPageReadWrite, true},
        {kMemCommit, kPageWriteCopy, true},
        // The processor reads pages it may execute.
        {kMemCommit, kPageExecute, true},
        {kMemCommit, kPageExecuteRead, true},
        {kMemCommit, kPageExecuteReadWrite, true},
        {kMemCommit, kPageExecuteWriteCopy, true},
        {kMemCommit, kPageExecute | kPageNoCache, true},
        {kMemCommit, kPageNoAccess, false},
        {kMemCommit, 0, false},
        {kMemCommit, kPageExecute | kPageGuard, false},
        {kMemCommit, kPageReadWrite | kPageGuard, false},
        {kMemReserve, kPageExecuteReadWrite, false},
        {kMemReserve, 0, false},
        {kMemFree, kPageNoAccess, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PagesAreReadable(c.state, c.protection), c.readable)
            << "state " << std::hex << c.state << ", protection " << c.protection;
    }
}

}  // namespace
}  // namespace seatkeeper::platform
