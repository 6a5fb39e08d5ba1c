/*
 * Carries platform calls from the free functions at the end to whichever environment is installed,
 * and supplies the default one. Each free function first makes an OutsideCode guard, which raises
 * a per-thread depth until the call returns, then calls through the shared currentEnvironment
 * pointer. That pointer starts at the built-in systemEnvironment, so no call to SetEnvironment is
 * needed first. An installed environment is borrowed, not owned: it must outlive its use here.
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
#include <thread>
#endif

#include <cstdio>
#include <ctime>

#include "platform/posix/environment.h"

namespace seatkeeper::platform {

namespace {
native::SystemEnvironment systemEnvironment;
native::Environment* currentEnvironment = &systemEnvironment;
// A count and not a flag, because an environment may itself call one of the free functions below:
// the depth then goes 1, 2, 1, and the thread still counts as outside until the first guard ends.
thread_local int outsideDepth = 0;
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

uint32_t SystemEnvironment::GetTickCount() {
#ifdef _WIN32
    // The leading :: reaches the system's function; without it the name would find this method,
    // which would call itself without end.
    return ::GetTickCount();
#else
    auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    // The cast below keeps the low 32 bits, so the count wraps to 0 about every 49.7 days.
    // Unsigned subtraction still gives the elapsed time: from 4294967290 to 5 is 11 ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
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
    // The result points into this buffer, so it outlives the call, but the same thread's next
    // lookup overwrites it. Other threads have their own.
    thread_local char name[NI_MAXHOST];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetworkOrder;
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as if
    // they were a name.
    int result = getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name,
                             sizeof name, nullptr, 0, NI_NAMEREQD);
    return result == 0 ? name : nullptr;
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
    // The handle has to be read before detach, after which the object no longer refers to the
    // thread. Without detach, destroying the still joinable object would end the process.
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
    // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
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

MemoryRegion VirtualQuery(uint32_t address) {
    native::OutsideCode outside;
    return currentEnvironment->VirtualQuery(address);
}

}  // namespace seatkeeper::platform
