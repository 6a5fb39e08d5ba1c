/*
 * Answers a plug-in's system calls from the session's own state instead of the system. Ticks,
 * sleeps, threads, events and local time share one virtual clock, name lookups go to a table, and
 * memory queries and code writes go to the host model. A code write is expected as OpenProcess,
 * one WriteProcessMemory, then CloseHandle; departures are reported as violations, though not all
 * of them make the call fail. The mutex guards the message box sink and the sets of thread and
 * process handles.
 */
#include "standin/host/windows_environment.h"

#include <windows.h>

#include "standin/host/host_image.h"

namespace seatkeeper::standin {

namespace {

// Process handles of the stand-in: far from the values the system gives out, so the other
// handles the plug-in's module closes are never taken for them.
constexpr uintptr_t kFirstProcessHandle = 0x7EED0000;

}  // namespace

WindowsEnvironment::WindowsEnvironment(sim::HostModel& model, LineSink violations)
    : model_(model), violations_(std::move(violations)), openHandles_(kFirstProcessHandle) {}

// WriteProcessMemory and CloseHandle call this while holding mutex_, so a sink should not call
// back into methods that take that lock. With no sink set, the text is dropped.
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
    reverseNames_.Set(addressNetworkOrder, std::move(name), delayMs);
}

void WindowsEnvironment::SetForwardName(std::string name, std::vector<uint32_t> addresses,
                                        uint32_t delayMs) {
    reverseNames_.SetForward(std::move(name), std::move(addresses), delayMs);
}

// --- Clock, threads, wall clock ---

uint32_t WindowsEnvironment::GetTickCount() {
    return clock_.TickCount();
}

void WindowsEnvironment::Sleep(uint32_t milliseconds) {
    clock_.Sleep(milliseconds);
}

// A null function starts nothing and answers null. Otherwise the function runs on a clock thread
// with a null argument.
platform::ThreadHandle WindowsEnvironment::CreateThread(platform::ThreadFunction function) {
    if (function == nullptr) {
        return nullptr;
    }
    platform::ThreadHandle handle = clock_.StartThread([function] { function(nullptr); });
    std::lock_guard lock(mutex_);
    // Recorded before the handle is returned, so that the caller's CloseHandle finds it here and
    // does not take it for an unknown process handle.
    threads_.insert(handle);
    return handle;
}

platform::EventHandle WindowsEnvironment::CreateEventW() {
    return clock_.MakeEvent();
}

bool WindowsEnvironment::SetEvent(platform::EventHandle event) {
    clock_.SignalEvent(event);
    return true;
}

bool WindowsEnvironment::WaitForSingleObject(platform::EventHandle event, uint32_t milliseconds) {
    return clock_.WaitForEvent(event, milliseconds);
}

platform::LocalTime WindowsEnvironment::GetLocalTime() {
    // Whole seconds only, because the division truncates: 1999 ms elapsed adds 1 second to the
    // default time.
    return sim::AddSeconds(sim::kDefaultLocalTime, static_cast<int64_t>(clock_.Elapsed() / 1000));
}

platform::MemoryRegion WindowsEnvironment::VirtualQuery(uint32_t address) {
    return model_.Memory().RegionAt(address);
}

// --- Resolver ---

const char* WindowsEnvironment::GetHostByAddr(uint32_t addressNetworkOrder) {
    // The answer stays valid until this thread's next lookup.
    thread_local std::string answer;
    std::optional<std::string> name = reverseNames_.Resolve(addressNetworkOrder);
    if (!name) {
        return nullptr;
    }
    // Moved into the thread's own string because name ends with this call, while the caller keeps
    // the pointer.
    answer = std::move(*name);
    return answer.c_str();
}

// Answers the number of addresses written, not the number found: three found with a capacity of 2
// gives 2. A null or unknown name gives 0.
int WindowsEnvironment::GetHostByName(const char* name, uint32_t* addresses, int capacity) {
    if (name == nullptr) {
        return 0;
    }
    const std::vector<uint32_t> found = reverseNames_.Forward(name);
    int count = 0;
    for (; count < capacity && count < static_cast<int>(found.size()); ++count) {
        addresses[count] = found[count];
    }
    return count;
}

// --- Message boxes and libraries ---

int WindowsEnvironment::MessageBoxA(const char* text, const char* caption, uint32_t) {
    MessageBoxSink sink;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so a sink that takes its time or calls back
        // here does not block other threads.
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
    // These departures are reported but do not decide the result; only a wrong process id makes
    // the call answer null.
    for (const std::string& fault :
         sim::code_write_faults::OfOpen(desiredAccess, inheritHandle, processId)) {
        Violation("OpenProcess " + fault);
    }
    if (processId != sim::kSimProcessId) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    return openHandles_.Add(desiredAccess);
}

// The lock covers only the handle lookup and its count, and open is not used after it is released,
// since another thread may then close the handle.
bool WindowsEnvironment::WriteProcessMemory(platform::ProcessHandle process, uint32_t address,
                                            const void* data, size_t size) {
    {
        std::lock_guard lock(mutex_);
        sim::OwnProcessHandles::Open* open = openHandles_.Find(process);
        if (open == nullptr) {
            Violation(sim::code_write_faults::WriteThroughClosedHandle(address));
            return false;
        }
        // Counted before the write is tried, so a failed attempt counts too. A second write
        // through one handle is reported and still carried out.
        if (++open->writes > 1) {
            Violation(sim::code_write_faults::SecondWrite(address));
        }
    }
    // Null data and a zero size are turned away before memory is touched. They are reported with
    // the same text as a write the model refuses.
    if (data == nullptr || size == 0 || !WriteWhateverTheProtection(address, size, [&] {
            return model_.WriteCode(address, data, size);
        })) {
        Violation("write of " + std::to_string(size) + " bytes at " +
                  sim::FormatHexAddress(address) + " outside the host's memory");
        return false;
    }
    return true;
}

bool WindowsEnvironment::CloseHandle(platform::ProcessHandle handle) {
    std::lock_guard lock(mutex_);
    // Thread handles are checked first and stay in the set, so closing one again also succeeds.
    if (threads_.count(handle) != 0) {
        return true;  // a thread of the clock: nothing to release
    }
    const sim::OwnProcessHandles::Open* open = openHandles_.Find(handle);
    if (open == nullptr) {
        Violation(sim::code_write_faults::kCloseOfClosedHandle);
        return false;
    }
    // Closing without any attempted write is reported, yet the handle is still removed and the
    // call succeeds. A second close then finds nothing and answers false.
    if (open->writes == 0) {
        Violation(sim::code_write_faults::kClosedWithoutWrite);
    }
    openHandles_.Remove(handle);
    return true;
}

}  // namespace seatkeeper::standin
