// The stand-in host's memory at the host's fixed addresses: its own image, linked at the host's
// image base with one section covering the host's address range, and the module ranges it
// reserves at their addresses (the lobby-service module, the module holding the limit word, a
// foreign module for other modules' console commands). All of it readable, writable and
// executable, as the plug-in patches and the stand-in runs it, unless a scenario gives a module
// range another protection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/host/host_model.h"

namespace seatkeeper::standin {

// The ranges, as the host model lays out its memory: the image section, the lobby-service
// module, the module holding the word that the host's limit loads read, and a module of another
// party for other modules' console commands.
struct AddressRange {
    uint32_t base;
    uint32_t size;
};
inline constexpr AddressRange kHostImageRange = {sim::kHostImageBase, sim::kHostImageSize};
inline constexpr AddressRange kLobbyModuleRange = {sim::kLobbyModuleBase, sim::kLobbyModuleSize};
inline constexpr AddressRange kLimitWordModuleRange = {sim::kLimitWordModuleBase,
                                                       sim::kLimitWordModuleSize};
inline constexpr AddressRange kForeignModuleRange = {sim::kForeignModuleBase,
                                                     sim::kForeignModuleSize};
inline constexpr AddressRange kModuleRanges[] = {kLobbyModuleRange, kLimitWordModuleRange,
                                                 kForeignModuleRange};
// The section the program is linked with must be the model's image.
static_assert(SK_HOST_IMAGE_START == kHostImageRange.base &&
              SK_HOST_IMAGE_END == kHostImageRange.base + kHostImageRange.size);

// Makes the image section executable and writable and reserves the module ranges (once per
// process). False with a reason when the image is not at its address or a range is taken.
bool PrepareHostMemory(std::string* error);

// Zeroes the module ranges and the image section, for a fresh host; a module range released
// by an earlier session is reserved again first.
void ClearHostMemory();

// Gives the range back to the system: nothing is mapped there until the next ClearHostMemory.
void ReleaseModuleRange(const AddressRange& range);

// Gives the range's pages the system's protection (a PAGE_* value) until the next
// ClearHostMemory.
void ProtectModuleRange(const AddressRange& range, uint32_t protection);

// Runs write, which stores into the host's memory at [address, address + size), with those
// pages made writable first where their protection does not allow it, and their protection
// given back afterwards: the system's WriteProcessMemory writes into code pages that way.
// Answers what write answered, or false when the pages could not be made writable.
bool WriteWhateverTheProtection(uint32_t address, size_t size, const std::function<bool()>& write);

// True when [address, address + size) lies in the image section or one module range.
bool IsHostMemory(uint32_t address, size_t size);

void WriteHostBytes(uint32_t address, const void* bytes, size_t size);
void ReadHostBytes(uint32_t address, void* out, size_t size);
void WriteHostWord(uint32_t address, uint32_t value);
uint32_t ReadHostWord(uint32_t address);

template <typename T>
T* HostObjectAt(uint32_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

}  // namespace seatkeeper::standin
