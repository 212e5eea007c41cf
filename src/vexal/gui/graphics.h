#pragma once
// The root of an editor's element tree and the editor as the host binding sees it. It
// owns the UI context, the compositor, the three layer pyramids, the frame's rectangle
// lists, the worker pool and, while the editor is open, the window. The window calls the
// nested WindowListener, which passes events down the tree and runs the frame:
// elements mark areas dirty between frames; recomputeDirtyAreas collects them (with the
// whole of every element that a dirty area cuts into) and derives the areas to show, as
// far as the light of a change there could reach; a paint (a) redraws the elements over
// the updated areas, in parallel where they do not overlap, and finds what in the layers
// really changed, (b) updates the mipmap levels of the changed layers over the changed
// areas, (c) picks, of the areas to show, the pixels whose light reads something that
// changed, as disjoint areas, (d) lights those tile by tile into the window, a pixel whose
// glow alone changed from the colour its last full lighting kept, (e) forgets the areas.
// What changed is found by LayerChanges (layerchanges.h), what to relight by the
// RelightMap (relightmap.h), which also holds the kept colours.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "platform/workerpool.h"
#include "vexal/client/client.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/gui/compositor.h"
#include "vexal/gui/context.h"
#include "vexal/gui/element.h"
#include "vexal/gui/layerchanges.h"
#include "vexal/gui/mipmap.h"
#include "vexal/gui/relightmap.h"
#include "vexal/window/window.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace vexal {

namespace detail {
// Built before the element part of GUIGraphics, which takes the context by reference,
// and destroyed after it.
struct OwnedUIContext
{
    std::unique_ptr<UIContext> ownedContext = std::make_unique<UIContext>();
};
} // namespace detail

// The length of the run of elements that starts at list[start]: it grows while the next
// element's position meets none of the run's positions, up to maxRun elements. At least
// 1 while start is inside the list.
size_t drawRunLength(std::span<UIElement* const> list, size_t start, size_t maxRun = 32);

class GUIGraphics : private detail::OwnedUIContext, public UIElement, public IGraphics
{
public:
    // The window's side of the editor. Every method runs on the window's thread.
    class WindowListener final : public IWindowListener
    {
    public:
        explicit WindowListener(GUIGraphics& root) : root_(root) {}

        bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
        // Ends any drag, whichever button was released.
        bool onMouseRelease(int x, int y, MouseButton button, MouseState mstate) override;
        bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) override;
        // A move with no button held ends any drag first.
        void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) override;
        // Leaves every hovered element; a drag goes on.
        void onMouseLeave() override;
        void recomputeDirtyAreas() override;
        bool isUIDirty() override;
        // The focused element first; when it declines, the whole tree from the root.
        bool onKeyDown(Key key) override;
        bool onKeyUp(Key key) override;
        nxm::box2i getDirtyRectangle() override;
        // What the last paint composited.
        nxm::box2i getDrawnRectangle() override;
        // Sizes the editor and its layers; their old contents are gone.
        void onResized(int width, int height) override;
        // Steps (a) to (e); the workers are idle again when it returns.
        void onDraw(ivra::ImageRef<ivra::RGBA> window, WindowPixelFormat format) override;
        void onMouseCaptureCancelled() override;
        // The whole tree's animate when the context was asked for it since the last tick
        // (every input event above asks), else only the context's pollers' onAnimate.
        void onAnimate(double dt, double time) override;
        // The context's: a tick without a request, dirt or a poller's news skips both of
        // the above.
        const TickWatchList* tickWatchList() override { return &root_.uiContext().tickWatchList(); }

    private:
        GUIGraphics& root_;
    };

    // Called on the host's GUI thread when the client builds its editor. The pool has
    // defaultWorkerCount() workers; the second form sets the count (benchmarks and tests).
    GUIGraphics(int width, int height);
    GUIGraphics(int width, int height, int workerThreads);
    // One worker per processor but one, at most three.
    static int defaultWorkerCount();
    // Host GUI thread: closes the window, stops the pool, then tears the tree down.
    ~GUIGraphics() override;

    // ---- IGraphics, host GUI thread ----

    // Opens a new window inside parentWindow (replacing one still open) and marks the
    // whole editor dirty. The host identification is not used.
    void openUI(void* parentWindow, DAW daw) override;
    // Where openUI takes its windows from: the platform's (createWindow) unless set here,
    // as a test or tool does that drives a window of its own.
    void setWindowFactory(WindowFactory factory) { windowFactory_ = std::move(factory); }
    // Ends any drag, leaves every hovered element and destroys the window, if any. The tree,
    // the layers and the pool stay.
    void closeUI() override;
    void getGUISize(int& width, int& height) override;

    // ---- the frame pipeline, window thread ----

    // Pixels added round an updated area to get the area that is relit and shown (default
    // 20): lighting a pixel reads its neighbourhood.
    virtual void setUpdateMargin(int margin);
    // Whether elements have marked anything dirty since the last collection (any thread).
    virtual bool isUIDirty();
    // Moves the dirty list into the areas to update (adding to those not yet painted) and
    // derives the areas to show from all of them. The window's refresh calls it only when
    // there is something to gather or still to paint; otherwise it empties the areas to show.
    virtual void recomputeDirtyAreas();
    // r grown by the margin and clamped to the editor.
    virtual box2i dirtyToDisplayRect(box2i r);
    // (a) Draws the elements over the areas to update and finds what they changed.
    virtual void renderElements();
    // (c) Picks the pixels whose light reads something that changed, as disjoint areas, and
    // (d) lights them into the window.
    virtual void compositeGUI(ivra::ImageRef<ivra::RGBA> window, WindowPixelFormat format);
    // (b) Brings the pyramids up to date with what renderElements changed.
    virtual void regenerateMipmaps();
    // Makes the next paint light everything it shows from scratch, kept colours included.
    // A paint calls it itself when the compositor's settings or the sky box have changed
    // since the last one.
    void relightAll() { relightMap_.invalidate(); }

    // ---- accessors ----

    UIContext& uiContext() { return *ownedContext; }
    PBRCompositor& compositor() { return *compositor_; }
    IWindowListener& windowListener() { return *windowListener_; }
    // The open window, or null.
    IWindow* window() { return window_.get(); }
    platform::WorkerPool& workerPool() { return *workerPool_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int updateMargin() const { return updateMargin_; }
    const MipmapRGBA& diffuseMap() const { return layers_.diffuse; }
    const MipmapL16& depthMap() const { return layers_.depth; }
    const MipmapRGBA& materialMap() const { return layers_.material; }
    // The relight cache, for what it holds.
    const RelightMap& relightMap() const { return relightMap_; }
    std::span<const box2i> rectsToUpdate() const { return rectsToUpdate_.elements(); }
    std::span<const box2i> rectsToDisplay() const { return rectsToDisplay_.elements(); }
    std::span<const box2i> rectsToDisplayDisjointed() const { return rectsToDisplayDisjointed_.elements(); }
    std::span<const box2i> tilesToComposite() const { return tilesToComposite_.elements(); }

private:
    void paint(ivra::ImageRef<ivra::RGBA> window, WindowPixelFormat format);
    void resized(int width, int height);
    // Adds the whole position of every element that an area to update cuts into but does
    // not cover, unless the element draws only inside its areas: it redraws itself whole,
    // and must do so on restored pixels.
    void coverCutElements();
    // The steps behind the virtual ones, with what each takes and gives.
    void drawElements(std::span<const box2i> areas, LayerChanges& changes);
    void updatePyramids(LayerChanges& changes);
    void light(ivra::ImageRef<ivra::RGBA> window, WindowPixelFormat format, std::span<const box2i> relit,
               RelightPlan plan);
    // Whether the pixel count of the areas is small enough to do on the calling thread:
    // waking the pool costs more there.
    static bool smallWork(std::span<const box2i> areas);

    std::unique_ptr<PBRCompositor> compositor_;
    std::unique_ptr<WindowListener> windowListener_;
    WindowFactory windowFactory_ = createWindow;
    std::unique_ptr<IWindow> window_;
    std::unique_ptr<platform::WorkerPool> workerPool_;
    int width_, height_;
    LayerPyramids layers_;
    AlignedBuffer<box2i> rectsToUpdate_{64};
    AlignedBuffer<box2i> diffuseMipRects_{64};
    AlignedBuffer<box2i> depthMipRects_{64};
    AlignedBuffer<box2i> rectsToDisplay_{64};
    AlignedBuffer<box2i> rectsToDisplayDisjointed_{64};
    AlignedBuffer<box2i> tilesToComposite_{64};
    AlignedBuffer<UIElement*> drawList_{64};
    // What the last renderElements changed, for regenerateMipmaps and compositeGUI.
    LayerChanges changes_;
    RelightMap relightMap_;
    LastLighting lastLighting_;
    int updateMargin_ = 20;
};

} // namespace vexal
