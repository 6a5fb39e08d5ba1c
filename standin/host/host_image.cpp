#include "standin/host/host_image.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The image section: linked at SK_HOST_IMAGE_START (see standin/host/CMakeLists.txt), so the
// host's addresses up to SK_HOST_IMAGE_END are inside the stand-in's own image, where the system
// put nothing else. The stand-in's code and data are linked above it.
__attribute__((section(".hostimg"),
               used)) static unsigned char hostImage[seatkeeper::standin::kHostImageRange.size];

namespace seatkeeper::standin {

namespace {

bool prepared = false;

bool Inside(uint32_t base, uint32_t rangeSize, uint32_t address, size_t size) {
    return address >= base && size <= rangeSize && address - base <= rangeSize - size;
}

void* RangeStart(const AddressRange& range) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(range.base));
}

// Reserves and commits the range at its address unless it is so already.
bool ReserveModuleRange(const AddressRange& range) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(RangeStart(range), &info, sizeof info) != 0 && info.State == MEM_COMMIT) {
        return true;
    }
    return VirtualAlloc(RangeStart(range), range.size, MEM_RESERVE | MEM_COMMIT,
                        PAGE_EXECUTE_READWRITE) == RangeStart(range);
}

}  // namespace

bool PrepareHostMemory(std::string* error) {
    if (prepared) {
        return true;
    }
    if (reinterpret_cast<uintptr_t>(hostImage) != kHostImageRange.base) {
        *error = "the host image section is not at its address";
        return false;
    }
    DWORD previous = 0;
    if (!VirtualProtect(hostImage, sizeof hostImage, PAGE_EXECUTE_READWRITE, &previous)) {
        *error = "the host image section cannot be made executable";
        return false;
    }
    for (const AddressRange& range : kModuleRanges) {
        if (!ReserveModuleRange(range)) {
            *error = "a module range cannot be reserved at its address";
            return false;
        }
    }
    prepared = true;
    return true;
}

void ClearHostMemory() {
    std::memset(hostImage, 0, sizeof hostImage);
    for (const AddressRange& range : kModuleRanges) {
        if (!ReserveModuleRange(range)) {
            std::fprintf(stderr, "standin-host: a module range cannot be reserved again\n");
            std::exit(3);
        }
        std::memset(HostObjectAt<void>(range.base), 0, range.size);
    }
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
}

void ReleaseModuleRange(const AddressRange& range) {
    VirtualFree(RangeStart(range), 0, MEM_RELEASE);
}

bool IsHostMemory(uint32_t address, size_t size) {
    if (Inside(kHostImageRange.base, kHostImageRange.size, address, size)) {
        return true;
    }
    for (const AddressRange& range : kModuleRanges) {
        if (Inside(range.base, range.size, address, size)) {
            return true;
        }
    }
    return false;
}

void WriteHostBytes(uint32_t address, const void* bytes, size_t size) {
    std::memcpy(HostObjectAt<void>(address), bytes, size);
    FlushInstructionCache(GetCurrentProcess(), HostObjectAt<void>(address), size);
}

void ReadHostBytes(uint32_t address, void* out, size_t size) {
    std::memcpy(out, HostObjectAt<void>(address), size);
}

void WriteHostWord(uint32_t address, uint32_t value) {
    WriteHostBytes(address, &value, sizeof value);
}

uint32_t ReadHostWord(uint32_t address) {
    uint32_t value = 0;
    ReadHostBytes(address, &value, sizeof value);
    return value;
}

}  // namespace seatkeeper::standin
