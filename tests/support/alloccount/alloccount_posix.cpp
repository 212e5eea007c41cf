/*
 * Counts, and on request fails, the heap allocations made by the calling thread. The malloc family
 * goes through __wrap_ functions that forward to the __real_ ones, following the linker's --wrap
 * naming. Global operator new passes the same note() check. Both C and C++ allocations therefore
 * feed the shared atomics allocations and largestAllocation. The start and stop switches are
 * thread-local, so only the thread that set them is counted or failed, while every thread reads
 * the same totals.
 */
#include "alloccount.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
// Thread-local, so allocations made on other threads are neither counted nor failed while a test
// has the switches on.
thread_local bool counting = false;
thread_local bool failing = false;
} // namespace

namespace alloccount {

std::atomic<int> allocations{0};
std::atomic<size_t> largestAllocation{0};

void startCounting()
{
    counting = true;
}
void stopCounting()
{
    counting = false;
}
void startFailing()
{
    failing = true;
}
void stopFailing()
{
    failing = false;
}

} // namespace alloccount

namespace {
// Counts the allocation; false when it is to fail.
bool note(size_t bytes)
{
    if (counting) {
        alloccount::allocations.fetch_add(1, std::memory_order_relaxed);
        size_t largest = alloccount::largestAllocation.load(std::memory_order_relaxed);
        // Raises the shared maximum without a lock: a failed compare_exchange_weak reloads
        // largest, and the loop ends once bytes is no larger or the store succeeds. For example,
        // largest 64 and bytes 100 stores 100.
        while (bytes > largest &&
               !alloccount::largestAllocation.compare_exchange_weak(largest, bytes, std::memory_order_relaxed)) {
        }
    }
    // Failing is independent of counting, so a failing thread refuses allocations even while it is
    // not counting.
    return !failing;
}
} // namespace

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);

void* __wrap_malloc(size_t n)
{
    return note(n) ? __real_malloc(n) : nullptr;
}
void* __wrap_calloc(size_t n, size_t m)
{
    size_t bytes;
    // An overflowing product is noted as SIZE_MAX, so largestAllocation records it, while the real
    // calloc still gets the original n and m.
    if (__builtin_mul_overflow(n, m, &bytes))
        bytes = SIZE_MAX; // calloc refuses it
    return note(bytes) ? __real_calloc(n, m) : nullptr;
}
void* __wrap_realloc(void* p, size_t n)
{
    return note(n) ? __real_realloc(p, n) : nullptr;
}
void __wrap_free(void* p)
{
    __real_free(p);
}
}

void* operator new(size_t n)
{
    if (!note(n))
        throw std::bad_alloc();
    // A zero-byte request is raised to 1, so malloc(0) returning null is not taken for exhaustion
    // and new(0) still yields a pointer.
    if (void* p = __real_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// Frees go straight to __real_free and are never counted.
void operator delete(void* p) noexcept { __real_free(p); }
void operator delete[](void* p) noexcept { __real_free(p); }
void operator delete(void* p, size_t) noexcept { __real_free(p); }
void operator delete[](void* p, size_t) noexcept { __real_free(p); }
