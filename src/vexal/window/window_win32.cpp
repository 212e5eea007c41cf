#include "vexal/window/win32window.h"
#include "vexal/window/window.h"

namespace vexal {

std::unique_ptr<IWindow> createWindow(void* parentWindow, IWindowListener& listener, int width, int height)
{
    return std::make_unique<Win32Window>(static_cast<HWND>(parentWindow), listener, width, height);
}

} // namespace vexal
