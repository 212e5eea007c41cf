#include "platform/memory.h"

namespace platform {

// The Windows build leaves each page to its first write.
void populatePages(void*, size_t) {}

} // namespace platform
