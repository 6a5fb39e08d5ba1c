/*
 * Replaces the program's global new and delete so that a test can fail one chosen allocation and
 * see what remains unreleased. Arm sets per-thread state that Allocate consults on each request,
 * and Disarm ends the counting. The totals of live blocks and bytes are shared by all threads and
 * outlast Disarm, since Release works from the block's header alone.
 */
#include "failing_allocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <system_error>

#include "platform/simulated/environment.h"

namespace seatkeeper::fault_injection {

namespace {

thread_local bool armed = false;
thread_local long counted = 0;
thread_local long failAt = 0;
thread_local Failure failure = Failure::OutOfMemory;
// Atomic because a block counted on one thread may be released on another.
std::atomic<long> liveCounted{0};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

// Every block carries a header in front that says whether it was counted, so that its release
// is counted whichever thread makes it. Sixteen bytes keep the caller's area aligned as malloc's.
constexpr std::size_t kHeader = 16;
constexpr uint32_t kCountedMark = 0xC0C0C0C0;
constexpr uint32_t kPlainMark = 0x5A5A5A5A;

void* Allocate(std::size_t size) {
    bool count = armed && !platform::native::InOutsideCode();
    // Equality makes just one allocation fail: with failAt 3 the third throws and the fourth gets
    // memory. The count starts at 1, so failAt 0 never matches. Building the system_error may
    // itself allocate through here, which succeeds because the count has already passed failAt.
    if (count && ++counted == failAt) {
        if (failure == Failure::SystemError) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        throw std::bad_alloc();
    }
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<uint32_t*>(block) = count ? kCountedMark : kPlainMark;
    *reinterpret_cast<uint64_t*>(block + 8) = size;
    if (count) {
        ++liveCounted;
        // Counts the caller's size without the header.
        const long long now = liveBytes += static_cast<long long>(size);
        if (now > peakBytes) {
            peakBytes = now;
        }
    }
    return block + kHeader;
}

void Release(void* address) {
    if (address == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(address) - kHeader;
    // The mark decides, not armed, so a counted block freed after Disarm still lowers the totals.
    if (*reinterpret_cast<uint32_t*>(block) == kCountedMark) {
        --liveCounted;
        liveBytes -= static_cast<long long>(*reinterpret_cast<uint64_t*>(block + 8));
    }
    *reinterpret_cast<uint32_t*>(block) = 0;
    std::free(block);
}

}  // namespace

void Arm(long failAtCount, Failure failureKind) {
    counted = 0;
    // Blocks still live from earlier count towards the new peak: 100 bytes held plus 40 allocated
    // gives 140.
    peakBytes = liveBytes.load();
    failAt = failAtCount;
    failure = failureKind;
    armed = true;
}

long Disarm() {
    armed = false;
    return counted;
}

long LiveCounted() {
    return liveCounted.load();
}

long long LiveCountedBytes() {
    return liveBytes.load();
}

long long PeakCountedBytes() {
    return peakBytes.load();
}

}  // namespace seatkeeper::fault_injection

void* operator new(std::size_t size) {
    return seatkeeper::fault_injection::Allocate(size);
}
void* operator new[](std::size_t size) {
    return seatkeeper::fault_injection::Allocate(size);
}
void operator delete(void* address) noexcept {
    seatkeeper::fault_injection::Release(address);
}
void operator delete[](void* address) noexcept {
    seatkeeper::fault_injection::Release(address);
}
// The size passed in is not needed, as the header holds it.
void operator delete(void* address, std::size_t) noexcept {
    seatkeeper::fault_injection::Release(address);
}
void operator delete[](void* address, std::size_t) noexcept {
    seatkeeper::fault_injection::Release(address);
}
