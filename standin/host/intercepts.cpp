#include "standin/host/intercepts.h"

#include <winsock2.h>
// (winsock2.h first, as the system headers ask)
#include <windows.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "sim/host/sync.h"
#include "standin/host/imports.h"

namespace seatkeeper::standin {

namespace {

using platform::native::Environment;

Environment* environment = nullptr;

// Handles the environment gave out (process, thread and event handles): only those go back to it.
sim::Mutex handlesMutex;
std::set<HANDLE> environmentHandles;

// Threads started through the environment: their sleeps are on its clock. Other threads of the
// plug-in's module (its runtime's own waits) sleep for real.
sim::Mutex threadsMutex;
std::set<DWORD> clockThreads;
std::deque<LPTHREAD_START_ROUTINE> pendingStarts;

bool OnClockThread() {
    std::lock_guard<sim::Mutex> lock(threadsMutex);
    return clockThreads.count(GetCurrentThreadId()) != 0;
}

void KeepHandle(HANDLE handle) {
    if (handle != nullptr) {
        std::lock_guard<sim::Mutex> lock(handlesMutex);
        environmentHandles.insert(handle);
    }
}

bool IsEnvironmentHandle(HANDLE handle) {
    std::lock_guard<sim::Mutex> lock(handlesMutex);
    return environmentHandles.count(handle) != 0;
}

// --- The replacements, in the system functions' calling forms ---

HANDLE WINAPI StandinOpenProcess(DWORD access, BOOL inherit, DWORD processId) {
    HANDLE handle = environment->OpenProcess(access, inherit != FALSE, processId);
    KeepHandle(handle);
    return handle;
}

BOOL WINAPI StandinWriteProcessMemory(HANDLE process, LPVOID address, LPCVOID data, SIZE_T size,
                                      SIZE_T* written) {
    bool ok = environment->WriteProcessMemory(
        process, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)), data, size);
    if (written != nullptr) {
        *written = ok ? size : 0;
    }
    if (ok) {
        // The bytes may be code that runs next.
        FlushInstructionCache(GetCurrentProcess(), address, size);
    }
    return ok ? TRUE : FALSE;
}

// Files the plug-in opened for writing: their close may be set to fail.
sim::Mutex filesMutex;
std::set<HANDLE> writtenFiles;

using platform::native::FileOperation;

// True, with the error set, when the environment set this file operation to fail.
bool FileFault(FileOperation operation) {
    if (!environment->TakeFileFault(operation))
        return false;
    SetLastError(platform::GetLastError());
    return true;
}

BOOL WINAPI StandinCloseHandle(HANDLE handle) {
    if (IsEnvironmentHandle(handle)) {
        return environment->CloseHandle(handle) ? TRUE : FALSE;
    }
    bool written;
    {
        std::lock_guard<sim::Mutex> lock(filesMutex);
        written = writtenFiles.erase(handle) != 0;
    }
    if (written && FileFault(FileOperation::Close)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return FALSE;
    }
    return CloseHandle(handle);
}

HANDLE WINAPI StandinCreateFileA(LPCSTR name, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE templateFile) {
    const bool writing = (access & GENERIC_WRITE) != 0;
    if (FileFault(writing ? FileOperation::Create : FileOperation::Read))
        return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(name, access, share, security, disposition, flags, templateFile);
    if (writing && file != INVALID_HANDLE_VALUE) {
        std::lock_guard<sim::Mutex> lock(filesMutex);
        writtenFiles.insert(file);
    }
    return file;
}

BOOL WINAPI StandinWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                             LPOVERLAPPED overlapped) {
    if (FileFault(FileOperation::Write)) {
        if (written != nullptr)
            *written = 0;
        return FALSE;
    }
    return WriteFile(file, data, size, written, overlapped);
}

BOOL WINAPI StandinFlushFileBuffers(HANDLE file) {
    return FileFault(FileOperation::Flush) ? FALSE : FlushFileBuffers(file);
}

BOOL WINAPI StandinMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    return FileFault(FileOperation::Move) ? FALSE : MoveFileExA(from, to, flags);
}

BOOL WINAPI StandinDeleteFileA(LPCSTR name) {
    return FileFault(FileOperation::Delete) ? FALSE : DeleteFileA(name);
}

DWORD WINAPI StandinGetCurrentProcessId() {
    return environment->GetCurrentProcessId();
}

DWORD WINAPI StandinGetTickCount() {
    return environment->GetTickCount();
}

VOID WINAPI StandinSleep(DWORD milliseconds) {
    if (OnClockThread()) {
        environment->Sleep(milliseconds);
    } else {
        Sleep(milliseconds);
    }
}

VOID WINAPI StandinGetLocalTime(SYSTEMTIME* out) {
    platform::LocalTime now = environment->GetLocalTime();
    // Day of the week by Sakamoto's method: 0 is Sunday.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int year = now.year - (now.month < 3 ? 1 : 0);
    int weekday =
        (year + year / 4 - year / 100 + year / 400 + offsets[(now.month - 1) % 12] + now.day) % 7;
    out->wYear = static_cast<WORD>(now.year);
    out->wMonth = static_cast<WORD>(now.month);
    out->wDayOfWeek = static_cast<WORD>(weekday);
    out->wDay = static_cast<WORD>(now.day);
    out->wHour = static_cast<WORD>(now.hour);
    out->wMinute = static_cast<WORD>(now.minute);
    out->wSecond = static_cast<WORD>(now.second);
    out->wMilliseconds = 0;
}

// Every thread the environment starts begins here: it takes its start function (queued by the
// CreateThread below, in order), marks itself as a clock thread and runs it.
unsigned long WINAPI ClockThreadStart(void*) noexcept {
    LPTHREAD_START_ROUTINE start = nullptr;
    {
        std::lock_guard<sim::Mutex> lock(threadsMutex);
        start = pendingStarts.front();
        pendingStarts.pop_front();
        clockThreads.insert(GetCurrentThreadId());
    }
    return start(nullptr);
}

HANDLE WINAPI StandinCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                                  LPTHREAD_START_ROUTINE start, LPVOID argument, DWORD flags,
                                  LPDWORD threadId) {
    if (security != nullptr || stackSize != 0 || argument != nullptr || flags != 0 ||
        threadId != nullptr) {
        // Not the plug-in's one form of thread start: a real thread.
        return CreateThread(security, stackSize, start, argument, flags, threadId);
    }
    {
        std::lock_guard<sim::Mutex> lock(threadsMutex);
        pendingStarts.push_back(start);
    }
    HANDLE handle = environment->CreateThread(&ClockThreadStart);
    KeepHandle(handle);
    return handle;
}

// The plug-in's events are the environment's, on its clock: the plug-in makes each in one form
// (no security attributes, automatic reset, clear at first, no name). Events of any other form,
// and every handle the environment did not make, are the system's, as the plug-in's runtime uses
// them.
HANDLE WINAPI StandinCreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset,
                                  BOOL initialState, LPCWSTR name) {
    if (security != nullptr || manualReset != FALSE || initialState != FALSE || name != nullptr) {
        return CreateEventW(security, manualReset, initialState, name);
    }
    HANDLE handle = environment->CreateEventW();
    KeepHandle(handle);
    return handle;
}

BOOL WINAPI StandinSetEvent(HANDLE event) {
    if (IsEnvironmentHandle(event)) {
        return environment->SetEvent(event) ? TRUE : FALSE;
    }
    return SetEvent(event);
}

DWORD WINAPI StandinWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (IsEnvironmentHandle(handle)) {
        return environment->WaitForSingleObject(handle, milliseconds) ? WAIT_OBJECT_0
                                                                      : WAIT_TIMEOUT;
    }
    return WaitForSingleObject(handle, milliseconds);
}

// The addresses a forward lookup answers, at most (the plug-in asks for fewer).
constexpr int kForwardAddresses = 16;

// One answer per thread and kind of lookup, valid until the thread's next lookup of that kind.
struct LookupAnswer {
    char name[256];
    char* aliases[1];
    uint32_t addresses[kForwardAddresses];
    char* list[kForwardAddresses + 1];
    hostent entry;
};

// Fills answer with name and the first count of addresses (network order, 1 to
// kForwardAddresses) as the system's hostent holds them.
hostent* FillAnswer(LookupAnswer& answer, const char* name, int count) {
    std::strncpy(answer.name, name, sizeof answer.name - 1);
    answer.name[sizeof answer.name - 1] = '\0';
    answer.aliases[0] = nullptr;
    for (int i = 0; i < count; ++i) {
        answer.list[i] = reinterpret_cast<char*>(&answer.addresses[i]);
    }
    answer.list[count] = nullptr;
    answer.entry.h_name = answer.name;
    answer.entry.h_aliases = answer.aliases;
    answer.entry.h_addrtype = AF_INET;
    answer.entry.h_length = 4;
    answer.entry.h_addr_list = answer.list;
    return &answer.entry;
}

hostent* WSAAPI StandinGetHostByAddr(const char* address, int length, int type) {
    thread_local LookupAnswer answer;
    if (address == nullptr || length != 4 || type != AF_INET) {
        WSASetLastError(WSAEINVAL);
        return nullptr;
    }
    uint32_t addressNetworkOrder;
    std::memcpy(&addressNetworkOrder, address, sizeof addressNetworkOrder);
    const char* name = environment->GetHostByAddr(addressNetworkOrder);
    if (name == nullptr) {
        WSASetLastError(WSANO_DATA);
        return nullptr;
    }
    answer.addresses[0] = addressNetworkOrder;
    return FillAnswer(answer, name, 1);
}

hostent* WSAAPI StandinGetHostByName(const char* name) {
    thread_local LookupAnswer answer;
    if (name == nullptr) {
        WSASetLastError(WSAEINVAL);
        return nullptr;
    }
    const int count = environment->GetHostByName(name, answer.addresses, kForwardAddresses);
    if (count <= 0) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    return FillAnswer(answer, name, count);
}

int WINAPI StandinMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    return environment->MessageBoxA(text, caption, type);
}

// gethostbyaddr is ordinal 51 of the socket libraries, for a module that imports it so.
constexpr uint16_t kGetHostByAddrOrdinal = 51;
// gethostbyname is ordinal 52.
constexpr uint16_t kGetHostByNameOrdinal = 52;

}  // namespace

void SetInterceptEnvironment(Environment* installed) {
    environment = installed;
}

std::vector<std::string> InterceptPluginImports(void* module) {
    auto entry = [](const char* library, const char* name, auto* replacement,
                    uint16_t ordinal = 0) {
        return ImportReplacement{library, name, ordinal, reinterpret_cast<void*>(replacement)};
    };
    return ReplaceImports(
        module,
        {
            entry("kernel32.dll", "OpenProcess", &StandinOpenProcess),
            entry("kernel32.dll", "WriteProcessMemory", &StandinWriteProcessMemory),
            entry("kernel32.dll", "CloseHandle", &StandinCloseHandle),
            entry("kernel32.dll", "CreateFileA", &StandinCreateFileA),
            entry("kernel32.dll", "WriteFile", &StandinWriteFile),
            entry("kernel32.dll", "FlushFileBuffers", &StandinFlushFileBuffers),
            entry("kernel32.dll", "MoveFileExA", &StandinMoveFileExA),
            entry("kernel32.dll", "DeleteFileA", &StandinDeleteFileA),
            entry("kernel32.dll", "GetCurrentProcessId", &StandinGetCurrentProcessId),
            entry("kernel32.dll", "GetTickCount", &StandinGetTickCount),
            entry("kernel32.dll", "Sleep", &StandinSleep),
            entry("kernel32.dll", "GetLocalTime", &StandinGetLocalTime),
            entry("kernel32.dll", "CreateThread", &StandinCreateThread),
            entry("kernel32.dll", "CreateEventW", &StandinCreateEventW),
            entry("kernel32.dll", "SetEvent", &StandinSetEvent),
            entry("kernel32.dll", "WaitForSingleObject", &StandinWaitForSingleObject),
            entry("ws2_32.dll", "gethostbyaddr", &StandinGetHostByAddr, kGetHostByAddrOrdinal),
            entry("wsock32.dll", "gethostbyaddr", &StandinGetHostByAddr, kGetHostByAddrOrdinal),
            entry("ws2_32.dll", "gethostbyname", &StandinGetHostByName, kGetHostByNameOrdinal),
            entry("wsock32.dll", "gethostbyname", &StandinGetHostByName, kGetHostByNameOrdinal),
            entry("user32.dll", "MessageBoxA", &StandinMessageBoxA),
        });
}

bool InterceptMessageBoxes() {
    HMODULE user32 = LoadLibraryA("user32.dll");
    void* function = user32 != nullptr
                         ? reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxA"))
                         : nullptr;
    return function != nullptr &&
           RedirectFunction(function, reinterpret_cast<void*>(&StandinMessageBoxA));
}

}  // namespace seatkeeper::standin
