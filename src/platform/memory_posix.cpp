/*
 * Asks the kernel to make the whole pages inside the range resident and writable in one call; with
 * a 4096-byte page, p = 0x1010 and bytes = 0x3000 give the one page 0x2000..0x3000.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void populatePages(void* p, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(p) + bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); // an older kernel says EINVAL
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace platform
