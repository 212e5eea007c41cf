#pragma once
// The three layers of a window area, each pixel set to a marker, drawn into as the renderer
// does; and the dirty rectangles a context has collected.

#include "vexal/gui/context.h"
#include "vexal/gui/element.h"

#include <span>
#include <vector>

namespace testsupport {

// What the layers are filled with. The defaults are values no element under test writes; an
// element that draws them itself is tested on others.
struct LayerMarks
{
    ivra::RGBA diffuse{1, 2, 3, 4};
    ivra::L16 depth{777};
    ivra::RGBA material{5, 6, 7, 8};
};

struct Layers
{
    using Marks = LayerMarks;
    static constexpr ivra::RGBA kDiffuseMark = LayerMarks{}.diffuse;
    static constexpr ivra::L16 kDepthMark = LayerMarks{}.depth;
    static constexpr ivra::RGBA kMaterialMark = LayerMarks{}.material;

    ivra::Image<ivra::RGBA> diffuse, material;
    ivra::Image<ivra::L16> depth;
    Marks marks;

    Layers(int w, int h, Marks m = {}) : diffuse(w, h), material(w, h), depth(w, h), marks(m) { clear(); }

    // Every pixel back to its marker.
    void clear()
    {
        for (auto& p : diffuse.pixelSpan())
            p = marks.diffuse;
        for (auto& p : material.pixelSpan())
            p = marks.material;
        for (auto& p : depth.pixelSpan())
            p = marks.depth;
    }

    // Draws the element as the renderer does, with its whole position to update.
    void render(vexal::UIElement& e)
    {
        const nxm::box2i area = e.position;
        e.render(diffuse, depth, material, std::span<const nxm::box2i>(&area, 1));
    }
    // Only the given window rectangles.
    void render(vexal::UIElement& e, const std::vector<nxm::box2i>& rects)
    {
        e.render(diffuse, depth, material, rects);
    }
};

// The rectangles collected since the last call; empties the list.
inline std::vector<nxm::box2i> pullDirty(vexal::UIContext& ctx)
{
    vexal::AlignedBuffer<nxm::box2i> rects{4};
    ctx.dirtyList().pullAllRectangles(rects);
    return {rects.elements().begin(), rects.elements().end()};
}

} // namespace testsupport
