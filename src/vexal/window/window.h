#pragma once
// The interfaces between the editor's window and the GUI: IWindow is the window as the
// GUI holds it, IWindowListener the GUI as the window calls it. A backend needs only
// these, the input types and the pixel views; it knows nothing of the element tree.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "vexal/window/input.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vexal {

// Byte order of one 32-bit window pixel, first byte in memory first.
enum class WindowPixelFormat : int32_t
{
    BGRA = 0, // the Win32 back buffer
    ARGB = 1,
    RGBA = 2,
};

// Every method runs on the thread that created the window (the host's GUI thread).
// x and y are window pixels.
class IWindowListener
{
public:
    virtual ~IWindowListener() = default;

    virtual bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) = 0;
    virtual bool onMouseRelease(int x, int y, MouseButton button, MouseState mstate) = 0;
    virtual bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) = 0;
    virtual void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) = 0;
    virtual bool onKeyDown(Key key) = 0;
    virtual bool onKeyUp(Key key) = 0;
    // Paints the dirty areas into the window's back buffer; returns once all of it is done.
    virtual void onDraw(ivra::ImageRef<ivra::RGBA> window, WindowPixelFormat format) = 0;
    // The back buffer was (re)allocated at this size, blank; comes before the next onDraw.
    virtual void onResized(int width, int height) = 0;
    virtual void recomputeDirtyAreas() = 0;
    // The window area to invalidate after recomputeDirtyAreas; empty when nothing changed.
    virtual nxm::box2i getDirtyRectangle() = 0;
    // The back-buffer area the last onDraw wrote; empty when it wrote nothing. The window's
    // own refresh shows only this part of what it painted: the rest of the back buffer is on
    // the screen already.
    virtual nxm::box2i getDrawnRectangle() = 0;
    virtual bool isUIDirty() = 0;
    virtual void onMouseCaptureCancelled() = 0;
    // dt since the previous tick and time since the window was created, in seconds.
    virtual void onAnimate(double dt, double time) = 0;
};

class IWindow
{
public:
    // Destroying the window ends its timer and frees its back buffer.
    virtual ~IWindow() = default;

    virtual void waitEventAndDispatch() = 0;
    virtual bool terminated() = 0;
    virtual void debugOutput(const char* text) = 0;
    virtual uint32_t getTimeMs() = 0;
};

// Makes an editor window as a child of parentWindow (a native window handle, or null for a
// top-level window), sized width x height, calling listener for every event. Host GUI
// thread. Fails with an nxm::Error when the window system refuses.
using WindowFactory =
    std::function<std::unique_ptr<IWindow>(void* parentWindow, IWindowListener& listener, int width, int height)>;

// The platform's window system: the backend (window_<backend>.cpp) that its
// windowsystem_<platform>.cpp picks. Whether a host's editor frame can hold its windows:
// false for the headless backend, whose windows nobody sees.
bool windowSystemAvailable();

// The platform's editor window; the editor's WindowFactory unless it is given another.
std::unique_ptr<IWindow> createWindow(void* parentWindow, IWindowListener& listener, int width, int height);

} // namespace vexal
