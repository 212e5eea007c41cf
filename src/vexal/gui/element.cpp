/*
 * Carries events, drawing and redraw requests through the element tree. Dispatch recurses from the
 * element it is called on into its children, and shifts to element coordinates only when it calls
 * a hook. render turns window areas into element rectangles and crops the layers for onDraw.
 * publishPosition and publishedPosition form a sequence lock over a copy of position, so a
 * setDirty on another thread reads a consistent box.
 */
#include "vexal/gui/element.h"

#include "vexal/gui/context.h"

#include <algorithm>
#include <thread>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

namespace {

// max is exclusive: with w = 800, a box ending at 800 passes and one ending at 801 does not.
bool insideView(const box2i& r, int w, int h)
{
    return r.min.x() >= 0 && r.min.y() >= 0 && r.max.x() <= w && r.max.y() <= h;
}

} // namespace

UIElement::UIElement(UIContext& context) : context_(&context) {}

UIElement::~UIElement() { destroyElement(); }

// The flag makes any later call do nothing, such as the destructor's call after a subclass has
// torn down early. Resetting each child first fixes the order as front to back.
void UIElement::destroyElement()
{
    if (destroyed_)
        return;
    for (std::unique_ptr<UIElement>& child : children)
        child.reset();
    children.clear();
    localRects_.destroy();
    destroyed_ = true;
}

// Both child loops compare against this element's own zOrder, so a child with an equal zOrder is
// asked before the parent. A child may accept a point outside this element, because only this
// element's hook is tested against position.
bool UIElement::mouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate)
{
    for (const std::unique_ptr<UIElement>& child : children)
        if (child->zOrder >= zOrder && child->mouseClick(x, y, button, isDoubleClick, mstate))
            return true;
    if (position.contains(nxm::makeVec2i(x, y)) &&
        onMouseClick(x - position.min.x(), y - position.min.y(), button, isDoubleClick, mstate)) {
        context_->beginDragging(this);
        context_->setFocused(this);
        return true;
    }
    for (const std::unique_ptr<UIElement>& child : children)
        if (child->zOrder < zOrder && child->mouseClick(x, y, button, isDoubleClick, mstate))
            return true;
    return false;
}

bool UIElement::mouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate)
{
    for (const std::unique_ptr<UIElement>& child : children)
        if (child->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate))
            return true;
    if (position.contains(nxm::makeVec2i(x, y)))
        return onMouseWheel(x - position.min.x(), y - position.min.y(), wheelDeltaX, wheelDeltaY, mstate);
    return false;
}

// No branch stops the walk, so every element updates its hover state on every move. mouseOver_ is
// set after the hooks, so isMouseOver() still returns false inside onMouseEnter and the first
// onMouseMove.
void UIElement::mouseMove(int x, int y, int dx, int dy, MouseState mstate)
{
    if (context_->dragged() == this)
        onMouseDrag(x, y, dx, dy, mstate);
    for (const std::unique_ptr<UIElement>& child : children)
        child->mouseMove(x, y, dx, dy, mstate);
    if (position.contains(nxm::makeVec2i(x, y))) {
        if (!mouseOver_)
            onMouseEnter();
        onMouseMove(x - position.min.x(), y - position.min.y(), dx, dy, mstate);
        mouseOver_ = true;
    } else {
        if (mouseOver_)
            onMouseExit();
        mouseOver_ = false;
    }
}

void UIElement::mouseLeave()
{
    for (const std::unique_ptr<UIElement>& child : children)
        child->mouseLeave();
    if (mouseOver_)
        onMouseExit();
    mouseOver_ = false;
}

// Pre-order, stopping at the first true; the context's focused element gets no priority here.
bool UIElement::keyDown(Key key)
{
    if (onKeyDown(key))
        return true;
    for (const std::unique_ptr<UIElement>& child : children)
        if (child->keyDown(key))
            return true;
    return false;
}

bool UIElement::keyUp(Key key)
{
    if (onKeyUp(key))
        return true;
    for (const std::unique_ptr<UIElement>& child : children)
        if (child->keyUp(key))
            return true;
    return false;
}

// Returning before publishing leaves the copy of an invisible subtree, which off-thread setDirty
// reads, as it last was.
void UIElement::getDrawList(AlignedBuffer<UIElement*>& list)
{
    if (!visible)
        return;
    publishPosition();
    list.pushBack(this);
    for (const std::unique_ptr<UIElement>& child : children)
        child->getDrawList(list);
}

// Each element has its own scratch buffer, so elements drawn on different workers share nothing
// here. Position (100, 50, 200, 150) and area (0, 0, 120, 60) meet in (100, 50, 120, 60), which is
// stored as (0, 0, 20, 10); if no area meets the element, onDraw is not called.
void UIElement::render(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                       std::span<const box2i> areasToUpdate)
{
    localRects_.clear();
    const int ox = position.min.x(), oy = position.min.y();
    for (const box2i& area : areasToUpdate) {
        const box2i r = area.intersection(position);
        if (!r.empty())
            localRects_.pushBack(box2i(r.min.x() - ox, r.min.y() - oy, r.max.x() - ox, r.max.y() - oy));
    }
    if (localRects_.length() == 0)
        return;
    // Cropping a view to a rectangle outside it would let the handler write past the layers.
    if (!insideView(position, diffuse.w, diffuse.h) || !insideView(position, depth.w, depth.h) ||
        !insideView(position, material.w, material.h))
        return;
    const int x1 = position.max.x(), y1 = position.max.y();
    onDraw(diffuse.cropImageRef(ox, oy, x1, y1), depth.cropImageRef(ox, oy, x1, y1),
           material.cropImageRef(ox, oy, x1, y1), localRects_.elements());
}

// An unchanged position writes nothing. Only the window thread writes, so a plain load and store
// of the counter are enough: the counter turns odd, the fence keeps that before the four values,
// and the release store of the next even number publishes them.
void UIElement::publishPosition()
{
    const int32_t v[4] = {position.min.x(), position.min.y(), position.max.x(), position.max.y()};
    bool same = true;
    for (int k = 0; k < 4; ++k)
        same = same && published_[k].load(std::memory_order_relaxed) == v[k];
    if (same)
        return;
    const uint32_t seq = positionSeq_.load(std::memory_order_relaxed);
    positionSeq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int k = 0; k < 4; ++k)
        published_[k].store(v[k], std::memory_order_relaxed);
    positionSeq_.store(seq + 2, std::memory_order_release);
}

// Yields while the counter is odd, then reads the values and keeps them only if the counter has
// not moved; the fence keeps the value loads before that second read.
box2i UIElement::publishedPosition() const
{
    for (;;) {
        const uint32_t before = positionSeq_.load(std::memory_order_acquire);
        if (before & 1u) {
            std::this_thread::yield();
            continue;
        }
        int32_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = published_[k].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (positionSeq_.load(std::memory_order_relaxed) == before)
            return box2i(v[0], v[1], v[2], v[3]);
    }
}

// On the window thread the position is also published, so a later call from another thread queues
// the same box.
void UIElement::setDirty()
{
    context_->requestAnimation();
    if (context_->onWindowThread()) {
        publishPosition();
        context_->dirtyList().addRect(position);
    } else {
        context_->dirtyList().addRect(publishedPosition());
    }
}

// Publishing here lets setDirty on other threads reach the new area at once.
void UIElement::reflow(box2i availableArea)
{
    position = availableArea;
    publishPosition();
    for (const std::unique_ptr<UIElement>& child : children)
        child->reflow(availableArea);
}

bool UIElement::onMouseClick(int, int, MouseButton, bool, MouseState) { return false; }
bool UIElement::onMouseWheel(int, int, int, int, MouseState) { return false; }
void UIElement::onMouseMove(int, int, int, int, MouseState) {}
void UIElement::onBeginDrag() {}
void UIElement::onMouseDrag(int, int, int, int, MouseState) {}
void UIElement::onStopDrag() {}
void UIElement::onMouseEnter() {}
void UIElement::onMouseExit() {}
bool UIElement::onKeyDown(Key) { return false; }
bool UIElement::onKeyUp(Key) { return false; }

void UIElement::animate(double dt, double time)
{
    onAnimate(dt, time);
    for (const std::unique_ptr<UIElement>& child : children)
        child->animate(dt, time);
}

// Each rect is clamped to the smallest of the three views, so no layer is written past its edge.
void UIElement::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                       std::span<const box2i> dirtyRects)
{
    const int w = std::min({diffuse.w, depth.w, material.w});
    const int h = std::min({diffuse.h, depth.h, material.h});
    for (const box2i& r : dirtyRects) {
        const int x0 = std::max(r.min.x(), 0), x1 = std::min(r.max.x(), w);
        const int y0 = std::max(r.min.y(), 0), y1 = std::min(r.max.y(), h);
        for (int y = y0; y < y1; ++y) {
            RGBA* d = diffuse.scanline(y);
            L16* z = depth.scanline(y);
            RGBA* m = material.scanline(y);
            for (int x = x0; x < x1; ++x) {
                // Bit 3 of x and of y picks the shade: x 0 to 7 with y 0 to 7 gives 150, and x 8
                // to 15 on those rows gives 100.
                const uint8_t grey = (x & 8) == (y & 8) ? 150 : 100; // 8-pixel squares
                d[x] = RGBA{grey, grey, grey, 0};
                z[x] = L16{15000};
                m[x] = RGBA{128, 25, 128, 255};
            }
        }
    }
}

void UIElement::onAnimate(double, double) {}

// Stable, so equal zOrders keep the pre-order of getDrawList, and a parent draws before its
// children that share its zOrder.
void sortByZOrder(std::span<UIElement*> list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const UIElement* a, const UIElement* b) { return a->zOrder < b->zOrder; });
}

} // namespace vexal
