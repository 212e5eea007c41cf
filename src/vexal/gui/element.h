#pragma once
// The base of everything drawn in the editor. Elements form a tree owned from the root:
// the window side carries mouse, key and timer events down it with the dispatch
// operations below, and the renderer asks for the draw list and lets each element draw
// its share of the areas to update into the three layers (diffuse, depth, material).
//
// Subclasses customise an element only through the virtual on... hooks; dispatch,
// getDrawList, render and setDirty are not virtual. Coordinates given to the dispatch
// operations are window pixels; the hooks get element coordinates (window minus
// position.min), except onMouseDrag, which gets window coordinates.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/window/input.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vexal {

using nxm::box2i;

class UIContext;

class UIElement
{
public:
    // Stores the context without touching it, so an owner may pass one it is still building.
    explicit UIElement(UIContext& context);
    virtual ~UIElement();

    UIElement(const UIElement&) = delete;
    UIElement& operator=(const UIElement&) = delete;

    // The tree is assembled by owners: set the child's parent, append it to children and
    // give it a position. Nothing in the toolkit reads parent.
    UIElement* parent = nullptr;
    box2i position{0, 0, 0, 0}; // window pixels, max exclusive
    std::vector<std::unique_ptr<UIElement>> children; // destroyed with this element, in order
    bool visible = true;  // false leaves the whole subtree out of the draw list; events still arrive
    int32_t zOrder = 0;   // drawing order (ascending) and click priority against the parent
    // True for an element whose onDraw writes nothing outside its dirty rects. Any other is
    // redrawn whole whenever a dirty area meets it, with the background restored under all
    // of it first: its drawing blends onto what lies below.
    bool drawsOnlyDirtyRects = false;

    UIContext& context() const { return *context_; }
    // Whether the pointer was inside position at the last move.
    bool isMouseOver() const { return mouseOver_; }
    bool isDestroyed() const { return destroyed_; }

    // ---- dispatch, window thread, window coordinates ----

    // Children at or above this element's zOrder first, then this element, then the
    // children below it; the first that handles the click wins. An element that accepts
    // a click becomes the dragged and then the focused element.
    bool mouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate);
    // Every child first, then this element if the point is inside it.
    bool mouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate);
    // Visits the whole tree: drag, then children, then enter/move or exit of this element.
    void mouseMove(int x, int y, int dx, int dy, MouseState mstate);
    // The pointer left the window: every hovered element of the subtree is left, children
    // first, as a move outside every element leaves it. A drag is not touched: its element
    // gets no onMouseDrag and stays dragged.
    void mouseLeave();
    // This element's hook first, then the children depth first.
    bool keyDown(Key key);
    bool keyUp(Key key);

    // ---- rendering ----

    // Appends this element and its visible descendants in pre-order (window thread).
    void getDrawList(AlignedBuffer<UIElement*>& list);

    // Draws this element's share of the areas (window coordinates) into the full-window
    // layer views, through onDraw with views cropped to position. Called on a renderer
    // worker thread, alongside other elements whose positions do not overlap this one.
    // An element whose position is not inside all three views is not drawn.
    void render(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> areasToUpdate);

    // Queues position for redrawing. Callable from any thread. On the window's thread it
    // takes position as it is; elsewhere it takes the copy that the window's thread last
    // published (at reflow, at every draw-list walk and at its own setDirty), so that it
    // never reads position while the window's thread writes it.
    void setDirty();

    // ---- hooks ----

    // Called by the owner's reflow on the window thread. Default: take the area, then
    // pass the same area to every child.
    virtual void reflow(box2i availableArea);
    // Window thread, for a click at or over this element; true when handled.
    virtual bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate);
    // Window thread, for a wheel turn over this element; true when handled.
    virtual bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate);
    // Window thread, for every move inside this element.
    virtual void onMouseMove(int x, int y, int dx, int dy, MouseState mstate);
    // Window thread, when this element becomes the dragged one.
    virtual void onBeginDrag();
    // Window thread, for every move while this element is dragged, wherever the pointer is.
    virtual void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate);
    // Window thread, when the drag of this element ends.
    virtual void onStopDrag();
    // Window thread, at the first move inside after being outside.
    virtual void onMouseEnter();
    // Window thread, at the first move outside after being inside.
    virtual void onMouseExit();
    // Window thread, for a key event offered to this element; true when handled.
    virtual bool onKeyDown(Key key);
    virtual bool onKeyUp(Key key);
    // Window thread, once per timer tick. Default: onAnimate, then every child's animate.
    virtual void animate(double dt, double time);
    // Renderer worker thread. The views are cropped to position; rects are the element
    // coordinates to draw. Write only inside the views. Default: a grey checkerboard.
    virtual void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                        ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects);
    // Window thread, at a timer tick that walks the tree: dt since the previous tick, time
    // since the window was created, in seconds. A tick walks the tree when something asked
    // since the last walk (a setDirty, an input event, UIContext::requestAnimation); else it
    // calls only the context's pollers. An element still on its way somewhere asks again
    // here; one that settles stops asking and sees no ticks until something asks.
    virtual void onAnimate(double dt, double time);

protected:
    // The element's own teardown: the children in order, then the scratch list. Runs once;
    // the destructor calls it, and a subclass may call it earlier to tear its tree down
    // at a point of its choosing.
    void destroyElement();

private:
    // Window thread only.
    void publishPosition();
    box2i publishedPosition() const;

    UIContext* context_;
    // A sequence lock over the published position: odd while the window's thread writes.
    std::atomic<uint32_t> positionSeq_{0};
    std::atomic<int32_t> published_[4] = {};
    AlignedBuffer<box2i> localRects_{1}; // refilled by every render
    bool mouseOver_ = false;
    bool destroyed_ = false;
};

// Stable sort, ascending by zOrder: equal elements keep their draw-list order.
void sortByZOrder(std::span<UIElement*> list);

} // namespace vexal
