/*
 * Carries the half of an editor window that does not depend on the backend: the random class name,
 * the pointer's enter and leave bookkeeping, the forwarding of buttons and ticks to the listener,
 * and the paint step of a refresh. A backend feeds its messages into WindowCore. WindowCore asks
 * the PointerSystem it was given where the pointer is and calls the IWindowListener. The flags
 * pointerIn_, trackingLeave_ and captured_ together decide whether a move, leave, capture end or
 * tick must ask the system about the pointer.
 */
#include "vexal/window/windowcore.h"

#include <random>

namespace vexal {

std::string makeWindowClassName()
{
    std::random_device source;
    unsigned char bytes[16];
    // Four 32-bit draws fill the 16 bytes, each spread low byte first: a word 0x11223344 gives the
    // bytes 44 33 22 11.
    for (int i = 0; i < 16; i += 4) {
        const uint32_t word = source();
        for (int k = 0; k < 4; ++k)
            bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

    static const char hex[] = "0123456789abcdef";
    std::string name = "vexal_";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of 32 hex digits, so
        // every name is 6 + 36 = 42 characters long.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            name += '-';
        name += hex[bytes[i] >> 4];
        name += hex[bytes[i] & 15];
    }
    return name;
}

// Both clock fields start at nowMs, so the first tick's step and time are both measured from
// construction; the watch list pointer is fetched from the listener once and kept.
WindowCore::WindowCore(IWindowListener& listener, PointerSystem& pointer, uint32_t nowMs)
    : listener_(listener), pointer_(pointer), watches_(listener.tickWatchList()), creationTimeMs_(nowMs), lastTickMs_(nowMs)
{
}

void WindowCore::restartClock(uint32_t nowMs)
{
    creationTimeMs_ = nowMs;
    lastTickMs_ = nowMs;
}

void WindowCore::mouseMove(int x, int y, MouseState state)
{
    // The step is taken from the previous move's position, which is (0, 0) before any move, so the
    // first move's delta equals its position.
    listener_.onMouseMove(x, y, x - lastMouseX_, y - lastMouseY_, state);
    lastMouseX_ = x;
    lastMouseY_ = y;
    pointerIn_ = true;
    // The request's flag alone says nothing of where the pointer is now: a request made
    // while it was outside may be held by no one. Under a capture the end of the capture
    // settles it.
    if (!trackingLeave_ && !captured_)
        settlePointer();
}

bool WindowCore::mouseLeave()
{
    trackingLeave_ = false; // a notification ends its request
    return settlePointer();
}

bool WindowCore::captureEnded()
{
    if (!captured_)
        return false;
    captured_ = false;
    return settlePointer();
}

bool WindowCore::tickWithPointerIn(uint32_t lastMs, uint32_t nowMs)
{
    // The pointer is checked before the quiet test, so a leave is delivered even on a tick with no
    // animation work; such a tick then answers only whether the leave was heard.
    const bool left = !pointer_.pointerStillOverWindow() && leave();
    if (watches_ && watches_->quiet())
        return left;
    animate(lastMs, nowMs);
    return true;
}

bool WindowCore::settlePointer()
{
    // While the pointer is here, one leave request is kept outstanding and nothing is reported; if
    // the system refuses the request, trackingLeave_ stays false and the pointer is handled as
    // gone.
    if (pointer_.pointerOverWindow()) {
        if (!trackingLeave_)
            trackingLeave_ = pointer_.trackLeave();
        if (trackingLeave_)
            return false;
    }
    return leave();
}

bool WindowCore::leave()
{
    // An outstanding request is cancelled so that a later move asks for a fresh one; pointerIn_
    // makes onMouseLeave fire once per entry, however many paths reach here.
    if (trackingLeave_) {
        pointer_.cancelLeaveTracking();
        trackingLeave_ = false;
    }
    if (!pointerIn_)
        return false;
    pointerIn_ = false;
    listener_.onMouseLeave();
    return true;
}

bool WindowCore::mouseDown(MouseButton button, bool isDoubleClick, MouseState state)
{
    return listener_.onMouseClick(lastMouseX_, lastMouseY_, button, isDoubleClick, state);
}

bool WindowCore::mouseUp(MouseButton button, MouseState state)
{
    return listener_.onMouseRelease(lastMouseX_, lastMouseY_, button, state);
}

void WindowCore::paint(WindowSurface& surface, nxm::box2i area)
{
    // The size is settled before the back buffer is fetched, so the view given to onDraw already
    // matches the client area.
    const bool resized = surface.updateSizeIfNeeded();
    const ivra::ImageRef<ivra::RGBA> view = surface.backBuffer();
    listener_.onDraw(view, WindowPixelFormat::BGRA);
    // After a resize the whole clipped area is shown, because none of the new buffer is on screen
    // yet; otherwise only what the listener reports as drawn. A 640 by 480 buffer clips any larger
    // dirty area to its own bounds.
    const nxm::box2i all = area.intersection(nxm::box2i(0, 0, view.w, view.h));
    surface.show(resized ? all : all.intersection(listener_.getDrawnRectangle()), all);
}

} // namespace vexal
