// Array<T>: a growable array of elements stored by value. Growth: the
// initial capacity when empty, twice the capacity below 10, else the
// capacity times 1.3 truncated (10 -> 13 -> 16 -> 20 -> 26 -> 33 ...).
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class Array {
public:
    explicit Array(int32_t initial = 10)
        : items(nullptr), initialCapacity(initial > 0 ? initial : 10), capacity(0), count(0) {}
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() {
        Truncate(0);
        ::operator delete(items);
    }

    void Append(const T& value) {
        if (count == capacity) {
            T copy(value);  // value may be an element of this array
            Grow();
            new (&items[count]) T(std::move(copy));
        } else {
            new (&items[count]) T(value);
        }
        count++;
    }
    T* At(int32_t i) const {
        assert(i >= 0 && i < count);
        return &items[i];
    }
    int32_t Count() const { return count; }
    int32_t Capacity() const { return capacity; }
    // Destroys the elements from the last to the first.
    void Clear() { Truncate(0); }
    // Destroys the elements from the last down to index n; count = n.
    void Truncate(int32_t n) {
        assert(n >= 0);
        while (count > n) items[--count].~T();
    }

    // The capacity that follows c.
    static int32_t NextCapacity(int32_t c, int32_t initial) {
        if (c == 0) return initial;
        if (c < 10) return c * 2;
        return static_cast<int32_t>(c * 1.3);
    }

private:
    void Grow() {
        int32_t cap = NextCapacity(capacity, initialCapacity);
        T* fresh = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(cap)));
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (count) memcpy(static_cast<void*>(fresh), items, sizeof(T) * count);
        } else {
            for (int32_t i = 0; i < count; i++) {
                new (&fresh[i]) T(std::move(items[i]));
                items[i].~T();
            }
        }
        ::operator delete(items);
        items = fresh;
        capacity = cap;
    }

    T* items;
    int32_t initialCapacity;
    int32_t capacity;
    int32_t count;
};

typedef Array<int> IntArray;
