/*
 * Simulates the platform for the plug-in: time, threads and events run on clock_, name lookups on
 * reverseNames_, the hook library on hooks_, and code writes end in the host model's memory.
 * Requests for libraries, message boxes, address lookups and code writes are also logged, so that
 * a test can read back what was asked, including what was refused. One mutex_ guards these logs
 * and the settings. It is released before the clock, the resolver or a message box sink is called,
 * but held across a code write, so the log has the order in which the writes took place.
 */
#include "sim_environment.h"

#ifdef _WIN32
// nickscheck.exe runs the simulated host on Windows.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// The Windows C runtime has the comparison without regard to case under this other name;
// LoadLibraryA uses it.
#define strcasecmp _stricmp
#else
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace seatkeeper::sim {

SimEnvironment::SimEnvironment(HostModel& model) : model_(model) {}

SimEnvironment::~SimEnvironment() = default;

// Pins the wall clock to a point on the simulated clock instead of storing a running time. Both
// values change under one lock, because GetLocalTime needs them as a pair.
void SimEnvironment::SetLocalTime(const platform::LocalTime& now) {
    uint64_t elapsed = clock_.Elapsed();
    std::lock_guard lock(mutex_);
    wallStart_ = now;
    wallStartElapsed_ = elapsed;
}

int SimEnvironment::ThreadsStarted() const {
    std::lock_guard lock(mutex_);
    return threadsStarted_;
}

platform::LocalTime SimEnvironment::GetLocalTime() {
    uint64_t elapsed = clock_.Elapsed();
    std::lock_guard lock(mutex_);
    // Whole seconds since the pin are added and the rest is dropped: pinned to 12:00:00 at 5000
    // ms, the clock at 7500 ms gives 2500 / 1000 = 2, so 12:00:02.
    return AddSeconds(wallStart_, static_cast<int64_t>((elapsed - wallStartElapsed_) / 1000));
}

platform::MemoryRegion SimEnvironment::VirtualQuery(uint32_t address) {
    // Asked of the model each time, so a region removed or given another protection shows at the
    // next query.
    return model_.Memory().RegionAt(address);
}

// --- Clock and threads ---

uint32_t SimEnvironment::GetTickCount() {
    return clock_.TickCount();
}

void SimEnvironment::Sleep(uint32_t milliseconds) {
    clock_.Sleep(milliseconds);
}

platform::ThreadHandle SimEnvironment::CreateThread(platform::ThreadFunction function) {
    if (function == nullptr) {
        return nullptr;
    }
    {
        // The count is raised before the thread starts, so the new thread already finds itself
        // counted. The lock ends with this block, since that thread may call functions here that
        // take mutex_.
        std::lock_guard lock(mutex_);
        ++threadsStarted_;
    }
    return clock_.StartThread([function] { function(nullptr); });
}

platform::EventHandle SimEnvironment::CreateEventW() {
    return clock_.MakeEvent();
}

bool SimEnvironment::SetEvent(platform::EventHandle event) {
    if (event == nullptr) {
        return false;
    }
    clock_.SignalEvent(event);
    return true;
}

bool SimEnvironment::WaitForSingleObject(platform::EventHandle event, uint32_t milliseconds) {
    // A null event answers false at once, without reaching the clock.
    return event != nullptr && clock_.WaitForEvent(event, milliseconds);
}

// --- Resolver ---

void SimEnvironment::SetReverseName(uint32_t addressNetworkOrder, std::string name,
                                    uint32_t delayMs) {
    reverseNames_.Set(addressNetworkOrder, std::move(name), delayMs);
}

void SimEnvironment::RemoveReverseName(uint32_t addressNetworkOrder) {
    reverseNames_.Remove(addressNetworkOrder);
}

void SimEnvironment::SetForwardName(std::string name, std::vector<uint32_t> addresses,
                                    uint32_t delayMs) {
    reverseNames_.SetForward(std::move(name), std::move(addresses), delayMs);
}

// Names set by the test come first; the system is asked only when they give no address and
// UseSystemResolver has allowed it. The answer is the number of addresses written, cut to
// capacity: three found with room for two gives 2, and an unknown name gives 0.
int SimEnvironment::GetHostByName(const char* name, uint32_t* addresses, int capacity) {
    bool askSystem;
    {
        std::lock_guard lock(mutex_);
        askSystem = systemResolver_;
    }
    // Done without mutex_, so a lookup that takes its time does not hold up the other calls.
    const std::vector<uint32_t> found = reverseNames_.Forward(name);
    if (found.empty() && askSystem) {
        return platform::native::SystemEnvironment().GetHostByName(name, addresses, capacity);
    }
    int count = 0;
    for (; count < capacity && count < static_cast<int>(found.size()); ++count) {
        addresses[count] = found[count];
    }
    return count;
}

void SimEnvironment::UseSystemResolver(bool use) {
    std::lock_guard lock(mutex_);
    systemResolver_ = use;
}

std::vector<uint32_t> SimEnvironment::Lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

const char* SimEnvironment::GetHostByAddr(uint32_t addressNetworkOrder) {
    // The answer stays valid until this thread's next lookup.
    thread_local std::string answer;
    bool askSystem;
    {
        std::lock_guard lock(mutex_);
        // Logged before resolving, so Lookups also lists addresses that turn out to have no name.
        lookups_.push_back(addressNetworkOrder);
        askSystem = systemResolver_;
    }
    if (std::optional<std::string> name = reverseNames_.Resolve(addressNetworkOrder)) {
        answer = std::move(*name);
        return answer.c_str();
    }
    if (!askSystem) {
        return nullptr;
    }
    char name[NI_MAXHOST];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Both sides are in network byte order, so the value is stored without a swap.
    address.sin_addr.s_addr = addressNetworkOrder;
    // NI_NAMEREQD makes an address without a name fail; otherwise getnameinfo would answer its
    // digits as text and they would pass for a host name.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name,
                    nullptr, 0, NI_NAMEREQD) != 0) {
        return nullptr;
    }
    answer = name;
    return answer.c_str();
}

// --- Message boxes ---

void SimEnvironment::SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard lock(mutex_);
    messageBoxSink_ = std::move(sink);
}

std::vector<MessageBoxCall> SimEnvironment::MessageBoxes() const {
    std::lock_guard lock(mutex_);
    return messageBoxes_;
}

int SimEnvironment::MessageBoxA(const char* text, const char* caption, uint32_t type) {
    MessageBoxCall call{text != nullptr ? text : "", caption != nullptr ? caption : "", type};
    MessageBoxSink sink;
    {
        std::lock_guard lock(mutex_);
        messageBoxes_.push_back(call);
        // The sink is copied here and called after the lock is gone, so it may itself call
        // MessageBoxes or SetMessageBoxSink. The copy also stays valid if the sink is replaced
        // while it runs.
        sink = messageBoxSink_;
    }
    if (sink) {
        sink(call);
    }
    return 1;  // IDOK: the operator dismissed it
}

// --- Libraries ---

platform::LibraryHandle SimEnvironment::LoadLibraryA(const char* name) {
    std::string requested = name != nullptr ? name : "";
    bool loads;
    {
        std::lock_guard lock(mutex_);
        // Each request is logged, whether it loads or not; a null name is logged as empty text.
        loadRequests_.push_back(requested);
        loads = hookLibraryLoads_;
    }
    if (loads && strcasecmp(requested.c_str(), hooks::kLibraryName) == 0) {
        hooks_.Activate();
        // The library's own address serves as its handle, and GetProcAddress recognises it by
        // that; a different handle, null included, finds no entry point.
        return &hooks_;
    }
    return nullptr;
}

void SimEnvironment::SetHookLibraryLoads(bool loads) {
    std::lock_guard lock(mutex_);
    hookLibraryLoads_ = loads;
}

std::vector<std::string> SimEnvironment::LibraryLoadRequests() const {
    std::lock_guard lock(mutex_);
    return loadRequests_;
}

void* SimEnvironment::GetProcAddress(platform::LibraryHandle library, const char* name) {
    return library == &hooks_ ? hooks_.EntryPointAddress(name) : nullptr;
}

// --- Code writes ---

uint32_t SimEnvironment::GetCurrentProcessId() {
    // Asking for the id is logged like the other steps, so it takes up a number in the messages of
    // CodeWriteProtocolFaults.
    std::lock_guard lock(mutex_);
    CodeWriteCall call;
    call.kind = CodeWriteCall::Kind::GetCurrentProcessId;
    call.processId = kSimProcessId;
    call.result = true;
    codeWriteCalls_.push_back(call);
    return kSimProcessId;
}

platform::ProcessHandle SimEnvironment::OpenProcess(uint32_t desiredAccess, bool inheritHandle,
                                                    uint32_t processId) {
    std::lock_guard lock(mutex_);
    CodeWriteCall call;
    call.kind = CodeWriteCall::Kind::OpenProcess;
    call.access = desiredAccess;
    call.inherit = inheritHandle;
    call.processId = processId;
    // Only the simulated process itself can be opened. For another id the call is still logged and
    // returns the handle that a new CodeWriteCall starts with.
    if (processId == kSimProcessId) {
        call.handle = openHandles_.Add(desiredAccess);
        call.result = true;
    }
    codeWriteCalls_.push_back(call);
    return call.handle;
}

bool SimEnvironment::WriteProcessMemory(platform::ProcessHandle process, uint32_t address,
                                        const void* data, size_t size) {
    std::lock_guard lock(mutex_);
    CodeWriteCall call;
    call.kind = CodeWriteCall::Kind::WriteProcessMemory;
    call.handle = process;
    call.address = address;
    // The bytes are copied because the caller's buffer may be gone when the log is read. Null data
    // or size 0 leaves them empty, which refuses the write below.
    if (data != nullptr && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        call.bytes.assign(bytes, bytes + size);
    }
    const OwnProcessHandles::Open* open = openHandles_.Find(process);
    // Comparing with the whole mask demands each right in it; a plain non-zero test would accept a
    // handle that has just one of them. The model can still refuse an address outside its memory.
    if (open != nullptr && (open->access & kProcessVmWriteRights) == kProcessVmWriteRights &&
        !call.bytes.empty()) {
        call.result = model_.WriteCode(address, call.bytes.data(), call.bytes.size());
    }
    codeWriteCalls_.push_back(call);
    return call.result;
}

bool SimEnvironment::CloseHandle(platform::ProcessHandle handle) {
    std::lock_guard lock(mutex_);
    CodeWriteCall call;
    call.kind = CodeWriteCall::Kind::CloseHandle;
    call.handle = handle;
    call.result = openHandles_.Remove(handle);
    codeWriteCalls_.push_back(call);
    return call.result;
}

std::vector<CodeWriteCall> SimEnvironment::CodeWriteCalls() const {
    std::lock_guard lock(mutex_);
    return codeWriteCalls_;
}

std::vector<CodeWrite> SimEnvironment::CodeWrites() const {
    std::lock_guard lock(mutex_);
    std::vector<CodeWrite> writes;
    for (const CodeWriteCall& call : codeWriteCalls_) {
        // Refused writes are left out, so this lists what really reached the host's memory, in
        // order.
        if (call.kind == CodeWriteCall::Kind::WriteProcessMemory && call.result) {
            writes.push_back({call.address, call.bytes});
        }
    }
    return writes;
}

// Empties the log but leaves open handles open. Clear between complete open, write, close
// sequences: CodeWriteProtocolFaults knows only the logged opens and would report a write through
// an older handle as one through a closed handle.
void SimEnvironment::ClearCodeWriteCalls() {
    std::lock_guard lock(mutex_);
    codeWriteCalls_.clear();
}

// Replays the log from its start, keeping for each handle open at that point the number of writes
// made through it. The expected pattern is one open, one write, one close.
std::vector<std::string> SimEnvironment::CodeWriteProtocolFaults() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> faults;
    std::map<platform::ProcessHandle, int> writesPerHandle;  // handles open at this point
    for (size_t i = 0; i < codeWriteCalls_.size(); ++i) {
        const CodeWriteCall& call = codeWriteCalls_[i];
        std::string at = "call " + std::to_string(i + 1) + ": ";
        switch (call.kind) {
            case CodeWriteCall::Kind::GetCurrentProcessId:
                break;
            case CodeWriteCall::Kind::OpenProcess:
                for (const std::string& fault :
                     code_write_faults::OfOpen(call.access, call.inherit, call.processId)) {
                    faults.push_back(at + "open " + fault);
                }
                // A failed open gives no handle to follow. A successful one starts at 0, even if
                // the same handle value was used and closed earlier.
                if (call.handle != nullptr) {
                    writesPerHandle[call.handle] = 0;
                }
                break;
            case CodeWriteCall::Kind::WriteProcessMemory: {
                auto open = writesPerHandle.find(call.handle);
                if (open == writesPerHandle.end()) {
                    faults.push_back(at +
                                     code_write_faults::WriteThroughClosedHandle(call.address));
                } else if (++open->second > 1) {
                    faults.push_back(at + code_write_faults::SecondWrite(call.address));
                }
                break;
            }
            case CodeWriteCall::Kind::CloseHandle: {
                auto open = writesPerHandle.find(call.handle);
                if (open == writesPerHandle.end()) {
                    faults.push_back(at + code_write_faults::kCloseOfClosedHandle);
                } else {
                    if (open->second == 0) {
                        faults.push_back(at + code_write_faults::kClosedWithoutWrite);
                    }
                    // Forgetting the handle makes a later write or second close through it show up
                    // as a fault.
                    writesPerHandle.erase(open);
                }
                break;
            }
        }
    }
    // What remains was opened and not closed by the end of the log; this belongs to no single
    // call, so it has no call number.
    if (!writesPerHandle.empty()) {
        faults.push_back(std::to_string(writesPerHandle.size()) + " handle(s) left open");
    }
    return faults;
}

}  // namespace seatkeeper::sim
