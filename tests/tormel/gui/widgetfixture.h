#pragma once
// What the editor widgets' tests share: a small plug-in with linear parameters, the three
// layers of one editor-sized area filled with marker values, and the Lato font.

#include "support/fixtures.h"
#include "vexal/client/testclient.h"
#include "vexal/gui/context.h"
#include "vexal/gui/font.h"

#include <memory>
#include <vector>

namespace widgettest {

inline const std::vector<uint8_t>& latoBytes()
{
    static const std::vector<uint8_t> bytes =
        testsupport::readFileBytes("/usr/share/fonts/truetype/lato/Lato-Semibold.ttf");
    return bytes;
}

// Two parameters over [0, 10]: "Lead" in "dB" defaulting to 5, "Mix" in "%" defaulting to 0.
inline std::unique_ptr<clienttest::TestClient> makeClient()
{
    clienttest::ClientSetup setup;
    setup.parameters = [](vexal::Client& c) {
        std::vector<std::unique_ptr<vexal::Parameter>> ps;
        ps.push_back(std::make_unique<vexal::LinearFloatParameter>(c, 0, "Lead", "dB", 0.0f, 10.0f, 5.0f));
        ps.push_back(std::make_unique<vexal::LinearFloatParameter>(c, 1, "Mix", "%", 0.0f, 10.0f, 0.0f));
        return ps;
    };
    return vexal::makeClient<clienttest::TestClient>(std::move(setup));
}

// The three layers, each pixel set to a marker that no widget writes.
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

    // Draws the element as the renderer does: its whole position as the area to update.
    void render(vexal::UIElement& e)
    {
        const nxm::box2i area = e.position;
        e.render(diffuse, depth, material, std::span<const nxm::box2i>(&area, 1));
    }
};

// How many rectangles the context has collected since the last call; empties the list.
inline size_t pullDirty(vexal::UIContext& ctx, std::vector<nxm::box2i>* out = nullptr)
{
    vexal::AlignedBuffer<nxm::box2i> rects{4};
    ctx.dirtyList().pullAllRectangles(rects);
    if (out)
        out->assign(rects.elements().begin(), rects.elements().end());
    return rects.length();
}

} // namespace widgettest
