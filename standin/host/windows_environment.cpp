#include "standin/host/windows_environment.h"

#include <windows.h>

#include "sim/host/sim_environment.h"

namespace seatkeeper::standin {

namespace {

// Process handles of the stand-in: far from the values the system gives out, so the other
// handles the plug-in's module closes are never taken for them.
constexpr uintptr_t kFirstProcessHandle = 0x7EED0000;

}  // namespace

WindowsEnvironment::WindowsEnvironment(sim::HostModel& model, LineSink violations)
    : model_(model), violations_(std::move(violations)), nextHandle_(kFirstProcessHandle) {}

void WindowsEnvironment::Violation(const std::string& text) {
    if (violations_) {
        violations_("violation: " + text);
    }
}

void WindowsEnvironment::SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard lock(mutex_);
    messageBoxSink_ = std::move(sink);
}

void WindowsEnvironment::SetReverseName(uint32_t addressNetworkOrder, std::string name,
                                        uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    reverseNames_[addressNetworkOrder] = {std::move(name), delayMs};
}

// --- Clock, threads, wall clock ---

uint32_t WindowsEnvironment::GetTickCount() {
    return clock_.TickCount();
}

void WindowsEnvironment::Sleep(uint32_t milliseconds) {
    clock_.Sleep(milliseconds);
}

platform::ThreadHandle WindowsEnvironment::CreateThread(platform::ThreadFunction function) {
    if (function == nullptr) {
        return nullptr;
    }
    platform::ThreadHandle handle = clock_.StartThread([function] { function(nullptr); });
    std::lock_guard lock(mutex_);
    threads_.insert(handle);
    return handle;
}

platform::LocalTime WindowsEnvironment::GetLocalTime() {
    return sim::AddSeconds(sim::kDefaultLocalTime, static_cast<int64_t>(clock_.Elapsed() / 1000));
}

// --- Resolver ---

const char* WindowsEnvironment::GetHostByAddr(uint32_t addressNetworkOrder) {
    // The answer stays valid until this thread's next lookup.
    thread_local std::string answer;
    ReverseName entry;
    {
        std::lock_guard lock(mutex_);
        auto found = reverseNames_.find(addressNetworkOrder);
        if (found == reverseNames_.end()) {
            return nullptr;
        }
        entry = found->second;
    }
    if (entry.delayMs > 0) {
        clock_.Sleep(entry.delayMs);
    }
    answer = entry.name;
    return answer.c_str();
}

// --- Message boxes and libraries ---

int WindowsEnvironment::MessageBoxA(const char* text, const char* caption, uint32_t) {
    MessageBoxSink sink;
    {
        std::lock_guard lock(mutex_);
        sink = messageBoxSink_;
    }
    if (sink) {
        sink(caption != nullptr ? caption : "", text != nullptr ? text : "");
    }
    return IDOK;  // the operator dismissed it
}

// The plug-in loads its libraries from the system; these are never reached.
platform::LibraryHandle WindowsEnvironment::LoadLibraryA(const char*) {
    return nullptr;
}
void* WindowsEnvironment::GetProcAddress(platform::LibraryHandle, const char*) {
    return nullptr;
}

// --- Code writes ---

uint32_t WindowsEnvironment::GetCurrentProcessId() {
    return sim::kSimProcessId;
}

platform::ProcessHandle WindowsEnvironment::OpenProcess(uint32_t desiredAccess, bool inheritHandle,
                                                        uint32_t processId) {
    if (desiredAccess != platform::kProcessAllAccess) {
        Violation("OpenProcess with access mask " + sim::FormatHexAddress(desiredAccess));
    }
    if (inheritHandle) {
        Violation("OpenProcess with an inheritable handle");
    }
    if (processId != sim::kSimProcessId) {
        Violation("OpenProcess of process " + std::to_string(processId) + ", not the own process");
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    auto handle = reinterpret_cast<platform::ProcessHandle>(nextHandle_);
    nextHandle_ += 4;
    openHandles_[handle] = 0;
    return handle;
}

bool WindowsEnvironment::WriteProcessMemory(platform::ProcessHandle process, uint32_t address,
                                            const void* data, size_t size) {
    {
        std::lock_guard lock(mutex_);
        auto open = openHandles_.find(process);
        if (open == openHandles_.end()) {
            Violation("write at " + sim::FormatHexAddress(address) +
                      " through a handle that is not open");
            return false;
        }
        if (++open->second > 1) {
            Violation("second write at " + sim::FormatHexAddress(address) + " through one handle");
        }
    }
    if (data == nullptr || size == 0 || !model_.WriteCode(address, data, size)) {
        Violation("write of " + std::to_string(size) + " bytes at " +
                  sim::FormatHexAddress(address) + " outside the host's memory");
        return false;
    }
    return true;
}

bool WindowsEnvironment::CloseHandle(platform::ProcessHandle handle) {
    std::lock_guard lock(mutex_);
    if (threads_.count(handle) != 0) {
        return true;  // a thread of the clock: nothing to release
    }
    auto open = openHandles_.find(handle);
    if (open == openHandles_.end()) {
        Violation("close of a handle that is not open");
        return false;
    }
    if (open->second == 0) {
        Violation("handle closed without a write");
    }
    openHandles_.erase(open);
    return true;
}

}  // namespace seatkeeper::standin
