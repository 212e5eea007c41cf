#pragma once
// Stops one thread inside its next malloc until the test lets it go, so that whatever lock
// it took around that allocation stays held meanwhile. The executable is linked with malloc
// wrapped; other threads, and the thread itself once stopped, allocate as usual.

#include <chrono>

namespace mallochold {

// Called by the thread to stop, just before the code whose first allocation stops it.
void armThisThread();
// False when the armed thread made no allocation within the time.
bool waitUntilHeld(std::chrono::milliseconds timeout);
// Lets the stopped thread go on; a later arming waits anew.
void release();

} // namespace mallochold
