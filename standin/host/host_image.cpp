#include "standin/host/host_image.h"

#include <windows.h>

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
        void* wanted = reinterpret_cast<void*>(static_cast<uintptr_t>(range.base));
        void* got =
            VirtualAlloc(wanted, range.size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
        if (got != wanted) {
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
        std::memset(HostObjectAt<void>(range.base), 0, range.size);
    }
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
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
