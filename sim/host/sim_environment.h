// The simulated platform for the plug-in's native build: a virtual clock for the tick count,
// sleeps, events and the plug-in's threads; a stand-in resolver; code writes recorded and applied
// to the host model's memory image; recorded message boxes; the stand-in hook library behind
// LoadLibraryA("Hooks.dll"); and a virtual wall clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_model.h"
#include "platform/simulated/environment.h"
#include "simulated_hooks.h"
#include "simulated_system.h"
#include "sync.h"
#include "virtual_clock.h"

namespace seatkeeper::sim {

// One call of the code-writing protocol, in the order made.
struct CodeWriteCall {
    enum class Kind { GetCurrentProcessId, OpenProcess, WriteProcessMemory, CloseHandle };
    Kind kind = Kind::GetCurrentProcessId;
    uint32_t access = 0;                       // OpenProcess
    bool inherit = false;                      // OpenProcess
    uint32_t processId = 0;                    // OpenProcess; answer of GetCurrentProcessId
    platform::ProcessHandle handle = nullptr;  // answered by OpenProcess; given to the others
    uint32_t address = 0;                      // WriteProcessMemory
    std::vector<uint8_t> bytes;                // WriteProcessMemory
    bool result = false;  // OpenProcess: a handle came back; the others: their answer
};

// A write that reached the host image.
struct CodeWrite {
    uint32_t address;
    std::vector<uint8_t> bytes;
    bool operator==(const CodeWrite&) const = default;
};

struct MessageBoxCall {
    std::string text;
    std::string caption;
    uint32_t type;
};

class SimEnvironment : public platform::native::Environment {
  public:
    explicit SimEnvironment(HostModel& model);
    ~SimEnvironment() override;

    HostModel& Model() { return model_; }
    VirtualClock& Clock() { return clock_; }
    SimulatedHookLibrary& Hooks() { return hooks_; }

    // --- Clock ---
    void SetTickCount(uint32_t tickCount) { clock_.SetTickCount(tickCount); }
    void Advance(uint32_t milliseconds) { clock_.Advance(milliseconds); }
    void WaitUntilIdle() { clock_.WaitUntilIdle(); }
    // The wall-clock time at the current virtual time; it advances with the clock from here.
    void SetLocalTime(const platform::LocalTime& now);
    int ThreadsStarted() const;

    // --- Resolver ---
    // GetHostByAddr of address answers name after delay ms of virtual time (the asking thread
    // counts as blocked meanwhile).
    void SetReverseName(uint32_t addressNetworkOrder, std::string name, uint32_t delayMs = 0);
    void RemoveReverseName(uint32_t addressNetworkOrder);
    // A forward lookup of name answers addresses after delay ms (none: no answer). A name without
    // one answers the addresses whose reverse name it is.
    void SetForwardName(std::string name, std::vector<uint32_t> addresses, uint32_t delayMs = 0);
    // Addresses without an entry are asked of the machine's own reverse lookup.
    void UseSystemResolver(bool use);
    std::vector<uint32_t> Lookups() const;  // addresses asked, in order

    // --- Code writes ---
    std::vector<CodeWriteCall> CodeWriteCalls() const;
    // The writes that reached the host image, in order.
    std::vector<CodeWrite> CodeWrites() const;
    // Every departure from: open the own process with all access and no inheritance, write
    // once, close; described one per entry. Empty when the protocol was kept.
    std::vector<std::string> CodeWriteProtocolFaults() const;
    void ClearCodeWriteCalls();

    // --- Message boxes ---
    using MessageBoxSink = std::function<void(const MessageBoxCall&)>;
    void SetMessageBoxSink(MessageBoxSink sink);
    std::vector<MessageBoxCall> MessageBoxes() const;

    // --- Libraries ---
    // Whether LoadLibraryA("Hooks.dll") succeeds (it does unless set otherwise).
    void SetHookLibraryLoads(bool loads);
    // The names LoadLibraryA was asked for, in order.
    std::vector<std::string> LibraryLoadRequests() const;

    // --- The platform seam ---
    uint32_t GetTickCount() override;
    void Sleep(uint32_t milliseconds) override;
    const char* GetHostByAddr(uint32_t addressNetworkOrder) override;
    int GetHostByName(const char* name, uint32_t* addresses, int capacity) override;
    int MessageBoxA(const char* text, const char* caption, uint32_t type) override;
    platform::LibraryHandle LoadLibraryA(const char* name) override;
    void* GetProcAddress(platform::LibraryHandle library, const char* name) override;
    platform::ThreadHandle CreateThread(platform::ThreadFunction function) override;
    uint32_t GetCurrentProcessId() override;
    platform::ProcessHandle OpenProcess(uint32_t desiredAccess, bool inheritHandle,
                                        uint32_t processId) override;
    bool WriteProcessMemory(platform::ProcessHandle process, uint32_t address, const void* data,
                            size_t size) override;
    bool CloseHandle(platform::ProcessHandle handle) override;
    platform::LocalTime GetLocalTime() override;
    // The plug-in's events are the virtual clock's: its threads count as blocked while they wait.
    platform::EventHandle CreateEventW() override;
    bool SetEvent(platform::EventHandle event) override;
    bool WaitForSingleObject(platform::EventHandle event, uint32_t milliseconds) override;
    // The host model's memory regions are mapped and readable; nothing else is.
    platform::MemoryRegion VirtualQuery(uint32_t address) override;

  private:
    HostModel& model_;
    VirtualClock clock_;
    SimulatedHookLibrary hooks_;
    ReverseNameTable reverseNames_{clock_};

    mutable Mutex mutex_;  // guards everything below
    bool systemResolver_ = false;
    std::vector<uint32_t> lookups_;
    std::vector<CodeWriteCall> codeWriteCalls_;
    OwnProcessHandles openHandles_{0x1000};
    std::vector<MessageBoxCall> messageBoxes_;
    MessageBoxSink messageBoxSink_;
    bool hookLibraryLoads_ = true;
    std::vector<std::string> loadRequests_;
    platform::LocalTime wallStart_ = kDefaultLocalTime;
    uint64_t wallStartElapsed_ = 0;
    int threadsStarted_ = 0;
};

}  // namespace seatkeeper::sim
