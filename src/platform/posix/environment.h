// The native side of the platform seam. Every platform call of the plug-in is forwarded to the
// current Environment: the simulator and the tests install their own (a virtual clock, a
// stand-in resolver, code writes into a simulated host image, recorded message boxes); the
// SystemEnvironment answers from the machine itself.
#pragma once

#include "platform/platform.h"

namespace seatkeeper::platform::native {

class Environment {
  public:
    virtual ~Environment() = default;

    virtual uint32_t GetTickCount() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    virtual const char* GetHostByAddr(uint32_t addressNetworkOrder) = 0;
    // No name leads anywhere unless an environment says otherwise.
    virtual int GetHostByName(const char*, uint32_t*, int) { return 0; }
    virtual int MessageBoxA(const char* text, const char* caption, uint32_t type) = 0;
    virtual LibraryHandle LoadLibraryA(const char* name) = 0;
    virtual void* GetProcAddress(LibraryHandle library, const char* name) = 0;
    virtual ThreadHandle CreateThread(ThreadFunction function) = 0;
    // Native code is never unloaded: pinning succeeds unless an environment says otherwise.
    virtual bool PinModule() { return true; }
    virtual uint32_t GetCurrentProcessId() = 0;
    virtual ProcessHandle OpenProcess(uint32_t desiredAccess, bool inheritHandle,
                                      uint32_t processId) = 0;
    virtual bool WriteProcessMemory(ProcessHandle process, uint32_t address, const void* data,
                                    size_t size) = 0;
    virtual bool CloseHandle(ProcessHandle handle) = 0;
    virtual LocalTime GetLocalTime() = 0;
    // The machine's own events unless an environment keeps its own (the simulated platform keeps
    // them on its virtual clock).
    virtual EventHandle CreateEventW();
    virtual bool SetEvent(EventHandle event);
    virtual bool WaitForSingleObject(EventHandle event, uint32_t milliseconds);
    // Without host memory at 32-bit addresses (the machine's own environment, most test
    // environments) nothing there is readable.
    virtual MemoryRegion VirtualQuery(uint32_t address) { return {address, 0, false}; }
};

// The machine's own services: monotonic clock, real sleep and reverse lookup, message boxes on
// standard error, detached threads, events. It loads no libraries and has no host code to write.
class SystemEnvironment : public Environment {
  public:
    uint32_t GetTickCount() override;
    void Sleep(uint32_t milliseconds) override;
    const char* GetHostByAddr(uint32_t addressNetworkOrder) override;
    int GetHostByName(const char* name, uint32_t* addresses, int capacity) override;
    int MessageBoxA(const char* text, const char* caption, uint32_t type) override;
    LibraryHandle LoadLibraryA(const char* name) override;
    void* GetProcAddress(LibraryHandle library, const char* name) override;
    ThreadHandle CreateThread(ThreadFunction function) override;
    uint32_t GetCurrentProcessId() override;
    ProcessHandle OpenProcess(uint32_t desiredAccess, bool inheritHandle,
                              uint32_t processId) override;
    bool WriteProcessMemory(ProcessHandle process, uint32_t address, const void* data,
                            size_t size) override;
    bool CloseHandle(ProcessHandle handle) override;
    LocalTime GetLocalTime() override;
};

// While an object of this class lives, the thread that made it runs code of the plug-in's
// surroundings called from the plug-in: the platform behind this seam, the simulated host and
// its hook library. What that code allocates is the system's or the host's, as it is in the host
// process, where the plug-in's allocation operations serve the plug-in alone; tests that count
// or fail the plug-in's allocations leave it out. Calls nest.
class OutsideCode {
  public:
    OutsideCode();
    ~OutsideCode();
    OutsideCode(const OutsideCode&) = delete;
    OutsideCode& operator=(const OutsideCode&) = delete;
};
// Whether the calling thread is inside such a call now.
bool InOutsideCode();

// Installs environment (null restores the SystemEnvironment). Not synchronised: install before
// any plug-in thread runs.
void SetEnvironment(Environment* environment);
Environment& CurrentEnvironment();

}  // namespace seatkeeper::platform::native
