#include "support/heapuse.h"

#include <malloc.h>

// Present only in a sanitizer's runtime, whose allocator mallinfo2 does not see.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace testsupport {

size_t heapBytesInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().uordblks;
}

} // namespace testsupport
