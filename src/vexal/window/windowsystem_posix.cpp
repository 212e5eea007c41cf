#include "vexal/window/window.h"
#include "vexal/window/window_headless.h"

namespace vexal {

// No window system here: the parent handle means nothing, the window is headless.
bool windowSystemAvailable()
{
    return false;
}

std::unique_ptr<IWindow> createWindow(void* /*parentWindow*/, IWindowListener& listener, int width, int height)
{
    return std::make_unique<HeadlessWindow>(listener, width, height);
}

} // namespace vexal
