#include "vexal/window/window.h"

namespace vexal {

// Apart from the window factory: a test may put a window of its own in the factory's place.
bool windowSystemAvailable()
{
    return false;
}

} // namespace vexal
