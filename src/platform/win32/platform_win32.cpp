// Windows side of the platform seam: each call is the Windows function of the same name.
// The sockets header must come before windows.h.
#include <winsock2.h>

#include <cstring>

#include <windows.h>

#include "platform/page_protection.h"
#include "platform/platform.h"

namespace seatkeeper::platform {

// VirtualQuery below hands the system's State and Protect to PagesAreReadable untranslated, so the
// seam's constants must equal the Windows ones; a mismatch stops the build here.
static_assert(kMemCommit == MEM_COMMIT && kPageNoAccess == PAGE_NOACCESS &&
              kPageReadOnly == PAGE_READONLY && kPageReadWrite == PAGE_READWRITE &&
              kPageWriteCopy == PAGE_WRITECOPY && kPageExecute == PAGE_EXECUTE &&
              kPageExecuteRead == PAGE_EXECUTE_READ &&
              kPageExecuteReadWrite == PAGE_EXECUTE_READWRITE &&
              kPageExecuteWriteCopy == PAGE_EXECUTE_WRITECOPY && kPageGuard == PAGE_GUARD);

// The count wraps to zero after about 49.7 days, so measure a span by unsigned subtraction of two
// readings, not by comparing them.
uint32_t GetTickCount() {
    return ::GetTickCount();
}

void Sleep(uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

// The name returned lies in storage that Winsock reuses: copy it before the next lookup on the
// same thread. Null means the lookup gave no entry.
const char* GetHostByAddr(uint32_t addressNetworkOrder) {
    const hostent* entry =
        ::gethostbyaddr(reinterpret_cast<const char*>(&addressNetworkOrder), 4, AF_INET);
    return entry != nullptr ? entry->h_name : nullptr;
}

int GetHostByName(const char* name, uint32_t* addresses, int capacity) {
    const hostent* entry = ::gethostbyname(name);
    // Each address is copied below as exactly four bytes, so an entry of another family or length
    // counts as no answer.
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4) {
        return 0;
    }
    int count = 0;
    // The capacity is tested before the list is read, and a null entry ends the list: three
    // addresses with a capacity of 2 store two and return 2.
    for (; count < capacity && entry->h_addr_list[count] != nullptr; ++count) {
        std::memcpy(&addresses[count], entry->h_addr_list[count], 4);
    }
    return count;
}

int MessageBoxA(const char* text, const char* caption, uint32_t type) {
    return ::MessageBoxA(nullptr, text, caption, type);
}

LibraryHandle LoadLibraryA(const char* name) {
    return ::LoadLibraryA(name);
}

void* GetProcAddress(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

// FROM_ADDRESS makes Windows take the second argument as an address inside the module rather than
// a name, so this finds the module holding this very function whatever its file is called. PIN
// then keeps it loaded until the process ends, however often it is freed.
bool PinModule() {
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(
               GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
               reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&PinModule)),
               &module) != FALSE;
}

// The cast keeps the compiler from checking the signature, so the function must really have the
// calling convention Windows uses for a thread's start. It receives a null parameter.
ThreadHandle CreateThread(ThreadFunction function) {
    return ::CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(function), nullptr,
                          0, nullptr);
}

// Auto-reset and not signalled at first: a successful wait resets the event, and two SetEvent
// calls before a wait release just one.
EventHandle CreateEventW() {
    return ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

bool SetEvent(EventHandle event) {
    return ::SetEvent(event) != FALSE;
}

// False covers a failed wait as well as a timeout.
bool WaitForSingleObject(EventHandle event, uint32_t milliseconds) {
    return ::WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

uint32_t GetCurrentProcessId() {
    return ::GetCurrentProcessId();
}

ProcessHandle OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId) {
    return ::OpenProcess(desiredAccess, inheritHandle ? TRUE : FALSE, processId);
}

bool WriteProcessMemory(ProcessHandle process, uint32_t address, const void* data, size_t size) {
    return ::WriteProcessMemory(process, reinterpret_cast<void*>(static_cast<uintptr_t>(address)),
                                data, size, nullptr) != FALSE;
}

bool CloseHandle(ProcessHandle handle) {
    return ::CloseHandle(handle) != FALSE;
}

MemoryRegion VirtualQuery(uint32_t address) {
    MEMORY_BASIC_INFORMATION info;
    if (::VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), &info,
                       sizeof info) == 0) {
        // A failed query gives a region of size zero, so a caller stepping by the size must check
        // for it or it would not advance.
        return {address, 0, false};
    }
    // The base is the start of the page holding the address, and the size counts from there: with
    // 4 KB pages, 0x00401234 gives the base 0x00401000.
    return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.BaseAddress)),
            static_cast<uint32_t>(info.RegionSize), PagesAreReadable(info.State, info.Protect)};
}

LocalTime GetLocalTime() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

FileRead ReadWholeFile(const char* name, std::string& bytes) {
    HANDLE file = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Nothing has touched bytes yet, so a file that can't be opened leaves the caller's old
    // contents in place; a read failing later leaves the part read so far.
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                              : FileRead::Failed;
    }
    bytes.clear();
    char block[8192];
    bool read = true;
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(file, block, sizeof block, &got, nullptr) == FALSE) {
            read = false;
            break;
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0)
            break;
        bytes.append(block, got);
    }
    // CloseHandle may change the thread's last error, so the read's error is put back for a caller
    // that asks GetLastError.
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return read ? FileRead::Read : FileRead::Failed;
}

FileHandle CreateFileA(const char* name) {
    HANDLE file = ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // Windows reports failure here as INVALID_HANDLE_VALUE, not null; callers such as WriteWhole
    // test for null.
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool WriteFile(FileHandle file, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        if (::WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) == FALSE)
            return false;
        // Success with nothing written would repeat this loop forever. It ends as a failure, with
        // an error code set because the system call gave none.
        if (written == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool FlushFileBuffers(FileHandle file) {
    return ::FlushFileBuffers(file) != FALSE;
}

bool CloseFile(FileHandle file) {
    return ::CloseHandle(file) != FALSE;
}

bool MoveFileExA(const char* from, const char* to) {
    // Without the flag that allows copying, a move to another volume fails. Write-through holds
    // the return until the move has reached the disk.
    return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool DeleteFileA(const char* name) {
    return ::DeleteFileA(name) != FALSE;
}

uint32_t GetLastError() {
    return ::GetLastError();
}

}  // namespace seatkeeper::platform
