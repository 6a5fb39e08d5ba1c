// Which memory the processor can read, by the state and protection that the system's
// VirtualQuery reports for its pages. The values are the system's own (MEM_COMMIT, PAGE_*); they
// are given here so that the Windows seam and the simulated host judge a region by one rule.
#pragma once

#include <cstdint>

namespace seatkeeper::platform {

inline constexpr uint32_t kMemCommit = 0x1000;

inline constexpr uint32_t kPageNoAccess = 0x01;
inline constexpr uint32_t kPageReadOnly = 0x02;
inline constexpr uint32_t kPageReadWrite = 0x04;
inline constexpr uint32_t kPageWriteCopy = 0x08;
inline constexpr uint32_t kPageExecute = 0x10;
inline constexpr uint32_t kPageExecuteRead = 0x20;
inline constexpr uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr uint32_t kPageGuard = 0x100;

// Committed pages of any protection that lets them be read or executed, and no guard page. A
// page that can be executed counts as readable: the x86 processor reads such pages, so the
// system's PAGE_EXECUTE does not keep a program from reading them.
constexpr bool PagesAreReadable(uint32_t state, uint32_t protection) {
    constexpr uint32_t kReadable = kPageReadOnly | kPageReadWrite | kPageWriteCopy | kPageExecute |
                                   kPageExecuteRead | kPageExecuteReadWrite | kPageExecuteWriteCopy;
    return state == kMemCommit && (protection & kReadable) != 0 &&
           (protection & (kPageGuard | kPageNoAccess)) == 0;
}

}  // namespace seatkeeper::platform
