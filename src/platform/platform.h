// The platform seam: every operating-system service the plug-in uses, by the names of the
// Windows functions it stands for. The Windows build implements it with those functions
// (src/platform/win32); the native build implements it over an environment that tests and
// the simulator control (src/platform/simulated): a virtual clock, a stand-in resolver, a record
// of code writes and message boxes.
//
// The plug-in's rules call only these functions, never the system directly, so the same rule
// code runs on both tiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#ifndef _WIN32
#include <mutex>
#endif

// Calling form of a thread's start function: the system calls it with its one argument and
// expects it to remove that argument itself on 32-bit Windows. An exception cannot leave a
// thread's start function, so only functions that let none out are thread functions.
#if defined(_WIN32) && defined(__i386__)
#define SK_THREAD_PROC __attribute__((stdcall))
#else
#define SK_THREAD_PROC
#endif

namespace seatkeeper::platform {

using ProcessHandle = void*;
using ThreadHandle = void*;
using LibraryHandle = void*;
using ThreadFunction = unsigned long(SK_THREAD_PROC*)(void* argument) noexcept;
using EventHandle = void*;

// Access mask that opens a process with every right (PROCESS_ALL_ACCESS of the host's system).
inline constexpr uint32_t kProcessAllAccess = 0x1F0FFF;
// The only message-box style the plug-in uses: one OK button.
inline constexpr uint32_t kMessageBoxOk = 0;

// Milliseconds since the system started, wrapping at 2^32.
uint32_t GetTickCount();
// Suspends the calling thread for the given number of milliseconds.
void Sleep(uint32_t milliseconds);

// Reverse name lookup of an IPv4 address (network byte order, as stored in a socket address),
// address family AF_INET. Answers the official host name, or null when there is none. The text
// stays valid until the calling thread's next lookup.
const char* GetHostByAddr(uint32_t addressNetworkOrder);
// Forward lookup of a host name: writes at most capacity of its IPv4 addresses (network byte
// order) to addresses and answers how many it wrote; 0 when the name has none.
int GetHostByName(const char* name, uint32_t* addresses, int capacity);

// A message box with no owner window; answers the button pressed (or what the system answers).
int MessageBoxA(const char* text, const char* caption, uint32_t type);

// Library loading: LoadLibraryA answers null when the library cannot be loaded, GetProcAddress
// null when the library has no entry point of that name.
LibraryHandle LoadLibraryA(const char* name);
void* GetProcAddress(LibraryHandle library, const char* name);

// Pins the module that holds the plug-in's code in memory for the rest of the process
// (GetModuleHandleExW with the pin and from-address flags): no unload can take code away from
// under a thread, a detour or a hook of the plug-in. False when the system refused.
bool PinModule();

// Starts a thread at once with default security and stack size, no argument, no creation
// flags, and no thread id asked for. Answers the thread's handle (null when it failed).
ThreadHandle CreateThread(ThreadFunction function);

// A lock that one thread at a time holds: lock, unlock and try_lock, so that std::lock_guard and
// std::unique_lock take it. A thread never takes it twice (a critical section would let it, the
// C++ library's mutex would not). On Windows it is a critical section, there since the first
// Win32 systems, so the plug-in needs no thread library of the compiler's; making one can throw
// std::bad_alloc on Windows XP and Server 2003, which take memory for it. Natively it is the C++
// library's mutex, which ThreadSanitizer follows.
#ifdef _WIN32
class Lock {
  public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock();
    void unlock();
    bool try_lock();

  private:
    // Room for the system's CRITICAL_SECTION (24 bytes on 32-bit Windows, 40 on 64-bit).
    alignas(void*) unsigned char section_[4 * sizeof(void*) + 2 * sizeof(int32_t)];
};
#else
class Lock {
  public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

  private:
    std::mutex mutex_;
};
#endif

// Events that let one thread wake another. Each is an automatic-reset event without a name
// (CreateEventW with no security attributes, automatic reset, clear at first, no name): setting it
// releases one waiting thread and the event is clear again; with no thread waiting it stays set
// until one waits. CreateEventW answers null when the system has none to give. The plug-in never
// closes its events: they serve threads that run as long as the process.
EventHandle CreateEventW();
bool SetEvent(EventHandle event);
// Waits until the event is set, and clears it, or until the milliseconds have passed
// (kWaitForever: no limit). True when the event was set, false when the time ran out or the wait
// failed.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;
bool WaitForSingleObject(EventHandle event, uint32_t milliseconds);

// Writing the own process's code memory: the process is opened, written once and closed for
// every write, exactly as the host's system is called.
uint32_t GetCurrentProcessId();
ProcessHandle OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId);
bool WriteProcessMemory(ProcessHandle process, uint32_t address, const void* data, size_t size);
bool CloseHandle(ProcessHandle handle);

// What VirtualQuery says of the memory region that holds an address: its extent and whether its
// pages are committed and readable. A region of size 0 means the system could not say.
struct MemoryRegion {
    uint32_t base;
    uint32_t size;
    bool readable;
};
MemoryRegion VirtualQuery(uint32_t address);

// The local calendar date and time of day.
struct LocalTime {
    int year;    // with century
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 59
};
LocalTime GetLocalTime();

// Files of the server's folder (the current directory), for the console's safe rewrite of
// Nicks.cfg. Each operation answers false (or null) on failure, and GetLastError then gives the
// system's error code for it (Windows codes: 2 not found, 5 access denied, 112 disk full).
using FileHandle = void*;
enum class FileRead : uint8_t { Read, Missing, Failed };
// The whole file into bytes.
FileRead ReadWholeFile(const char* name, std::string& bytes);
// A new file, or the file emptied, opened for writing (CreateFileA with CREATE_ALWAYS).
FileHandle CreateFileA(const char* name);
// All size bytes, or false.
bool WriteFile(FileHandle file, const void* data, size_t size);
// Everything written so far to the disk itself.
bool FlushFileBuffers(FileHandle file);
bool CloseFile(FileHandle file);
// from replaces to in one step, to the disk before answering (MoveFileExA with replace-existing
// and write-through).
bool MoveFileExA(const char* from, const char* to);
bool DeleteFileA(const char* name);
uint32_t GetLastError();
// The system's error codes the plug-in names to the operator.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorDiskFull = 112;

}  // namespace seatkeeper::platform
