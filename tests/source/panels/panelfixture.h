#pragma once
// The three layers of a small window area, filled with marker values no panel writes, and the
// dirty rectangles a context has collected.

#include "vexal/gui/context.h"
#include "vexal/gui/element.h"

#include <span>
#include <vector>

namespace paneltest {

struct Layers
{
    static constexpr ivra::RGBA kDiffuseMark{1, 2, 3, 4};
    static constexpr ivra::L16 kDepthMark{777};
    static constexpr ivra::RGBA kMaterialMark{5, 6, 7, 8};

    ivra::Image<ivra::RGBA> diffuse, material;
    ivra::Image<ivra::L16> depth;

    Layers(int w, int h) : diffuse(w, h), material(w, h), depth(w, h) { mark(); }

    void mark()
    {
        for (auto& p : diffuse.pixelSpan())
            p = kDiffuseMark;
        for (auto& p : material.pixelSpan())
            p = kMaterialMark;
        for (auto& p : depth.pixelSpan())
            p = kDepthMark;
    }

    // Draws the element as the renderer does, with its whole position to update.
    void render(vexal::UIElement& e)
    {
        const nxm::box2i area = e.position;
        e.render(diffuse, depth, material, std::span<const nxm::box2i>(&area, 1));
    }
};

// The rectangles collected since the last call; empties the list.
inline std::vector<nxm::box2i> pullDirty(vexal::UIContext& ctx)
{
    vexal::AlignedBuffer<nxm::box2i> rects{4};
    ctx.dirtyList().pullAllRectangles(rects);
    return {rects.elements().begin(), rects.elements().end()};
}

} // namespace paneltest
