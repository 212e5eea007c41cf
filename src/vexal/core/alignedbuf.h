#pragma once
// A growable array in aligned memory for the audio and per-frame GUI lists.
// Grows to twice the needed length, never shrinks, and clear() keeps the storage, so a
// warmed-up buffer does not allocate. Elements are plain values copied bytewise.

#include "nxm/core/memory.h"

#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

namespace vexal {

template <typename T>
class AlignedBuffer final
{
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied bytewise");

public:
    explicit AlignedBuffer(int alignment = 64) : alignment_(alignment) {}
    ~AlignedBuffer() { destroy(); }

    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    size_t length() const { return length_; }
    size_t allocated() const { return allocated_; }
    int alignment() const { return alignment_; }
    T* data() { return data_; }
    const T* data() const { return data_; }

    // No bounds check: the caller keeps i < length().
    T get(size_t i) const { return data_[i]; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    std::span<T> elements() { return {data_, length_}; }
    std::span<const T> elements() const { return {data_, length_}; }

    void resize(size_t n)
    {
        if (allocated_ < n) {
            data_ = static_cast<T*>(nxm::alignedRealloc(data_, 2 * n * sizeof(T), size_t(alignment_)));
            allocated_ = 2 * n;
        }
        length_ = n;
    }

    void pushBack(const T& x)
    {
        resize(length_ + 1);
        std::memcpy(static_cast<void*>(&data_[length_ - 1]), &x, sizeof(T));
    }

    void clear() { length_ = 0; }

    // Frees the storage once; length is left as it was.
    void destroy()
    {
        if (data_) {
            nxm::alignedFree(data_);
            data_ = nullptr;
            allocated_ = 0;
        }
    }

private:
    size_t length_ = 0;
    T* data_ = nullptr;
    size_t allocated_ = 0;
    int alignment_;
};

} // namespace vexal
