// Links inside the segment: stored with release, loaded with acquire, so a
// reader that follows a link without the lock sees the record whole.
#pragma once

#include <atomic>

template <class T>
T* shm_link_load(T* const& link) {
    return std::atomic_ref<T*>(const_cast<T*&>(link)).load(std::memory_order_acquire);
}

template <class T>
void shm_link_publish(T*& link, T* value) {
    std::atomic_ref<T*>(link).store(value, std::memory_order_release);
}
