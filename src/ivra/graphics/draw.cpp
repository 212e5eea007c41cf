/*
 * Implements the header's spans, rectangles and point as thin public overloads over templated
 * helpers. The clipped entry points trim a span or rectangle to the view, then hand it to coverRun
 * or coverColumn; the unclipped ones go straight to those helpers. Both helpers return on zero
 * coverage, store the colour on full coverage and blend every other case. fillRect and the
 * coverage-free L16 hline store with std::fill. aaPutPixel turns a float position into 24.8 fixed
 * point and splits it over four pixels.
 */
#include "ivra/graphics/draw.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ivra {

namespace {

// Coverage has the channel's type and range: 0..255 for RGBA, 0..65535 for L16.
template <typename C>
using Coverage = typename C::Channel;

template <typename C>
void coverRun(C* p, int n, C color, Coverage<C> alpha)
{
    if (alpha == 0)
        return;
    // channelMax is every bit of the channel set, so 255 for RGBA and 65535 for L16.
    if (alpha == C::channelMax) {
        std::fill_n(p, n, color);
        return;
    }
    for (int i = 0; i < n; ++i)
        p[i] = blendColor(color, p[i], alpha);
}

template <typename C>
void coverColumn(const ImageRef<C>& view, int x, int y1, int y2, C color, Coverage<C> alpha)
{
    if (alpha == 0)
        return;
    if (alpha == C::channelMax) {
        for (int y = y1; y < y2; ++y)
            view.pixel(x, y) = color;
        return;
    }
    for (int y = y1; y < y2; ++y) {
        C& p = view.pixel(x, y);
        p = blendColor(color, p, alpha);
    }
}

// Clips [x1, x2) of row y to the view; false when nothing is left.
template <typename C>
bool clipRow(const ImageRef<C>& view, int& x1, int& x2, int y)
{
    // A reversed span (x1 >= x2) is rejected, not swapped. Example: x1 = -5, x2 = 10 on a view 8
    // wide becomes 0..8.
    if (!(x1 < view.w && x2 > 0 && y >= 0 && y < view.h && x1 < x2))
        return false;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, view.w);
    return true;
}

template <typename C>
void hlineClipped(const ImageRef<C>& view, int x1, int x2, int y, C color, Coverage<C> alpha)
{
    if (clipRow(view, x1, x2, y))
        coverRun(view.scanline(y) + x1, x2 - x1, color, alpha);
}

template <typename C>
void vlineClipped(const ImageRef<C>& view, int x, int y1, int y2, C color, Coverage<C> alpha)
{
    // As for rows: y1 >= y2 or a column off the view draws nothing; the rest is cut to 0..h.
    if (!(x >= 0 && x < view.w && y1 < view.h && y2 > 0 && y1 < y2))
        return;
    coverColumn(view, x, std::max(y1, 0), std::min(y2, view.h), color, alpha);
}

template <typename C>
void fillRectClipped(const ImageRef<C>& view, int x1, int y1, int x2, int y2, C color)
{
    // Corners are ordered first, so (10, 10, 2, 2) fills the same [2, 10) x [2, 10) as (2, 2, 10,
    // 10).
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // After the swaps, x1 != x2 and y1 != y2 reject an empty rectangle.
    if (!(x1 < view.w && y1 < view.h && x2 > 0 && y2 > 0 && x1 != x2 && y1 != y2))
        return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, view.w);
    y1 = std::max(y1, 0);
    y2 = std::min(y2, view.h);
    for (int y = y1; y < y2; ++y)
        std::fill(view.scanline(y) + x1, view.scanline(y) + x2, color);
}

template <typename C>
void hlineTrusted(const ImageRef<C>& view, int x1, int x2, int y, C color, Coverage<C> alpha)
{
    // Only an empty or reversed span is caught; the bounds are the caller's.
    if (x1 < x2)
        coverRun(view.scanline(y) + x1, x2 - x1, color, alpha);
}

} // namespace

void hline(ImageRef<RGBA> view, int x1, int x2, int y, RGBA color, uint8_t alpha) { hlineClipped(view, x1, x2, y, color, alpha); }
void hline(ImageRef<L16> view, int x1, int x2, int y, L16 color, uint16_t alpha) { hlineClipped(view, x1, x2, y, color, alpha); }

void hline(ImageRef<L16> view, int x1, int x2, int y, L16 color)
{
    if (clipRow(view, x1, x2, y))
        std::fill(view.scanline(y) + x1, view.scanline(y) + x2, color);
}

void vline(ImageRef<RGBA> view, int x, int y1, int y2, RGBA color, uint8_t alpha) { vlineClipped(view, x, y1, y2, color, alpha); }
void vline(ImageRef<L16> view, int x, int y1, int y2, L16 color, uint16_t alpha) { vlineClipped(view, x, y1, y2, color, alpha); }

void fillRect(ImageRef<RGBA> view, int x1, int y1, int x2, int y2, RGBA color) { fillRectClipped(view, x1, y1, x2, y2, color); }
void fillRect(ImageRef<L16> view, int x1, int y1, int x2, int y2, L16 color) { fillRectClipped(view, x1, y1, x2, y2, color); }

void hlineUnclipped(ImageRef<RGBA> view, int x1, int x2, int y, RGBA color, uint8_t alpha) { hlineTrusted(view, x1, x2, y, color, alpha); }
void hlineUnclipped(ImageRef<L16> view, int x1, int x2, int y, L16 color, uint16_t alpha) { hlineTrusted(view, x1, x2, y, color, alpha); }

void vlineUnclipped(ImageRef<RGBA> view, int x, int y1, int y2, RGBA color, uint8_t alpha) { coverColumn(view, x, y1, y2, color, alpha); }
void vlineUnclipped(ImageRef<L16> view, int x, int y1, int y2, L16 color, uint16_t alpha) { coverColumn(view, x, y1, y2, color, alpha); }

void aaPutPixel(ImageRef<RGBA> view, float x, float y, RGBA color, uint8_t alpha)
{
    // The clip is the whole view, so the tap tests reduce to the view's bounds.
    aaPutPixel(view, x, y, color, alpha, nxm::box2i(0, 0, view.w, view.h));
}

void aaPutPixel(ImageRef<RGBA> view, float x, float y, RGBA color, uint8_t alpha, nxm::box2i clip)
{
    const float fx256 = x * 256.0f, fy256 = y * 256.0f;
    // Converting a float beyond int (or NaN) is undefined; such a point is far off any view.
    if (!(std::fabs(fx256) < 2147483520.0f && std::fabs(fy256) < 2147483520.0f))
        return;
    // The range test above keeps this conversion defined; it truncates toward zero.
    const int X = int(fx256), Y = int(fy256);
    // The shift and mask split X into floor(X / 256) and X mod 256, negatives included: X = -128
    // gives ix = -1, fx = 128.
    const int ix = X >> 8, iy = Y >> 8;
    const int fx = X & 255, fy = Y & 255;

    struct Tap
    {
        int x, y, weight;
    };
    // Weights use 255 - f, not 256 - f. With fx = fy = 0 the first tap weighs (255 * 255) >> 8 =
    // 254 and the rest 0. With fx = fy = 128 they are 63, 63, 63, 64.
    const Tap taps[4] = {{ix, iy, ((255 - fx) * (255 - fy)) >> 8},
                         {ix, iy + 1, ((255 - fx) * fy) >> 8},
                         {ix + 1, iy, (fx * (255 - fy)) >> 8},
                         {ix + 1, iy + 1, (fx * fy) >> 8}};

    // The effective clip is the given box intersected with the view.
    const int x0 = std::max(clip.min.x(), 0), y0 = std::max(clip.min.y(), 0);
    const int x1 = std::min(clip.max.x(), view.w), y1 = std::min(clip.max.y(), view.h);
    // When all four taps fall inside, the per-tap test below is skipped.
    const bool inside = ix >= x0 && iy >= y0 && ix + 1 < x1 && iy + 1 < y1;
    for (const Tap& t : taps) {
        if (!inside && !(t.x >= x0 && t.x < x1 && t.y >= y0 && t.y < y1))
            continue;
        RGBA& p = view.pixel(t.x, t.y);
        // The weight is at most 254, so weight * alpha >> 8 is at most 253 and fits a byte.
        p = blendColor(color, p, uint8_t((t.weight * alpha) >> 8));
    }
}

} // namespace ivra
