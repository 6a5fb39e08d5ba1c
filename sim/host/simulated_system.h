// What the simulated system and the Windows stand-in host answer alike for the plug-in's
// intercepted imports: the own process's id, the wall-clock start, a resolver table whose answers
// take their time on the virtual clock, the handles of the own process that code writes go
// through, and the texts that describe a departure from the code-writing protocol (open the own
// process with all access and no inheritance, write once, close). Portable: both tiers build it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host_model.h"
#include "platform/platform.h"
#include "sync.h"
#include "virtual_clock.h"

namespace seatkeeper::sim {

// The process id the simulated system answers for the own process.
inline constexpr uint32_t kSimProcessId = 4242;
// The wall-clock time at tick 0 of the virtual clock unless set otherwise.
inline constexpr platform::LocalTime kDefaultLocalTime = {2009, 1, 18, 15, 50, 45};
// Rights WriteProcessMemory needs on the handle (PROCESS_VM_OPERATION | PROCESS_VM_WRITE).
inline constexpr uint32_t kProcessVmWriteRights = 0x0008 | 0x0020;

// Reverse names by address, each answered after its delay in ms of virtual time (the asking
// thread counts as blocked meanwhile). Safe to use from several threads.
class ReverseNameTable {
  public:
    explicit ReverseNameTable(VirtualClock& clock) : clock_(clock) {}

    void Set(uint32_t addressNetworkOrder, std::string name, uint32_t delayMs);
    void Remove(uint32_t addressNetworkOrder);
    // The name for the address once its delay has passed; nothing, at once, without an entry.
    std::optional<std::string> Resolve(uint32_t addressNetworkOrder);
    // What a forward lookup of name answers after delayMs (no address: no answer).
    void SetForward(std::string name, std::vector<uint32_t> addresses, uint32_t delayMs);
    // The addresses of name once its delay has passed: those its forward entry gives, or without
    // one, the addresses whose reverse name is name (ignoring case), at once.
    std::vector<uint32_t> Forward(const std::string& name);

  private:
    struct ForwardEntry {
        std::vector<uint32_t> addresses;
        uint32_t delayMs;
    };
    std::map<std::string, ForwardEntry> forward_;  // by the name in lower case
    struct Entry {
        std::string name;
        uint32_t delayMs;
    };
    VirtualClock& clock_;
    Mutex mutex_;
    std::map<uint32_t, Entry> names_;
};

// The handles given out for the own process, with the access asked and the writes made through
// each. Not synchronised: its owner guards it.
class OwnProcessHandles {
  public:
    struct Open {
        uint32_t access;
        int writes;
    };

    explicit OwnProcessHandles(uintptr_t firstHandle) : nextHandle_(firstHandle) {}

    platform::ProcessHandle Add(uint32_t access);
    // The open handle, or null when it is not one of these.
    Open* Find(platform::ProcessHandle handle);
    // Whether the handle was open.
    bool Remove(platform::ProcessHandle handle);

  private:
    std::map<platform::ProcessHandle, Open> open_;
    uintptr_t nextHandle_;
};

// Texts that describe one departure from the code-writing protocol, without the call's place.
namespace code_write_faults {
// Each way an open departs: "with access mask ...", "with an inheritable handle",
// "of process N, not the own process".
std::vector<std::string> OfOpen(uint32_t access, bool inheritHandle, uint32_t processId);
std::string WriteThroughClosedHandle(uint32_t address);
std::string SecondWrite(uint32_t address);
inline constexpr const char* kCloseOfClosedHandle = "close of a handle that is not open";
inline constexpr const char* kClosedWithoutWrite = "handle closed without a write";
}  // namespace code_write_faults

}  // namespace seatkeeper::sim
