// The platform's lock on Windows: a critical section in the lock's own storage. Besides the
// plug-in, nickscheck.exe and the stand-ins use it, so it is a library of its own.
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace seatkeeper::platform {

namespace {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Lock) &&
                  alignof(CRITICAL_SECTION) <= alignof(Lock),
              "the lock's storage holds a CRITICAL_SECTION");

CRITICAL_SECTION* Section(void* storage) {
    return static_cast<CRITICAL_SECTION*>(storage);
}

}  // namespace

Lock::Lock() {
    // Windows XP and Server 2003 take memory for a critical section and can run out of it: this
    // form says so by its answer, where InitializeCriticalSection would raise an exception of
    // the system's through the caller. From Vista on it always succeeds.
    if (::InitializeCriticalSectionAndSpinCount(new (section_) CRITICAL_SECTION, 0) == FALSE) {
        throw std::bad_alloc();
    }
}

Lock::~Lock() {
    ::DeleteCriticalSection(Section(section_));
}

void Lock::lock() {
    ::EnterCriticalSection(Section(section_));
}

void Lock::unlock() {
    ::LeaveCriticalSection(Section(section_));
}

bool Lock::try_lock() {
    return ::TryEnterCriticalSection(Section(section_)) != FALSE;
}

}  // namespace seatkeeper::platform
