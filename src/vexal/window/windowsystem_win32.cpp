/*
 * Win32 build of the window factory: a window system is always reported present, and the host's
 * opaque parent pointer is passed on as the HWND of the new child window.
 */
#include "vexal/window/window.h"
#include "vexal/window/window_win32.h"

namespace vexal {

bool windowSystemAvailable()
{
    return true;
}

std::unique_ptr<IWindow> createWindow(void* parentWindow, IWindowListener& listener, int width, int height)
{
    return std::make_unique<Win32Window>(static_cast<HWND>(parentWindow), listener, width, height);
}

} // namespace vexal
