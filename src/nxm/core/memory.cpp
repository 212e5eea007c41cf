/*
 * Carves aligned blocks out of plain malloc blocks and finds the raw pointer and recorded size
 * again from the two words stored just below each aligned address.
 */
#include "nxm/core/memory.h"

#include <cstdint>
#include <cstring>

namespace nxm {

namespace {

void** header(const void* p)
{
    return reinterpret_cast<void**>(const_cast<void*>(p));
}

void* carve(size_t size, size_t alignment)
{
    size_t request = size + alignment + 15;
    if (request < size)
        throw OutOfMemoryError();
    void* raw = std::malloc(request);
    if (!raw)
        throw OutOfMemoryError();
    // Rounding raw + alignment + 15 down to the alignment leaves at least 16 bytes below p for the
    // header; with raw 0x1000 and alignment 16 it gives 0x1010.
    uintptr_t addr = (reinterpret_cast<uintptr_t>(raw) + alignment + 15) & ~uintptr_t(alignment - 1);
    void* p = reinterpret_cast<void*>(addr);
    header(p)[-1] = raw;
    reinterpret_cast<size_t*>(p)[-2] = size;
    return p;
}

} // namespace

void* alignedMalloc(size_t size, size_t alignment)
{
    if (size == 0)
        return nullptr;
    return carve(size, alignment);
}

void alignedFree(void* p)
{
    if (!p)
        return;
    std::free(header(p)[-1]);
}

size_t alignedRecordedSize(const void* p)
{
    return reinterpret_cast<const size_t*>(p)[-2];
}

void* alignedRealloc(void* p, size_t size, size_t alignment)
{
    if (!p)
        return alignedMalloc(size, alignment);
    if (size == 0) {
        alignedFree(p);
        return nullptr;
    }
    size_t request = size + alignment + 15;
    size_t recorded = alignedRecordedSize(p);
    // Example with recorded 1000 and alignment 16: size 300 asks 331 and stays in place, while
    // size 100 asks 131 and moves, since 1000 >= 524.
    if (request <= recorded && recorded < 4 * request)
        return p;
    void* fresh = carve(size, alignment);
    std::memcpy(fresh, p, size < recorded ? size : recorded);
    alignedFree(p);
    return fresh;
}

} // namespace nxm
