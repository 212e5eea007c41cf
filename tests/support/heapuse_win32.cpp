/*
 * Walks every entry of the C runtime heap and sums the sizes of the entries marked in use.
 */
#include "support/heapuse.h"

#include <malloc.h>

namespace testsupport {

size_t heapBytesInUse()
{
    _HEAPINFO entry{};
    size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    return used;
}

} // namespace testsupport
