#include "sync.h"

#include <cerrno>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <thread>
#endif

namespace seatkeeper::sim {

#ifdef _WIN32

namespace {

// The calling thread's auto-reset event for its waits, made at its first wait and closed when
// the thread ends.
class ThreadEvent {
  public:
    ~ThreadEvent() {
        if (event_ != nullptr) {
            ::CloseHandle(event_);
        }
    }
    HANDLE Get() {
        if (event_ == nullptr) {
            event_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
            if (event_ == nullptr) {
                throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                        "cannot make an event to wait on");
            }
        }
        return event_;
    }

  private:
    HANDLE event_ = nullptr;
};
thread_local ThreadEvent threadEvent;

unsigned __stdcall RunThreadBody(void* argument) noexcept {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return 0;
}

}  // namespace

void Condition::NotifyAll() {
    for (Waiter* waiter = waiters_; waiter != nullptr; waiter = waiter->next) {
        ::SetEvent(static_cast<HANDLE>(waiter->event));
    }
    waiters_ = nullptr;
}

void Condition::WaitOnce(std::unique_lock<Mutex>& lock) {
    Waiter self{threadEvent.Get(), waiters_};
    waiters_ = &self;
    lock.unlock();
    // Signalled once, by the NotifyAll that unlinked this waiter: an auto-reset event keeps that
    // signal even when it comes before this wait begins.
    const DWORD waited = ::WaitForSingleObject(static_cast<HANDLE>(self.event), INFINITE);
    const DWORD error = ::GetLastError();
    lock.lock();
    if (waited != WAIT_OBJECT_0) {
        // No NotifyAll has unlinked this waiter: it leaves the list before its record goes.
        for (Waiter** link = &waiters_; *link != nullptr; link = &(*link)->next) {
            if (*link == &self) {
                *link = self.next;
                break;
            }
        }
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot wait for an event");
    }
}

void StartDetachedThread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    uintptr_t thread = ::_beginthreadex(nullptr, 0, &RunThreadBody, owned.get(), 0, nullptr);
    if (thread == 0) {
        throw std::system_error(errno, std::generic_category(), "cannot start a thread");
    }
    owned.release();  // the thread owns it now
    ::CloseHandle(reinterpret_cast<HANDLE>(thread));
}

#else

void Condition::NotifyAll() {
    changed_.notify_all();
}

void Condition::WaitOnce(std::unique_lock<Mutex>& lock) {
    changed_.wait(lock);
}

void StartDetachedThread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

#endif

}  // namespace seatkeeper::sim
