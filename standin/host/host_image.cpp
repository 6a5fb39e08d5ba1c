/*
 * Makes the host's fixed 32-bit addresses usable as plain pointers within this process, so that
 * bytes written at a host address are really there to be read or run. PrepareHostMemory has to
 * succeed before anything else touches the ranges, and ClearHostMemory then starts each fresh host
 * from zeroed memory. Between two clears, a module range may be released or given another
 * protection; both last until ReserveModuleRange, called by the clear, undoes them. The read and
 * write functions copy straight to the address with no check of their own, so callers must keep to
 * mapped ranges with fitting protection.
 */
#include "standin/host/host_image.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

// The image section: linked at SK_HOST_IMAGE_START (see standin/host/CMakeLists.txt), so the
// host's addresses up to SK_HOST_IMAGE_END are inside the stand-in's own image, where the system
// put nothing else. The stand-in's code and data are linked above it.
__attribute__((section(".hostimg"),
               used)) static unsigned char hostImage[seatkeeper::standin::kHostImageRange.size];

namespace seatkeeper::standin {

namespace {

// Set only once every step has succeeded, so a failed PrepareHostMemory may be called again.
bool prepared = false;

// Compares by subtraction because address + size could wrap past 32 bits. With base 0x1000 and
// rangeSize 0x100, address 0x10F0 fits size 0x10 (0xF0 <= 0xF0) but not 0x11 (0xF0 > 0xEF). Size 0
// is accepted even at the very end, 0x1100.
bool Inside(uint32_t base, uint32_t rangeSize, uint32_t address, size_t size) {
    return address >= base && size <= rangeSize && address - base <= rangeSize - size;
}

void* RangeStart(const AddressRange& range) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(range.base));
}

// Reserves and commits the range at its address unless it is so already; either way its pages
// may be read, written and executed afterwards.
bool ReserveModuleRange(const AddressRange& range) {
    MEMORY_BASIC_INFORMATION info;
    // The first page's state decides for the whole range. A committed range cannot be reserved a
    // second time, so only its protection is set back.
    if (VirtualQuery(RangeStart(range), &info, sizeof info) != 0 && info.State == MEM_COMMIT) {
        DWORD previous = 0;
        return VirtualProtect(RangeStart(range), range.size, PAGE_EXECUTE_READWRITE, &previous) !=
               FALSE;
    }
    // Comparing with the wanted start catches both a null result and a start that the system
    // rounded down.
    return VirtualAlloc(RangeStart(range), range.size, MEM_RESERVE | MEM_COMMIT,
                        PAGE_EXECUTE_READWRITE) == RangeStart(range);
}

}  // namespace

bool PrepareHostMemory(std::string* error) {
    if (prepared) {
        return true;
    }
    // The static_assert in the header compares constants only; where the linker really put the
    // section shows at run time.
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
        // Must come before the memset: the range may be unmapped or read-only by now, and zeroing
        // it would fault.
        if (!ReserveModuleRange(range)) {
            std::fprintf(stderr, "standin-host: a module range cannot be reserved again\n");
            std::exit(3);
        }
        std::memset(HostObjectAt<void>(range.base), 0, range.size);
    }
    // The zeroed bytes may have been code. A null address covers all the ranges in one call.
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
}

void ReleaseModuleRange(const AddressRange& range) {
    // MEM_RELEASE demands size 0 and the exact start of the reservation, so this suits module
    // ranges but not hostImage, which the loader mapped.
    VirtualFree(RangeStart(range), 0, MEM_RELEASE);
}

void ProtectModuleRange(const AddressRange& range, uint32_t protection) {
    DWORD previous = 0;
    // The range must still be committed: after ReleaseModuleRange this call fails and the process
    // ends.
    if (!VirtualProtect(RangeStart(range), range.size, protection, &previous)) {
        std::fprintf(stderr, "standin-host: a module range cannot be protected\n");
        std::exit(3);
    }
}

bool WriteWhateverTheProtection(uint32_t address, size_t size, const std::function<bool()>& write) {
    MEMORY_BASIC_INFORMATION info;
    constexpr DWORD kWritable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    void* start = HostObjectAt<void>(address);
    // In these cases write runs with the protection untouched, and coping with a bad address is
    // left to it. The mask picks out the writable protections: PAGE_EXECUTE_READ (0x20) gives 0
    // and goes on below, PAGE_EXECUTE_READWRITE (0x40) does not.
    if (size == 0 || !IsHostMemory(address, size) || VirtualQuery(start, &info, sizeof info) == 0 ||
        info.State != MEM_COMMIT || (info.Protect & kWritable) != 0) {
        return write();
    }
    DWORD previous = 0;
    if (!VirtualProtect(start, size, PAGE_EXECUTE_READWRITE, &previous)) {
        return false;
    }
    const bool written = write();
    // Done whether or not write succeeded. The call insists on somewhere to store the old
    // protection, hence previous twice.
    VirtualProtect(start, size, previous, &previous);
    return written;
}

bool IsHostMemory(uint32_t address, size_t size) {
    if (Inside(kHostImageRange.base, kHostImageRange.size, address, size)) {
        return true;
    }
    // Each range is tested alone, so a span that runs from one range into another is refused.
    for (const AddressRange& range : kModuleRanges) {
        if (Inside(range.base, range.size, address, size)) {
            return true;
        }
    }
    return false;
}

void WriteHostBytes(uint32_t address, const void* bytes, size_t size) {
    std::memcpy(HostObjectAt<void>(address), bytes, size);
    // Patches may be instructions about to run; WriteHostWord gets the same flush by coming
    // through here.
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
