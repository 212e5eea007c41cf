#include "alloccount.h"

#include <cstdlib>
#include <new>

namespace alloccount {

thread_local bool counting = false;
std::atomic<int> allocations{0};

} // namespace alloccount

namespace {
void note()
{
    if (alloccount::counting)
        alloccount::allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);

void* __wrap_malloc(size_t n)
{
    note();
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m)
{
    note();
    return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n)
{
    note();
    return __real_realloc(p, n);
}
void __wrap_free(void* p)
{
    __real_free(p);
}
}

void* operator new(size_t n)
{
    note();
    if (void* p = __real_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { __real_free(p); }
void operator delete[](void* p) noexcept { __real_free(p); }
void operator delete(void* p, size_t) noexcept { __real_free(p); }
void operator delete[](void* p, size_t) noexcept { __real_free(p); }
