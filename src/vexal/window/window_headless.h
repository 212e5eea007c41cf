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
class HeadlessWindow final : public IWindow, private WindowSurface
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

    void mouseMove(int x, int y, MouseState state = {});
    // The pointer left the client area (the system's leave notification).
    void mouseLeave();
    // A button press takes the capture; its release gives it back, which cancels a
    // capture-based drag before the release itself arrives.
    bool mouseDown(MouseButton button, bool isDoubleClick = false, MouseState state = {});
    bool mouseUp(MouseButton button, MouseState state = {});
    // The system took the capture away (another window grabbed the pointer).
    void loseCapture();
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
