#include "vexal/gui/layerchanges.h"

#include <algorithm>
#include <cstring>

namespace vexal {

using ivra::L16;
using ivra::RGBA;

namespace {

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

// The bounding box of the pixels of `cell` (inside r, which is inside the image) that differ
// from the copy of r saved row by row at old. Empty when none differs.
template <typename C>
box2i changedWithin(const ivra::Image<C>& image, box2i r, box2i cell, const C* old)
{
    const int n = cell.width();
    int x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (int y = cell.min.y(); y < cell.max.y(); ++y) {
        const C* now = image.scanline(y) + cell.min.x();
        const C* was = old + size_t(y - r.min.y()) * size_t(r.width()) + size_t(cell.min.x() - r.min.x());
        if (ivra::sameBytes(now, was, size_t(n) * sizeof(C)))
            continue;
        int a = 0, b = n - 1;
        while (std::memcmp(&now[a], &was[a], sizeof(C)) == 0)
            ++a;
        while (std::memcmp(&now[b], &was[b], sizeof(C)) == 0)
            --b;
        x0 = std::min(x0, cell.min.x() + a);
        x1 = std::max(x1, cell.min.x() + b + 1);
        y0 = std::min(y0, y);
        y1 = y + 1;
    }
    if (y0 == INT32_MAX)
        return box2i(0, 0, 0, 0);
    return box2i(x0, y0, x1, y1);
}

// The bounding box of the pixels of r that differ from the saved copy at old, which then
// moves past r's pixels. Empty when none differs.
template <typename C>
box2i changedArea(const ivra::Image<C>& image, box2i r, const C*& old)
{
    r = clampTo(r, image.width(), image.height());
    if (r.empty())
        return box2i(0, 0, 0, 0);
    const box2i changed = changedWithin(image, r, r, old);
    old += size_t(r.width()) * size_t(r.height());
    return changed;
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
    for (int cy = r.min.y(); cy < r.max.y(); cy += cellH)
        for (int cx = r.min.x(); cx < r.max.x(); cx += cellW) {
            const box2i cell(cx, cy, std::min(cx + cellW, r.max.x()), std::min(cy + cellH, r.max.y()));
            const box2i changed = changedWithin(image, r, cell, old);
            if (!changed.empty())
                out.pushBack(changed);
        }
    old += size_t(r.width()) * size_t(r.height());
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


void LayerChanges::saveBefore(const LayerPyramids& layers, std::span<const box2i> areas, bool compare)
{
    compare_ = compare && layers.sized();
    oldDiffuse_.clear();
    oldDepth_.clear();
    oldMaterial_.clear();
    if (!compare_)
        return;
    for (const box2i& r : areas) {
        saveArea(layers.diffuse.level(0), r, oldDiffuse_);
        saveArea(layers.depth.level(0), r, oldDepth_);
        saveArea(layers.material.level(0), r, oldMaterial_);
    }
}

void LayerChanges::findAfter(const LayerPyramids& layers, std::span<const box2i> areas)
{
    diffuse_.clear();
    depth_.clear();
    material_.clear();
    diffuseLevels_.clear();
    depthLevels_.clear();
    if (!layers.sized())
        return;
    if (!compare_) {
        const ivra::Image<RGBA>& level0 = layers.diffuse.level(0);
        for (const box2i& r : areas) {
            const box2i c = clampTo(r, level0.width(), level0.height());
            if (c.empty())
                continue;
            diffuse_.pushBack(c);
            depth_.pushBack(c);
            material_.pushBack(c);
        }
        return;
    }
    const RGBA* oldC = oldDiffuse_.data();
    const L16* oldD = oldDepth_.data();
    const RGBA* oldM = oldMaterial_.data();
    for (const box2i& r : areas) {
        changedCells(layers.diffuse.level(0), r, oldC, diffuse_);
        changedCells(layers.depth.level(0), r, oldD, depth_);
        changedCells(layers.material.level(0), r, oldM, material_);
    }
}

void LayerChanges::updateDiffusePyramid(MipmapRGBA& map, AlignedBuffer<box2i>& areas)
{
    updatePyramid(map, areas, diffuseImpacts_, diffuseQuality, oldDiffuseLevel_, diffuseLevels_, compare_);
}

void LayerChanges::updateDepthPyramid(MipmapL16& map, AlignedBuffer<box2i>& areas)
{
    updatePyramid(map, areas, depthImpacts_, depthQuality, oldDepthLevel_, depthLevels_, compare_);
}

void LayerChanges::destroy()
{
    diffuse_.destroy();
    depth_.destroy();
    material_.destroy();
    diffuseLevels_.destroy();
    depthLevels_.destroy();
    oldDiffuse_.destroy();
    oldMaterial_.destroy();
    oldDiffuseLevel_.destroy();
    oldDepth_.destroy();
    oldDepthLevel_.destroy();
    diffuseImpacts_.destroy();
    depthImpacts_.destroy();
}

} // namespace vexal
