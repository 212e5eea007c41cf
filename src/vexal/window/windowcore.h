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

// All on the window's thread. The timer's two calls are inline: an idle editor makes them 66
// times a second, each time into caches that the host has filled with other things.
class WindowCore
{
public:
    WindowCore(IWindowListener& listener, uint32_t nowMs);

    IWindowListener& listener() { return listener_; }
    // Both the creation time and the previous tick become nowMs.
    void restartClock(uint32_t nowMs);
    int lastMouseX() const { return lastMouseX_; }
    int lastMouseY() const { return lastMouseY_; }

    // A timer tick at nowMs: onAnimate with the step since the previous tick and the time
    // since creation, unless the listener's watch list says the tick has no work. Answers
    // whether it called onAnimate; the caller then refreshes.
    bool tick(uint32_t nowMs)
    {
        const uint32_t lastMs = lastTickMs_;
        lastTickMs_ = nowMs;
        if (watches_ && watches_->quiet())
            return false;
        const TickTimes t = tickTimes(creationTimeMs_, lastMs, nowMs);
        listener_.onAnimate(t.dt, t.time);
        return true;
    }

    // The pointer moved to (x, y): onMouseMove with the step from the last move, which
    // then becomes (x, y).
    void mouseMove(int x, int y, MouseState state);
    // The pointer left the window. The last move's position stays: a button pressed before
    // the next move arrives there.
    void mouseLeave() { listener_.onMouseLeave(); }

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

    IWindowListener& listener_;
    const TickWatchList* watches_;
    uint32_t creationTimeMs_;
    uint32_t lastTickMs_;
    int lastMouseX_ = 0;
    int lastMouseY_ = 0;
};

} // namespace vexal
