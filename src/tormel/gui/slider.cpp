#include "tormel/gui/slider.h"

#include "ivra/graphics/draw.h"
#include "vexal/gui/context.h"
#include "vexal/gui/easing.h"
#include "vexal/gui/materials.h"

#include <algorithm>
#include <cmath>

namespace vexal {

namespace {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;


// trunc(v + 0.5) as an int. Settings may be anything a float holds; far values are cut well
// outside any view (every fill clips) instead of overflowing the conversion, and NaN gives 0.
int roundToInt(float v)
{
    const float r = v + 0.5f;
    if (!(r == r))
        return 0;
    return int(std::clamp(r, -16777216.0f, 16777216.0f));
}

// Rows [from, to) of the handle ramped from depth a toward b; the end value is never reached,
// so the next segment starts exactly at it.
void ramp(ImageRef<L16> depth, int x0, int x1, int from, int to, uint16_t a, uint16_t b)
{
    const int n = to - from;
    // Only the rows inside the view: a handle taller than the slider stays cheap.
    const int kEnd = std::min(n, depth.h - from);
    for (int k = std::max(0, -from); k < kEnd; ++k) {
        const long double alpha = (long double)(k) * 65535.0L / (long double)(n) + 0.5L;
        const L16 v = ivra::blendColor(L16{b}, L16{a}, uint16_t(alpha));
        ivra::hline(depth, x0, x1, from + k, v);
    }
}

} // namespace

TormelSlider::TormelSlider(UIContext& context, FloatParameter& param) : UISlider(context, param, listenLater)
{
    listen();
}

TormelSlider::~TormelSlider() { stopListening(); }

void TormelSlider::onAnimate(double dt, double)
{
    if (easeToward(push_, context().dragged() == this ? 1.0f : 0.0f, dt, 30.0f))
        setDirty();
}

void TormelSlider::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                          std::span<const box2i>)
{
    const int w = position.width(), h = position.height();
    const float fw = float(w), fh = float(h);

    const int hh = roundToInt(handleHeightRatio * fh * (1.0f - 0.12f * push_));
    const int hw = roundToInt(handleWidthRatio * fw * (1.0f - 0.06f * push_));
    const int hh0 = roundToInt(handleHeightRatio * fh);
    const int tw = roundToInt(fw * trackWidthRatio);
    const int my = roundToInt(float(hh0 - tw) * 0.5f);
    const int tx0 = roundToInt(float(w - tw) * 0.5f);
    const int tx1 = tx0 + tw;

    const float v = binding().shown();
    const int hx0 = roundToInt(float(w - hw) * 0.5f);
    const int hy0 = roundToInt((1.0f - v) * float(h - hh));
    const int hx1 = hx0 + hw, hy1 = hy0 + hh;

    ivra::fillRect(diffuse, tx0, my, tx1, std::max(my, hy0 - 1), trackUnlitColor);
    ivra::fillRect(diffuse, tx0, std::min(h - my, hy1), tx1, h - my, trackLitColor);
    ivra::fillRect(depth, tx0, my, tx1, h - my, trackDepth);

    uint8_t emissive = 16;
    if (context().dragged() == this)
        emissive = 90;
    else if (isMouseOver())
        emissive = 60;
    const Material& metal = materialPresets[metalWarmWhite];
    ivra::fillRect(diffuse, hx0, hy0, hx1, hy1, metal.diffuse(emissive));

    const int mid = (hy0 + hy1) / 2;
    const int q1 = (3 * hy0 + hy1 + 2) / 4, q3 = (hy0 + 3 * hy1 + 2) / 4;
    switch (handleStyle) {
    case bevelled:
        ramp(depth, hx0, hx1, hy0, q1, 15000, 65535);
        ramp(depth, hx0, hx1, q1, mid, 65535, 51400);
        ramp(depth, hx0, hx1, mid, q3, 51400, 65535);
        ramp(depth, hx0, hx1, q3, hy1, 65535, 15000);
        break;
    case ridged:
        ramp(depth, hx0, hx1, hy0, mid, 20000, 50000);
        ramp(depth, hx0, hx1, mid, hy1, 50000, 20000);
        break;
    case flat:
        ivra::fillRect(depth, hx0, hy0, hx1, hy1, L16{50000});
        break;
    default:
        break; // the background's depth shows through
    }
    ivra::fillRect(material, hx0, hy0, hx1, hy1, metal.material());
}

} // namespace vexal
