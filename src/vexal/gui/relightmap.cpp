#include "vexal/gui/relightmap.h"

#include "vexal/gui/boxlist.h"

#include <algorithm>
#include <cmath>

namespace vexal {

using ivra::L16;
using ivra::RGBA;

namespace {

// What lighting a block costs, in pixels lit fully: an unlit pixel only shows its diffuse
// colour, a glow alone is a fraction of the lighting.
constexpr int64_t kLitBlockCost = int64_t(LitColours::kBlock) * LitColours::kBlock;
constexpr int64_t kGlowBlockCost = kLitBlockCost / 4;
constexpr int64_t kUnlitBlockCost = 1;

} // namespace

Relight LitColours::relightOf(box2i a, int width, int height, Relight asked) const
{
    if (asked != Relight::glowOnly)
        return asked;
    if (!covers(width, height))
        return Relight::full;
    const unsigned k = unsigned(kBlock);
    for (unsigned by = unsigned(a.min.y()) / k; by <= unsigned(a.max.y() - 1) / k; ++by)
        for (unsigned bx = unsigned(a.min.x()) / k; bx <= unsigned(a.max.x() - 1) / k; ++bx)
            if (!blocks[size_t(by) * size_t(columns) + bx])
                return Relight::full;
    return Relight::glowOnly;
}

box2i pixelsSampling(box2i t, int level, int levelW, int levelH, int w, int h)
{
    // A pixel x reads texels floor(u) and the next, with u = (x + 0.5) / 2^level - 0.5
    // clamped to the level; one pixel more on each side covers the rounding of the sample
    // position.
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

box2i lightReach(box2i r, const LayerPyramids& layers, int width, int height)
{
    r = clampTo(r, width, height);
    if (r.empty())
        return box2i(0, 0, 0, 0);
    box2i reach = clampTo(depthNeighbourhood(r), width, height);
    const box2i own = clampTo(withNeighbours(r), width, height);
    reach = reach.unionWith(own);
    box2i d = r, c = r;
    for (int L = 1; L < layers.depth.numLevels(); ++L) {
        const ivra::Image<L16>& below = layers.depth.level(L - 1);
        d = MipmapL16::impactOnNextLevel(depthQuality(L), d, below.width(), below.height());
        const ivra::Image<L16>& here = layers.depth.level(L);
        reach = reach.unionWith(clampTo(withNeighbours(pixelsSampling(d, L, here.width(), here.height(), width, height)), width, height));
    }
    for (int L = 1; L < layers.diffuse.numLevels(); ++L) {
        const ivra::Image<RGBA>& below = layers.diffuse.level(L - 1);
        c = MipmapRGBA::impactOnNextLevel(diffuseQuality(L), c, below.width(), below.height());
        const ivra::Image<RGBA>& here = layers.diffuse.level(L);
        reach = reach.unionWith(clampTo(withNeighbours(pixelsSampling(c, L, here.width(), here.height(), width, height)), width, height));
    }
    return reach;
}

bool LastLighting::take(const LightingSettings& settings, uint32_t skyboxChanges)
{
    if (taken_ && settings_ == settings && skyboxChanges_ == skyboxChanges)
        return false;
    taken_ = true;
    settings_ = settings;
    skyboxChanges_ = skyboxChanges;
    return true;
}

void RelightMap::resize(int width, int height)
{
    width_ = width;
    height_ = height;
    relight_.size(width, height, Relight::none);
    litPixels_.size(width, height, 0);
    valid_.size(width, height, 0);
    kept_.size(width, height, nullptr);
    pages_.clear();
    pageUsed_ = kPageBlocks;
    everything_ = true;
}

void RelightMap::invalidate()
{
    valid_.fill(0);
    everything_ = true;
}

void RelightMap::mark(box2i r, Relight how)
{
    r = r.intersection(shownBox_);
    if (r.empty())
        return;
    marked_ = any_ ? marked_.unionWith(r) : r;
    any_ = true;
    const box2i b = BlockGrid<Relight>::blocksOf(r);
    for (int by = b.min.y(); by < b.max.y(); ++by) {
        Relight* row = relight_.row(by);
        for (int bx = b.min.x(); bx < b.max.x(); ++bx)
            row[bx] = std::max(row[bx], how);
    }
}

void RelightMap::markLitPixels(const LayerChanges& changes, const ivra::Image<RGBA>& material)
{
    auto markFrom = [&](box2i r) {
        r = clampTo(r, width_, height_);
        if (r.empty())
            return;
        const box2i b = BlockGrid<uint8_t>::blocksOf(r);
        for (int by = b.min.y(); by < b.max.y(); ++by)
            for (int bx = b.min.x(); bx < b.max.x(); ++bx) {
                const box2i p = BlockGrid<uint8_t>::pixelsOf(bx, by, width_, height_);
                bool lit = false;
                for (int y = p.min.y(); y < p.max.y() && !lit; ++y) {
                    const RGBA* row = material.scanline(y);
                    for (int x = p.min.x(); x < p.max.x(); ++x)
                        lit = lit || row[x].a != 0;
                }
                litPixels_.at(bx, by) = lit;
            }
    };
    if (everything_) {
        litPixels_.fill(0);
        markFrom(box2i(0, 0, width_, height_));
        return;
    }
    for (const box2i& r : changes.material())
        markFrom(r);
}

float* RelightMap::storageFor()
{
    if (pageUsed_ == kPageBlocks) {
        pages_.push_back(std::make_unique<float[]>(kPageBlocks * kBlockFloats));
        pageUsed_ = 0;
    }
    return pages_.back().get() + pageUsed_++ * kBlockFloats;
}

RelightPlan RelightMap::plan(const LayerChanges& changes, const LayerPyramids& layers, std::span<const box2i> shown,
                             AlignedBuffer<box2i>& relit)
{
    relit.clear();
    RelightPlan plan;
    if (!layers.sized() || relight_.columns() == 0)
        return plan;
    relight_.fill(Relight::none);
    markLitPixels(changes, layers.material.level(0));
    shownBox_ = clampTo(boundingBox(shown), width_, height_);
    any_ = false;
    if (everything_) {
        for (const box2i& r : shown)
            mark(r, Relight::full);
        // Nothing kept is current: a block is valid again once lit whole below.
        valid_.fill(0);
        everything_ = false;
    } else {
        markChanges(changes, layers);
    }
    if (!any_)
        return plan;
    plan.cost = settleMarks();
    collectRuns(Relight::full, shownBox_, relit);
    plan.fullyRelit = relit.length();
    collectRuns(Relight::glowOnly, shownBox_, relit);
    return plan;
}

void RelightMap::markChanges(const LayerChanges& changes, const LayerPyramids& layers)
{
    // A colour or material alone changes the pixel's own light; a depth also that of its
    // neighbourhood; a depth pyramid texel that of every pixel sampling it (the ambient
    // occlusion). A diffuse pyramid texel feeds only the glow of the pixels sampling it. Each
    // reaches the neighbours of those pixels too (withNeighbours).
    for (const box2i& r : changes.diffuse())
        mark(withNeighbours(r), Relight::full);
    for (const box2i& r : changes.material())
        mark(withNeighbours(r), Relight::full);
    for (const box2i& r : changes.depth())
        mark(depthNeighbourhood(r), Relight::full);
    for (const LevelArea& t : changes.depthLevels()) {
        const ivra::Image<L16>& level = layers.depth.level(t.level);
        mark(withNeighbours(pixelsSampling(t.area, t.level, level.width(), level.height(), width_, height_)),
             Relight::full);
    }
    for (const LevelArea& t : changes.diffuseLevels()) {
        const ivra::Image<RGBA>& level = layers.diffuse.level(t.level);
        mark(withNeighbours(pixelsSampling(t.area, t.level, level.width(), level.height(), width_, height_)),
             Relight::glowOnly);
    }
}

int64_t RelightMap::settleMarks()
{
    // A glow is added to the colours kept by a full lighting; where none are valid the block
    // is lit fully, and keeps its colours from then on. Unlit pixels show their diffuse
    // colour, so a block without a lit pixel and with no other change keeps what the window
    // shows. A block is valid only when all of it is lit: its other pixels may not be current.
    const box2i blocks = BlockGrid<uint8_t>::blocksOf(marked_);
    const box2i& s = shownBox_;
    int64_t cost = 0;
    for (int by = blocks.min.y(); by < blocks.max.y(); ++by) {
        const bool rowInside = by * kBlock >= s.min.y() && std::min((by + 1) * kBlock, height_) <= s.max.y();
        Relight* relight = relight_.row(by);
        const uint8_t* lit = litPixels_.row(by);
        uint8_t* valid = valid_.row(by);
        float** kept = kept_.row(by);
        for (int bx = blocks.min.x(); bx < blocks.max.x(); ++bx) {
            if (relight[bx] == Relight::glowOnly && !lit[bx]) {
                relight[bx] = Relight::none;
            } else if (relight[bx] == Relight::glowOnly && !valid[bx]) {
                relight[bx] = Relight::full;
                if (!kept[bx])
                    kept[bx] = storageFor();
            }
            if (relight[bx] == Relight::full && kept[bx] && rowInside && bx * kBlock >= s.min.x() &&
                std::min((bx + 1) * kBlock, width_) <= s.max.x())
                valid[bx] = 1;
            if (relight[bx] == Relight::none)
                continue;
            cost += !lit[bx]                             ? kUnlitBlockCost
                    : relight[bx] == Relight::full ? kLitBlockCost
                                                         : kGlowBlockCost;
        }
    }
    return cost;
}

void RelightMap::collectRuns(Relight how, box2i shown, AlignedBuffer<box2i>& relit)
{
    // Runs of blocks row by row; a run with the same ends as one in the row above extends
    // that one's rectangle.
    const box2i blocks = BlockGrid<Relight>::blocksOf(marked_);
    openRects_.clear();
    for (int by = blocks.min.y(); by < blocks.max.y(); ++by) {
        const Relight* row = relight_.row(by);
        nextRects_.clear();
        for (int a = blocks.min.x(); a < blocks.max.x();) {
            if (row[a] != how) {
                ++a;
                continue;
            }
            int b = a;
            while (b < blocks.max.x() && row[b] == how)
                ++b;
            const box2i r = box2i(a * kBlock, by * kBlock, b * kBlock, (by + 1) * kBlock).intersection(shown);
            a = b;
            if (r.empty())
                continue;
            size_t at = SIZE_MAX;
            for (size_t k : openRects_) {
                const box2i& above = relit[k];
                if (above.min.x() == r.min.x() && above.max.x() == r.max.x() && above.max.y() == r.min.y())
                    at = k;
            }
            if (at == SIZE_MAX) {
                at = relit.length();
                relit.pushBack(r);
            } else {
                box2i& above = relit[at];
                above = box2i(above.min.x(), above.min.y(), above.max.x(), r.max.y());
            }
            nextRects_.push_back(at);
        }
        std::swap(openRects_, nextRects_);
    }
}

} // namespace vexal
