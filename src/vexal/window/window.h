#pragma once
// The interfaces between the editor's window and the GUI: IWindow is the window as the
// GUI holds it, IWindowListener the GUI as the window calls it. A backend needs only
// these, the input types and the pixel views; it knows nothing of the element tree.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "vexal/window/input.h"

#include <atomic>
#include <cstddef>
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

// The words that tell a window whether its next timer tick has work: while none of them has
// a bit of its mask set, the listener's onAnimate and the refresh after it would change
// nothing, and the window skips both (it still keeps the tick's clock). An idle editor ticks
// 66 times a second, and under Wine each page such a tick touches costs about half a
// microsecond. The list is read and changed on the window's thread only; the words may be
// set from any thread, each after what it announces is in place.
class TickWatchList
{
public:
    static constexpr size_t kCapacity = 6;

    // Watches word for the bits of mask. A list that has no room left says that every tick
    // has work, and so does one that holds a blind entry.
    void watch(const std::atomic<uint32_t>& word, uint32_t mask)
    {
        if (count_ == kCapacity) {
            ++blind_;
            return;
        }
        watches_[count_++] = Watch{&word, mask};
    }
    // Ends one watch of word with this mask that was made before.
    void unwatch(const std::atomic<uint32_t>& word, uint32_t mask)
    {
        for (size_t i = 0; i < count_; ++i)
            if (watches_[i].word == &word && watches_[i].mask == mask) {
                watches_[i] = watches_[--count_];
                return;
            }
        if (blind_ > 0)
            --blind_; // it was one of those that found no room
    }
    // Something that cannot name a word: while any is on the list, every tick has work.
    void watchBlind() { ++blind_; }
    void unwatchBlind()
    {
        if (blind_ > 0)
            --blind_;
    }

    bool quiet() const
    {
        if (blind_ > 0)
            return false;
        for (size_t i = 0; i < count_; ++i)
            if (watches_[i].word->load(std::memory_order_acquire) & watches_[i].mask)
                return false;
        return true;
    }

private:
    struct Watch
    {
        const std::atomic<uint32_t>* word;
        uint32_t mask;
    };
    Watch watches_[kCapacity] = {};
    size_t count_ = 0;
    size_t blind_ = 0;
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
    // The pointer left the window (a drag with the capture goes on getting its moves).
    virtual void onMouseLeave() = 0;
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
    // The words that tell whether a tick has work, for the life of the window; the window
    // asks once, when it is made. Null: every tick calls onAnimate and refreshes.
    virtual const TickWatchList* tickWatchList() { return nullptr; }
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
