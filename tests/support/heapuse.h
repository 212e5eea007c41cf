// What the test program's heap holds at the moment, for the tests that check memory stays
// bounded over a long run. Measured with no other thread of the test running.
#pragma once

#include <cstddef>

namespace testsupport {

// Bytes in blocks handed out by malloc (and operator new) and not yet freed.
size_t heapBytesInUse();

} // namespace testsupport
