#include "vexal/gui/graphics.h"

#include "vexal/gui/boxlist.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

namespace {

constexpr int kTileWidth = 64;
constexpr int kTileHeight = 32;
constexpr int kDiffuseMaxLevel = 5;
constexpr int kDepthMaxLevel = 4;

// Below this many pixels a step runs on the calling thread.
constexpr int64_t kSmallWork = 12 * 1024;
// A window that collects without painting (a hidden one) gathers the areas of every tick;
// past this many they become their bounding box, which paints the same pixels.
constexpr size_t kMaxGatheredAreas = 256;

int64_t areaOf(std::span<const box2i> rects)
{
    int64_t n = 0;
    for (const box2i& r : rects)
        if (!r.empty())
            n += int64_t(r.width()) * r.height();
    return n;
}

} // namespace

size_t drawRunLength(std::span<UIElement* const> list, size_t start, size_t maxRun)
{
    if (start >= list.size())
        return 0;
    size_t n = 1;
    while (start + n < list.size() && n < maxRun) {
        const box2i& candidate = list[start + n]->position;
        bool overlaps = false;
        for (size_t k = start; k < start + n && !overlaps; ++k)
            overlaps = !candidate.intersection(list[k]->position).empty();
        if (overlaps)
            break;
        ++n;
    }
    return n;
}

int GUIGraphics::defaultWorkerCount()
{
    // Under Wine each thread holds about 1 MB of working set; four painting threads light a
    // whole window well within a frame, and a host's audio threads need the other processors.
    constexpr int kMaxWorkers = 3;
    return std::min(platform::processorCount() - 1, kMaxWorkers);
}

GUIGraphics::GUIGraphics(int width, int height) : GUIGraphics(width, height, defaultWorkerCount()) {}

GUIGraphics::GUIGraphics(int width, int height, int workerThreads)
    : UIElement(*ownedContext),
      compositor_(std::make_unique<PBRCompositor>()),
      windowListener_(std::make_unique<WindowListener>(*this)),
      workerPool_(std::make_unique<platform::WorkerPool>(workerThreads)),
      width_(width),
      height_(height)
{
    // The root's own drawing (the checkerboard, or a subclass's background) stays inside
    // the areas it is given.
    drawsOnlyDirtyRects = true;
}

GUIGraphics::~GUIGraphics()
{
    closeUI();
    workerPool_->finish();
    // The widgets stop listening to their parameters in their destructors: until then a
    // host thread may still call setDirty, which needs the context's dirty list.
    destroyElement();
    rectsToUpdate_.destroy();
    diffuseMipRects_.destroy();
    depthMipRects_.destroy();
    rectsToDisplay_.destroy();
    rectsToDisplayDisjointed_.destroy();
    tilesToComposite_.destroy();
    drawList_.destroy();
    changes_.destroy();
    workerPool_.reset();
    // The context goes last, with the base that owns it.
}

void GUIGraphics::openUI(void* parentWindow, DAW)
{
    closeUI();
    uiContext().bindWindowThread();
    window_ = windowFactory_(parentWindow, *windowListener_, width_, height_);
    reflow(box2i(0, 0, width_, height_));
    setDirty();
}

void GUIGraphics::closeUI()
{
    // A drag does not outlive its window: the host would wait for the end of the edit, and
    // the next window's first move would carry it on. Nor is the pointer over anything now.
    uiContext().stopDragging();
    if (window_)
        mouseMove(-1, -1, 0, 0, MouseState{}); // outside every element: each hovered one is left
    window_.reset();
}

void GUIGraphics::getGUISize(int& width, int& height)
{
    width = width_;
    height = height_;
}

void GUIGraphics::setUpdateMargin(int margin) { updateMargin_ = margin; }

bool GUIGraphics::isUIDirty() { return !uiContext().dirtyList().isEmpty(); }

void GUIGraphics::recomputeDirtyAreas()
{
    rectsToDisplay_.clear();
    uiContext().dirtyList().pullAllRectangles(rectsToUpdate_);
    if (rectsToUpdate_.length() > kMaxGatheredAreas) {
        const box2i all = boundingBox(rectsToUpdate_.elements());
        rectsToUpdate_.clear();
        rectsToUpdate_.pushBack(all);
    }
    coverCutElements();
    for (const box2i& r : rectsToUpdate_.elements()) {
        rectsToDisplay_.pushBack(dirtyToDisplayRect(r));
        const box2i reach = lightReach(r, layers_, width_, height_);
        if (!reach.empty())
            rectsToDisplay_.pushBack(reach);
    }
}

void GUIGraphics::coverCutElements()
{
    if (rectsToUpdate_.length() == 0)
        return;
    drawList_.clear();
    getDrawList(drawList_);
    // Each element is added at most once: afterwards one area covers it.
    for (bool grew = true; grew;) {
        grew = false;
        for (UIElement* e : drawList_.elements()) {
            if (e->drawsOnlyDirtyRects)
                continue;
            const box2i p = clampTo(e->position, width_, height_);
            if (p.empty())
                continue;
            bool meets = false, covered = false;
            for (const box2i& r : rectsToUpdate_.elements()) {
                meets = meets || !p.intersection(r).empty();
                covered = covered || r.containsBox(p);
            }
            if (meets && !covered) {
                rectsToUpdate_.pushBack(p);
                grew = true;
            }
        }
    }
}

bool GUIGraphics::smallWork(std::span<const box2i> areas) { return areaOf(areas) <= kSmallWork; }

box2i GUIGraphics::dirtyToDisplayRect(box2i r)
{
    const int m = updateMargin_;
    // In 64 bits: a margin added to a coordinate near the int limits must not wrap.
    auto grow = [](int v, int d) { return int(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX)); };
    return box2i(std::max(0, grow(r.min.x(), -m)), std::max(0, grow(r.min.y(), -m)),
                 std::min(width_, grow(r.max.x(), m)), std::min(height_, grow(r.max.y(), m)));
}

void GUIGraphics::renderElements() { drawElements(rectsToUpdate_.elements(), changes_); }

void GUIGraphics::drawElements(std::span<const box2i> areas, LayerChanges& changes)
{
    drawList_.clear();
    getDrawList(drawList_);
    sortByZOrder(drawList_.elements());

    const ImageRef<RGBA> diffuse = layers_.diffuse.numLevels() ? layers_.diffuse.level(0).toRef() : ImageRef<RGBA>{};
    const ImageRef<L16> depth = layers_.depth.numLevels() ? layers_.depth.level(0).toRef() : ImageRef<L16>{};
    const ImageRef<RGBA> material =
        layers_.material.numLevels() ? layers_.material.level(0).toRef() : ImageRef<RGBA>{};
    const std::span<UIElement* const> list = drawList_.elements();

    // When everything shown is relit anyway, all that was drawn counts as changed.
    changes.saveBefore(layers_, areas, !relightMap_.relightsEverything());

    const bool inline_ = smallWork(areas);
    auto meetsAnArea = [&](const UIElement* e) {
        for (const box2i& r : areas)
            if (!r.intersection(e->position).empty())
                return true;
        return false;
    };
    for (size_t i = 0; i < list.size();) {
        const size_t n = drawRunLength(list, i);
        // The others of the run return at once; waking the pool for one drawing costs more.
        size_t drawing = 0;
        for (size_t k = i; k < i + n && drawing < 2 && !inline_; ++k)
            drawing += meetsAnArea(list[k]);
        if (n == 1 || inline_ || drawing < 2) {
            for (size_t k = i; k < i + n; ++k)
                list[k]->render(diffuse, depth, material, areas);
        } else {
            UIElement* const* run = list.data() + i;
            workerPool_->parallelFor(int(n), [&](int k) { run[k]->render(diffuse, depth, material, areas); });
        }
        i += n;
    }

    changes.findAfter(layers_, areas);
}

void GUIGraphics::regenerateMipmaps() { updatePyramids(changes_); }

void GUIGraphics::updatePyramids(LayerChanges& changes)
{
    // Only the pyramids whose level 0 changed, only over what changed.
    diffuseMipRects_.clear();
    depthMipRects_.clear();
    for (const box2i& r : changes.diffuse())
        diffuseMipRects_.pushBack(r);
    for (const box2i& r : changes.depth())
        depthMipRects_.pushBack(r);
    auto task = [&](int k) {
        if (k == 0)
            changes.updateDiffusePyramid(layers_.diffuse, diffuseMipRects_);
        else
            changes.updateDepthPyramid(layers_.depth, depthMipRects_);
    };
    const bool both = diffuseMipRects_.length() && depthMipRects_.length();
    if (both && !(smallWork(diffuseMipRects_.elements()) && smallWork(depthMipRects_.elements()))) {
        workerPool_->parallelFor(2, task);
    } else {
        if (diffuseMipRects_.length())
            task(0);
        if (depthMipRects_.length())
            task(1);
    }
}

void GUIGraphics::compositeGUI(ImageRef<RGBA> window, WindowPixelFormat format)
{
    const RelightPlan plan = relightMap_.plan(changes_, layers_, rectsToDisplay_.elements(), rectsToDisplayDisjointed_);
    light(window, format, rectsToDisplayDisjointed_.elements(), plan);
}

void GUIGraphics::light(ImageRef<RGBA> window, WindowPixelFormat format, std::span<const box2i> relit,
                        RelightPlan plan)
{
    const size_t fully = std::min(plan.fullyRelit, relit.size());
    tilesToComposite_.clear();
    splitIntoTiles(relit.first(fully), kTileWidth, kTileHeight, tilesToComposite_);
    const size_t fullTiles = tilesToComposite_.length();
    splitIntoTiles(relit.subspan(fully), kTileWidth, kTileHeight, tilesToComposite_);
    const box2i* tiles = tilesToComposite_.data();
    const Mipmap<RGBA>& sky = uiContext().skybox();
    const LitColours kept = relightMap_.keptColours();
    auto tile = [&](int k) {
        compositor_->compositeTile(window, format, tiles[k], layers_.diffuse, layers_.material, layers_.depth, sky,
                                   kept, size_t(k) < fullTiles ? Relight::full : Relight::glowOnly);
    };
    if (plan.cost <= kSmallWork) {
        for (int k = 0; k < int(tilesToComposite_.length()); ++k)
            tile(k);
    } else {
        workerPool_->parallelFor(int(tilesToComposite_.length()), tile);
    }
}

void GUIGraphics::paint(ImageRef<RGBA> window, WindowPixelFormat format)
{
    if (lastLighting_.take(compositor_->settings, uiContext().skyboxChanges()))
        relightAll();
    renderElements();
    regenerateMipmaps();
    compositeGUI(window, format);
    rectsToUpdate_.clear();
}

void GUIGraphics::resized(int width, int height)
{
    width_ = width;
    height_ = height;
    reflow(box2i(0, 0, width, height));
    // Side by side: the first write to fresh memory is most of what sizing costs.
    workerPool_->parallelFor(3, [&](int k) {
        if (k == 0)
            layers_.diffuse.size(kDiffuseMaxLevel, width, height);
        else if (k == 1)
            layers_.depth.size(kDepthMaxLevel, width, height);
        else
            layers_.material.size(0, width, height);
    });
    relightMap_.resize(width, height);
}

// ---- WindowListener ----

bool GUIGraphics::WindowListener::onMouseClick(int x, int y, MouseButton button, bool isDoubleClick,
                                               MouseState mstate)
{
    root_.uiContext().requestAnimation();
    return root_.mouseClick(x, y, button, isDoubleClick, mstate);
}

bool GUIGraphics::WindowListener::onMouseRelease(int, int, MouseButton, MouseState)
{
    root_.uiContext().requestAnimation();
    root_.uiContext().stopDragging();
    return true;
}

bool GUIGraphics::WindowListener::onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate)
{
    root_.uiContext().requestAnimation();
    return root_.mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate);
}

void GUIGraphics::WindowListener::onMouseMove(int x, int y, int dx, int dy, MouseState mstate)
{
    root_.uiContext().requestAnimation();
    // Only a held button drags: its release went elsewhere (another window had the pointer).
    if (!mstate.leftButtonDown && !mstate.rightButtonDown && !mstate.middleButtonDown && !mstate.x1ButtonDown &&
        !mstate.x2ButtonDown)
        root_.uiContext().stopDragging();
    root_.mouseMove(x, y, dx, dy, mstate);
}

void GUIGraphics::WindowListener::onMouseLeave()
{
    root_.uiContext().requestAnimation();
    root_.mouseLeave();
}

void GUIGraphics::WindowListener::recomputeDirtyAreas()
{
    // The idle editor's every tick: nothing to gather, so no lock to take and no call into
    // the gathering's page of code.
    if (root_.rectsToUpdate_.length() == 0 && root_.uiContext().dirtyList().isEmpty()) {
        root_.rectsToDisplay_.clear();
        return;
    }
    root_.recomputeDirtyAreas();
}

bool GUIGraphics::WindowListener::isUIDirty() { return root_.isUIDirty(); }

bool GUIGraphics::WindowListener::onKeyDown(Key key)
{
    root_.uiContext().requestAnimation();
    UIElement* focused = root_.uiContext().focused();
    if (focused && focused->onKeyDown(key))
        return true;
    return root_.keyDown(key);
}

bool GUIGraphics::WindowListener::onKeyUp(Key key)
{
    root_.uiContext().requestAnimation();
    UIElement* focused = root_.uiContext().focused();
    if (focused && focused->onKeyUp(key))
        return true;
    return root_.keyUp(key);
}

nxm::box2i GUIGraphics::WindowListener::getDirtyRectangle()
{
    // Idle ticks end here: no call into the box code's page for an empty list.
    if (root_.rectsToDisplay_.length() == 0)
        return box2i(0, 0, 0, 0);
    return boundingBox(root_.rectsToDisplay_.elements());
}

nxm::box2i GUIGraphics::WindowListener::getDrawnRectangle()
{
    return boundingBox(root_.rectsToDisplayDisjointed_.elements());
}

void GUIGraphics::WindowListener::onResized(int width, int height)
{
    root_.uiContext().requestAnimation();
    root_.resized(width, height);
}

void GUIGraphics::WindowListener::onDraw(ImageRef<RGBA> window, WindowPixelFormat format)
{
    root_.paint(window, format);
}

void GUIGraphics::WindowListener::onMouseCaptureCancelled()
{
    root_.uiContext().requestAnimation();
    root_.uiContext().stopDragging();
}

// An idle editor's tick touches only its pollers: under Wine, walking every element every
// 15 ms through cold caches was most of what an idle editor cost beyond its bare timer.
void GUIGraphics::WindowListener::onAnimate(double dt, double time)
{
    UIContext& context = root_.uiContext();
    if (context.takeAnimationRequest()) {
        root_.animate(dt, time);
        return;
    }
    for (UIElement* poller : context.pollers())
        poller->onAnimate(dt, time);
}

} // namespace vexal
