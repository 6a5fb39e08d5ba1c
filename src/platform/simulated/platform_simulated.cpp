/*
 * Routes platform calls to the installed environment and implements the default file, event and
 * machine services behind them. A free function at the end makes an OutsideCode guard, then calls
 * through currentEnvironment; GetLastError alone reads the per-thread lastError directly. The file
 * methods of Environment first ask TakeFileFault whether a failure was arranged, and only then use
 * the C runtime, turning errno into an error code on failure. Off Windows, events are flags with
 * condition variables kept in one process-wide list. An installed environment is borrowed and must
 * outlive its use here.
 */
#ifdef _WIN32
// nickscheck.exe runs the simulated host on Windows over this same seam. There the machine's
// own services are the system's functions of Windows XP, without the compiler's thread library.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// (winsock2.h first, as the system headers ask)
#include <windows.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#endif

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/simulated/environment.h"

namespace seatkeeper::platform {

namespace {
native::SystemEnvironment systemEnvironment;
native::Environment* currentEnvironment = &systemEnvironment;
thread_local int outsideDepth = 0;
// Written by real file failures, arranged ones and SetLastError. Success does not clear it, so its
// value means something only right after a call has reported failure.
thread_local uint32_t lastError = 0;

// The error of the C runtime's last failure as the Windows code the plug-in names.
uint32_t ErrorOfErrno() {
    // Call this before anything else can change errno. Causes that are not listed share the
    // default: a rename across file systems (EXDEV), for example, comes out as 31.
    switch (errno) {
        case ENOENT:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case ENOSPC:
            return kErrorDiskFull;
        default:
            return 31;  // a device attached to the system is not functioning
    }
}

#ifndef _WIN32
// An automatic-reset event of the machine's own: a flag and the threads that wait for it.
struct MachineEvent {
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by the mutex above. It remembers a set that comes before the wait, but does not
    // count: two sets with no wait between them release one wait.
    bool set = false;
};

// Every event made lives as long as the process, as the system's do for the plug-in, which never
// closes them; a deque keeps each one where it was made. Never destroyed, not even at exit:
// threads may still wait for them then.
struct MachineEvents {
    // Guards only the growth of the list; each event's flag has its own mutex, so making an event
    // does not hold up waits on others.
    std::mutex mutex;
    std::deque<MachineEvent> events;
};
MachineEvents& TheMachineEvents() {
    static MachineEvents* events = new MachineEvents();
    return *events;
}
#endif
}  // namespace

namespace native {

OutsideCode::OutsideCode() {
    ++outsideDepth;
}
OutsideCode::~OutsideCode() {
    --outsideDepth;
}
bool InOutsideCode() {
    return outsideDepth > 0;
}

void SetEnvironment(Environment* environment) {
    currentEnvironment = environment != nullptr ? environment : &systemEnvironment;
}

Environment& CurrentEnvironment() {
    return *currentEnvironment;
}

#ifdef _WIN32
// The system's own events: automatic reset, clear at first, without a name.
EventHandle Environment::CreateEventW() {
    return ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

bool Environment::SetEvent(EventHandle handle) {
    return handle != nullptr && ::SetEvent(handle) != FALSE;
}

bool Environment::WaitForSingleObject(EventHandle handle, uint32_t milliseconds) {
    return handle != nullptr && ::WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
}
#else
EventHandle Environment::CreateEventW() {
    MachineEvents& made = TheMachineEvents();
    std::lock_guard<std::mutex> lock(made.mutex);
    // The handle is the element's own address, which later additions at the end of a deque leave
    // valid. The list keeps ownership, so callers must not delete it.
    return &made.events.emplace_back();
}

bool Environment::SetEvent(EventHandle handle) {
    if (handle == nullptr) {
        return false;
    }
    auto* event = static_cast<MachineEvent*>(handle);
    {
        // The flag changes under the lock so that a waiter cannot find it clear and then miss the
        // notification just before going to sleep.
        std::lock_guard<std::mutex> lock(event->mutex);
        event->set = true;
    }
    event->changed.notify_one();
    return true;
}

bool Environment::WaitForSingleObject(EventHandle handle, uint32_t milliseconds) {
    if (handle == nullptr) {
        return false;
    }
    auto* event = static_cast<MachineEvent*>(handle);
    std::unique_lock<std::mutex> lock(event->mutex);
    // Tested before blocking and after each wake-up: an event already set returns at once, and a
    // spurious wake-up goes back to waiting.
    auto isSet = [event] { return event->set; };
    if (milliseconds == kWaitForever) {
        event->changed.wait(lock, isSet);
    } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet)) {
        return false;
    }
    // Cleared while the lock is still held, so one set lets one waiter through; a second one that
    // wakes finds the flag clear and waits on.
    event->set = false;
    return true;
}
#endif

const char* FileOperationName(FileOperation operation) {
    // Indexed by the enum's value, so the order must follow FileOperation: Move is 5 and gives
    // "move".
    static const char* const kNames[kFileOperationCount] = {"read",  "create", "write", "flush",
                                                            "close", "move",   "delete"};
    return kNames[static_cast<int>(operation)];
}

void SetLastError(uint32_t error) {
    lastError = error;
}

// One setting is kept per operation, and a new one replaces it; an error of 0 cancels it. An
// environment that overrides a file method must call TakeFileFault itself for the setting to have
// effect there.
void Environment::FailNextFileOperation(FileOperation operation, uint32_t error, uint32_t passing) {
    fileFaults_[static_cast<int>(operation)] = {error, passing};
}

// Each call uses up one step of the setting. With passing at 2, the first two calls count it down
// to 0 and go ahead, the third fails with the error, and the fourth goes ahead because the error
// is 0 again.
bool Environment::TakeFileFault(FileOperation operation) {
    FileFault& fault = fileFaults_[static_cast<int>(operation)];
    if (fault.error == 0)
        return false;
    if (fault.passing > 0) {
        --fault.passing;
        return false;
    }
    lastError = fault.error;
    fault.error = 0;
    return true;
}

// When the file cannot be opened, or a failure was arranged, bytes keeps its old content; when
// reading breaks off midway, it holds the part read so far. A file of 20000 bytes arrives as 8192,
// 8192 and 3616.
FileRead Environment::ReadWholeFile(const char* name, std::string& bytes) {
    if (TakeFileFault(FileOperation::Read))
        return FileRead::Failed;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        lastError = ErrorOfErrno();
        // Only a real open failure can answer Missing. An arranged one has already returned
        // Failed, whatever its error code.
        return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    }
    bytes.clear();
    char block[8192];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    // fread gives 0 both at the end and on an error, and ferror tells them apart. It must be asked
    // before fclose, which ends the stream and may change errno.
    const bool failed = std::ferror(file) != 0;
    if (failed)
        lastError = ErrorOfErrno();
    std::fclose(file);
    return failed ? FileRead::Failed : FileRead::Read;
}

FileHandle Environment::CreateFileA(const char* name) {
    if (TakeFileFault(FileOperation::Create))
        return nullptr;
    // Opening with "wb" empties an existing file, so the fault check has to come first to leave
    // that file as it was.
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr)
        lastError = ErrorOfErrno();
    return file;
}

bool Environment::WriteFile(FileHandle file, const void* data, size_t size) {
    if (TakeFileFault(FileOperation::Write))
        return false;
    // With an element size of 1 the result counts bytes, so a short write shows. Data may still
    // sit in the runtime's buffer, and a full disk may then surface only at the flush or close.
    if (std::fwrite(data, 1, size, static_cast<std::FILE*>(file)) != size) {
        lastError = ErrorOfErrno();
        return false;
    }
    return true;
}

bool Environment::FlushFileBuffers(FileHandle file) {
    if (TakeFileFault(FileOperation::Flush))
        return false;
    if (std::fflush(static_cast<std::FILE*>(file)) != 0) {
        lastError = ErrorOfErrno();
        return false;
    }
#ifndef _WIN32
    // fflush above only hands the runtime's buffer to the kernel; fsync then asks for it to reach
    // the device. The other way round, buffered bytes would be left out.
    if (fsync(fileno(static_cast<std::FILE*>(file))) != 0) {
        lastError = ErrorOfErrno();
        return false;
    }
#endif
    return true;
}

bool Environment::CloseFile(FileHandle file) {
    // A failed close still gives the handle back, as the system's does.
    const bool failed = TakeFileFault(FileOperation::Close);
    // fclose stands first in the condition so that it runs even when a failure was arranged; the
    // second test then keeps a real error from replacing the arranged one.
    if (std::fclose(static_cast<std::FILE*>(file)) != 0 && !failed) {
        lastError = ErrorOfErrno();
        return false;
    }
    return !failed;
}

bool Environment::MoveFileExA(const char* from, const char* to) {
    if (TakeFileFault(FileOperation::Move))
        return false;
    // On POSIX an existing target is replaced in one step, so a reader of that name finds either
    // the old file or the new one.
    if (std::rename(from, to) != 0) {
        lastError = ErrorOfErrno();
        return false;
    }
    return true;
}

bool Environment::DeleteFileA(const char* name) {
    if (TakeFileFault(FileOperation::Delete))
        return false;
    if (std::remove(name) != 0) {
        lastError = ErrorOfErrno();
        return false;
    }
    return true;
}

uint32_t SystemEnvironment::GetTickCount() {
#ifdef _WIN32
    return ::GetTickCount();
#else
    auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    // Keeping the low 32 bits makes the count wrap about every 49.7 days, so compare ticks by
    // unsigned subtraction and not by size.
    return static_cast<uint32_t>(ms);
#endif
}

void SystemEnvironment::Sleep(uint32_t milliseconds) {
#ifdef _WIN32
    ::Sleep(milliseconds);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

const char* SystemEnvironment::GetHostByAddr(uint32_t addressNetworkOrder) {
    thread_local char name[NI_MAXHOST];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetworkOrder;
    int result = getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name,
                             sizeof name, nullptr, 0, NI_NAMEREQD);
    return result == 0 ? name : nullptr;
}

int SystemEnvironment::GetHostByName(const char* name, uint32_t* addresses, int capacity) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid for every
    // entry.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) {
        return 0;
    }
    int count = 0;
    // Results beyond capacity are dropped, and a capacity of 0 writes nothing. The addresses stay
    // in network order, as GetHostByAddr takes them.
    for (const addrinfo* item = found; item != nullptr && count < capacity; item = item->ai_next) {
        addresses[count++] = reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr.s_addr;
    }
    freeaddrinfo(found);
    return count;
}

int SystemEnvironment::MessageBoxA(const char* text, const char* caption, uint32_t) {
    std::fprintf(stderr, "[%s] %s\n", caption != nullptr ? caption : "",
                 text != nullptr ? text : "");
    return 1;
}

LibraryHandle SystemEnvironment::LoadLibraryA(const char*) {
    return nullptr;
}

void* SystemEnvironment::GetProcAddress(LibraryHandle, const char*) {
    return nullptr;
}

ThreadHandle SystemEnvironment::CreateThread(ThreadFunction function) {
#ifdef _WIN32
    return ::CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(function), nullptr,
                          0, nullptr);
#else
    std::thread thread(function, nullptr);
    // Read before detach, after which the thread object no longer refers to the thread.
    auto handle = reinterpret_cast<ThreadHandle>(thread.native_handle());
    thread.detach();
    return handle;
#endif
}

uint32_t SystemEnvironment::GetCurrentProcessId() {
#ifdef _WIN32
    return static_cast<uint32_t>(_getpid());
#else
    return static_cast<uint32_t>(getpid());
#endif
}

ProcessHandle SystemEnvironment::OpenProcess(uint32_t, bool, uint32_t) {
    return nullptr;
}

bool SystemEnvironment::WriteProcessMemory(ProcessHandle, uint32_t, const void*, size_t) {
    return false;
}

bool SystemEnvironment::CloseHandle(ProcessHandle) {
    return false;
}

LocalTime SystemEnvironment::GetLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace native

uint32_t GetTickCount() {
    native::OutsideCode outside;
    return currentEnvironment->GetTickCount();
}
void Sleep(uint32_t milliseconds) {
    native::OutsideCode outside;
    currentEnvironment->Sleep(milliseconds);
}
const char* GetHostByAddr(uint32_t address) {
    native::OutsideCode outside;
    return currentEnvironment->GetHostByAddr(address);
}
int GetHostByName(const char* name, uint32_t* addresses, int capacity) {
    native::OutsideCode outside;
    return currentEnvironment->GetHostByName(name, addresses, capacity);
}
int MessageBoxA(const char* text, const char* caption, uint32_t type) {
    native::OutsideCode outside;
    return currentEnvironment->MessageBoxA(text, caption, type);
}
LibraryHandle LoadLibraryA(const char* name) {
    native::OutsideCode outside;
    return currentEnvironment->LoadLibraryA(name);
}
void* GetProcAddress(LibraryHandle library, const char* name) {
    native::OutsideCode outside;
    return currentEnvironment->GetProcAddress(library, name);
}
bool PinModule() {
    native::OutsideCode outside;
    return currentEnvironment->PinModule();
}
ThreadHandle CreateThread(ThreadFunction function) {
    native::OutsideCode outside;
    return currentEnvironment->CreateThread(function);
}
uint32_t GetCurrentProcessId() {
    native::OutsideCode outside;
    return currentEnvironment->GetCurrentProcessId();
}
ProcessHandle OpenProcess(uint32_t access, bool inherit, uint32_t processId) {
    native::OutsideCode outside;
    return currentEnvironment->OpenProcess(access, inherit, processId);
}
bool WriteProcessMemory(ProcessHandle process, uint32_t address, const void* data, size_t size) {
    native::OutsideCode outside;
    return currentEnvironment->WriteProcessMemory(process, address, data, size);
}
bool CloseHandle(ProcessHandle handle) {
    native::OutsideCode outside;
    return currentEnvironment->CloseHandle(handle);
}
LocalTime GetLocalTime() {
    native::OutsideCode outside;
    return currentEnvironment->GetLocalTime();
}

EventHandle CreateEventW() {
    native::OutsideCode outside;
    return currentEnvironment->CreateEventW();
}
bool SetEvent(EventHandle event) {
    native::OutsideCode outside;
    return currentEnvironment->SetEvent(event);
}
// The guard lives through the whole wait, so the thread counts as outside while it is blocked.
bool WaitForSingleObject(EventHandle event, uint32_t milliseconds) {
    native::OutsideCode outside;
    return currentEnvironment->WaitForSingleObject(event, milliseconds);
}

MemoryRegion VirtualQuery(uint32_t address) {
    native::OutsideCode outside;
    return currentEnvironment->VirtualQuery(address);
}

// The string grows while the guard lives, so its allocations here count as outside code and not as
// the plug-in's.
FileRead ReadWholeFile(const char* name, std::string& bytes) {
    native::OutsideCode outside;
    return currentEnvironment->ReadWholeFile(name, bytes);
}
FileHandle CreateFileA(const char* name) {
    native::OutsideCode outside;
    return currentEnvironment->CreateFileA(name);
}
bool WriteFile(FileHandle file, const void* data, size_t size) {
    native::OutsideCode outside;
    return currentEnvironment->WriteFile(file, data, size);
}
bool FlushFileBuffers(FileHandle file) {
    native::OutsideCode outside;
    return currentEnvironment->FlushFileBuffers(file);
}
bool CloseFile(FileHandle file) {
    native::OutsideCode outside;
    return currentEnvironment->CloseFile(file);
}
bool MoveFileExA(const char* from, const char* to) {
    native::OutsideCode outside;
    return currentEnvironment->MoveFileExA(from, to);
}
bool DeleteFileA(const char* name) {
    native::OutsideCode outside;
    return currentEnvironment->DeleteFileA(name);
}
// Answers from this seam's own variable, not the system's, so an environment that replaces file
// operations has to report its errors through SetLastError.
uint32_t GetLastError() {
    return lastError;
}

}  // namespace seatkeeper::platform
