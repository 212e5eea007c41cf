#pragma once
// What every window backend does the same way, whatever delivers its events: the
// pointer position of the last move, the timer's clock arithmetic, and the refresh that
// follows a tick or a handled event. A backend turns its own messages into these calls.

#include "vexal/window/window.h"

#include <cstdint>
#include <string>

namespace vexal {

// The animation timer: its id among the window's timers, and its period.
inline constexpr unsigned kAnimationTimerId = 144;
inline constexpr unsigned kAnimationTimerPeriodMs = 15;

// A performance-counter reading in milliseconds, rounded to nearest and kept modulo 2^32:
// the window's clock wraps after about 49 days, and the tick arithmetic expects that.
inline uint32_t counterToMs(int64_t counter, int64_t frequency)
{
    // Half a counter period added before the division rounds to the nearest millisecond.
    const int64_t scaled = counter * 1000 + (frequency >> 1);
    const double ms = double(scaled) / double(frequency);
    return uint32_t(uint64_t(int64_t(ms)));
}

// dt and time of one tick, in seconds: unsigned 32-bit differences, so a clock that wrapped
// between two ticks still gives the small positive step.
struct TickTimes
{
    double dt;
    double time;
};
inline TickTimes tickTimes(uint32_t creationMs, uint32_t lastTickMs, uint32_t nowMs)
{
    return TickTimes{double(uint32_t(nowMs - lastTickMs)) * 0.001, double(uint32_t(nowMs - creationMs)) * 0.001};
}

// "vexal_" and a random version-4 UUID in lower-case hex (8-4-4-4-12): one window class
// per window, so two editors in one process never share a window procedure's class.
std::string makeWindowClassName();

// What a backend lends the refresh: the back buffer the editor paints into and the screen
// that shows it. All on the window's thread.
class WindowSurface
{
public:
    // Whether area can be painted now. A backend that cannot paint yet (a hidden window) may
    // keep the area for later and answer false.
    virtual bool canPaint(nxm::box2i area) = 0;
    // Sizes the back buffer to the client area; answers whether it changed.
    virtual bool updateSizeIfNeeded() = 0;
    virtual ivra::ImageRef<ivra::RGBA> backBuffer() = 0;
    // Copies shown of the back buffer to the screen; painted is all that the refresh asked
    // for, inside the back buffer.
    virtual void show(nxm::box2i shown, nxm::box2i painted) = 0;

protected:
    ~WindowSurface() = default;
};

// Where the system's pointer is, and its one-shot leave notification, as the leave tracking
// asks for them. All on the window's thread.
class PointerSystem
{
public:
    // Whether the pointer is over this window now, not over another window above it.
    virtual bool pointerOverWindow() = 0;
    // The same for the timer's look, made at every tick while the GUI takes the pointer to be
    // inside: may answer from what the window heard last rather than ask the system.
    virtual bool pointerStillOverWindow() = 0;
    // Asks for one notification when the pointer leaves; answers whether the system now
    // holds that request (some answer yes and drop it when the pointer is elsewhere already).
    virtual bool trackLeave() = 0;
    virtual void cancelLeaveTracking() = 0;

protected:
    ~PointerSystem() = default;
};

// All on the window's thread. The timer's two calls are inline: an idle editor makes them 66
// times a second, each time into caches that the host has filled with other things.
class WindowCore
{
public:
    WindowCore(IWindowListener& listener, PointerSystem& pointer, uint32_t nowMs);

    IWindowListener& listener() { return listener_; }
    // Both the creation time and the previous tick become nowMs.
    void restartClock(uint32_t nowMs);
    int lastMouseX() const { return lastMouseX_; }
    int lastMouseY() const { return lastMouseY_; }

    // A timer tick at nowMs: onAnimate with the step since the previous tick and the time
    // since creation, unless the listener's watch list says the tick has no work. While the
    // GUI takes the pointer to be inside and no capture holds it, the tick first looks
    // whether it is still there: no notification tells of a window placed over this one.
    // Answers whether the listener heard anything; the caller then refreshes.
    bool tick(uint32_t nowMs)
    {
        const uint32_t lastMs = lastTickMs_;
        lastTickMs_ = nowMs;
        if (pointerIn_ && !captured_) [[unlikely]]
            return tickWithPointerIn(lastMs, nowMs);
        if (watches_ && watches_->quiet())
            return false;
        animate(lastMs, nowMs);
        return true;
    }

    // The pointer moved to (x, y): onMouseMove with the step from the last move, which
    // then becomes (x, y). Unless a leave notification is asked for already or the capture
    // is ours, one is asked for while the pointer is here, and a move read after the
    // pointer went on ends in onMouseLeave at once.
    void mouseMove(int x, int y, MouseState state);
    // The system's leave notification: onMouseLeave, unless the pointer is back (the
    // notification is late), which asks for the next one instead. The last move's position
    // stays: a button pressed before the next move arrives there. Answers whether the
    // listener heard the leave.
    bool mouseLeave();
    // This window took the capture; every move comes here until it ends.
    void captureTaken() { captured_ = true; }
    // The capture ended (released, or taken by another window): where the pointer is then
    // decides between onMouseLeave and a new leave request. Answers whether the listener
    // heard the leave.
    bool captureEnded();

    // Buttons carry no position of their own: they arrive at the last move's position
    // ((0, 0) before any move). Each answers whether the GUI handled it.
    bool mouseDown(MouseButton button, bool isDoubleClick, MouseState state);
    bool mouseUp(MouseButton button, MouseState state);

    // Asks the GUI to collect its dirty areas and answers the window area to repaint now,
    // empty when nothing is to be shown.
    nxm::box2i collectDirtyArea()
    {
        listener_.recomputeDirtyAreas();
        return listener_.getDirtyRectangle();
    }

    // What follows a tick or a handled event: the dirty area is collected and, when there is
    // one, painted at once into the surface's back buffer. Only what the editor drew is
    // shown, the rest being on the screen already, except after a resize.
    void refresh(WindowSurface& surface)
    {
        const nxm::box2i area = collectDirtyArea();
        if (!area.empty() && surface.canPaint(area))
            paint(surface, area);
    }

private:
    void paint(WindowSurface& surface, nxm::box2i area);
    void animate(uint32_t lastMs, uint32_t nowMs)
    {
        const TickTimes t = tickTimes(creationTimeMs_, lastMs, nowMs);
        listener_.onAnimate(t.dt, t.time);
    }
    // The tick while the GUI may show something hovered: first the look at the pointer.
    bool tickWithPointerIn(uint32_t lastMs, uint32_t nowMs);
    // A leave request while the pointer is here, otherwise the leave; answers whether the
    // listener heard it.
    bool settlePointer();
    bool leave();

    IWindowListener& listener_;
    PointerSystem& pointer_;
    const TickWatchList* watches_;
    uint32_t creationTimeMs_;
    uint32_t lastTickMs_;
    int lastMouseX_ = 0;
    int lastMouseY_ = 0;
    // The listener heard a move since its last leave: it may show something hovered.
    bool pointerIn_ = false;
    // The system holds our leave request.
    bool trackingLeave_ = false;
    bool captured_ = false;
};

} // namespace vexal
