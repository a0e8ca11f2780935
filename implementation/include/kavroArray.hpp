// Resizable block of trivially copyable elements whose element count its owner keeps;
// the backing store of the scratch allocator's records, page tables and index lists.
#pragma once

#include "kavroMemory.hpp"

#include <cstring>
#include <type_traits>

namespace Kavro {

template <class T>
class Array {
    static_assert(std::is_trivially_copyable_v<T>, "Array moves its elements with memcpy");

public:
    constexpr Array() = default;
    ~Array() { destroy(); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    // Sets the capacity to exactly n elements, keeping the first min(capacity, n).
    // A negative n is taken as 0.
    // False, with the array as it was, when the host refuses the new block.
    bool resize(i32 n) {
        if (n < 0)
            n = 0;
        if (n == m_capacity)
            return true;
        T* block = n > 0 ? static_cast<T*>(allocate(size_t(n) * sizeof(T), "kavroArray")) : nullptr;
        if (n > 0 && !block)
            return false;
        i32 keep = n < m_capacity ? n : m_capacity;
        if (block && keep > 0)
            std::memcpy(static_cast<void*>(block), m_data, size_t(keep) * sizeof(T));
        deallocate(m_data);
        m_data = block;
        m_capacity = n;
        return true;
    }

    // Sets the capacity to exactly n elements without keeping the contents.
    void reallocate(i32 n) {
        if (n < 0)
            n = 0;
        deallocate(m_data);
        m_data = n > 0 ? static_cast<T*>(allocate(size_t(n) * sizeof(T), "kavroArray")) : nullptr;
        // A refused block leaves an empty array.
        m_capacity = m_data ? n : 0;
    }

    void destroy() {
        deallocate(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    i32 capacity() const { return m_capacity; }
    T& operator[](i32 i) { return m_data[i]; }
    const T& operator[](i32 i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
    i32 m_capacity = 0;
};

} // namespace Kavro
