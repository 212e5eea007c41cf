// The DLL entry notification of the plug-in library.
//
// Called by the loader on the loading thread: process attach after the runtime has run
// the static constructors, process detach before it runs the static destructors; thread
// attach and detach for every thread of the host. The system's static state is exactly
// what the runtime sets up around these calls, and no plug-in object is made or destroyed
// here (instances come from the entry function), so every reason answers success.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
