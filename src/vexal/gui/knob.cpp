/*
 * Draws a rotary knob for one float parameter into the diffuse, depth and material layers, using
 * featheredDisc to lay down soft-edged discs in RGBA or L16 images. onAnimate eases dragGlow_
 * toward 1 while this knob is the dragged element and toward 0 otherwise, marking it dirty while
 * the value moves. onDraw reads the shown value and dragGlow_ to place the value trail, the disc's
 * depth and colour, and a ring of LED dots turned by the value.
 */
#include "vexal/gui/knob.h"

#include "vexal/gui/context.h"
#include "vexal/gui/drawex.h"
#include "vexal/gui/easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The value's range of angles, 3pi/4 (down-left) clockwise over the top to 9pi/4 (down-right).
// The end is the start plus the sweep in float, so v = 1 lands on it exactly.
constexpr float kStartAngle = 3.0f * kPi / 4.0f;
constexpr float kSweep = 3.0f * kPi / 2.0f;
constexpr float kEndAngle = kStartAngle + kSweep;

template <typename C>
void featheredDisc(ImageRef<C> view, float x, float y, float r1, float r2, C colour)
{
    // The loop box reaches one pixel past r2 on each side and is clamped to the view, so writes
    // stay inside it.
    const int i0 = std::max(0, int(x - r2 - 1.0f)), i1 = std::min(view.w, int(x + r2 + 1.0f));
    const int j0 = std::max(0, int(y - r2 - 1.0f)), j1 = std::min(view.h, int(y + r2 + 1.0f));
    const float r1Sq = r1 * r1, r2Sq = r2 * r2;
    for (int j = j0; j < j1; ++j) {
        C* row = view.scanline(j);
        const float dy = y - float(j);
        for (int i = i0; i < i1; ++i) {
            const float dx = x - float(i);
            const float d2 = dx * dx + dy * dy;
            if (d2 < r1Sq) {
                row[i] = colour;
            } else if (d2 < r2Sq) {
                // Coverage falls linearly in squared distance: with r1 = 3 and r2 = 5, d2 = 17
                // gives c = 1 - 8/16 = 0.5. When r1 >= r2 this branch is never reached, so the
                // divisor is never zero.
                const float c = 1.0f - (d2 - r1Sq) / (r2Sq - r1Sq);
                row[i] = ivra::blendColor(colour, row[i],
                                          typename C::Channel(int32_t(c * float(C::channelMax) + 0.5f)));
            }
        }
    }
}

RGBA withAlpha(RGBA c, uint8_t alpha)
{
    c.a = alpha;
    return c;
}

} // namespace

void fillFeatheredDisc(ImageRef<RGBA> view, float x, float y, float r1, float r2, RGBA colour)
{
    featheredDisc(view, x, y, r1, r2, colour);
}

void fillFeatheredDisc(ImageRef<L16> view, float x, float y, float r1, float r2, L16 colour)
{
    featheredDisc(view, x, y, r1, r2, colour);
}

// ---- UIKnob

UIKnob::UIKnob(UIContext& context, FloatParameter& param) : UIKnob(context, param, listenLater)
{
    listen();
}

UIKnob::UIKnob(UIContext& context, FloatParameter& param, ListenLater) : ParamControl(context, param, 0.25f) {}

UIKnob::~UIKnob() { stopListening(); }

void UIKnob::onStopDrag()
{
    endDrag();
    clearCrosspoints();
    setDirty();
}

void UIKnob::onAnimate(double dt, double)
{
    const float target = context().dragged() == this ? 1.0f : 0.0f;
    if (easeToward(dragGlow_, target, dt, easeSpeed))
        setDirty();
}

void UIKnob::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, std::span<const box2i>)
{
    // Held to [0, 1], which keeps every position it derives inside the knob's integer range.
    const float v = binding().shown();
    // The smallest extent of the three views keeps every layer's writes inside all of them.
    const int w = std::min({diffuse.w, depth.w, material.w}), h = std::min({diffuse.h, depth.h, material.h});
    int sx0 = 0, sy0 = 0, sx1 = w, sy1 = h;
    // The knob fills a square centred along the longer axis: w = 40, h = 30 gives sx0 = 5, sx1 =
    // 35.
    if (w > h) {
        sx0 = (w - h) / 2;
        sx1 = sx0 + h;
    } else {
        sy0 = (h - w) / 2;
        sy1 = sy0 + w;
    }
    const float half = float(sx1 - sx0) * 0.5f;
    const float R = discRadius * half;
    // For columns 5 to 34, cx = 39 * 0.5 = 19.5; with half = 15 and discRadius 0.75, R = 11.25.
    const float cx = float(sx0 + sx1 - 1) * 0.5f, cy = float(sy0 + sy1 - 1) * 0.5f;

    // The trail is drawn without bounds tests: an outer radius beyond the square could write
    // past the knob, so it is held to the square.
    const float av = kStartAngle + v * kSweep;
    const float tx = float(int(cx)), ty = float(int(cy));
    const float tIn = trailInner * half, tOut = std::min(trailOuter, 1.0f) * half;
    // At v = 0 the lit sector is empty and the unlit one covers the whole sweep.
    aaFillSector(diffuse, tx, ty, tIn, tOut, kStartAngle, av, trailLitColor);
    aaFillSector(diffuse, tx, ty, tIn, tOut, av, kEndAngle, trailUnlitColor);

    // R = 11.25 gives r = 6.75; the max holds a negative discRadius to 0.
    const float r = std::max(0.0f, R * 3.0f / 5.0f);
    const bool dragged = context().dragged() == this;
    // The emissive amount goes into the diffuse alpha.
    const uint8_t emissive = dragged ? 60 : (isMouseOver() ? 30 : 8);

    switch (style) {
    case KnobStyle::thumb:
        // The first disc is full height across r; the second, with r1 = 0, blends 38400 in fully
        // at the centre and not at all at r, giving the dip.
        fillFeatheredDisc(depth, cx, cy, r, R, L16{65535});
        fillFeatheredDisc(depth, cx, cy, 0.0f, r, L16{38400});
        break;
    case KnobStyle::cylinder: {
        // dragGlow_ = 0.5 gives 32767.5 + 22500 + 0.5, stored as 55268.
        const uint16_t height = uint16_t(int32_t((1.0f - dragGlow_) * 65535.0f + dragGlow_ * 45000.0f + 0.5f));
        fillFeatheredDisc(depth, cx, cy, R - 1.0f, R, L16{height});
        break;
    }
    default:
        break;
    }

    fillFeatheredDisc(diffuse, cx, cy, R - 1.0f, R, withAlpha(discDiffuse, emissive));
    fillFeatheredDisc(material, cx, cy, r - 1.0f, r, discMaterial);

    // The LED ring turns up to 2.4 radians either side of upright: v = 0 gives -2.4, v = 1 gives
    // +2.4.
    const float rotation = (v - 0.5f) * 4.8f;
    const float distance = R * (ledOrbitDragged * dragGlow_ + (1.0f - dragGlow_) * ledOrbit);
    const RGBA led = withAlpha(ledColor, uint8_t(int32_t(dragGlow_ * 215.0f + 40.5f)));
    for (int32_t i = 0; i < ledCount; ++i) {
        // LED 0 sits straight up before rotation, since y grows downward; with ledCount 0 the loop
        // never runs.
        const float a = 2.0f * kPi * float(i) / float(ledCount);
        const float lx = cx + std::sin(a + rotation) * distance;
        const float ly = cy - std::cos(a + rotation) * distance;
        // t is 1 at LED 0 and -1 opposite it; with the default sizes equal, every LED gets 0.127
        // of R.
        const float t = 2.0f * std::fabs(a - kPi) / kPi - 1.0f;
        float size = ledSizeMax * t + (1.0f - t) * ledSizeMin;
        // Also catches NaN; a zero radius writes no pixel.
        if (!(size > 0.0f))
            size = 0.0f;
        const float lr = size * R;
        fillFeatheredDisc(depth, lx, ly, 0.0f, lr, L16{65000});
        fillFeatheredDisc(diffuse, lx, ly, 0.0f, lr, led);
        fillFeatheredDisc(material, lx, ly, lr * 0.714f, lr, RGBA{128, 128, 255, 255});
    }
}

} // namespace vexal
