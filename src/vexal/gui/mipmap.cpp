#include "vexal/gui/mipmap.h"

#include <algorithm>
#include <cstdint>
#include <emmintrin.h>

namespace vexal {

using ivra::L16;
using ivra::RGBA;

namespace {

bool isBoxFamily(MipmapQuality q) { return q == MipmapQuality::box || q == MipmapQuality::boxAlphaCov; }

// Truncating halving of a 64-bit intermediate; fits 32 bits for any 32-bit input +- 2.
int32_t halfToward0(int64_t v) { return int32_t(v / 2); }

// The four texels of a cubic tap, columns or rows clamped to the level.
struct Taps
{
    int i0, i1, i2, i3;
};

Taps cubicTaps(int i, int size)
{
    return {std::max(0, 2 * i - 1), 2 * i, 2 * i + 1, std::min(2 * i + 2, size - 1)};
}

// Exact n / d for the alpha-weighted means, by a multiply: d <= 8 * 255 and n < 2^20, and
// with m = ceil(2^40 / d) the error term n * (m * d - 2^40) stays below 2^31, far under
// 2^40, so (n * m) >> 40 is the true quotient.
constexpr int kMaxWeightedAlpha = 8 * 255;

struct Reciprocals
{
    uint64_t m[kMaxWeightedAlpha + 1];
};

constexpr Reciprocals makeReciprocals()
{
    Reciprocals r{};
    for (int d = 1; d <= kMaxWeightedAlpha; ++d)
        r.m[d] = ((uint64_t(1) << 40) + uint64_t(d) - 1) / uint64_t(d);
    return r;
}

constexpr Reciprocals kReciprocals = makeReciprocals();

inline uint32_t divideExact(uint32_t n, uint32_t d) { return uint32_t((uint64_t(n) * kReciprocals.m[d]) >> 40); }

// Colour mean weighted by alpha: (sum colour * weight * alpha + S / 2) / S with S the
// weighted alpha sum. A fully transparent group keeps its first texel, colour included.
template <int W0, int W1, int W2, int W3, int AlphaShift>
RGBA alphaWeighted(RGBA t0, RGBA t1, RGBA t2, RGBA t3)
{
    static_assert(W0 + W1 + W2 + W3 <= 8);
    const uint32_t a0 = W0 * t0.a, a1 = W1 * t1.a, a2 = W2 * t2.a, a3 = W3 * t3.a;
    const uint32_t s = a0 + a1 + a2 + a3;
    if (s == 0)
        return t0;
    const uint32_t half = s / 2;
    auto channel = [&](uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
        return uint8_t(divideExact(c0 * a0 + c1 * a1 + c2 * a2 + c3 * a3 + half, s));
    };
    return RGBA{channel(t0.r, t1.r, t2.r, t3.r), channel(t0.g, t1.g, t2.g, t3.g), channel(t0.b, t1.b, t2.b, t3.b),
                uint8_t((s + (1u << (AlphaShift - 1))) >> AlphaShift)};
}

RGBA boxAlphaCov4(RGBA a, RGBA b, RGBA c, RGBA d) { return alphaWeighted<1, 1, 1, 1, 2>(a, b, c, d); }
RGBA cubicAlphaCov4(RGBA a, RGBA b, RGBA c, RGBA d) { return alphaWeighted<1, 3, 3, 1, 3>(a, b, c, d); }

struct BoxAverage
{
    template <typename C>
    C operator()(C a, C b, C c, C d) const { return ivra::boxAverage4(a, b, c, d); }
};
struct CubicAverage
{
    template <typename C>
    C operator()(C a, C b, C c, C d) const { return ivra::cubicAverage4(a, b, c, d); }
};
struct BoxAlphaCov
{
    RGBA operator()(RGBA a, RGBA b, RGBA c, RGBA d) const { return boxAlphaCov4(a, b, c, d); }
};
struct CubicAlphaCov
{
    RGBA operator()(RGBA a, RGBA b, RGBA c, RGBA d) const { return cubicAlphaCov4(a, b, c, d); }
};

// Output (x, y) reads the 2 x 2 block at (2x, 2y).
template <typename C, typename Reduce>
void boxLevel(const ivra::Image<C>& src, ivra::Image<C>& dst, const box2i& a, Reduce reduce)
{
    for (int y = a.min.y(); y < a.max.y(); ++y) {
        const C* s0 = src.scanline(2 * y);
        const C* s1 = src.scanline(2 * y + 1);
        C* d = dst.scanline(y);
        for (int x = a.min.x(); x < a.max.x(); ++x)
            d[x] = reduce(s0[2 * x], s0[2 * x + 1], s1[2 * x], s1[2 * x + 1]);
    }
}

// The same for RGBA, two output pixels per step: their four source pixels of each row are
// widened to 16 bits (four sums of 255 and the rounding fit easily) and summed per channel.
void boxLevel(const ivra::Image<RGBA>& src, ivra::Image<RGBA>& dst, const box2i& a, BoxAverage reduce)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    for (int y = a.min.y(); y < a.max.y(); ++y) {
        const RGBA* s0 = src.scanline(2 * y);
        const RGBA* s1 = src.scanline(2 * y + 1);
        RGBA* d = dst.scanline(y);
        int x = a.min.x();
        for (; x + 2 <= a.max.x(); x += 2) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 2 * x));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 2 * x));
            // Column sums of source pixels 2x, 2x + 1 (lo) and 2x + 2, 2x + 3 (hi).
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(r0, zero), _mm_unpacklo_epi8(r1, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(r0, zero), _mm_unpackhi_epi8(r1, zero));
            const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
            const __m128i mean = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(mean, mean));
        }
        for (; x < a.max.x(); ++x)
            d[x] = reduce(s0[2 * x], s0[2 * x + 1], s1[2 * x], s1[2 * x + 1]);
    }
}

// Output (x, y) reads a 4 x 4 block around (2x, 2y), reduced along rows first.
template <typename C, typename Reduce>
void cubicLevel(const ivra::Image<C>& src, ivra::Image<C>& dst, const box2i& a, Reduce reduce)
{
    const int sw = src.width(), sh = src.height();
    for (int y = a.min.y(); y < a.max.y(); ++y) {
        const Taps r = cubicTaps(y, sh);
        const C* rows[4] = {src.scanline(r.i0), src.scanline(r.i1), src.scanline(r.i2), src.scanline(r.i3)};
        C* d = dst.scanline(y);
        for (int x = a.min.x(); x < a.max.x(); ++x) {
            const Taps c = cubicTaps(x, sw);
            C reduced[4];
            for (int k = 0; k < 4; ++k)
                reduced[k] = reduce(rows[k][c.i0], rows[k][c.i1], rows[k][c.i2], rows[k][c.i3]);
            d[x] = reduce(reduced[0], reduced[1], reduced[2], reduced[3]);
        }
    }
}

template <typename C>
void filterLevel(const ivra::Image<C>& src, ivra::Image<C>& dst, const box2i& area, MipmapQuality quality)
{
    if constexpr (std::is_same_v<C, RGBA>) {
        switch (quality) {
        case MipmapQuality::box: return boxLevel(src, dst, area, BoxAverage{});
        case MipmapQuality::cubic: return cubicLevel(src, dst, area, CubicAverage{});
        case MipmapQuality::boxAlphaCov: return boxLevel(src, dst, area, BoxAlphaCov{});
        case MipmapQuality::cubicAlphaCov: return cubicLevel(src, dst, area, CubicAlphaCov{});
        }
    } else {
        // L16 has no alpha: the weighted filters fall back to their plain forms.
        if (isBoxFamily(quality))
            boxLevel(src, dst, area, BoxAverage{});
        else if (quality == MipmapQuality::cubic || quality == MipmapQuality::cubicAlphaCov)
            cubicLevel(src, dst, area, CubicAverage{});
    }
}

} // namespace

template <typename C>
void Mipmap<C>::size(int maxLevel, int width, int height)
{
    levels_.clear();
    int count = 0;
    for (int w = width, h = height; count <= maxLevel && w > 0 && h > 0; w >>= 1, h >>= 1)
        ++count;
    try {
        levels_.reserve(size_t(count));
        for (int i = 0, w = width, h = height; i < count; ++i, w >>= 1, h >>= 1)
            levels_.push_back(ivra::Image<C>::zeroedResident(w, h)); // every level is made whole soon
    } catch (...) {
        levels_.clear();
        throw;
    }
}

template <typename C>
bool Mipmap<C>::replaceLevel0(ivra::Image<C>&& image)
{
    if (levels_.empty() || image.width() != levels_[0].width() || image.height() != levels_[0].height())
        return false;
    levels_[0] = std::move(image);
    return true;
}

template <typename C>
box2i Mipmap<C>::impactOnNextLevel(MipmapQuality quality, box2i area, int width, int height)
{
    const int64_t x0 = area.min.x(), y0 = area.min.y(), x1 = area.max.x(), y1 = area.max.y();
    box2i next;
    if (isBoxFamily(quality))
        next = box2i(halfToward0(x0), halfToward0(y0), halfToward0(x1 + 1), halfToward0(y1 + 1));
    else // the taps reach one texel beyond the 2 x 2 block on each side
        next = box2i(halfToward0(x0 - 1), halfToward0(y0 - 1), halfToward0(x1 + 2), halfToward0(y1 + 2));
    return next.intersection(box2i(0, 0, width / 2, height / 2));
}

template <typename C>
void Mipmap<C>::generateLevel(int level, MipmapQuality quality, box2i area)
{
    if (level < 1 || level >= numLevels())
        return;
    ivra::Image<C>& dst = levels_[size_t(level)];
    const ivra::Image<C>& src = levels_[size_t(level - 1)];
    const box2i clipped(std::max(area.min.x(), 0), std::max(area.min.y(), 0), std::min(area.max.x(), dst.width()),
                        std::min(area.max.y(), dst.height()));
    if (clipped.width() <= 0 || clipped.height() <= 0)
        return;
    filterLevel(src, dst, clipped, quality);
}

template <typename C>
box2i Mipmap<C>::generateNextLevel(MipmapQuality quality, box2i area, int level)
{
    if (level < 1 || level >= numLevels())
        return box2i(0, 0, 0, 0);
    const ivra::Image<C>& below = levels_[size_t(level - 1)];
    const box2i next = impactOnNextLevel(quality, area, below.width(), below.height());
    generateLevel(level, quality, next);
    return next;
}

template <typename C>
void Mipmap<C>::generateMipmaps(MipmapQuality quality)
{
    if (levels_.empty())
        return;
    box2i area(0, 0, levels_[0].width(), levels_[0].height());
    for (int l = 1; l < numLevels(); ++l) {
        if (l >= 3 && quality == MipmapQuality::box)
            quality = MipmapQuality::cubic;
        const ivra::Image<C>& below = levels_[size_t(l - 1)];
        area = impactOnNextLevel(quality, area, below.width(), below.height());
        generateLevel(l, quality, area);
    }
}

template <typename C>
void Mipmap<C>::generateFrom(int maxLevel, ivra::Image<C>&& image, MipmapQuality quality)
{
    levels_.clear();
    const int width = image.width(), height = image.height();
    int count = 0;
    for (int w = width, h = height; count <= maxLevel && w > 0 && h > 0; w >>= 1, h >>= 1)
        ++count;
    if (count == 0)
        return;
    try {
        levels_.reserve(size_t(count));
        levels_.push_back(std::move(image));
        // Every pixel of these is written below: generating from the whole of level 0
        // covers the whole of every level.
        for (int i = 1, w = width >> 1, h = height >> 1; i < count; ++i, w >>= 1, h >>= 1)
            levels_.push_back(ivra::Image<C>::uninitialized(w, h));
    } catch (...) {
        levels_.clear();
        throw;
    }
    generateMipmaps(quality);
}

// Member by member: instantiating the whole class would make clang also instantiate the
// samplers whose constraints exclude the pixel type.
template void Mipmap<RGBA>::size(int, int, int);
template bool Mipmap<RGBA>::replaceLevel0(ivra::Image<RGBA>&&);
template box2i Mipmap<RGBA>::impactOnNextLevel(MipmapQuality, box2i, int, int);
template void Mipmap<RGBA>::generateLevel(int, MipmapQuality, box2i);
template box2i Mipmap<RGBA>::generateNextLevel(MipmapQuality, box2i, int);
template void Mipmap<RGBA>::generateMipmaps(MipmapQuality);
template void Mipmap<RGBA>::generateFrom(int, ivra::Image<RGBA>&&, MipmapQuality);
template void Mipmap<L16>::size(int, int, int);
template bool Mipmap<L16>::replaceLevel0(ivra::Image<L16>&&);
template box2i Mipmap<L16>::impactOnNextLevel(MipmapQuality, box2i, int, int);
template void Mipmap<L16>::generateLevel(int, MipmapQuality, box2i);
template box2i Mipmap<L16>::generateNextLevel(MipmapQuality, box2i, int);
template void Mipmap<L16>::generateMipmaps(MipmapQuality);
template void Mipmap<L16>::generateFrom(int, ivra::Image<L16>&&, MipmapQuality);

} // namespace vexal
