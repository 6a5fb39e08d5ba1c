// ncVector and ncDynamicVector: a fixed and a growable vector with virtual operations. The
// plug-in instantiates one, ncDynamicVector<ncThread*>, for the thread registry. The slot
// array comes from the plug-in's single-object allocation (operator new / operator delete).
// The vectors store elements by value and never release what stored pointers point to.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "support/request_size.h"

namespace seatkeeper::support {

template <typename T>
class ncVector {
    static_assert(std::is_trivially_copyable_v<T>, "slots are moved as raw bytes");

  public:
    constexpr ncVector() = default;
    ncVector(const ncVector&) = delete;
    ncVector& operator=(const ncVector&) = delete;

    // Virtual operations, in slot order: destructor, Clear, Probe.
    virtual ~ncVector() { ReleaseItems(); }
    // Releases the array; no slots remain.
    virtual void Clear() { ReleaseItems(); }
    // Answers false; kept for the table's layout, nothing calls it.
    virtual bool Probe(const T&) { return false; }

    T* Items() const { return items; }
    uint32_t Length() const { return length; }
    T& operator[](uint32_t position) { return items[position]; }
    const T& operator[](uint32_t position) const { return items[position]; }

  protected:
    void ReleaseItems() {
        if (items != nullptr) {
            ::operator delete(items);
        }
        items = nullptr;
        length = 0;
    }

    T* items = nullptr;
    uint32_t length = 0;
};

template <typename T>
class ncDynamicVector : public ncVector<T> {
    using ncVector<T>::items;
    using ncVector<T>::length;

  public:
    constexpr ncDynamicVector() = default;

    // Virtual operations, in slot order after the inherited ones: Resize, Add, Insert, Delete.
    ~ncDynamicVector() override { activeCount = 0; }

    void Clear() override {
        this->ReleaseItems();
        activeCount = 0;
    }

    // Gives the vector exactly count slots, keeping the first min(length, count); answers
    // false and changes nothing for 0 slots.
    virtual bool Resize(uint32_t count) {
        if (count == 0) {
            return false;
        }
        T* resized = static_cast<T*>(::operator new(RequestSize(count, sizeof(T))));
        if (items != nullptr) {
            const uint32_t kept = length < count ? length : count;
            std::memcpy(static_cast<void*>(resized), items, size_t{kept} * sizeof(T));
            ::operator delete(items);
        }
        if (activeCount > count) {
            activeCount = count;
        }
        items = resized;
        length = count;
        return true;
    }

    // Appends element in a new last slot.
    virtual void Add(const T& element) {
        if (Resize(length + 1)) {
            items[length - 1] = element;
            ++activeCount;
        }
    }

    // Stores element at position, moving the slots from there up by one; a position beyond
    // the end appends.
    virtual void Insert(uint32_t position, const T& element) {
        if (position > length) {
            Add(element);
            return;
        }
        const uint32_t oldLength = length;
        if (Resize(length + 1)) {
            std::memmove(static_cast<void*>(items + position + 1), items + position,
                         size_t{oldLength - position} * sizeof(T));
            items[position] = element;
            ++activeCount;
        }
    }

    // Removes the slot at position, moving the slots behind it down by one; the last element
    // leaves the vector without an array. A position at or beyond the end changes nothing.
    virtual void Delete(uint32_t position) {
        if (position >= length) {
            return;
        }
        if (activeCount <= 1) {
            Clear();
            return;
        }
        --activeCount;
        std::memmove(static_cast<void*>(items + position), items + position + 1,
                     size_t{length - position - 1} * sizeof(T));
        Resize(activeCount);
    }

    uint32_t ActiveCount() const { return activeCount; }

  private:
    uint32_t activeCount = 0;
};

}  // namespace seatkeeper::support
