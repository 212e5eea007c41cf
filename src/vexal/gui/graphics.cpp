#include "vexal/gui/graphics.h"

#include "vexal/gui/boxlist.h"

#include <algorithm>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

namespace {

constexpr int kTileWidth = 64;
constexpr int kTileHeight = 32;
constexpr int kDiffuseMaxLevel = 5;
constexpr int kDepthMaxLevel = 4;

int poolWorkers() { return platform::processorCount() - 1; }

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

GUIGraphics::GUIGraphics(int width, int height) : GUIGraphics(width, height, poolWorkers()) {}

GUIGraphics::GUIGraphics(int width, int height, int workerThreads)
    : UIElement(*ownedContext),
      compositor_(std::make_unique<PBRCompositor>()),
      windowListener_(std::make_unique<WindowListener>(*this)),
      workerPool_(std::make_unique<platform::WorkerPool>(workerThreads)),
      width_(width),
      height_(height)
{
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
    workList_.destroy();
    workerPool_.reset();
    // The context goes last, with the base that owns it.
}

void GUIGraphics::openUI(void* parentWindow, DAW)
{
    closeUI();
    uiContext().bindWindowThread();
    window_ = createWindow(parentWindow, *windowListener_, width_, height_);
    reflow(box2i(0, 0, width_, height_));
    setDirty();
}

void GUIGraphics::closeUI() { window_.reset(); }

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
    for (const box2i& r : rectsToUpdate_.elements())
        rectsToDisplay_.pushBack(dirtyToDisplayRect(r));
}

box2i GUIGraphics::dirtyToDisplayRect(box2i r)
{
    const int m = updateMargin_;
    // In 64 bits: a margin added to a coordinate near the int limits must not wrap.
    auto grow = [](int v, int d) { return int(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX)); };
    return box2i(std::max(0, grow(r.min.x(), -m)), std::max(0, grow(r.min.y(), -m)),
                 std::min(width_, grow(r.max.x(), m)), std::min(height_, grow(r.max.y(), m)));
}

void GUIGraphics::renderElements()
{
    drawList_.clear();
    getDrawList(drawList_);
    sortByZOrder(drawList_.elements());

    const ImageRef<RGBA> diffuse = diffuseMap_.numLevels() ? diffuseMap_.level(0).toRef() : ImageRef<RGBA>{};
    const ImageRef<L16> depth = depthMap_.numLevels() ? depthMap_.level(0).toRef() : ImageRef<L16>{};
    const ImageRef<RGBA> material = materialMap_.numLevels() ? materialMap_.level(0).toRef() : ImageRef<RGBA>{};
    const std::span<const box2i> areas = rectsToUpdate_.elements();
    const std::span<UIElement* const> list = drawList_.elements();

    for (size_t i = 0; i < list.size();) {
        const size_t n = drawRunLength(list, i);
        if (n == 1) {
            list[i]->render(diffuse, depth, material, areas);
        } else {
            UIElement* const* run = list.data() + i;
            workerPool_->parallelFor(int(n), [&](int k) { run[k]->render(diffuse, depth, material, areas); });
        }
        i += n;
    }
}

void GUIGraphics::regenerateMipmaps()
{
    diffuseMipRects_.clear();
    depthMipRects_.clear();
    for (const box2i& r : rectsToUpdate_.elements()) {
        diffuseMipRects_.pushBack(r);
        depthMipRects_.pushBack(r);
    }
    workerPool_->parallelFor(2, [this](int task) {
        if (task == 0) {
            for (int L = 1; L < diffuseMap_.numLevels(); ++L) {
                const MipmapQuality q = L < 2 ? MipmapQuality::boxAlphaCov : MipmapQuality::cubicAlphaCov;
                for (box2i& r : diffuseMipRects_.elements())
                    r = diffuseMap_.generateNextLevel(q, r, L);
            }
        } else {
            for (int L = 1; L < depthMap_.numLevels(); ++L) {
                const MipmapQuality q = L <= 2 ? MipmapQuality::box : MipmapQuality::cubic;
                for (box2i& r : depthMipRects_.elements())
                    r = depthMap_.generateNextLevel(q, r, L);
            }
        }
    });
}

void GUIGraphics::compositeGUI(ImageRef<RGBA> window, WindowPixelFormat format)
{
    tilesToComposite_.clear();
    splitIntoTiles(rectsToDisplayDisjointed_.elements(), kTileWidth, kTileHeight, tilesToComposite_);
    const box2i* tiles = tilesToComposite_.data();
    const Mipmap<RGBA>& sky = uiContext().skybox();
    workerPool_->parallelFor(int(tilesToComposite_.length()), [&](int k) {
        compositor_->compositeTile(window, format, tiles[k], diffuseMap_, materialMap_, depthMap_, sky);
    });
}

void GUIGraphics::paint(ImageRef<RGBA> window, WindowPixelFormat format)
{
    renderElements();

    rectsToDisplayDisjointed_.clear();
    workList_.clear();
    for (const box2i& r : rectsToDisplay_.elements())
        workList_.pushBack(r);
    removeOverlappingAreas(workList_, rectsToDisplayDisjointed_);

    regenerateMipmaps();
    compositeGUI(window, format);
    rectsToUpdate_.clear();
}

void GUIGraphics::resized(int width, int height)
{
    width_ = width;
    height_ = height;
    reflow(box2i(0, 0, width, height));
    diffuseMap_.size(kDiffuseMaxLevel, width, height);
    depthMap_.size(kDepthMaxLevel, width, height);
    materialMap_.size(0, width, height);
}

// ---- WindowListener ----

bool GUIGraphics::WindowListener::onMouseClick(int x, int y, MouseButton button, bool isDoubleClick,
                                               MouseState mstate)
{
    return root_.mouseClick(x, y, button, isDoubleClick, mstate);
}

bool GUIGraphics::WindowListener::onMouseRelease(int, int, MouseButton, MouseState)
{
    root_.uiContext().stopDragging();
    return true;
}

bool GUIGraphics::WindowListener::onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate)
{
    return root_.mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate);
}

void GUIGraphics::WindowListener::onMouseMove(int x, int y, int dx, int dy, MouseState mstate)
{
    root_.mouseMove(x, y, dx, dy, mstate);
}

void GUIGraphics::WindowListener::recomputeDirtyAreas() { root_.recomputeDirtyAreas(); }

bool GUIGraphics::WindowListener::isUIDirty() { return root_.isUIDirty(); }

bool GUIGraphics::WindowListener::onKeyDown(Key key)
{
    UIElement* focused = root_.uiContext().focused();
    if (focused && focused->onKeyDown(key))
        return true;
    return root_.keyDown(key);
}

bool GUIGraphics::WindowListener::onKeyUp(Key key)
{
    UIElement* focused = root_.uiContext().focused();
    if (focused && focused->onKeyUp(key))
        return true;
    return root_.keyUp(key);
}

nxm::box2i GUIGraphics::WindowListener::getDirtyRectangle() { return boundingBox(root_.rectsToDisplay_.elements()); }

void GUIGraphics::WindowListener::onResized(int width, int height) { root_.resized(width, height); }

void GUIGraphics::WindowListener::onDraw(ImageRef<RGBA> window, WindowPixelFormat format)
{
    root_.paint(window, format);
}

void GUIGraphics::WindowListener::onMouseCaptureCancelled() { root_.uiContext().stopDragging(); }

void GUIGraphics::WindowListener::onAnimate(double dt, double time) { root_.animate(dt, time); }

} // namespace vexal
