// The native side of the platform seam. Every platform call of the plug-in is forwarded to the
// current Environment: the simulator and the tests install their own (a virtual clock, a
// stand-in resolver, code writes into a simulated host image, recorded message boxes); the
// SystemEnvironment answers from the machine itself.
#pragma once

#include "platform/platform.h"

namespace seatkeeper::platform::native {

// The file operations of the seam, each of which a test can make fail.
enum class FileOperation : uint8_t { Read, Create, Write, Flush, Close, Move, Delete };
inline constexpr int kFileOperationCount = 7;
// The operation's word in the scenario language and in test names.
const char* FileOperationName(FileOperation operation);

class Environment {
  public:
    virtual ~Environment() = default;

    // Files: the machine's own, through the C runtime, unless an environment keeps its own. The
    // next call of an operation set to fail fails with the error code given, touching nothing.
    virtual FileRead ReadWholeFile(const char* name, std::string& bytes);
    virtual FileHandle CreateFileA(const char* name);
    virtual bool WriteFile(FileHandle file, const void* data, size_t size);
    virtual bool FlushFileBuffers(FileHandle file);
    virtual bool CloseFile(FileHandle file);
    virtual bool MoveFileExA(const char* from, const char* to);
    virtual bool DeleteFileA(const char* name);
    // The call after `passing` more calls of the operation fails (0: the next one).
    void FailNextFileOperation(FileOperation operation, uint32_t error, uint32_t passing = 0);
    // True (and the error set) when the operation was set to fail; the setting is then spent.
    bool TakeFileFault(FileOperation operation);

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

  private:
    struct FileFault {
        uint32_t error = 0;  // 0: none
        uint32_t passing = 0;
    };
    FileFault fileFaults_[kFileOperationCount] = {};
};

// The error code GetLastError answers next on the calling thread.
void SetLastError(uint32_t error);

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
