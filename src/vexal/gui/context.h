#pragma once
// The state shared by all elements of one editor: keyboard focus, the dragged element,
// the sky box that metallic surfaces reflect, and the list of window areas to redraw.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/core/lock.h"
#include "vexal/gui/mipmap.h"
#include "vexal/window/window.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace vexal {

using nxm::box2i;

class UIElement;

// Window areas waiting to be redrawn. Any thread adds (parameter listeners on host
// threads, the window thread); the window thread takes them all out once per frame.
// Invariant: the stored rectangles are non-empty, pairwise disjoint, and their union is
// exactly the union of everything added since the list was last emptied.
class DirtyRectList
{
public:
    DirtyRectList() = default;
    ~DirtyRectList();

    DirtyRectList(const DirtyRectList&) = delete;
    DirtyRectList& operator=(const DirtyRectList&) = delete;

    // Stores r whole and cuts the older rectangles back around it. A rectangle that covers
    // no pixel (a zero or negative extent) is ignored without taking the lock.
    void addRect(box2i r);

    // Any thread, without the lock: an idle window asks at every timer tick.
    bool isEmpty() const { return holdsRects_.load(std::memory_order_acquire) == 0; }
    // 1 while the list holds a rectangle, else 0: a word for a window's tick watch list.
    const std::atomic<uint32_t>& holdsRects() const { return holdsRects_; }

    // Appends every stored rectangle, in stored order, to target and empties the list
    // (keeping its storage), all under the lock.
    void pullAllRectangles(AlignedBuffer<box2i>& target);

private:
    std::atomic<uint32_t> holdsRects_{0}; // written under the lock; first, for UIContext's layout
    AlignedBuffer<box2i> rects_{4};
    UncheckedMutex mutex_;
};

// Used on the window thread only, except dirtyList(), which any thread may add to, and
// requestAnimation().
class UIContext
{
public:
    // A black 1024 x 1024 sky box with levels 0 to 10.
    UIContext();
    virtual ~UIContext();

    UIContext(const UIContext&) = delete;
    UIContext& operator=(const UIContext&) = delete;

    UIElement* focused() const { return focused_; }
    UIElement* dragged() const { return dragged_; }
    // Changed only through setSkybox, which counts the changes.
    const Mipmap<ivra::RGBA>& skybox() const { return sky(); }
    uint32_t skyboxChanges() const { return skyboxChanges_; }
    DirtyRectList& dirtyList() { return dirtyList_; }

    // The window's thread: the one that built the context, until the editor root binds the
    // thread that opens its window. Elements read their position directly only there.
    void bindWindowThread() { windowThread_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    // Any thread.
    bool onWindowThread() const
    {
        return windowThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // Makes image the sky box's level 0 (its pixels are taken over, not copied), with up to
    // 12 levels regenerated from it. An empty image leaves the sky box as it was.
    virtual void setSkybox(ivra::Image<ivra::RGBA>&& image);
    virtual void setFocused(UIElement* element);
    // Ends any drag first (its onStopDrag), then starts this one (its onBeginDrag).
    virtual void beginDragging(UIElement* element);
    virtual void stopDragging();

    // Asks for a walk of the whole tree's onAnimate at the next timer tick. Any thread, never
    // waits. setDirty asks, and so does every input event; an element whose look changes with
    // time asks again from its onAnimate until it has settled. A new context has asked.
    void requestAnimation() { animationRequested_.store(1, std::memory_order_release); }
    // Window thread, at a tick: whether a walk was asked for since the last take.
    bool takeAnimationRequest()
    {
        // Read first: an idle tick then makes no locked write.
        return animationRequested_.load(std::memory_order_relaxed) != 0 &&
               animationRequested_.exchange(0, std::memory_order_acq_rel) != 0;
    }
    // Elements whose onAnimate polls something outside the tree (a buffer another thread
    // fills) and so runs at every tick that has work, walk or not. Window thread; an element
    // added removes itself before it is destroyed. A poller names the word that its source
    // sets, with the bits that mean news, so that ticks without news can be skipped; one
    // added without a word makes every tick have work.
    void addPoller(UIElement* element, const std::atomic<uint32_t>& news, uint32_t mask);
    void addPoller(UIElement* element);
    void removePoller(UIElement* element);
    std::span<UIElement* const> pollers() const { return pollers_; }
    // What the window's ticks watch: a request for a walk, the dirty list, the pollers' news.
    const TickWatchList& tickWatchList() const { return tickWatches_; }

private:
    UIElement* focused_ = nullptr;
    UIElement* dragged_ = nullptr;
    // The black default is made only if someone looks before a sky box is set: an editor
    // sets its own straight after construction, and building 5 MB of black costs milliseconds.
    Mipmap<ivra::RGBA>& sky() const;
    mutable Mipmap<ivra::RGBA> skybox_;
    mutable bool skyboxMade_ = false;
    uint32_t skyboxChanges_ = 0;
    // Together, so that an idle tick reads two cache lines of the context.
    alignas(64) TickWatchList tickWatches_;
    std::atomic<uint32_t> animationRequested_{1};
    DirtyRectList dirtyList_;
    struct PollerNews
    {
        const std::atomic<uint32_t>* word; // null: the poller named none
        uint32_t mask;
    };
    std::vector<UIElement*> pollers_;
    std::vector<PollerNews> pollerNews_; // pollers_[i]'s at i
    void enterPoller(UIElement* element, PollerNews news);
    std::atomic<std::thread::id> windowThread_{std::this_thread::get_id()};
};

} // namespace vexal
