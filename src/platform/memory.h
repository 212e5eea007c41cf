#pragma once
// Pages made resident ahead of a write that covers them all.

#include <cstddef>

namespace platform {

// Maps the whole pages inside [p, p + bytes) as resident and writable in one call, their
// contents kept, where the system has such a call (Linux since 5.14); elsewhere, and when the
// call fails, nothing happens and the first write to each page maps it. Where a fault is
// dear, as on a virtual machine, this halves what the first write to fresh memory costs.
void populatePages(void* p, size_t bytes);

} // namespace platform
