#pragma once
// Pages made resident ahead of a write that covers them all.

#include <cstddef>

namespace platform {

// Maps the whole pages inside [p, p + bytes) as resident and writable in one call, their
// contents kept, where the system has such a call (Linux since 5.14); elsewhere, and when the
// call fails, nothing happens and the first write to each page maps it. On some machines,
// virtual ones above all, a page fault costs ten times what this costs a page.
void populatePages(void* p, size_t bytes);

} // namespace platform
