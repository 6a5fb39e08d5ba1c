// The stand-in host's memory at the host's fixed addresses: its own image, linked at the host's
// image base with one section covering the host's address range, and the module ranges it
// reserves at their addresses (the lobby-service module, the module holding the limit word, a
// foreign module for other modules' console commands). All of it readable, writable and
// executable, as the plug-in patches and the stand-in runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_layout.h"

namespace seatkeeper::standin {

// The module ranges, at the addresses the host has them.
struct AddressRange {
    uint32_t base;
    uint32_t size;
};
// The lobby-service module, holding both of its patch sites.
inline constexpr AddressRange kLobbyModuleRange = {host::layout::kLobbyCallSite & 0xFFF00000u,
                                                   0x100000};
// The module holding the word that the host's limit loads read.
inline constexpr AddressRange kLimitWordModuleRange = {host::layout::kLimitWordWindowBase,
                                                       host::layout::kLimitWordWindowSize};
// A module of another party, for other modules' console commands.
inline constexpr AddressRange kForeignModuleRange = {0x46000000, 0x100000};
inline constexpr AddressRange kModuleRanges[] = {kLobbyModuleRange, kLimitWordModuleRange,
                                                 kForeignModuleRange};
// The image section.
inline constexpr AddressRange kHostImageRange = {SK_HOST_IMAGE_START,
                                                 SK_HOST_IMAGE_END - SK_HOST_IMAGE_START};

// Makes the image section executable and writable and reserves the module ranges (once per
// process). False with a reason when the image is not at its address or a range is taken.
bool PrepareHostMemory(std::string* error);

// Zeroes the module ranges and the image section, for a fresh host.
void ClearHostMemory();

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
