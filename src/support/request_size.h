// Byte sizes of the support types' allocation requests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace seatkeeper::support {

// The size to request for a buffer of count elements of elementSize bytes. The plug-in is a
// 32-bit program: a byte size that does not fit in 32 bits is requested as the largest size
// there is, so that the allocation fails instead of returning a buffer that is too short.
constexpr size_t RequestSize(uint64_t count, uint64_t elementSize) {
    if (elementSize != 0 && count > UINT32_MAX / elementSize) {
        return SIZE_MAX;
    }
    return static_cast<size_t>(count * elementSize);
}

}  // namespace seatkeeper::support
