// The system as the plug-in's intercepted imports see it in the Windows stand-in host: the
// simulator's virtual clock (tick count, sleeps, events, the plug-in's threads), its wall clock and
// its process id, a stand-in resolver, message boxes handed to a sink, and the own process's code
// writes applied to the host model's memory, which is the real memory at the host's addresses.
// A departure from the write protocol (open the own process with all access rights and no
// inheritance, write once, close) is reported at once as a line.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/simulated/environment.h"
#include "sim/host/host_model.h"
#include "sim/host/simulated_system.h"
#include "sim/host/sync.h"
#include "sim/host/virtual_clock.h"

namespace seatkeeper::standin {

class WindowsEnvironment : public platform::native::Environment {
  public:
    using LineSink = std::function<void(const std::string& line)>;
    using MessageBoxSink = std::function<void(const std::string& caption, const std::string& text)>;

    // violations receives "violation: ..." lines (without "host: ").
    WindowsEnvironment(sim::HostModel& model, LineSink violations);

    sim::VirtualClock& Clock() { return clock_; }
    void SetMessageBoxSink(MessageBoxSink sink);
    void SetReverseName(uint32_t addressNetworkOrder, std::string name, uint32_t delayMs);
    // What a forward lookup of name answers after delayMs (no address: no answer). A name without
    // one answers the addresses whose reverse name it is.
    void SetForwardName(std::string name, std::vector<uint32_t> addresses, uint32_t delayMs);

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
    platform::EventHandle CreateEventW() override;
    bool SetEvent(platform::EventHandle event) override;
    bool WaitForSingleObject(platform::EventHandle event, uint32_t milliseconds) override;
    // The plug-in asks the system itself; this answers as the host model's memory stands.
    platform::MemoryRegion VirtualQuery(uint32_t address) override;

  private:
    void Violation(const std::string& text);

    sim::HostModel& model_;
    LineSink violations_;
    sim::VirtualClock clock_;
    sim::ReverseNameTable reverseNames_{clock_};

    sim::Mutex mutex_;  // guards everything below
    MessageBoxSink messageBoxSink_;
    sim::OwnProcessHandles openHandles_;
    std::set<platform::ThreadHandle> threads_;
};

}  // namespace seatkeeper::standin
