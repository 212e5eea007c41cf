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

int poolWorkers() { return platform::processorCount() - 1; }

// The relit areas are gathered in blocks of this many pixels square.
constexpr int kRelitBlock = 4;

// What each block of the map is lit for this paint; the larger value wins.
constexpr uint8_t kNotRelit = 0, kRelitGlow = 1, kRelitFully = 2;

// Below this many pixels a step runs on the calling thread.
constexpr int64_t kSmallWork = 12 * 1024;
// A window that collects without painting (a hidden one) gathers the areas of every tick;
// past this many they become their bounding box, which paints the same pixels.
constexpr size_t kMaxGatheredAreas = 256;

// What lighting a block costs, in pixels lit fully: an unlit pixel only shows its diffuse
// colour, a glow alone is a fraction of the lighting.
constexpr int64_t kLitBlockCost = kRelitBlock * kRelitBlock;
constexpr int64_t kGlowBlockCost = kLitBlockCost / 4;
constexpr int64_t kUnlitBlockCost = 1;

// The three qualities of the pipeline, by the level they make.
MipmapQuality diffuseQuality(int level) { return level < 2 ? MipmapQuality::boxAlphaCov : MipmapQuality::cubicAlphaCov; }
MipmapQuality depthQuality(int level) { return level <= 2 ? MipmapQuality::box : MipmapQuality::cubic; }

box2i clampTo(box2i r, int w, int h)
{
    return box2i(std::max(r.min.x(), 0), std::max(r.min.y(), 0), std::min(r.max.x(), w), std::min(r.max.y(), h));
}

// The change of one depth texel reaches the 5 x 5 neighbourhood of the normals and the
// pixels whose shadow march (ten steps up and right) passes over it.
box2i depthNeighbourhood(box2i r) { return box2i(r.min.x() - 10, r.min.y() - 2, r.max.x() + 2, r.max.y() + 10); }

// The level-0 pixels of a w x h layer whose bilinear sample of the level reads a texel of
// t; the level is levelW x levelH. A pixel x reads texels floor(u) and the next, with
// u = (x + 0.5) / 2^level - 0.5 clamped to the level; one pixel more on each side covers
// the rounding of the sample position.
box2i pixelsSampling(box2i t, int level, int levelW, int levelH, int w, int h)
{
    if (t.empty())
        return box2i(0, 0, 0, 0);
    const double s = std::ldexp(1.0, level);
    auto axis = [s](int a, int b, int size, int full, int& lo, int& hi) {
        lo = a <= 1 ? 0 : int(std::floor((double(a) - 0.5) * s - 0.5)) - 1;
        hi = b >= size - 1 ? full : int(std::ceil((double(b) + 0.5) * s - 0.5)) + 1;
    };
    int x0, x1, y0, y1;
    axis(t.min.x(), t.max.x(), levelW, w, x0, x1);
    axis(t.min.y(), t.max.y(), levelH, h, y0, y1);
    return clampTo(box2i(x0, y0, x1, y1), w, h);
}

int64_t areaOf(std::span<const box2i> rects)
{
    int64_t n = 0;
    for (const box2i& r : rects)
        if (!r.empty())
            n += int64_t(r.width()) * r.height();
    return n;
}

// Appends the pixels of r (inside the image) row by row.
template <typename C>
void saveArea(const ivra::Image<C>& image, box2i r, AlignedBuffer<C>& out)
{
    r = clampTo(r, image.width(), image.height());
    if (r.empty())
        return;
    const size_t at = out.length();
    out.resize(at + size_t(r.width()) * size_t(r.height()));
    C* dst = out.data() + at;
    for (int y = r.min.y(); y < r.max.y(); ++y, dst += r.width())
        ivra::copyBytes(dst, image.scanline(y) + r.min.x(), size_t(r.width()) * sizeof(C));
}

// The bounding box of the pixels of r that differ from the saved copy at old, which then
// moves past r's pixels. Empty when none differs.
template <typename C>
box2i changedArea(const ivra::Image<C>& image, box2i r, const C*& old)
{
    r = clampTo(r, image.width(), image.height());
    if (r.empty())
        return box2i(0, 0, 0, 0);
    const int w = r.width();
    int x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (int y = r.min.y(); y < r.max.y(); ++y, old += w) {
        const C* now = image.scanline(y) + r.min.x();
        if (ivra::sameBytes(now, old, size_t(w) * sizeof(C)))
            continue;
        int a = 0, b = w - 1;
        while (std::memcmp(&now[a], &old[a], sizeof(C)) == 0)
            ++a;
        while (std::memcmp(&now[b], &old[b], sizeof(C)) == 0)
            --b;
        x0 = std::min(x0, r.min.x() + a);
        x1 = std::max(x1, r.min.x() + b + 1);
        y0 = std::min(y0, y);
        y1 = y + 1;
    }
    if (y0 == INT32_MAX)
        return box2i(0, 0, 0, 0);
    return box2i(x0, y0, x1, y1);
}

// The changes inside r (clamped to the image, saved from old on) cell by cell: one
// bounding box per cell of cellW x cellH pixels with a change, so that a thin change
// across a wide area (a moving trace) gives small boxes. Moves old past r's pixels.
template <typename C>
void changedCells(const ivra::Image<C>& image, box2i r, const C*& old, AlignedBuffer<box2i>& out)
{
    constexpr int cellW = 32, cellH = 16;
    r = clampTo(r, image.width(), image.height());
    if (r.empty())
        return;
    const int w = r.width();
    for (int cy = r.min.y(); cy < r.max.y(); cy += cellH)
        for (int cx = r.min.x(); cx < r.max.x(); cx += cellW) {
            const int x1 = std::min(cx + cellW, r.max.x()), y1 = std::min(cy + cellH, r.max.y());
            const int n = x1 - cx;
            int bx0 = INT32_MAX, bx1 = INT32_MIN, by0 = INT32_MAX, by1 = INT32_MIN;
            for (int y = cy; y < y1; ++y) {
                const C* now = image.scanline(y) + cx;
                const C* was = old + size_t(y - r.min.y()) * size_t(w) + size_t(cx - r.min.x());
                if (ivra::sameBytes(now, was, size_t(n) * sizeof(C)))
                    continue;
                int a = 0, b = n - 1;
                while (std::memcmp(&now[a], &was[a], sizeof(C)) == 0)
                    ++a;
                while (std::memcmp(&now[b], &was[b], sizeof(C)) == 0)
                    --b;
                bx0 = std::min(bx0, cx + a);
                bx1 = std::max(bx1, cx + b + 1);
                by0 = std::min(by0, y);
                by1 = y + 1;
            }
            if (by0 != INT32_MAX)
                out.pushBack(box2i(bx0, by0, bx1, by1));
        }
    old += size_t(w) * size_t(r.height());
}

// Whether a changed texel changes what the lighting reads from its pyramid: the glow
// reads diffuse texels premultiplied by their alpha, so a colour under alpha 0 is unseen.
inline bool seen(const L16&, const L16&) { return true; }
inline bool seen(const RGBA& was, const RGBA& now) { return was.a != 0 || now.a != 0; }

// The bounding box of the changed texels of r that the lighting sees; old as for
// changedArea, over r clamped to the image.
template <typename C>
box2i seenChangedArea(const ivra::Image<C>& image, box2i r, box2i changed, const C* old)
{
    r = clampTo(r, image.width(), image.height());
    int x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (int y = changed.min.y(); y < changed.max.y(); ++y) {
        const C* now = image.scanline(y);
        const C* was = old + size_t(y - r.min.y()) * size_t(r.width()) - r.min.x();
        for (int x = changed.min.x(); x < changed.max.x(); ++x)
            if (std::memcmp(&now[x], &was[x], sizeof(C)) != 0 && seen(was[x], now[x])) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y);
                y1 = y + 1;
            }
    }
    if (y0 == INT32_MAX)
        return box2i(0, 0, 0, 0);
    return box2i(x0, y0, x1, y1);
}

// Merges the boxes that overlap where their bounding box holds no more than the two do
// apart: the texels of an overlap are then made once.
void mergeOverlapping(AlignedBuffer<box2i>& boxes)
{
    auto area = [](const box2i& r) { return int64_t(r.width()) * int64_t(r.height()); };
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < boxes.length(); ++i)
            for (size_t j = i + 1; j < boxes.length();) {
                const box2i u = boxes[i].unionWith(boxes[j]);
                if (!boxes[i].intersection(boxes[j]).empty() && area(u) <= area(boxes[i]) + area(boxes[j])) {
                    boxes[i] = u;
                    boxes[j] = boxes[boxes.length() - 1];
                    boxes.resize(boxes.length() - 1);
                    merged = true;
                } else {
                    ++j;
                }
            }
    }
}

// Regenerates the levels above 0 that depend on the changed level-0 areas, carrying to
// each level only the texels of the level below that really changed, and records each
// level's changed texels that the lighting sees. A level is made from the finished level
// below, so the order of its areas does not matter. Without `compare` every texel made
// counts as changed and none is recorded.
template <typename C, typename Quality>
void updatePyramid(Mipmap<C>& map, AlignedBuffer<box2i>& areas, AlignedBuffer<box2i>& impacts, Quality quality,
                   AlignedBuffer<C>& scratch, AlignedBuffer<LevelArea>& changed, bool compare)
{
    for (int L = 1; L < map.numLevels(); ++L) {
        const ivra::Image<C>& below = map.level(L - 1);
        const ivra::Image<C>& here = map.level(L);
        impacts.clear();
        for (const box2i& r : areas.elements())
            if (!r.empty())
                impacts.pushBack(Mipmap<C>::impactOnNextLevel(quality(L), r, below.width(), below.height()));
        mergeOverlapping(impacts);
        areas.clear();
        for (const box2i& next : impacts.elements()) {
            if (!compare) {
                map.generateLevel(L, quality(L), next);
                areas.pushBack(clampTo(next, here.width(), here.height()));
                continue;
            }
            scratch.clear();
            saveArea(here, next, scratch);
            map.generateLevel(L, quality(L), next);
            const C* old = scratch.data();
            const box2i r = changedArea(here, next, old);
            if (r.empty())
                continue;
            areas.pushBack(r);
            const box2i s = seenChangedArea(here, next, r, scratch.data());
            bool known = s.empty();
            for (size_t k = changed.length(); k-- > 0 && !known && changed[k].level == L;)
                known = changed[k].area.containsBox(s);
            if (!known)
                changed.pushBack(LevelArea{L, s});
        }
        if (areas.length() == 0)
            return;
    }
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

GUIGraphics::GUIGraphics(int width, int height) : GUIGraphics(width, height, poolWorkers()) {}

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
    diffuseChanged_.destroy();
    depthChanged_.destroy();
    materialChanged_.destroy();
    diffuseLevelChanged_.destroy();
    depthLevelChanged_.destroy();
    oldDiffuse_.destroy();
    oldMaterial_.destroy();
    oldDiffuseLevel_.destroy();
    oldDepth_.destroy();
    oldDepthLevel_.destroy();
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
        const box2i reach = lightReach(r);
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

box2i GUIGraphics::lightReach(box2i r) const
{
    r = clampTo(r, width_, height_);
    if (r.empty())
        return box2i(0, 0, 0, 0);
    box2i reach = clampTo(depthNeighbourhood(r), width_, height_);
    box2i d = r, c = r;
    for (int L = 1; L < depthMap_.numLevels(); ++L) {
        const ivra::Image<L16>& below = depthMap_.level(L - 1);
        d = MipmapL16::impactOnNextLevel(depthQuality(L), d, below.width(), below.height());
        const ivra::Image<L16>& here = depthMap_.level(L);
        reach = reach.unionWith(pixelsSampling(d, L, here.width(), here.height(), width_, height_));
    }
    for (int L = 1; L < diffuseMap_.numLevels(); ++L) {
        const ivra::Image<RGBA>& below = diffuseMap_.level(L - 1);
        c = MipmapRGBA::impactOnNextLevel(diffuseQuality(L), c, below.width(), below.height());
        const ivra::Image<RGBA>& here = diffuseMap_.level(L);
        reach = reach.unionWith(pixelsSampling(c, L, here.width(), here.height(), width_, height_));
    }
    return reach;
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

    // The layers as they were, to find what the drawing really changes.
    oldDiffuse_.clear();
    oldDepth_.clear();
    oldMaterial_.clear();
    const bool sized = diffuseMap_.numLevels() && depthMap_.numLevels() && materialMap_.numLevels();
    // When everything shown is relit anyway, all that was drawn counts as changed.
    const bool compare = sized && !relightAll_;
    if (compare)
        for (const box2i& r : areas) {
            saveArea(diffuseMap_.level(0), r, oldDiffuse_);
            saveArea(depthMap_.level(0), r, oldDepth_);
            saveArea(materialMap_.level(0), r, oldMaterial_);
        }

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

    diffuseChanged_.clear();
    depthChanged_.clear();
    materialChanged_.clear();
    if (!sized)
        return;
    if (!compare) {
        for (const box2i& r : areas) {
            const box2i c = clampTo(r, width_, height_);
            if (c.empty())
                continue;
            diffuseChanged_.pushBack(c);
            depthChanged_.pushBack(c);
            materialChanged_.pushBack(c);
        }
        return;
    }
    const RGBA* oldC = oldDiffuse_.data();
    const L16* oldD = oldDepth_.data();
    const RGBA* oldM = oldMaterial_.data();
    for (const box2i& r : areas) {
        changedCells(diffuseMap_.level(0), r, oldC, diffuseChanged_);
        changedCells(depthMap_.level(0), r, oldD, depthChanged_);
        changedCells(materialMap_.level(0), r, oldM, materialChanged_);
    }
}

void GUIGraphics::regenerateMipmaps()
{
    // Only the pyramids whose level 0 changed, only over what changed.
    diffuseMipRects_.clear();
    depthMipRects_.clear();
    diffuseLevelChanged_.clear();
    depthLevelChanged_.clear();
    for (const box2i& r : diffuseChanged_.elements())
        diffuseMipRects_.pushBack(r);
    for (const box2i& r : depthChanged_.elements())
        depthMipRects_.pushBack(r);
    auto task = [this](int k) {
        if (k == 0)
            updatePyramid(diffuseMap_, diffuseMipRects_, diffuseImpacts_, diffuseQuality, oldDiffuseLevel_,
                          diffuseLevelChanged_, !relightAll_);
        else
            updatePyramid(depthMap_, depthMipRects_, depthImpacts_, depthQuality, oldDepthLevel_, depthLevelChanged_,
                          !relightAll_);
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

void GUIGraphics::collectRelitAreas()
{
    // The areas go into a map of small blocks, which then gives disjoint rectangles at
    // once: a block relit whole costs less than cutting many overlapping areas apart.
    const int bw = (width_ + kRelitBlock - 1) / kRelitBlock, bh = (height_ + kRelitBlock - 1) / kRelitBlock;
    const size_t blocks = size_t(std::max(bw, 0)) * size_t(std::max(bh, 0));
    relitBlocks_.assign(blocks, kNotRelit);
    if (litKept_.size() != blocks)
        litKept_.assign(blocks, 0);
    markLitBlocks();
    const box2i shown = clampTo(boundingBox(rectsToDisplay_.elements()), width_, height_);
    bool any = false;
    box2i marked;
    auto add = [&](box2i r, uint8_t how) {
        r = r.intersection(shown);
        if (r.empty())
            return;
        marked = any ? marked.unionWith(r) : r;
        any = true;
        const int x0 = r.min.x() / kRelitBlock, x1 = (r.max.x() - 1) / kRelitBlock;
        for (int by = r.min.y() / kRelitBlock; by <= (r.max.y() - 1) / kRelitBlock; ++by) {
            uint8_t* row = &relitBlocks_[size_t(by) * size_t(bw)];
            for (int bx = x0; bx <= x1; ++bx)
                row[bx] = std::max(row[bx], how);
        }
    };
    if (relightAll_) {
        for (const box2i& r : rectsToDisplay_.elements())
            add(r, kRelitFully);
    } else {
        // A colour or material alone changes the pixel's own light; a depth also that of its
        // neighbourhood; a depth pyramid texel that of every pixel sampling it (the ambient
        // occlusion). A diffuse pyramid texel feeds only the glow of the pixels sampling it.
        for (const box2i& r : diffuseChanged_.elements())
            add(r, kRelitFully);
        for (const box2i& r : materialChanged_.elements())
            add(r, kRelitFully);
        for (const box2i& r : depthChanged_.elements())
            add(depthNeighbourhood(r), kRelitFully);
        for (const LevelArea& t : depthLevelChanged_.elements()) {
            const ivra::Image<L16>& level = depthMap_.level(t.level);
            add(pixelsSampling(t.area, t.level, level.width(), level.height(), width_, height_), kRelitFully);
        }
        for (const LevelArea& t : diffuseLevelChanged_.elements()) {
            const ivra::Image<RGBA>& level = diffuseMap_.level(t.level);
            add(pixelsSampling(t.area, t.level, level.width(), level.height(), width_, height_), kRelitGlow);
        }
    }
    if (!any)
        return;
    // The glow is added to the colours kept by a full lighting; where none is kept yet, or
    // after a resize, the block is lit fully. Unlit pixels show their diffuse colour, so a
    // block without a lit pixel and with no other change keeps what the window shows.
    // A block is kept only when all of it is lit: its other pixels may not be current.
    const int sx0 = marked.min.x() / kRelitBlock, sx1 = (marked.max.x() - 1) / kRelitBlock;
    const int sy0 = marked.min.y() / kRelitBlock, sy1 = (marked.max.y() - 1) / kRelitBlock;
    auto inside = [&](int b, int lo, int hi, int size) {
        return b * kRelitBlock >= lo && std::min((b + 1) * kRelitBlock, size) <= hi;
    };
    relitCost_ = 0;
    for (int by = sy0; by <= sy1; ++by) {
        const bool rowInside = inside(by, shown.min.y(), shown.max.y(), height_);
        for (int bx = sx0; bx <= sx1; ++bx) {
            const size_t k = size_t(by) * size_t(bw) + size_t(bx);
            if (relitBlocks_[k] == kRelitGlow && !litBlocks_[k])
                relitBlocks_[k] = kNotRelit;
            else if (relitBlocks_[k] == kRelitGlow && !litKept_[k])
                relitBlocks_[k] = kRelitFully;
            if (relitBlocks_[k] == kRelitFully && rowInside && inside(bx, shown.min.x(), shown.max.x(), width_))
                litKept_[k] = 1;
            if (relitBlocks_[k] == kNotRelit)
                continue;
            relitCost_ += !litBlocks_[k]                      ? kUnlitBlockCost
                          : relitBlocks_[k] == kRelitFully ? kLitBlockCost
                                                             : kGlowBlockCost;
        }
    }
    collectBlockRuns(kRelitFully, shown, marked);
    fullyRelit_ = rectsToDisplayDisjointed_.length();
    collectBlockRuns(kRelitGlow, shown, marked);
}

void GUIGraphics::markLitBlocks()
{
    const int bw = (width_ + kRelitBlock - 1) / kRelitBlock, bh = (height_ + kRelitBlock - 1) / kRelitBlock;
    const size_t blocks = size_t(std::max(bw, 0)) * size_t(std::max(bh, 0));
    if (materialMap_.numLevels() == 0)
        return;
    const ivra::Image<RGBA>& material = materialMap_.level(0);
    auto mark = [&](box2i r) {
        r = clampTo(r, width_, height_);
        if (r.empty())
            return;
        for (int by = r.min.y() / kRelitBlock; by <= (r.max.y() - 1) / kRelitBlock; ++by)
            for (int bx = r.min.x() / kRelitBlock; bx <= (r.max.x() - 1) / kRelitBlock; ++bx) {
                const int x0 = bx * kRelitBlock, x1 = std::min(x0 + kRelitBlock, width_);
                const int y0 = by * kRelitBlock, y1 = std::min(y0 + kRelitBlock, height_);
                bool lit = false;
                for (int y = y0; y < y1 && !lit; ++y) {
                    const RGBA* row = material.scanline(y);
                    for (int x = x0; x < x1; ++x)
                        lit = lit || row[x].a != 0;
                }
                litBlocks_[size_t(by) * size_t(bw) + size_t(bx)] = lit;
            }
    };
    if (litBlocks_.size() != blocks || relightAll_) {
        litBlocks_.assign(blocks, 0);
        mark(box2i(0, 0, width_, height_));
        return;
    }
    for (const box2i& r : materialChanged_.elements())
        mark(r);
}

void GUIGraphics::collectBlockRuns(uint8_t how, box2i shown, box2i marked)
{
    // Runs of blocks row by row; a run with the same ends as one in the row above extends
    // that one's rectangle.
    const int bw = (width_ + kRelitBlock - 1) / kRelitBlock;
    const int x0 = marked.min.x() / kRelitBlock, x1 = (marked.max.x() - 1) / kRelitBlock + 1;
    openRects_.clear();
    for (int by = marked.min.y() / kRelitBlock; by <= (marked.max.y() - 1) / kRelitBlock; ++by) {
        const uint8_t* row = &relitBlocks_[size_t(by) * size_t(bw)];
        nextRects_.clear();
        for (int a = x0; a < x1;) {
            if (row[a] != how) {
                ++a;
                continue;
            }
            int b = a;
            while (b < x1 && row[b] == how)
                ++b;
            const box2i r = box2i(a * kRelitBlock, by * kRelitBlock, b * kRelitBlock, (by + 1) * kRelitBlock)
                                .intersection(shown);
            a = b;
            if (r.empty())
                continue;
            size_t at = SIZE_MAX;
            for (size_t k : openRects_) {
                const box2i& above = rectsToDisplayDisjointed_[k];
                if (above.min.x() == r.min.x() && above.max.x() == r.max.x() && above.max.y() == r.min.y())
                    at = k;
            }
            if (at == SIZE_MAX) {
                at = rectsToDisplayDisjointed_.length();
                rectsToDisplayDisjointed_.pushBack(r);
            } else {
                box2i& above = rectsToDisplayDisjointed_[at];
                above = box2i(above.min.x(), above.min.y(), above.max.x(), r.max.y());
            }
            nextRects_.push_back(at);
        }
        std::swap(openRects_, nextRects_);
    }
}

void GUIGraphics::compositeGUI(ImageRef<RGBA> window, WindowPixelFormat format)
{
    const std::span<const box2i> relit = rectsToDisplayDisjointed_.elements();
    const size_t fully = std::min(fullyRelit_, relit.size());
    tilesToComposite_.clear();
    splitIntoTiles(relit.first(fully), kTileWidth, kTileHeight, tilesToComposite_);
    const size_t fullTiles = tilesToComposite_.length();
    splitIntoTiles(relit.subspan(fully), kTileWidth, kTileHeight, tilesToComposite_);
    const box2i* tiles = tilesToComposite_.data();
    const Mipmap<RGBA>& sky = uiContext().skybox();
    const LitColours kept{litColours_.data(), width_, height_};
    auto tile = [&](int k) {
        compositor_->compositeTile(window, format, tiles[k], diffuseMap_, materialMap_, depthMap_, sky, kept,
                                   size_t(k) < fullTiles ? Relight::full : Relight::glowOnly);
    };
    if (relitCost_ <= kSmallWork) {
        for (int k = 0; k < int(tilesToComposite_.length()); ++k)
            tile(k);
    } else {
        workerPool_->parallelFor(int(tilesToComposite_.length()), tile);
    }
}

void GUIGraphics::paint(ImageRef<RGBA> window, WindowPixelFormat format)
{
    renderElements();
    regenerateMipmaps();

    rectsToDisplayDisjointed_.clear();
    fullyRelit_ = 0;
    relitCost_ = 0;
    collectRelitAreas();

    compositeGUI(window, format);
    rectsToUpdate_.clear();
    relightAll_ = false;
}

void GUIGraphics::resized(int width, int height)
{
    width_ = width;
    height_ = height;
    reflow(box2i(0, 0, width, height));
    diffuseMap_.size(kDiffuseMaxLevel, width, height);
    depthMap_.size(kDepthMaxLevel, width, height);
    materialMap_.size(0, width, height);
    litColours_.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 3, 0.0f);
    litKept_.clear();
    litBlocks_.clear();
    relightAll_ = true;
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
