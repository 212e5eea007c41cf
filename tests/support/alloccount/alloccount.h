// Counts the allocations a thread makes while it asks for them to be counted: every malloc,
// calloc and realloc, and every operator new. Linking kes_alloccount wraps the malloc family
// at link time and replaces operator new, for the whole test executable; native only.
#pragma once

#include <atomic>

namespace alloccount {

// Set by a test around the code it checks; only the setting thread's allocations count.
extern thread_local bool counting;
// The allocations counted since a test last set it to zero.
extern std::atomic<int> allocations;

} // namespace alloccount
