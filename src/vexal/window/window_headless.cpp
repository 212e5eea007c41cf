/*
 * Stands in for a window system so that the GUI can run and be tested without one. Each driver
 * updates a model of the system's side: the pointer position, whether the pointer is over the
 * window, the capture, the leave request and the covering windows. It then hands the event to
 * WindowCore, which calls the listener. refresh passes this window back to the core, so the core's
 * paints reach canPaint, updateSizeIfNeeded and show, and its leave tracking reaches trackLeave.
 * Painted areas of the back buffer are then copied into screen_, skipping covered pixels.
 */
#include "vexal/window/window_headless.h"

#include "nxm/error/error.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace vexal {

HeadlessWindow::HeadlessWindow(IWindowListener& listener, int width, int height, uint32_t nowMs)
    : core_(listener, *this, nowMs), nowMs_(nowMs), clientWidth_(width), clientHeight_(height)
{
    // Checked after core_ is built but before any buffer exists. The back buffer stays 0 x 0 until
    // the first paint sizes it.
    if (width < 0 || height < 0)
        throw nxm::Error("invalid window size");
    screen_ = ivra::Image<ivra::RGBA>(width, height);
}

void HeadlessWindow::waitEventAndDispatch()
{
    // The clock moves one period per call because timer stores nowMs. Starting from 0, calls tick
    // at one period, then two periods, and so on.
    tick(nowMs_ + kAnimationTimerPeriodMs);
}

void HeadlessWindow::debugOutput(const char* text)
{
    debugLines_.emplace_back(text ? text : "");
}

void HeadlessWindow::timer(unsigned timerId, uint32_t nowMs)
{
    if (timerId != kAnimationTimerId)
        return;
    nowMs_ = nowMs;
    if (core_.tick(nowMs))
        refresh();
}

void HeadlessWindow::mouseMove(int x, int y, MouseState state)
{
    const bool inClient = x >= 0 && y >= 0 && x < clientWidth_ && y < clientHeight_;
    pointerX_ = x;
    pointerY_ = y;
    pointerOver_ = inClient && !covered(x, y);
    // A move inside the client area but over a cover, with no capture, reaches no listener. A move
    // outside the client area is delivered and then followed by the leave.
    if (pointerOver_ || captured_ || !inClient)
        lateMouseMove(x, y, state);
    // The system notices no leave here, so pointerOff is skipped. trackingLeave() stays true even
    // though the pointer is no longer over the window.
    if (!pointerOver_ && inClient)
        return; // onto a window above: the system does not see it leave this one
    if (!pointerOver_)
        pointerOff();
}

void HeadlessWindow::lateMouseMove(int x, int y, MouseState state)
{
    core_.mouseMove(x, y, state);
    refresh();
}

void HeadlessWindow::mouseLeave()
{
    pointerX_ = -1;
    pointerY_ = -1;
    pointerOver_ = false;
    pointerOff();
}

void HeadlessWindow::pointerOff()
{
    // Only a request that trackLeave accepted produces a notification. Clearing the flag first
    // means a second leave stays silent.
    if (!systemTracks_)
        return;
    systemTracks_ = false;
    if (core_.mouseLeave())
        refresh();
}

void HeadlessWindow::cover(nxm::box2i area)
{
    covers_.push_back(area);
    // The pointer starts at (-1, -1), so a cover added before any move cannot mark it off.
    if (covered(pointerX_, pointerY_))
        pointerOver_ = false; // no notification: the window's next tick finds it
}

bool HeadlessWindow::covered(int x, int y) const
{
    for (const nxm::box2i& c : covers_)
        if (c.contains(nxm::makeVec2i(x, y)))
            return true;
    return false;
}

bool HeadlessWindow::mouseDown(MouseButton button, bool isDoubleClick, MouseState state)
{
    // The capture is recorded before the press is handed on, as SetCapture comes first in the
    // Win32 handler.
    captured_ = true;
    core_.captureTaken();
    const bool handled = core_.mouseDown(button, isDoubleClick, state);
    if (handled)
        refresh();
    return handled;
}

bool HeadlessWindow::mouseUp(MouseButton button, MouseState state)
{
    // Giving the capture back first makes onMouseCaptureCancelled come before the release. If no
    // capture is held, this does nothing.
    loseCapture();
    const bool handled = core_.mouseUp(button, state);
    if (handled)
        refresh();
    return handled;
}

void HeadlessWindow::loseCapture()
{
    if (!captured_)
        return;
    captured_ = false;
    core_.listener().onMouseCaptureCancelled();
    if (core_.captureEnded())
        refresh();
}

bool HeadlessWindow::keyDown(Key key)
{
    const bool handled = core_.listener().onKeyDown(key);
    if (handled)
        refresh();
    return handled;
}

bool HeadlessWindow::keyUp(Key key)
{
    const bool handled = core_.listener().onKeyUp(key);
    if (handled)
        refresh();
    return handled;
}

void HeadlessWindow::resizeClient(int width, int height)
{
    if (width < 0 || height < 0)
        throw nxm::Error("invalid window size");
    clientWidth_ = width;
    clientHeight_ = height;
    ivra::Image<ivra::RGBA> screen(width, height);
    const int w = std::min(width, screen_.width());
    const int h = std::min(height, screen_.height());
    // Keeps the overlap of the old screen. For example, going from 100 x 50 to 80 x 60 copies 80
    // pixels of each of the first 50 rows.
    for (int y = 0; y < h; ++y)
        std::memcpy(screen.toRef().scanline(y), screen_.toRef().scanline(y), size_t(w) * sizeof(ivra::RGBA));
    screen_ = std::move(screen);
    // A pending region sized for the old client area is dropped.
    updateRegion_ = nxm::box2i();
}

void HeadlessWindow::invalidate(nxm::box2i area)
{
    const nxm::box2i client(0, 0, clientWidth_, clientHeight_);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // The area is clipped to the client area, not the buffer. The buffer is resized by paint
    // before onDraw.
    const nxm::box2i clipped = area.intersection(client);
    if (clipped.empty())
        return;
    updateRegion_ = updateRegion_.unionWith(clipped);
    paint();
}

void HeadlessWindow::show(nxm::box2i shown, nxm::box2i painted)
{
    ++paintCount_;
    lastPainted_ = painted;
    copyToScreen(shown);
}

void HeadlessWindow::copyToScreen(nxm::box2i area)
{
    // Screen and buffer sizes differ between a resizeClient and the next paint, so only the part
    // both hold is copied.
    area = area.intersection(nxm::box2i(0, 0, std::min(width_, screen_.width()), std::min(height_, screen_.height())));
    if (area.width() <= 0 || area.height() <= 0)
        return;
    auto src = backBuffer_.toRef();
    auto dst = screen_.toRef();
    if (!covers_.empty()) { // clipped, as a window system clips a window to what is not covered
        for (int y = area.min.v[1]; y < area.max.v[1]; ++y)
            for (int x = area.min.v[0]; x < area.max.v[0]; ++x)
                if (!covered(x, y))
                    dst.pixel(x, y) = src.pixel(x, y);
        return;
    }
    for (int y = area.min.v[1]; y < area.max.v[1]; ++y)
        std::memcpy(dst.scanline(y) + area.min.v[0], src.scanline(y) + area.min.v[0],
            size_t(area.width()) * sizeof(ivra::RGBA));
}

bool HeadlessWindow::updateSizeIfNeeded()
{
    if (clientWidth_ == width_ && clientHeight_ == height_)
        return false;
    backBuffer_ = ivra::Image<ivra::RGBA>::zeroedResident(clientWidth_, clientHeight_); // painted whole next
    width_ = clientWidth_;
    height_ = clientHeight_;
    core_.listener().onResized(width_, height_);
    return true;
}

void HeadlessWindow::paint()
{
    if (updateRegion_.empty())
        return;
    // The region is validated first, as BeginPaint does: a listener that fails leaves no
    // paint pending forever.
    const nxm::box2i area = updateRegion_;
    updateRegion_ = nxm::box2i();
    // Reallocating here puts onResized before this onDraw, as the listener interface requires.
    updateSizeIfNeeded();
    core_.listener().onDraw(backBuffer_.toRef(), WindowPixelFormat::BGRA);
    // An invalidated area is both shown and recorded as painted in full.
    show(area, area);
}

WindowFactory HeadlessWindows::factory() const
{
    // The lambda holds the shared slot itself, so last() keeps seeing new windows after this
    // object is gone.
    return [last = last_](void* /*parentWindow*/, IWindowListener& listener, int width, int height) {
        auto window = std::make_unique<HeadlessWindow>(listener, width, height);
        *last = window.get();
        return std::unique_ptr<IWindow>(std::move(window));
    };
}

HeadlessWindow& HeadlessWindows::last() const
{
    if (!*last_)
        throw nxm::Error("no headless window was made");
    return **last_;
}

} // namespace vexal
