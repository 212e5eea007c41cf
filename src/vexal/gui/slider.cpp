/*
 * Draws a vertical slider for the parameter its ParamControl base binds. The handle's height comes
 * from the shown value, from 0 at the bottom to 1 at the top. Each pass paints the track and
 * handle into the diffuse image, a depth profile into the L16 image, and the handle's material
 * into the third image. The second constructor lets a subclass start listening itself.
 */
#include "vexal/gui/slider.h"

#include "ivra/graphics/draw.h"
#include "vexal/gui/context.h"
#include "vexal/gui/materials.h"

#include <algorithm>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

// Delegates with listenLater, then calls listen() once the slider is fully built.
UISlider::UISlider(UIContext& context, FloatParameter& param) : UISlider(context, param, listenLater)
{
    listen();
}

UISlider::UISlider(UIContext& context, FloatParameter& param, ListenLater) : ParamControl(context, param, 1.0f) {}

UISlider::~UISlider() { stopListening(); }

void UISlider::onStopDrag()
{
    endDrag();
    setDirty();
}

void UISlider::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, std::span<const box2i>)
{
    // The smallest width and height of the three images, so no fill goes past any of them.
    const int w = std::min({diffuse.w, depth.w, material.w}), h = std::min({diffuse.h, depth.h, material.h});
    // The track spans 40% to 60% of the width, rounded; w = 50 gives columns 20 to 30.
    const int tx0 = int(float(w) * 0.4f + 0.5f), tx1 = int(float(w) * 0.6f + 0.5f);
    // Held to [0, 1], which keeps every position it derives inside the slider's integer range.
    const float v = binding().shown();

    const int hw = int(float(w) * 0.7f + 0.5f);
    const int hx0 = (w - hw) / 2, hh = (h + 2) / 4;
    // A value of 1 puts the handle at the top and 0 at the bottom; h = 100, hh = 25, v = 0.5 give
    // hy0 = 38.
    const int hy0 = int((1.0f - v) * float(h - hh) + 0.5f);
    const int hx1 = hx0 + hw, hy1 = hy0 + hh;

    // The dim part of the track above the handle, stopping one row short of it. When the handle is
    // near the top it clamps to an empty fill.
    ivra::fillRect(diffuse, tx0, 2, tx1, std::max(2, hy0 - 1), RGBA{150, 40, 20, 8});
    // The bright part of the track below the handle shows the filled amount.
    ivra::fillRect(diffuse, tx0, std::min(hy1, h - 2), tx1, h - 2, RGBA{230, 80, 43, 192});
    ivra::fillRect(depth, tx0, 2, tx1, h - 2, L16{30000});

    // The handle is brighter while this slider is being dragged or the mouse is over it.
    const bool lit = context().dragged() == this || isMouseOver();
    const Material& m = materialPresets[metalWarmWhite];
    ivra::fillRect(diffuse, hx0, hy0, hx1, hy1, m.diffuse(lit ? 64 : 16));

    // The bevel: four ramps, each row blended from its start toward (never reaching) its end.
    const int q1 = (3 * hy0 + hy1 + 2) / 4, mid = (hy0 + hy1) / 2, q3 = (hy0 + 3 * hy1 + 2) / 4;
    // Fills rows from to to-1. When n is 0 or less, nothing is drawn. With n = 4 the alphas are 0,
    // 16384, 32768 and 49151.
    auto ramp = [&](int from, int to, uint16_t a, uint16_t b) {
        const int n = to - from;
        for (int k = 0; k < n; ++k) {
            const uint16_t alpha = uint16_t(int32_t(65535.0 * double(k) / double(n) + 0.5));
            const L16 value = ivra::blendColor(L16{b}, L16{a}, alpha);
            ivra::hline(depth, hx0, hx1, from + k, value);
        }
    };
    // Depth rises from the edges to peaks at the quarter rows and dips at the middle. For hy0 = 38
    // and hy1 = 63 the ramps start at rows 38, 44, 50 and 57.
    ramp(hy0, q1, 15000, 65535);
    ramp(q1, mid, 65535, 51400);
    ramp(mid, q3, 51400, 65535);
    ramp(q3, hy1, 65535, 15000);

    ivra::fillRect(material, hx0, hy0, hx1, hy1, m.material());
}

} // namespace vexal
