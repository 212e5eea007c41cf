// Counts the allocations a thread makes while it asks for them to be counted: every malloc,
// calloc and realloc, and every operator new; and makes them fail while it asks for that.
// Linking kes_alloccount wraps the malloc family at link time and replaces operator new,
// for the whole test executable; native only.
#pragma once

#include <atomic>
#include <cstddef>

namespace alloccount {

// Called by a test around the code it checks; only the calling thread's allocations count.
void startCounting();
void stopCounting();
// The allocations counted since a test last set it to zero.
extern std::atomic<int> allocations;
// The size in bytes of the largest of them (a calloc's whole block), since a test last set
// it to zero.
extern std::atomic<size_t> largestAllocation;

// While failing, every allocation the calling thread makes fails as on exhausted memory:
// the malloc family answers null, operator new throws std::bad_alloc. Independent of
// counting.
void startFailing();
void stopFailing();

} // namespace alloccount
