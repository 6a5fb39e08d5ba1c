// The plug-in's global allocation operations: new, new[], delete and delete[] are the memory
// tracker's. Linked only into the plug-in library and into the one native test that checks
// the replacement; everything else keeps the runtime's operations.
#include <new>

#include "memory/tracker.h"

namespace {

// The standard out-of-memory exception, with the message the plug-in's runtime gives it.
class OutOfMemory : public std::bad_alloc {
  public:
    const char* what() const noexcept override { return "bad allocation"; }
};

void* Allocate(seatkeeper::memory::AllocationType type, std::size_t size) {
    if (size == 0) {
        size = 1;
    }
    for (;;) {
        if (void* address = seatkeeper::memory::TrackAllocate(type, size)) {
            return address;
        }
        // The process-wide handler is only read, never changed; the plug-in installs none.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw OutOfMemory();
        }
        handler();
    }
}

void Release(void* address, seatkeeper::memory::AllocationType type) {
    if (address != nullptr) {
        seatkeeper::memory::TrackRelease(address, type);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(seatkeeper::memory::kTypeNew, size);
}
void* operator new[](std::size_t size) {
    return Allocate(seatkeeper::memory::kTypeNewArray, size);
}
void operator delete(void* address) noexcept {
    Release(address, seatkeeper::memory::kTypeDelete);
}
void operator delete[](void* address) noexcept {
    Release(address, seatkeeper::memory::kTypeDeleteArray);
}
// The sized forms the compiler may call release the same way.
void operator delete(void* address, std::size_t) noexcept {
    Release(address, seatkeeper::memory::kTypeDelete);
}
void operator delete[](void* address, std::size_t) noexcept {
    Release(address, seatkeeper::memory::kTypeDeleteArray);
}
