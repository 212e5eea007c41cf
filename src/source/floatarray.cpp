/*
 * Grows and frees 16-byte aligned float buffers through nxm's aligned allocator and reports
 * failure as false.
 */
#include "source/floatarray.h"

#include "nxm/core/memory.h"
#include "nxm/error/error.h"

#include <limits>

namespace kestrune {

bool resizeFloats(float*& data, size_t n)
{
    // Beyond this n, n * sizeof(float) would wrap.
    if (n > std::numeric_limits<size_t>::max() / sizeof(float))
        return false;
    try {
        // data is assigned only on success, so a throw leaves the old array in place.
        data = static_cast<float*>(nxm::alignedRealloc(data, n * sizeof(float), 16));
    } catch (const nxm::OutOfMemoryError&) {
        return false;
    }
    return true;
}

void freeFloats(float*& data)
{
    nxm::alignedFree(data);
    data = nullptr;
}

} // namespace kestrune
