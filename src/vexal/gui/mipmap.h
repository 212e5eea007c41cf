#pragma once
// A pyramid of images of one pixel type: level 0 at full size, each further level half
// the size of the one below (integer halving). The owner paints level 0; the pyramid
// derives the higher levels over whole levels or only over changed rectangles, and the
// compositor samples it bilinearly or trilinearly.
//
// Nothing here locks. Regenerating writes only the given area of one level and reads the
// level below; sampling only reads. Only size() and replaceLevel0() allocate or free.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "nxm/math/vector.h"

#include <array>
#include <type_traits>
#include <vector>

namespace vexal {

using nxm::box2i;
using nxm::vec4f;

// The filter that derives level n + 1 from level n. The alpha-weighted two are for RGBA
// pyramids; an L16 pyramid treats them as their plain counterparts.
enum class MipmapQuality : int
{
    box = 0,
    cubic = 1,
    boxAlphaCov = 2,
    cubicAlphaCov = 3,
};

template <typename C>
class Mipmap
{
    static_assert(std::is_same_v<C, ivra::RGBA> || std::is_same_v<C, ivra::L16>, "RGBA or L16 pyramids only");

public:
    using Pixel = C;

    // Discards every level, then makes levels 0 to maxLevel (fewer once a dimension halves
    // to 0), every pixel zero. A negative maxLevel or a zero or negative size leaves none.
    void size(int maxLevel, int width, int height);

    int numLevels() const { return int(levels_.size()); }

    // No bounds check: 0 <= i < numLevels().
    ivra::Image<C>& level(int i) { return levels_[size_t(i)]; }
    const ivra::Image<C>& level(int i) const { return levels_[size_t(i)]; }

    // Makes image level 0, taking over its pixels. It must have level 0's size; otherwise
    // nothing changes and the answer is false.
    bool replaceLevel0(ivra::Image<C>&& image);

    // Regenerates every level above 0 over its whole area. A box quality turns cubic from
    // level 3 on.
    void generateMipmaps(MipmapQuality quality);

    // size(maxLevel, image's size), replaceLevel0(image) and generateMipmaps(quality) in one,
    // without first clearing the levels that are computed anyway.
    void generateFrom(int maxLevel, ivra::Image<C>&& image, MipmapQuality quality);

    // Regenerates the part of `level` that reads the given area of level - 1, and answers
    // that part in `level` pixels (empty when the level does not exist).
    box2i generateNextLevel(MipmapQuality quality, box2i area, int level);

    // Recomputes the pixels of the area of `level` (1 <= level < numLevels) from level - 1.
    // The area is clipped to the level; other levels do nothing.
    void generateLevel(int level, MipmapQuality quality, box2i area);

    // The area of level n + 1 whose pixels read any pixel of the given area of level n,
    // a level of width x height pixels.
    static box2i impactOnNextLevel(MipmapQuality quality, box2i area, int width, int height);

    // Bilinear sample of one level at level-0 coordinates; pixel centres are at + 0.5.
    // Values are not normalised (0-65535). The level is clamped to the existing ones; a
    // pyramid without levels answers 0.
    float linearSample(int level, float x, float y) const
        requires std::is_same_v<C, ivra::L16>;

    // The same for colours (components 0-255). With premultiplied every texel is first
    // multiplied by its alpha / 255.
    vec4f linearSample(int level, float x, float y, bool premultiplied = false) const
        requires std::is_same_v<C, ivra::RGBA>;

    // Trilinear sample: the two levels around a fractional level, blended by its fraction.
    // Levels beyond the last sample the last one; a negative level samples level 0.
    vec4f linearMipmapSample(float level, float x, float y) const
        requires std::is_same_v<C, ivra::RGBA>;

private:
    struct SamplePoint
    {
        const ivra::Image<C>* image;
        int ix, iy, ix1, iy1;
        float fx, fy;
    };
    SamplePoint samplePoint(int level, float x, float y) const;

    std::vector<ivra::Image<C>> levels_;
};

using MipmapRGBA = Mipmap<ivra::RGBA>;
using MipmapL16 = Mipmap<ivra::L16>;

// The out-of-line members are instantiated in mipmap.cpp for these two pixel types; the
// samplers stay inline here so the per-pixel callers can inline them.

// ---- sampling, inline: the compositor takes up to nine samples per pixel ----

namespace detail {
// 2^-level as a float, for every level a pyramid of int dimensions can have.
inline constexpr std::array<float, 32> mipLevelScale = [] {
    std::array<float, 32> s{};
    float v = 1.0f;
    for (float& e : s) {
        e = v;
        v *= 0.5f;
    }
    return s;
}();

// Where a bilinear sample falls along one axis of a level `size` texels long: the texels
// i0 and i1 and the weights g of i0 and f of i1. The compositor takes its taps from here
// too, so that its samples are those of linearSample bit for bit.
struct MipTap
{
    int i0, i1;
    float f, g; // g = 1 - f
};

// p in level-0 coordinates, scale = 2^-level; pixel centres are at + 0.5.
inline MipTap mipTap(float p, float scale, int size)
{
    float u = p * scale - 0.5f;
    // Written so that a NaN coordinate lands on 0 instead of an arbitrary texel.
    if (!(u >= 0.0f))
        u = 0.0f;
    if (u > float(size) - 1.001f)
        u = float(size) - 1.001f;
    MipTap t;
    t.i0 = int(u);
    t.f = u - float(t.i0);
    t.g = 1.0f - t.f;
    t.i1 = t.i0 + 1 < size - 1 ? t.i0 + 1 : size - 1;
    return t;
}
} // namespace detail

template <typename C>
inline typename Mipmap<C>::SamplePoint Mipmap<C>::samplePoint(int level, float x, float y) const
{
    const int last = numLevels() - 1;
    level = level < 0 ? 0 : (level > last ? last : level);
    const ivra::Image<C>& img = levels_[size_t(level)];
    const float scale = detail::mipLevelScale[size_t(level)];
    const detail::MipTap tx = detail::mipTap(x, scale, img.width());
    const detail::MipTap ty = detail::mipTap(y, scale, img.height());
    SamplePoint p;
    p.image = &img;
    p.ix = tx.i0;
    p.iy = ty.i0;
    p.fx = tx.f;
    p.fy = ty.f;
    p.ix1 = tx.i1;
    p.iy1 = ty.i1;
    return p;
}

template <typename C>
inline float Mipmap<C>::linearSample(int level, float x, float y) const
    requires std::is_same_v<C, ivra::L16>
{
    if (levels_.empty())
        return 0.0f;
    const SamplePoint p = samplePoint(level, x, y);
    const C* row0 = p.image->scanline(p.iy);
    const C* row1 = p.image->scanline(p.iy1);
    const float t00 = row0[p.ix].l, t10 = row0[p.ix1].l, t01 = row1[p.ix].l, t11 = row1[p.ix1].l;
    return (t00 * (1.0f - p.fx) + t10 * p.fx) * (1.0f - p.fy) + (t01 * (1.0f - p.fx) + t11 * p.fx) * p.fy;
}

template <typename C>
inline vec4f Mipmap<C>::linearSample(int level, float x, float y, bool premultiplied) const
    requires std::is_same_v<C, ivra::RGBA>
{
    if (levels_.empty())
        return vec4f{{0.0f, 0.0f, 0.0f, 0.0f}};
    const SamplePoint p = samplePoint(level, x, y);
    const C* row0 = p.image->scanline(p.iy);
    const C* row1 = p.image->scanline(p.iy1);
    const C texels[4] = {row0[p.ix], row0[p.ix1], row1[p.ix], row1[p.ix1]};
    float t[4][4];
    for (int k = 0; k < 4; ++k) {
        t[k][0] = texels[k].r;
        t[k][1] = texels[k].g;
        t[k][2] = texels[k].b;
        t[k][3] = texels[k].a;
        if (premultiplied) {
            const float a = t[k][3];
            for (float& c : t[k])
                c = c * a * (1.0f / 255.0f);
        }
    }
    const float gx = 1.0f - p.fx, gy = 1.0f - p.fy;
    vec4f r;
    for (int c = 0; c < 4; ++c)
        r.v[c] = (t[0][c] * gx + t[1][c] * p.fx) * gy + (t[2][c] * gx + t[3][c] * p.fx) * p.fy;
    return r;
}

template <typename C>
inline vec4f Mipmap<C>::linearMipmapSample(float level, float x, float y) const
    requires std::is_same_v<C, ivra::RGBA>
{
    if (!(level >= 0.0f))
        level = 0.0f;
    if (level > 1000.0f) // past any pyramid; keeps the int conversion defined
        level = 1000.0f;
    const int l0 = int(level);
    const float f = level - float(l0);
    const vec4f s0 = linearSample(l0, x, y);
    if (f == 0.0f)
        return s0;
    const vec4f s1 = linearSample(l0 + 1, x, y);
    vec4f r;
    for (int c = 0; c < 4; ++c)
        r.v[c] = s0.v[c] * (1.0f - f) + s1.v[c] * f;
    return r;
}

} // namespace vexal
