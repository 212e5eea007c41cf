#pragma once
// Aligned allocation for the audio and pixel arrays, the owned-object helper and a small sort.
//
// A block is carved from one malloc of size + alignment + 15 bytes; the two machine
// words just below the returned address hold the raw malloc pointer (nearest) and the
// size the caller asked for. Alignments are powers of two; a block is always resized
// with the alignment it was made with. Out of memory throws nxm::OutOfMemoryError.

#include "nxm/error/error.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

namespace nxm {

void* alignedMalloc(size_t size, size_t alignment);
void alignedFree(void* p);
// Keeps the block in place when it is at least alignment + 15 bytes larger than
// needed but less than four times the request; otherwise moves it.
void* alignedRealloc(void* p, size_t size, size_t alignment);

// The size recorded in a block's header (what the caller last asked for).
size_t alignedRecordedSize(const void* p);

// An object constructed in memory from malloc. Release it with mallocDestroy.
template <typename T, typename... Args>
T* mallocEmplace(Args&&... args)
{
    void* mem = std::malloc(sizeof(T));
    if (!mem)
        throw OutOfMemoryError();
    try {
        return new (mem) T(std::forward<Args>(args)...);
    } catch (...) {
        std::free(mem);
        throw;
    }
}

template <typename T>
void mallocDestroy(T* object)
{
    if (!object)
        return;
    object->~T();
    std::free(object);
}

// In-place, not stable. compare(a, b) < 0: a before b; 0: equal; > 0: a after b.
template <typename T, typename Compare>
void quickSort(std::span<T> a, Compare compare)
{
    if (a.size() < 2)
        return;
    auto partition = [&](int lo, int hi) {
        int mid = lo + (hi - lo) / 2;
        T pivot = a[mid];
        std::swap(a[mid], a[lo]);
        int i = lo + 1, j = hi;
        while (i <= j) {
            while (i <= j && compare(a[i], pivot) <= 0)
                ++i;
            while (i <= j && compare(a[j], pivot) > 0)
                --j;
            if (i < j)
                std::swap(a[i], a[j]);
        }
        std::swap(a[i - 1], a[lo]);
        return i - 1;
    };
    // Recurse on the left part, loop on the right part.
    auto sortRange = [&](auto& self, int lo, int hi) -> void {
        while (lo < hi) {
            int p = partition(lo, hi);
            self(self, lo, p - 1);
            lo = p + 1;
        }
    };
    sortRange(sortRange, 0, int(a.size()) - 1);
}

} // namespace nxm
