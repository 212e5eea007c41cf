#include "vexal/gui/compositor.h"

#include "nxm/math/funcs.h"
#include "vexal/gui/relightmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <span>
#include <type_traits>

namespace vexal {

namespace {

using ivra::L16;
using ivra::RGBA;
using nxm::vec3f;
using nxm::vec4f;

constexpr float kInv255 = 1.0f / 255.0f;

// The shadow ray rises one depth unit per step; a blocker this far above it hides the step.
constexpr int32_t kShadowSoftness = 15360;
// A pixel this far below the mean of the blurred depth gets no ambient light.
constexpr int32_t kOcclusionDepth = 23040;
// The z of the unnormalised normal: sets how steep a depth slope looks.
constexpr float kNormalZ = 66820.0f;
// The specular lobe's width, as 1 / exponent, is held to at least this share of the turn
// of the normal between neighbouring pixels, on a pixel that would otherwise stand apart.
constexpr float kHighlightSpread = 0.06f;
// A pixel stands apart (a sparkle) when each of its channels, as shown, is more than this
// above the same channel of every neighbour.
constexpr int kSparkleStep = 40;

// 0.78^i for the ten march steps, in single precision as the lighting uses them.
struct MarchWeights
{
    float w[11] = {};
    constexpr MarchWeights()
    {
        float p = 1.0f;
        for (int i = 1; i <= 10; ++i) {
            p *= 0.78f;
            w[i] = p;
        }
    }
};
constexpr MarchWeights kMarch;
// 1 / (0.78 + 0.78^2 + ... + 0.78^10): an unshadowed pixel gets the whole light colour.
constexpr float kMarchNorm = 0.3077005f;

// Weights of diffuse levels 1 to 5 in the emissive glow (0.3, 0.45, 0.375, 0.225, 0.15 / 255).
constexpr float kGlowWeights[6] = {0.0f, 0.00117647f, 0.00176471f, 0.00147059f, 0.00088235f, 0.00058823f};

inline float dot(const vec3f& a, const vec3f& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }

inline vec3f normalize(float x, float y, float z)
{
    const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
    return {{x * inv, y * inv, z * inv}};
}

// A NaN (only from settings outside their limits) becomes 0 rather than an undefined cast.
inline uint8_t toByte(float c)
{
    c = nxm::clamp(c, 0.0f, 1.0f);
    return c == c ? uint8_t(c * 255.99f) : uint8_t(0);
}

// Where R, G, B and the opaque byte go in each window pixel format.
struct ByteOrder
{
    int r, g, b, a;
};

bool byteOrderOf(WindowPixelFormat format, ByteOrder& order)
{
    switch (format) {
    case WindowPixelFormat::BGRA: order = {2, 1, 0, 3}; return true;
    case WindowPixelFormat::ARGB: order = {1, 2, 3, 0}; return true;
    case WindowPixelFormat::RGBA: order = {0, 1, 2, 3}; return true;
    }
    return false;
}

using detail::MipTap;
using detail::mipTap;

inline float levelScale(int level) { return detail::mipLevelScale[size_t(level)]; }

// Patches of at most this size keep the per-column sample positions on the stack.
constexpr int kPatchW = 64;
constexpr int kPatchH = 32;
constexpr int kDepthLevels = 4; // depth levels 1-4 give the occlusion mean
constexpr int kGlowLevels = 5;  // diffuse levels 1-5 give the glow

template <typename C>
struct LevelTaps
{
    const ivra::Image<C>* image;
    float scale;
    int n;
    MipTap cols[kPatchW];
    // Of the current row.
    MipTap row;
    const C* row0;
    const C* row1;

    void setColumns(const Mipmap<C>& map, int level, int x0, int count)
    {
        level = std::min(level, map.numLevels() - 1);
        image = &map.level(level);
        scale = levelScale(level);
        n = count;
        for (int i = 0; i < n; ++i)
            cols[i] = mipTap(float(x0 + i) + 0.5f, scale, image->width());
    }
    void setRow(int y)
    {
        row = mipTap(float(y) + 0.5f, scale, image->height());
        row0 = image->scanline(row.i0);
        row1 = image->scanline(row.i1);
    }
    // Whether any texel that the patch [x0, x0 + n) x [y0, y1) samples has a non-zero alpha.
    bool anyAlpha(int n, int y0, int y1) const requires std::is_same_v<C, RGBA>
    {
        const int r0 = mipTap(float(y0) + 0.5f, scale, image->height()).i0;
        const int r1 = mipTap(float(y1 - 1) + 0.5f, scale, image->height()).i1;
        for (int y = r0; y <= r1; ++y) {
            const RGBA* p = image->scanline(y);
            for (int x = cols[0].i0; x <= cols[n - 1].i1; ++x)
                if (p[x].a != 0)
                    return true;
        }
        return false;
    }
};

// The depth samples of the occlusion mean for one patch. A sample is
// (top * gy + bottom * fy) with top and bottom the horizontal blends of two texel rows;
// those blends depend only on the texel row and the column, so each level keeps the last
// two it computed and a level-k texel row serves 2^k pixel rows.
struct DepthTaps
{
    struct Level
    {
        const ivra::Image<L16>* image;
        float scale;
        int n;
        MipTap cols[kPatchW];
        int cachedRow[2];
        float blended[2][kPatchW];
        // Of the current pixel row.
        const float* top;
        const float* bottom;
        float fy, gy;

        const float* blendedRow(int texelRow, int keep)
        {
            for (int s = 0; s < 2; ++s)
                if (cachedRow[s] == texelRow)
                    return blended[s];
            const int s = cachedRow[0] == keep ? 1 : 0;
            const L16* r = image->scanline(texelRow);
            for (int i = 0; i < n; ++i)
                blended[s][i] = float(r[cols[i].i0].l) * cols[i].g + float(r[cols[i].i1].l) * cols[i].f;
            cachedRow[s] = texelRow;
            return blended[s];
        }
    };
    Level level[kDepthLevels];

    void setColumns(const Mipmap<L16>& map, int x0, int n)
    {
        for (int k = 0; k < kDepthLevels; ++k) {
            Level& l = level[k];
            const int lv = std::min(k + 1, map.numLevels() - 1);
            l.image = &map.level(lv);
            l.scale = levelScale(lv);
            l.n = n;
            for (int i = 0; i < n; ++i)
                l.cols[i] = mipTap(float(x0 + i) + 0.5f, l.scale, l.image->width());
            l.cachedRow[0] = l.cachedRow[1] = -1;
        }
    }
    void setRow(int y)
    {
        for (Level& l : level) {
            const MipTap t = mipTap(float(y) + 0.5f, l.scale, l.image->height());
            l.top = l.blendedRow(t.i0, t.i1);
            l.bottom = l.blendedRow(t.i1, t.i0);
            l.fy = t.f;
            l.gy = t.g;
        }
    }
    // S1 + S2 + S3 + S4 at columns i to i + 3, each sample as Mipmap::linearSample takes it.
    __m128 sum4(int i) const
    {
        __m128 s[kDepthLevels];
        for (int k = 0; k < kDepthLevels; ++k)
            s[k] = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(level[k].top + i), _mm_set1_ps(level[k].gy)),
                              _mm_mul_ps(_mm_loadu_ps(level[k].bottom + i), _mm_set1_ps(level[k].fy)));
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(s[0], s[1]), s[2]), s[3]);
    }
};

inline __m128 texelOf(const RGBA& t)
{
    uint32_t bits;
    std::memcpy(&bits, &t, 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bits)), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
}

// Each texel times its alpha / 255, as (c * a) * (1/255) per channel.
inline __m128 premultipliedTexel(const RGBA& t)
{
    const __m128 v = texelOf(t);
    return _mm_mul_ps(_mm_mul_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))), _mm_set1_ps(kInv255));
}

// The glow samples of one diffuse level for a patch. A sample is (top * g + bottom * f) with
// top and bottom the horizontal blends of two rows of premultiplied texels; those blends
// depend only on the texel row and the column, so the last two are kept and a level-k texel
// row serves 2^k pixel rows.
struct GlowTaps : LevelTaps<RGBA>
{
    int cachedRow[2];
    __m128 blended[2][kPatchW];
    // Of the current row, once prepared.
    const __m128* top;
    const __m128* bottom;

    void setColumns(const Mipmap<RGBA>& map, int level, int x0, int count)
    {
        LevelTaps<RGBA>::setColumns(map, level, x0, count);
        cachedRow[0] = cachedRow[1] = -1;
    }
    const __m128* blendedRow(int texelRow, int keep)
    {
        for (int s = 0; s < 2; ++s)
            if (cachedRow[s] == texelRow)
                return blended[s];
        const int s = cachedRow[0] == keep ? 1 : 0;
        const RGBA* r = image->scanline(texelRow);
        for (int i = 0; i < n; ++i) {
            const MipTap& c = cols[i];
            blended[s][i] = _mm_add_ps(_mm_mul_ps(premultipliedTexel(r[c.i0]), _mm_set1_ps(c.g)),
                                       _mm_mul_ps(premultipliedTexel(r[c.i1]), _mm_set1_ps(c.f)));
        }
        cachedRow[s] = texelRow;
        return blended[s];
    }
    // After setRow: the blends of the row's two texel rows.
    void prepareRow()
    {
        top = blendedRow(row.i0, row.i1);
        bottom = blendedRow(row.i1, row.i0);
    }
    __m128 sample(int i) const
    {
        return _mm_add_ps(_mm_mul_ps(top[i], _mm_set1_ps(row.g)), _mm_mul_ps(bottom[i], _mm_set1_ps(row.f)));
    }
};

// Mipmap::linearSample of one sky-box level, without premultiplying.
inline __m128 skyLevelSample(const Mipmap<RGBA>& sky, int level, float x, float y)
{
    level = std::min(level, sky.numLevels() - 1);
    const ivra::Image<RGBA>& image = sky.level(level);
    const float scale = levelScale(level);
    const MipTap tx = mipTap(x, scale, image.width());
    const MipTap ty = mipTap(y, scale, image.height());
    const RGBA* r0 = image.scanline(ty.i0);
    const RGBA* r1 = image.scanline(ty.i1);
    const __m128 fx = _mm_set1_ps(tx.f), gx = _mm_set1_ps(tx.g);
    const __m128 top = _mm_add_ps(_mm_mul_ps(texelOf(r0[tx.i0]), gx), _mm_mul_ps(texelOf(r0[tx.i1]), fx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(texelOf(r1[tx.i0]), gx), _mm_mul_ps(texelOf(r1[tx.i1]), fx));
    return _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(ty.g)), _mm_mul_ps(bottom, _mm_set1_ps(ty.f)));
}

// Mipmap::linearMipmapSample: the two levels around a fractional level, blended.
inline __m128 skySample(const Mipmap<RGBA>& sky, float level, float x, float y)
{
    if (!(level >= 0.0f))
        level = 0.0f;
    level = std::min(level, 1000.0f); // past any pyramid; keeps the conversion defined
    const int l0 = int(level);
    const float f = level - float(l0);
    const __m128 s0 = skyLevelSample(sky, l0, x, y);
    if (f == 0.0f)
        return s0;
    const __m128 s1 = skyLevelSample(sky, l0 + 1, x, y);
    return _mm_add_ps(_mm_mul_ps(s0, _mm_set1_ps(1.0f - f)), _mm_mul_ps(s1, _mm_set1_ps(f)));
}

// What one call reads, gathered once, with the settings as vectors.
struct Frame
{
    Frame(const LightingSettings& c, const Mipmap<RGBA>& diffuseMap, const Mipmap<RGBA>& materialMap,
          const Mipmap<L16>& depthMap, const Mipmap<RGBA>& skybox, ByteOrder order)
        : c(c), diffuseMap(diffuseMap), depthMap(depthMap), skybox(skybox), diffuse0(diffuseMap.level(0)),
          material0(materialMap.level(0)), depth0(depthMap.level(0)), W(diffuse0.width()), H(diffuse0.height()),
          order(order)
    {
        hasSky = skybox.numLevels() > 0;
        skyW = hasSky ? float(skybox.level(0).width()) : 0.0f;
        skyH = hasSky ? float(skybox.level(0).height()) : 0.0f;
        invW = 1.0f / float(W);
        invH = 1.0f / float(H);
        negLight3 = {{-c.light3Dir.v[0], -c.light3Dir.v[1], -c.light3Dir.v[2]}};
        ambient = _mm_set1_ps(c.ambientLight);
        for (int k = 0; k < 3; ++k) {
            light1[k] = _mm_set1_ps(c.light1Color.v[k]);
            light2Dir[k] = _mm_set1_ps(c.light2Dir.v[k]);
            light2[k] = _mm_set1_ps(c.light2Color.v[k]);
        }
    }

    const LightingSettings& c;
    const Mipmap<RGBA>& diffuseMap;
    const Mipmap<L16>& depthMap;
    const Mipmap<RGBA>& skybox;
    const ivra::Image<RGBA>& diffuse0;
    const ivra::Image<RGBA>& material0;
    const ivra::Image<L16>& depth0;
    int W, H;
    ByteOrder order;
    bool hasSky;
    float skyW, skyH, invW, invH;
    vec3f negLight3;
    __m128 ambient;
    __m128 light1[3], light2Dir[3], light2[3];
};

// What stays the same for every row of one patch [x0, x1) x [y0, y1), at most
// kPatchW x kPatchH pixels. The row steps run on whole vectors of four pixels up to n4;
// lanes past n are ignored.
struct Patch
{
    int x0, y0, x1, y1, n, n4;
    DepthTaps depthTaps;
    int nearCols[kPatchW + 4]; // clamped columns x0 - 2 ... of the 5 x 5 neighbourhood
    GlowTaps glowTaps[kGlowLevels];
    bool glowing[kGlowLevels];
    bool anyGlow;
};

// A run [begin, end) of whole vectors of one row in which some pixel is lit.
struct Span
{
    int begin, end;
};

// One row of a patch as it goes through the lighting steps.
struct Row
{
    int y;
    const RGBA* diffuse;
    const RGBA* materialIn;
    // Per neighbourhood column: the vertical smoothing that sx takes differences of, the
    // vertical difference that sy smooths, and for the curvature the vertical second
    // difference and the vertical sum of the inner 3 x 3, and the vertical second difference
    // of the whole 5 rows (how fast sy changes).
    alignas(16) int32_t smoothed[kPatchW + 4], differed[kPatchW + 4], bent[kPatchW + 4], stacked[kPatchW + 4],
        wideBent[kPatchW + 4];
    // Per pixel; lanes past n hold zeros.
    alignas(16) int32_t own[kPatchW];
    alignas(16) float rough[kPatchW], keep[kPatchW];
    alignas(16) float base[3][kPatchW];
    alignas(16) float normal[3][kPatchW];
    // How far the normal turns from one pixel to the next: the squared change of its slope
    // (sx, sy) / kNormalZ along x and along y.
    alignas(16) float turn[kPatchW];
    alignas(16) float colour[3][kPatchW];
    // Where the highlight is narrower than the turn of the normal (a candidate), the colour
    // with the widened highlight, used only if the pixel turns out to stand apart.
    alignas(16) float mended[3][kPatchW];
    bool candidate[kPatchW];
    bool anyCandidate = false; // in the row being lit
    uint8_t bytes[3][kPatchW];
    RGBA material[kPatchW];
    // The lighting steps run only over these: the other vectors show their diffuse colour.
    Span spans[kPatchW / 4];
    int spanCount;
    // Of the glow levels that the patch samples, those with an emissive texel under this row.
    bool glowing[kGlowLevels];
    bool anyGlow;
};

inline __m128i load4i(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i twice(__m128i v) { return _mm_add_epi32(v, v); }

void setUpPatch(Patch& b, int x0, int y0, int x1, int y1)
{
    b.x0 = x0;
    b.y0 = y0;
    b.x1 = x1;
    b.y1 = y1;
    b.n = x1 - x0;
    b.n4 = (b.n + 3) & ~3;
}

// The taps of the lighting, made at the patch's first lit row: a patch of unlit pixels,
// which only shows its diffuse colour, needs none.
void setUpTaps(const Frame& f, Patch& b, Relight relight)
{
    const int x0 = b.x0, y0 = b.y0, y1 = b.y1;
    if (relight == Relight::full) { // a glow alone reads no depth
        b.depthTaps.setColumns(f.depthMap, x0, b.n4);
        for (int k = 0; k < b.n4 + 4; ++k)
            b.nearCols[k] = nxm::clampInt(x0 - 2 + k, 0, f.W - 1);
    }
    b.anyGlow = false;
    for (int k = 0; k < kGlowLevels; ++k) {
        b.glowTaps[k].setColumns(f.diffuseMap, k + 1, x0, b.n);
        // A level without alpha under the patch samples exactly 0: leave it out.
        b.glowing[k] = b.glowTaps[k].anyAlpha(b.n, y0, y1);
        b.anyGlow = b.anyGlow || b.glowing[k];
    }
}

// The row's materials and its lit spans; answers whether any pixel has a physical amount.
bool loadMaterial(const Patch& b, Row& r)
{
    r.spanCount = 0;
    bool previousLit = false;
    for (int i = 0; i < b.n4; i += 4) {
        bool lit = false;
        if (i + 4 <= b.n) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.materialIn + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r.material + i), m);
            // Bytes 3, 7, 11 and 15 are the physical amounts.
            lit = (_mm_movemask_epi8(_mm_cmpeq_epi8(m, _mm_setzero_si128())) & 0x8888) != 0x8888;
        } else {
            for (int j = i; j < i + 4; ++j) {
                r.material[j] = j < b.n ? r.materialIn[j] : RGBA{0, 0, 0, 0};
                lit = lit || r.material[j].a != 0;
            }
        }
        if (lit && previousLit)
            r.spans[r.spanCount - 1].end = i + 4;
        else if (lit)
            r.spans[r.spanCount++] = {i, i + 4};
        previousLit = lit;
    }
    return r.spanCount > 0;
}

void loadSurface(const Patch& b, Row& r, Span s)
{
    for (int i = s.begin; i < s.end; ++i) {
        const RGBA m = r.material[i];
        const RGBA d = i < b.n ? r.diffuse[i] : RGBA{0, 0, 0, 0};
        r.rough[i] = float(m.r) * kInv255;
        r.keep[i] = 1.0f - float(m.a) * kInv255;
        r.base[0][i] = float(d.r) * kInv255;
        r.base[1][i] = float(d.g) * kInv255;
        r.base[2][i] = float(d.b) * kInv255;
        r.candidate[i] = false;
    }
}

// The column sums of the 5 x 5 depth neighbourhood, and each pixel's own depth.
void gatherDepth(const Frame& f, const Patch& b, Row& r, Span s)
{
    const L16* rows[5];
    for (int j = 0; j < 5; ++j)
        rows[j] = f.depth0.scanline(nxm::clampInt(r.y + j - 2, 0, f.H - 1));
    for (int k = s.begin; k < s.end + 4; ++k) {
        const int col = b.nearCols[k];
        const int32_t d0 = rows[0][col].l, d1 = rows[1][col].l, d2 = rows[2][col].l, d3 = rows[3][col].l,
                      d4 = rows[4][col].l;
        r.smoothed[k] = d1 + 2 * d2 + d3;
        r.differed[k] = 2 * d3 + d4 - 2 * d1 - d0;
        r.bent[k] = d1 + d3 - 2 * d2;
        r.stacked[k] = d1 + d2 + d3;
        r.wideBent[k] = d0 + d4 - 2 * d2;
    }
    for (int i = s.begin; i < s.end; ++i)
        r.own[i] = rows[2][b.nearCols[i + 2]].l;
}

// Normal from the 3 x 5 and 5 x 3 Sobel sums.
void computeNormals(Row& r, Span s)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 normalZ2 = _mm_set1_ps(kNormalZ * kNormalZ);
    const __m128 normalZ = _mm_set1_ps(kNormalZ);
    for (int i = s.begin; i < s.end; i += 4) {
        const __m128i sx = _mm_sub_epi32(
            _mm_sub_epi32(_mm_add_epi32(load4i(r.smoothed + i), twice(load4i(r.smoothed + i + 1))),
                          twice(load4i(r.smoothed + i + 3))),
            load4i(r.smoothed + i + 4));
        const __m128i sy = _mm_add_epi32(_mm_add_epi32(load4i(r.differed + i + 1), twice(load4i(r.differed + i + 2))),
                                         load4i(r.differed + i + 3));
        const __m128 fx = _mm_cvtepi32_ps(sx), fy = _mm_cvtepi32_ps(sy);
        const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, fx), _mm_mul_ps(fy, fy)), normalZ2));
        const __m128 inv = _mm_div_ps(one, len);
        _mm_store_ps(&r.normal[0][i], _mm_mul_ps(fx, inv));
        _mm_store_ps(&r.normal[1][i], _mm_mul_ps(fy, inv));
        _mm_store_ps(&r.normal[2][i], _mm_mul_ps(normalZ, inv));
        // The turn, from the second differences of the neighbourhood at the sums' own width:
        // twice these are the changes of sx and sy, the 4 goes into the scale.
        const __m128 xx = _mm_cvtepi32_ps(_mm_sub_epi32(
            _mm_add_epi32(load4i(r.smoothed + i), load4i(r.smoothed + i + 4)), twice(load4i(r.smoothed + i + 2))));
        const __m128 yy = _mm_cvtepi32_ps(_mm_add_epi32(
            _mm_add_epi32(load4i(r.wideBent + i + 1), twice(load4i(r.wideBent + i + 2))), load4i(r.wideBent + i + 3)));
        const __m128 xy = _mm_cvtepi32_ps(_mm_sub_epi32(load4i(r.differed + i + 3), load4i(r.differed + i + 1)));
        const __m128 turn =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(xx, xx), _mm_mul_ps(yy, yy)), _mm_mul_ps(_mm_add_ps(xy, xy), xy));
        _mm_store_ps(r.turn + i, _mm_mul_ps(turn, _mm_set1_ps(4.0f / (kNormalZ * kNormalZ))));
    }
}

// Ambient, darkened where the pixel lies below its blurred surroundings. Starts the colour.
// The depth taps are set to the row first.
void ambientLight(const Frame& f, const Patch& b, Row& r, Span s)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 occlusionDepth = _mm_set1_ps(float(kOcclusionDepth));
    for (int i = s.begin; i < s.end; i += 4) {
        const __m128 avg = _mm_mul_ps(b.depthTaps.sum4(i), _mm_set1_ps(0.25f));
        const __m128 below = _mm_sub_ps(_mm_cvtepi32_ps(load4i(r.own + i)), avg);
        // 1 at or above the mean, 0 from kOcclusionDepth below it.
        const __m128 occlusion =
            _mm_min_ps(_mm_max_ps(_mm_div_ps(_mm_add_ps(below, occlusionDepth), occlusionDepth), zero), one);
        const __m128 a = _mm_mul_ps(f.ambient, occlusion);
        for (int k = 0; k < 3; ++k)
            _mm_store_ps(&r.colour[k][i], _mm_add_ps(zero, _mm_mul_ps(_mm_load_ps(&r.base[k][i]), a)));
    }
}

// Light 1: march toward the upper right, clamped at the layer's top and right edges;
// each step is lit while the texel stays below the rising ray.
void shadowedLight(const Frame& f, const Patch& b, Row& r, Span s)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 shadowSoftness = _mm_set1_ps(float(kShadowSoftness));
    const int W = f.W;
    const L16* marchRows[11];
    for (int i = 1; i <= 10; ++i)
        marchRows[i] = f.depth0.scanline(std::max(r.y - i, 0));
    for (int i = s.begin; i < s.end; i += 4) {
        const int x = b.x0 + i;
        __m128 lit = zero;
        const __m128i ownShadow = _mm_add_epi32(load4i(r.own + i), _mm_set1_epi32(kShadowSoftness));
        for (int k = 1; k <= 10; ++k) {
            __m128i h;
            if (x + 3 + k < W) {
                h = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(marchRows[k] + x + k)),
                                       _mm_setzero_si128());
            } else {
                const L16* m = marchRows[k];
                h = _mm_setr_epi32(m[std::min(x + k, W - 1)].l, m[std::min(x + k + 1, W - 1)].l,
                                   m[std::min(x + k + 2, W - 1)].l, m[std::min(x + k + 3, W - 1)].l);
            }
            const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_add_epi32(ownShadow, _mm_set1_epi32(k)), h));
            const __m128 v = _mm_div_ps(_mm_min_ps(_mm_max_ps(e, zero), shadowSoftness), shadowSoftness);
            lit = _mm_add_ps(lit, _mm_mul_ps(_mm_set1_ps(kMarch.w[k]), v));
        }
        const __m128 s = _mm_mul_ps(lit, _mm_set1_ps(kMarchNorm));
        for (int k = 0; k < 3; ++k) {
            const __m128 add = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(&r.base[k][i]), f.light1[k]), s);
            _mm_store_ps(&r.colour[k][i], _mm_add_ps(_mm_load_ps(&r.colour[k][i]), add));
        }
    }
}

// Light 2: diffuse, wrapping further round the surface the rougher it is.
void diffuseLight(const Frame& f, Row& r, Span s)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (int i = s.begin; i < s.end; i += 4) {
        const __m128 N[3] = {_mm_load_ps(&r.normal[0][i]), _mm_load_ps(&r.normal[1][i]),
                             _mm_load_ps(&r.normal[2][i])};
        const __m128 d = _mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(N[0], f.light2Dir[0]), _mm_mul_ps(N[1], f.light2Dir[1])),
                                  _mm_mul_ps(N[2], f.light2Dir[2])),
                       half),
            half);
        const __m128 t = _mm_sub_ps(_mm_set1_ps(0.24f), _mm_mul_ps(_mm_load_ps(r.rough + i), half));
        const __m128 v = _mm_div_ps(_mm_sub_ps(d, t), _mm_sub_ps(one, t));
        const __m128 lit = _mm_cmpgt_ps(v, zero);
        for (int k = 0; k < 3; ++k) {
            const __m128 col = _mm_load_ps(&r.colour[k][i]);
            const __m128 add = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(&r.base[k][i]), f.light2[k]), v);
            _mm_store_ps(&r.colour[k][i], _mm_or_ps(_mm_and_ps(lit, _mm_add_ps(col, add)), _mm_andnot_ps(lit, col)));
        }
    }
}

// Light 3 and the sky-box, only where the material has them.
void specularAndSky(const Frame& f, const Patch& b, Row& r, Span s)
{
    const LightingSettings& c = f.c;
    const float eyeY = float(r.y) * f.invH - 0.5f;
    for (int i = s.begin; i < std::min(s.end, b.n); ++i) {
        const RGBA m = r.material[i];
        const bool hasSpecular = m.b != 0;
        const bool hasMetal = m.g != 0 && f.hasSky;
        if (m.a == 0 || !(hasSpecular || hasMetal))
            continue;
        const int x = b.x0 + i;
        const vec3f N = {{r.normal[0][i], r.normal[1][i], r.normal[2][i]}};
        const vec3f toEye = normalize(0.5f - float(x) * f.invW, eyeY, 1.0f);
        const float roughness = r.rough[i];
        const float metalness = float(m.g) * kInv255;

        if (hasSpecular) {
            const float specular = float(m.b) * kInv255;
            const vec3f& L = f.negLight3;
            const float nl = dot(N, L);
            const vec3f R = {{L.v[0] - 2.0f * nl * N.v[0], L.v[1] - 2.0f * nl * N.v[1], L.v[2] - 2.0f * nl * N.v[2]}};
            const float s = dot(toEye, R);
            if (s > 0.001f) {
                const float exponent = c.exponentTable[m.r];
                const float shine = ((1.0f - roughness) * 10.0f) * (1.0f - metalness * 0.5f);
                // A highlight narrower than the turn of the normal from one pixel to the next
                // can fall on one pixel whole and miss its neighbours (a lone sparkle at a
                // depth step). The pixel keeps its highlight unless it then stands apart from
                // all of them (see mendSparkles); the mend widens the highlight to that turn
                // and dims it as much, which keeps the light it reflects.
                const float spread = exponent * kHighlightSpread * r.turn[i];
                if (spread > 1.0f) {
                    const float km = std::pow(s, exponent / spread) * (1.0f / spread) * shine;
                    const float ks = km * specular;
                    for (int k = 0; k < 3; ++k)
                        r.mended[k][i] =
                            km != 0.0f ? r.colour[k][i] + r.base[k][i] * c.light3Color.v[k] * ks : r.colour[k][i];
                    r.candidate[i] = true;
                    r.anyCandidate = true;
                }
                const float k = std::pow(s, exponent) * shine;
                if (k != 0.0f) {
                    const float ks = k * specular;
                    r.colour[0][i] += r.base[0][i] * c.light3Color.v[0] * ks;
                    r.colour[1][i] += r.base[1][i] * c.light3Color.v[1] * ks;
                    r.colour[2][i] += r.base[2][i] * c.light3Color.v[2] * ks;
                }
            }
        }

        // Blurrier on rough or curved surfaces.
        if (hasMetal) {
            const float ne = dot(N, toEye);
            const float rx = toEye.v[0] - 2.0f * ne * N.v[0];
            const float ry = toEye.v[1] - 2.0f * ne * N.v[1];
            const float u = (rx * 0.5f + 0.5f) * (f.skyW - 1.0f) + 0.5f;
            const float v = (ry * 0.5f + 0.5f) * (f.skyH - 1.0f) + 0.5f;
            const int32_t sumY = r.bent[i + 1] + r.bent[i + 2] + r.bent[i + 3];
            const int32_t sumX = r.stacked[i + 1] + r.stacked[i + 3] - 2 * r.stacked[i + 2];
            const float cy = float(sumY) * (1.0f / 256.0f);
            const float cx = float(sumX) * (1.0f / 256.0f);
            const float q = (cy * cy + cx * cx) * f.skyW * f.skyH;
            const float level = fastLog2(q * 0.00001f + 1.0f) * 0.5f + roughness * 6.0f;
            float sky[4];
            _mm_storeu_ps(sky, skySample(f.skybox, level, u, v));
            const float a = metalness * kInv255 * c.skyboxAmount;
            float add[3];
            for (int k = 0; k < 3; ++k) {
                add[k] = r.base[k][i] * sky[k] * a;
                r.colour[k][i] += add[k];
            }
            if (r.candidate[i])
                for (int k = 0; k < 3; ++k)
                    r.mended[k][i] += add[k];
        }
    }
}

// The glow taps of the row, and which levels have an emissive texel under it: a level
// without one samples exactly 0 there.
void setGlowRow(Patch& b, Row& r)
{
    r.anyGlow = false;
    if (!b.anyGlow)
        return;
    for (int k = 0; k < kGlowLevels; ++k) {
        GlowTaps& t = b.glowTaps[k];
        r.glowing[k] = false;
        if (!b.glowing[k])
            continue;
        t.setRow(r.y);
        for (int x = t.cols[0].i0; x <= t.cols[b.n - 1].i1 && !r.glowing[k]; ++x)
            r.glowing[k] = t.row0[x].a != 0 || t.row1[x].a != 0;
        if (r.glowing[k])
            t.prepareRow();
        r.anyGlow = r.anyGlow || r.glowing[k];
    }
}

// Emissive glow: premultiplied, so only emissive pixels nearby contribute.
void emissiveGlow(const Patch& b, Row& r, Span s)
{
    if (!r.anyGlow)
        return;
    const bool mend = r.anyCandidate;
    for (int i = s.begin; i < std::min(s.end, b.n); ++i) {
        if (r.material[i].a == 0)
            continue; // shows its diffuse colour
        __m128 e = _mm_setzero_ps();
        for (int k = 0; k < kGlowLevels; ++k)
            if (r.glowing[k])
                e = _mm_add_ps(e, _mm_mul_ps(_mm_set1_ps(kGlowWeights[k + 1]), b.glowTaps[k].sample(i)));
        float glow[4];
        _mm_storeu_ps(glow, e);
        for (int k = 0; k < 3; ++k)
            r.colour[k][i] += glow[k];
        if (mend && r.candidate[i])
            for (int k = 0; k < 3; ++k)
                r.mended[k][i] += glow[k];
    }
}

// Physical amount, then bytes: clamp to [0, 1] (a NaN gives 0) and trunc(c * 255.99), four
// lanes at once; `partial` selects the lanes whose physical amount is not 255.
inline __m128i litBytes(__m128 v, __m128 base, __m128 keep, __m128 partial)
{
    const __m128 mixed = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(base, v), keep));
    v = _mm_or_ps(_mm_and_ps(partial, mixed), _mm_andnot_ps(partial, v));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(255.99f)));
}

void toBytes(Row& r, Span s)
{
    for (int i = s.begin; i < s.end; i += 4) {
        const __m128i alpha =
            _mm_setr_epi32(r.material[i].a, r.material[i + 1].a, r.material[i + 2].a, r.material[i + 3].a);
        const __m128 partial =
            _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255)), _mm_set1_epi32(-1)));
        const __m128 keepV = _mm_load_ps(r.keep + i);
        for (int k = 0; k < 3; ++k) {
            const __m128i q = litBytes(_mm_load_ps(&r.colour[k][i]), _mm_load_ps(&r.base[k][i]), keepV, partial);
            // 0 to 255 after the clamp, so the saturating packs keep every value.
            const __m128i q16 = _mm_packs_epi32(q, q);
            const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(q16, q16));
            std::memcpy(&r.bytes[k][i], &four, sizeof four);
        }
    }
}

// The bytes of pixel i with its mended colour, by the same operations as toBytes.
void mendedBytes(const Row& r, int i, uint8_t out[3])
{
    const __m128 partial = _mm_castsi128_ps(_mm_set1_epi32(r.material[i].a == 255 ? 0 : -1));
    const __m128 keepV = _mm_set1_ps(r.keep[i]);
    for (int k = 0; k < 3; ++k)
        out[k] = uint8_t(
            _mm_cvtsi128_si32(litBytes(_mm_set1_ps(r.mended[k][i]), _mm_set1_ps(r.base[k][i]), keepV, partial)));
}

// The R, G and B bytes of a pixel as the window shows them, colour correction included.
struct Shown
{
    uint8_t v[3];
};

inline Shown corrected(const Frame& f, Shown p)
{
    const LightingSettings& c = f.c;
    if (c.useColorCorrection) {
        p.v[0] = c.colorCorrectionTables[f.order.r][p.v[0]];
        p.v[1] = c.colorCorrectionTables[f.order.g][p.v[1]];
        p.v[2] = c.colorCorrectionTables[f.order.b][p.v[2]];
    }
    return p;
}

// Unlit pixels show their diffuse colour; colour correction by byte position.
template <bool AnyLit>
void writeRow(const Frame& f, const Patch& b, const Row& r, uint8_t* out)
{
    const LightingSettings& c = f.c;
    const ByteOrder order = f.order;
    for (int i = 0; i < b.n; ++i) {
        uint8_t* px = out + size_t(i) * 4;
        if (!AnyLit || r.material[i].a == 0) {
            const RGBA d = r.diffuse[i];
            px[order.r] = d.r;
            px[order.g] = d.g;
            px[order.b] = d.b;
        } else {
            px[order.r] = r.bytes[0][i];
            px[order.g] = r.bytes[1][i];
            px[order.b] = r.bytes[2][i];
        }
        px[order.a] = 255;
        // The same as correcting the finished area afterwards: each pixel is written once.
        if (c.useColorCorrection) {
            px[0] = c.colorCorrectionTables[0][px[0]];
            px[1] = c.colorCorrectionTables[1][px[1]];
            px[2] = c.colorCorrectionTables[2][px[2]];
        }
    }
}

// The colours before the glow, kept for a later glow-only lighting of the same pixels where
// their block keeps any; a candidate keeps its mended colour too, for the mend depends on the
// glow and on the neighbours.
void keepColours(const Patch& b, const Row& r, Span s, const LitColours& kept)
{
    for (int i = s.begin; i < std::min(s.end, b.n); ++i)
        if (float* at = kept.at(b.x0 + i, r.y)) {
            float* mended = LitColours::mendedOf(at);
            for (int k = 0; k < 3; ++k)
                at[k] = r.colour[k][i];
            if (r.candidate[i])
                for (int k = 0; k < 3; ++k)
                    mended[k] = r.mended[k][i];
            else
                mended[0] = std::numeric_limits<float>::quiet_NaN();
        }
}

void lightFully(const Frame& f, Patch& b, Row& r, Span s);

// Pixel (x, y) lit fully on its own, as inside any patch: its colour before the glow (and
// the mended one where it is a candidate) and its bytes as shown, unmended.
struct Alone
{
    float colour[3], mended[3];
    bool candidate;
    Shown shown;
};

void lightAlone(const Frame& f, int x, int y, Alone& a)
{
    Patch b;
    Row r;
    setUpPatch(b, x, y, x + 1, y + 1);
    r.y = y;
    r.diffuse = f.diffuse0.scanline(y) + x;
    r.materialIn = f.material0.scanline(y) + x;
    a.candidate = false;
    if (!loadMaterial(b, r)) {
        const RGBA d = r.diffuse[0];
        a.shown = corrected(f, Shown{{d.r, d.g, d.b}});
        return;
    }
    setUpTaps(f, b, Relight::full);
    setGlowRow(b, r);
    b.depthTaps.setRow(y);
    lightFully(f, b, r, r.spans[0]);
    for (int k = 0; k < 3; ++k) {
        a.colour[k] = r.colour[k][0];
        a.mended[k] = r.mended[k][0];
    }
    a.candidate = r.candidate[0];
    emissiveGlow(b, r, r.spans[0]);
    toBytes(r, r.spans[0]);
    a.shown = corrected(f, Shown{{r.bytes[0][0], r.bytes[1][0], r.bytes[2][0]}});
}

// Every pixel of the row keeps colours (the caller checks).
void restoreColours(const Patch& b, Row& r, Span s, const LitColours& kept)
{
    for (int i = s.begin; i < s.end; ++i) {
        const float* at = i < b.n ? kept.at(b.x0 + i, r.y) : nullptr;
        if (!at) {
            for (int k = 0; k < 3; ++k)
                r.colour[k][i] = 0.0f;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            r.colour[k][i] = at[k];
        const float* mended = LitColours::mendedOf(const_cast<float*>(at));
        if (mended[0] == mended[0] && r.material[i].a != 0) {
            r.candidate[i] = true;
            r.anyCandidate = true;
            for (int k = 0; k < 3; ++k)
                r.mended[k][i] = mended[k];
        }
    }
}

// The candidates of one patch whose mend changes their bytes, with those bytes.
struct Mends
{
    struct Mend
    {
        uint8_t i, j;
        bool apart;
        uint8_t bytes[3];
    };
    Mend list[kPatchW * kPatchH];
    int count = 0;
};

inline Shown shownAt(const Frame& f, const uint8_t* px)
{
    return Shown{{px[f.order.r], px[f.order.g], px[f.order.b]}};
}

// After the row is written to `out`: a candidate too dark as shown to stand apart is left out.
void collectMends(const Frame& f, const Patch& b, const Row& r, Span s, const uint8_t* out, Mends& mends)
{
    for (int i = s.begin; i < std::min(s.end, b.n); ++i) {
        if (!r.candidate[i] || r.material[i].a == 0)
            continue;
        const Shown p = shownAt(f, out + size_t(i) * 4);
        if (p.v[0] <= kSparkleStep || p.v[1] <= kSparkleStep || p.v[2] <= kSparkleStep)
            continue;
        Mends::Mend& m = mends.list[mends.count];
        mendedBytes(r, i, m.bytes);
        if (m.bytes[0] == r.bytes[0][i] && m.bytes[1] == r.bytes[1][i] && m.bytes[2] == r.bytes[2][i])
            continue;
        m.i = uint8_t(i);
        m.j = uint8_t(r.y - b.y0);
        m.apart = false;
        ++mends.count;
    }
}

// Whether every channel of p is more than kSparkleStep above that of q.
inline bool standsAbove(Shown p, Shown q)
{
    return p.v[0] - q.v[0] > kSparkleStep && p.v[1] - q.v[1] > kSparkleStep && p.v[2] - q.v[2] > kSparkleStep;
}

// The mend is for sparkles only: a candidate takes its mended bytes where, as the formula
// lights it, it stands apart from each of its neighbours in the layers, and every glint of
// two pixels or more keeps the formula's bytes. The patch's own pixels are read from the
// window, which holds them unmended until every candidate is decided; the others are lit.
void mendSparkles(const Frame& f, const Patch& b, const ivra::ImageRef<RGBA>& window, Mends& mends)
{
    const box2i inside(b.x0, b.y0, b.x1, b.y1);
    for (int k = 0; k < mends.count; ++k) {
        Mends::Mend& m = mends.list[k];
        const int x = b.x0 + m.i, y = b.y0 + m.j;
        const Shown p = shownAt(f, reinterpret_cast<const uint8_t*>(window.scanline(y) + x));
        bool apart = p.v[0] > kSparkleStep && p.v[1] > kSparkleStep && p.v[2] > kSparkleStep;
        // The patch's neighbours first: they cost nothing.
        for (int pass = 0; pass < 2 && apart; ++pass)
            for (int dy = -1; dy <= 1 && apart; ++dy)
                for (int dx = -1; dx <= 1 && apart; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= f.W || ny >= f.H)
                        continue;
                    const bool own = inside.contains(nxm::makeVec2i(nx, ny));
                    if (pass == 0 && own) {
                        apart = standsAbove(p, shownAt(f, reinterpret_cast<const uint8_t*>(window.scanline(ny) + nx)));
                    } else if (pass == 1 && !own) {
                        Alone a;
                        lightAlone(f, nx, ny, a);
                        apart = standsAbove(p, a.shown);
                    }
                }
        m.apart = apart;
    }
    for (int k = 0; k < mends.count; ++k) {
        const Mends::Mend& m = mends.list[k];
        if (!m.apart)
            continue;
        uint8_t* px = reinterpret_cast<uint8_t*>(window.scanline(b.y0 + m.j) + b.x0 + m.i);
        const Shown s = corrected(f, Shown{{m.bytes[0], m.bytes[1], m.bytes[2]}});
        px[f.order.r] = s.v[0];
        px[f.order.g] = s.v[1];
        px[f.order.b] = s.v[2];
    }
}

// The steps of a full lighting up to the glow.
void lightFully(const Frame& f, Patch& b, Row& r, Span s)
{
    loadSurface(b, r, s);
    gatherDepth(f, b, r, s);
    computeNormals(r, s);
    ambientLight(f, b, r, s);
    shadowedLight(f, b, r, s);
    diffuseLight(f, r, s);
    specularAndSky(f, b, r, s);
}

// Lights one patch row by row. Each step is one short pass over a lit span of the row, four
// pixels per SSE vector where it can, so the processor overlaps neighbouring pixels; every
// lit pixel still gets the steps, and the operations inside each step, in their order.
// `kept`, when given, holds the colours before the glow.
void lightPatch(const Frame& f, Patch& b, Row& r, Mends& mends, const ivra::ImageRef<RGBA>& window,
                const LitColours* kept, Relight relight)
{
    bool tapsReady = false;
    mends.count = 0;
    for (int y = b.y0; y < b.y1; ++y) {
        r.y = y;
        r.diffuse = f.diffuse0.scanline(y) + b.x0;
        r.materialIn = f.material0.scanline(y) + b.x0;
        uint8_t* out = reinterpret_cast<uint8_t*>(window.scanline(y) + b.x0);
        if (loadMaterial(b, r)) {
            if (!tapsReady) {
                setUpTaps(f, b, relight);
                tapsReady = true;
            }
            setGlowRow(b, r);
            r.anyCandidate = false;
            if (relight == Relight::glowOnly) {
                for (const Span s : std::span(r.spans, size_t(r.spanCount))) {
                    loadSurface(b, r, s);
                    restoreColours(b, r, s, *kept);
                    emissiveGlow(b, r, s);
                    toBytes(r, s);
                }
            } else {
                b.depthTaps.setRow(y);
                for (const Span s : std::span(r.spans, size_t(r.spanCount))) {
                    lightFully(f, b, r, s);
                    if (kept)
                        keepColours(b, r, s, *kept);
                    emissiveGlow(b, r, s);
                    toBytes(r, s);
                }
            }
            writeRow<true>(f, b, r, out);
            if (r.anyCandidate)
                for (const Span s : std::span(r.spans, size_t(r.spanCount)))
                    collectMends(f, b, r, s, out, mends);
        } else {
            writeRow<false>(f, b, r, out);
        }
    }
    if (mends.count > 0)
        mendSparkles(f, b, window, mends);
}

} // namespace

float fastLog2(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int32_t e = int32_t((bits >> 23) & 0xFF) - 128;
    uint32_t mbits = (bits & 0x807FFFFFu) | (127u << 23);
    float m;
    std::memcpy(&m, &mbits, sizeof m);
    return float(e) + m;
}

PBRCompositor::PBRCompositor()
{
    const float light1 = 0.4f;
    settings.light1Color = {{0.54f * light1, 0.5f * light1, 0.46f * light1}};
    settings.light2Dir = normalize(0.0f, 1.0f, 0.1f);
    settings.light2Color = {{0.378f, 0.35f, 0.322f}};
    settings.light3Dir = normalize(0.0f, 1.0f, 0.1f);
    settings.light3Color = {{0.378f, 0.35f, 0.322f}};
    for (int i = 0; i < 256; ++i)
        settings.exponentTable[i] = 0.8f * std::exp((1.0f - float(i) / 255.0f) * 5.5f);
}

void PBRCompositor::setColorCorrection(float lift, float gamma, float gain)
{
    setColorCorrection(lift, gamma, gain, lift, gamma, gain, lift, gamma, gain);
}

void PBRCompositor::setColorCorrection(float lift1, float gamma1, float gain1, float lift2, float gamma2, float gain2,
                                       float lift3, float gamma3, float gain3)
{
    const float lift[3] = {lift1, lift2, lift3};
    const float gain[3] = {gain1, gain2, gain3};
    const float invGamma[3] = {1.0f / gamma1, 1.0f / gamma2, 1.0f / gamma3};
    for (int i = 0; i < 256; ++i) {
        float t = float(i) / 255.0f;
        for (int k = 0; k < 3; ++k) {
            float v = ((1.0f - t) * lift[k] + t) * gain[k];
            v = nxm::clamp(std::pow(v, invGamma[k]), 0.0f, 1.0f);
            settings.colorCorrectionTables[k][i] = v == v ? uint8_t(std::floor(v * 255.0f + 0.5f)) : uint8_t(0);
        }
    }
    settings.useColorCorrection = true;
}

void PBRCompositor::compositeTile(ivra::ImageRef<RGBA> window, WindowPixelFormat format, nxm::box2i area,
                                  const Mipmap<RGBA>& diffuseMap, const Mipmap<RGBA>& materialMap,
                                  const Mipmap<L16>& depthMap, const Mipmap<RGBA>& skybox)
{
    compositeTile(window, format, area, diffuseMap, materialMap, depthMap, skybox, LitColours{}, Relight::full);
}

void PBRCompositor::compositeTile(ivra::ImageRef<RGBA> window, WindowPixelFormat format, nxm::box2i area,
                                  const Mipmap<RGBA>& diffuseMap, const Mipmap<RGBA>& materialMap,
                                  const Mipmap<L16>& depthMap, const Mipmap<RGBA>& skybox, LitColours kept,
                                  Relight relight)
{
    ByteOrder order;
    if (!byteOrderOf(format, order))
        return;
    if (diffuseMap.numLevels() < 1 || materialMap.numLevels() < 1 || depthMap.numLevels() < 1)
        return;
    const ivra::Image<RGBA>& diffuse0 = diffuseMap.level(0);
    const ivra::Image<RGBA>& material0 = materialMap.level(0);
    const ivra::Image<L16>& depth0 = depthMap.level(0);
    const int W = diffuse0.width();
    const int H = diffuse0.height();
    // The neighbourhood reads assume the three layers share one size.
    if (material0.width() != W || material0.height() != H || depth0.width() != W || depth0.height() != H)
        return;
    if (relight == Relight::none)
        return;
    const bool keeping = kept.covers(W, H);

    // Stay inside the window view and the layers whatever area the caller passes.
    const int x0 = std::max(area.min.x(), 0);
    const int y0 = std::max(area.min.y(), 0);
    const int x1 = std::min({area.max.x(), W, window.w});
    const int y1 = std::min({area.max.y(), H, window.h});

    const Frame frame(settings, diffuseMap, materialMap, depthMap, skybox, order);
    Patch patch;
    Row row;
    Mends mends;
    for (int py = y0; py < y1; py += kPatchH)
        for (int px = x0; px < x1; px += kPatchW) {
            setUpPatch(patch, px, py, std::min(px + kPatchW, x1), std::min(py + kPatchH, y1));
            const Relight how = kept.relightOf(box2i(patch.x0, patch.y0, patch.x1, patch.y1), W, H, relight);
            lightPatch(frame, patch, row, mends, window, keeping ? &kept : nullptr, how);
        }
}

} // namespace vexal
