#pragma once
// What a paint really changed in the three layers and their pyramids: the layers are saved
// under the areas to draw, compared with the copy once drawn, and the pyramid levels above
// the changes made again, each compared with what it held. The relighting then reaches only
// the pixels whose light reads a change.

#include "nxm/math/box.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/gui/mipmap.h"

#include <cstddef>
#include <span>

namespace vexal {

// The editor's three layers: widgets paint level 0 of each.
struct LayerPyramids
{
    MipmapRGBA diffuse;  // levels 0-5; alpha = emissive amount
    MipmapL16 depth;     // levels 0-4; larger = nearer the viewer
    MipmapRGBA material; // level 0; roughness, metalness, specular, physical amount

    bool sized() const { return diffuse.numLevels() && depth.numLevels() && material.numLevels(); }
};

// The filters the pyramids are made with, by the level they make.
inline MipmapQuality diffuseQuality(int level)
{
    return level < 2 ? MipmapQuality::boxAlphaCov : MipmapQuality::cubicAlphaCov;
}
inline MipmapQuality depthQuality(int level) { return level <= 2 ? MipmapQuality::box : MipmapQuality::cubic; }

// The texels of one pyramid level that a paint changed, in that level's pixels.
struct LevelArea
{
    int level;
    box2i area;
};

// r clamped to (0, 0, w, h).
inline box2i clampTo(box2i r, int w, int h)
{
    return box2i(std::max(r.min.x(), 0), std::max(r.min.y(), 0), std::min(r.max.x(), w), std::min(r.max.y(), h));
}

// Merges the boxes that overlap where their bounding box holds no more than the two do apart:
// the texels of an overlap are then made once.
void mergeOverlapping(AlignedBuffer<box2i>& boxes);

// The changes of one paint. Its buffers keep their storage from paint to paint. Window
// thread, except the two pyramid updates, which may run at once on two threads.
class LayerChanges
{
public:
    // Before the elements draw over `areas`: with `compare`, saves what the layers hold
    // there; without, everything drawn will count as changed.
    void saveBefore(const LayerPyramids& layers, std::span<const box2i> areas, bool compare);
    // After they drew: the changed areas of each level 0, cell by cell (one bounding box per
    // cell of 32 x 16 pixels with a change), or without comparing the areas themselves,
    // clamped to the layers. Nothing while the layers are not sized.
    void findAfter(const LayerPyramids& layers, std::span<const box2i> areas);
    // Makes the levels above 0 of one pyramid again where its level 0 changed, carrying to
    // each level only the texels of the level below that really changed, and records each
    // level's changed texels that lighting reads (without comparing: none). `areas` is the
    // pyramid's working list: it starts as the changed areas of level 0.
    void updateDiffusePyramid(MipmapRGBA& map, AlignedBuffer<box2i>& areas);
    void updateDepthPyramid(MipmapL16& map, AlignedBuffer<box2i>& areas);

    bool compared() const { return compare_; }
    std::span<const box2i> diffuse() const { return diffuse_.elements(); }
    std::span<const box2i> depth() const { return depth_.elements(); }
    std::span<const box2i> material() const { return material_.elements(); }
    std::span<const LevelArea> diffuseLevels() const { return diffuseLevels_.elements(); }
    std::span<const LevelArea> depthLevels() const { return depthLevels_.elements(); }

    // Frees the buffers (the owner's destruction order).
    void destroy();

private:
    bool compare_ = false;
    AlignedBuffer<box2i> diffuse_{64}, depth_{64}, material_{64};
    AlignedBuffer<LevelArea> diffuseLevels_{64}, depthLevels_{64};
    // The layers as they were while they are compared, and each pyramid's scratch.
    AlignedBuffer<ivra::RGBA> oldDiffuse_{64}, oldMaterial_{64}, oldDiffuseLevel_{64};
    AlignedBuffer<ivra::L16> oldDepth_{64}, oldDepthLevel_{64};
    AlignedBuffer<box2i> diffuseImpacts_{64}, depthImpacts_{64};
};

} // namespace vexal
