#pragma once
// A window without a window system: the native build's editor window, and the one the GUI
// tests drive. Each driver below stands for the operating-system message of the same
// meaning and is handled the way the Win32 window handles that message, so a test sees
// the order of listener calls a host would produce. Paints go into a back buffer of its
// own; the areas that a real window would copy to the screen are copied into screen().

#include "vexal/window/window.h"
#include "vexal/window/windowcore.h"

#include <memory>
#include <string>
#include <vector>

namespace vexal {

// Everything on the thread that drives it. An error raised by the listener reaches the
// driver's caller; the window stays usable.
class HeadlessWindow final : public IWindow, private WindowSurface, private PointerSystem
{
public:
    // The client area is width x height; the clock starts at nowMs.
    HeadlessWindow(IWindowListener& listener, int width, int height, uint32_t nowMs = 0);

    // IWindow. With no other event source, the next event is the next timer tick, one
    // period after the clock's current reading.
    void waitEventAndDispatch() override;
    bool terminated() override { return false; }
    void debugOutput(const char* text) override;
    uint32_t getTimeMs() override { return nowMs_; }

    // A timer tick of id timerId at the clock reading nowMs; other ids do nothing.
    void timer(unsigned timerId, uint32_t nowMs);
    void tick(uint32_t nowMs) { timer(kAnimationTimerId, nowMs); }

    // The pointer moves to (x, y) and the window reads the move at once. Onto a covered
    // part of the client area (see cover), only a captured pointer's move comes here. When
    // the pointer ends up off the window, the system's leave notification follows if it
    // was asked for.
    void mouseMove(int x, int y, MouseState state = {});
    // A move to (x, y) read only after the pointer went on: it stays where the drivers
    // above last put it.
    void lateMouseMove(int x, int y, MouseState state = {});
    // The pointer leaves the window for another; the system tells of it (at once here)
    // only if it was asked to.
    void mouseLeave();
    // A button press takes the capture; its release gives it back, which cancels a
    // capture-based drag before the release itself arrives.
    bool mouseDown(MouseButton button, bool isDoubleClick = false, MouseState state = {});
    bool mouseUp(MouseButton button, MouseState state = {});
    // The system took the capture away (another window grabbed the pointer).
    void loseCapture();
    // Another window comes above this one over area: the screen there shows that window,
    // and a pointer moved onto it is off this one, with no notification (Wine gives none).
    void cover(nxm::box2i area);
    // Whether the system's pointer is over the window, and whether the system holds the
    // window's leave request.
    bool pointerOver() const { return pointerOver_; }
    bool trackingLeave() const { return systemTracks_; }
    bool keyDown(Key key);
    bool keyUp(Key key);

    // The client area changes size; the back buffer follows at the next paint.
    void resizeClient(int width, int height);
    // Adds area to the update region, clipped to the client area, and paints it at once.
    void invalidate(nxm::box2i area);

    bool captured() const { return captured_; }
    int bufferWidth() const { return width_; }
    int bufferHeight() const { return height_; }
    ivra::ImageRef<ivra::RGBA> backBuffer() override { return backBuffer_.toRef(); }
    // The pixels shown so far: the back buffer as of each paint, over the invalidated area, or
    // over what the listener drew when the window's own refresh painted.
    const ivra::Image<ivra::RGBA>& screen() const { return screen_; }
    int paintCount() const { return paintCount_; }
    nxm::box2i lastPaintedArea() const { return lastPainted_; }
    const std::vector<std::string>& debugLines() const { return debugLines_; }

private:
    void refresh() { core_.refresh(*this); }
    void paint();
    bool canPaint(nxm::box2i) override { return true; }
    bool pointerOverWindow() override { return pointerOver_; }
    bool pointerStillOverWindow() override { return pointerOver_; }
    // As Wine does: a request made while the pointer is elsewhere is answered and dropped.
    bool trackLeave() override { return systemTracks_ = pointerOver_; }
    void cancelLeaveTracking() override { systemTracks_ = false; }
    bool covered(int x, int y) const;
    // The pointer is off the window now: the notification, if it was asked for.
    void pointerOff();
    bool updateSizeIfNeeded() override;
    // After a paint: counts it, keeps painted as the last painted area and copies shown to
    // the screen.
    void show(nxm::box2i shown, nxm::box2i painted) override;
    // Copies area of the back buffer to the screen.
    void copyToScreen(nxm::box2i area);

    WindowCore core_;
    uint32_t nowMs_;
    int clientWidth_;
    int clientHeight_;
    int width_ = 0;
    int height_ = 0;
    ivra::Image<ivra::RGBA> backBuffer_;
    ivra::Image<ivra::RGBA> screen_;
    nxm::box2i updateRegion_;
    nxm::box2i lastPainted_;
    int paintCount_ = 0;
    bool captured_ = false;
    // The system's side: where its pointer is, whether it holds the leave request, and
    // the windows above this one.
    bool pointerOver_ = false;
    int pointerX_ = -1;
    int pointerY_ = -1;
    bool systemTracks_ = false;
    std::vector<nxm::box2i> covers_;
    std::vector<std::string> debugLines_;
};

// A window factory that makes headless windows and keeps the last one it made: how a test or
// a tool that drives an editor's window reaches it. The factory may outlive this object.
class HeadlessWindows
{
public:
    WindowFactory factory() const;
    // The window made last; valid while the editor keeps it open. Fails when none was made.
    HeadlessWindow& last() const;

private:
    std::shared_ptr<HeadlessWindow*> last_ = std::make_shared<HeadlessWindow*>(nullptr);
};

} // namespace vexal
