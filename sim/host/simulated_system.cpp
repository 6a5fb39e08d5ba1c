/*
 * Answers name lookups from tables after a delay on the virtual clock, keeps the handles given out
 * for the own process, and words departures from the code-writing protocol. Both lookups copy
 * their entry under the mutex and sleep only after releasing it, so other threads can use the
 * tables during a delay.
 */
#include "simulated_system.h"

namespace seatkeeper::sim {

// --- Resolver table ---

void ReverseNameTable::Set(uint32_t addressNetworkOrder, std::string name, uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier entry; a lookup already sleeping still answers the name it copied.
    names_[addressNetworkOrder] = {std::move(name), delayMs};
}

void ReverseNameTable::Remove(uint32_t addressNetworkOrder) {
    std::lock_guard lock(mutex_);
    names_.erase(addressNetworkOrder);
}

std::optional<std::string> ReverseNameTable::Resolve(uint32_t addressNetworkOrder) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        auto found = names_.find(addressNetworkOrder);
        if (found == names_.end()) {
            return std::nullopt;
        }
        entry = found->second;
    }
    if (entry.delayMs > 0) {
        clock_.Sleep(entry.delayMs);
    }
    return std::move(entry.name);
}

namespace {

// Changes only A to Z, whatever the locale; other bytes stay as they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

void ReverseNameTable::SetForward(std::string name, std::vector<uint32_t> addresses,
                                  uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    forward_[Lower(std::move(name))] = {std::move(addresses), delayMs};
}

// A forward entry wins even when its address list is empty: the answer is then empty and the
// reverse names are not tried. The fallback gives addresses in ascending numeric order and ignores
// the delays of their reverse entries.
std::vector<uint32_t> ReverseNameTable::Forward(const std::string& name) {
    const std::string key = Lower(name);
    ForwardEntry entry;
    {
        std::lock_guard lock(mutex_);
        auto found = forward_.find(key);
        if (found == forward_.end()) {
            std::vector<uint32_t> addresses;
            for (const auto& [address, reverse] : names_) {
                // The name as a lookup answers it: up to its first zero byte.
                if (Lower(reverse.name.c_str()) == key) {
                    addresses.push_back(address);
                }
            }
            return addresses;
        }
        entry = found->second;
    }
    if (entry.delayMs > 0) {
        clock_.Sleep(entry.delayMs);
    }
    return entry.addresses;
}

// --- Handles of the own process ---

platform::ProcessHandle OwnProcessHandles::Add(uint32_t access) {
    auto handle = reinterpret_cast<platform::ProcessHandle>(nextHandle_);
    // Values only rise, for example 0x1000, 0x1004, 0x1008, so a closed handle is not mistaken for
    // a newer one.
    nextHandle_ += 4;
    open_[handle] = {access, 0};
    return handle;
}

// The pointer stays valid while other handles come and go, until Remove erases this one.
OwnProcessHandles::Open* OwnProcessHandles::Find(platform::ProcessHandle handle) {
    auto found = open_.find(handle);
    return found != open_.end() ? &found->second : nullptr;
}

bool OwnProcessHandles::Remove(platform::ProcessHandle handle) {
    return open_.erase(handle) == 1;
}

// --- Protocol faults ---

namespace code_write_faults {

// Collects every departure instead of stopping at the first: an inheritable open of process 7 with
// full access gives two texts.
std::vector<std::string> OfOpen(uint32_t access, bool inheritHandle, uint32_t processId) {
    std::vector<std::string> faults;
    if (access != platform::kProcessAllAccess) {
        faults.push_back("with access mask " + FormatHexAddress(access));
    }
    if (inheritHandle) {
        faults.push_back("with an inheritable handle");
    }
    if (processId != kSimProcessId) {
        faults.push_back("of process " + std::to_string(processId) + ", not the own process");
    }
    return faults;
}

std::string WriteThroughClosedHandle(uint32_t address) {
    return "write at " + FormatHexAddress(address) + " through a handle that is not open";
}

std::string SecondWrite(uint32_t address) {
    return "second write at " + FormatHexAddress(address) + " through one handle";
}

}  // namespace code_write_faults

}  // namespace seatkeeper::sim
