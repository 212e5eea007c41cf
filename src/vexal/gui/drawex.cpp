#include "vexal/gui/drawex.h"

#include "ivra/graphics/draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace vexal {

namespace {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

// Coordinates this far out are off any view; clamping keeps floor() inside int range without
// moving anything that lands in the view.
constexpr float kFar = 16777216.0f;

// Covered area to the channel's range, in float and truncated.
template <typename C>
typename C::Channel coverage(float area)
{
    return typename C::Channel(int32_t(area * float(C::channelMax) + 0.5f));
}

template <bool Clipped, typename C>
void rectangle(ImageRef<C> view, float x1, float y1, float x2, float y2, C colour)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    const int ix1 = int(std::floor(x1)), iy1 = int(std::floor(y1));
    const int ix2 = int(std::floor(x2)), iy2 = int(std::floor(y2));
    const float fx1 = x1 - float(ix1), fy1 = y1 - float(iy1);
    const float fx2 = x2 - float(ix2), fy2 = y2 - float(iy2);

    // Single pixels are blended whatever their coverage; the spans skip 0 and store full coverage,
    // which gives the same pixels.
    auto point = [&](int x, int y, float area) {
        if constexpr (Clipped)
            if (x < 0 || y < 0 || x >= view.w || y >= view.h)
                return;
        C& p = view.pixel(x, y);
        p = ivra::blendColor(colour, p, coverage<C>(area));
    };
    auto row = [&](int xa, int xb, int y, float area) {
        if constexpr (Clipped)
            ivra::hline(view, xa, xb, y, colour, coverage<C>(area));
        else
            ivra::hlineUnclipped(view, xa, xb, y, colour, coverage<C>(area));
    };
    auto column = [&](int x, int ya, int yb, float area) {
        if constexpr (Clipped)
            ivra::vline(view, x, ya, yb, colour, coverage<C>(area));
        else
            ivra::vlineUnclipped(view, x, ya, yb, colour, coverage<C>(area));
    };

    point(ix1, iy1, (1.0f - fx1) * (1.0f - fy1));
    row(ix1 + 1, ix2, iy1, 1.0f - fy1);
    point(ix2, iy1, (1.0f - fy1) * fx2);
    column(ix1, iy1 + 1, iy2, 1.0f - fx1);
    column(ix2, iy1 + 1, iy2, fx2);
    point(ix1, iy2, (1.0f - fx1) * fy2);
    row(ix1 + 1, ix2, iy2, fy2);
    point(ix2, iy2, fx2 * fy2);

    // The interior's corners are put in order, so a rectangle inside one pixel column or row
    // fills that column or row at full strength.
    if constexpr (Clipped) {
        ivra::fillRect(view, ix1 + 1, iy1 + 1, ix2, iy2, colour);
    } else {
        const int xa = std::min(ix1 + 1, ix2), xb = std::max(ix1 + 1, ix2);
        const int ya = std::min(iy1 + 1, iy2), yb = std::max(iy1 + 1, iy2);
        for (int y = ya; y < yb; ++y)
            std::fill(view.scanline(y) + xa, view.scanline(y) + xb, colour);
    }
}

template <typename C>
void clippedRectangle(ImageRef<C> view, float x1, float y1, float x2, float y2, C colour)
{
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2))
        return;
    auto near = [](float v) { return std::clamp(v, -kFar, kFar); };
    rectangle<true>(view, near(x1), near(y1), near(x2), near(y2), colour);
}

} // namespace

void fillRectFloat(ImageRef<RGBA> view, float x1, float y1, float x2, float y2, RGBA colour)
{
    clippedRectangle(view, x1, y1, x2, y2, colour);
}

void fillRectFloat(ImageRef<L16> view, float x1, float y1, float x2, float y2, L16 colour)
{
    clippedRectangle(view, x1, y1, x2, y2, colour);
}

void aaFillRect(ImageRef<RGBA> view, float x1, float y1, float x2, float y2, RGBA colour)
{
    rectangle<false>(view, x1, y1, x2, y2, colour);
}

void aaFillRect(ImageRef<L16> view, float x1, float y1, float x2, float y2, L16 colour)
{
    rectangle<false>(view, x1, y1, x2, y2, colour);
}

void aaFillSector(ImageRef<RGBA> view, float x, float y, float rMin, float rMax, float angleMin, float angleMax,
                  RGBA colour)
{
    // Every angle is a float and the turn is added in float: an end angle and the angle of a
    // pixel on that end ray then round alike, so the end rays are inside as stated.
    constexpr float kTurn = float(2.0 * std::numbers::pi);
    if (angleMax == angleMin)
        return;
    for (float v : {x, y, rMin, rMax, angleMin, angleMax})
        if (!std::isfinite(v))
            return;
    if (angleMax < angleMin)
        angleMax = angleMax + kTurn;

    const int j0 = int(std::floor(y - rMax - 1.0f)), j1 = int(std::ceil(y + rMax + 1.0f));
    const int i0 = int(std::floor(x - rMax - 1.0f)), i1 = int(std::ceil(x + rMax + 1.0f));
    const float inner = std::max(0.0f, rMin - 1.0f), outer = rMax + 1.0f;
    const float innerSq = inner * inner, outerSq = outer * outer;
    const float lo = angleMin, hi = angleMax;

    for (int j = j0; j <= j1; ++j) {
        const float dy = float(j) - y;
        for (int i = i0; i <= i1; ++i) {
            // Distances are measured to the pixel's integer corner.
            const float dx = float(i) - x;
            const float d2 = dx * dx + dy * dy;
            if (d2 < innerSq || d2 > outerSq)
                continue;
            const float d = std::sqrt(d2);
            if (!(rMin <= d && d < rMax))
                continue;
            float c = 1.0f;
            if (d < rMin + 1.0f)
                c = d - rMin;
            if (d + 1.0f > rMax)
                c = rMax - d; // the outer edge wins when both apply
            const float a = float(std::atan2(double(dy), double(dx)));
            const float turned = a + kTurn;
            if (!((lo <= a && a <= hi) || (lo <= turned && turned <= hi)))
                continue;
            RGBA& p = view.pixel(i, j);
            p = ivra::blendColor(colour, p, uint8_t(int32_t(c * 255.0f + 0.5f)));
        }
    }
}

} // namespace vexal
