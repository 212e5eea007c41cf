/*
 * Tests the Mipmap template for RGBA and L16 pixels: sizing by repeated halving, handing over a
 * level 0 image, the area a change in one level reaches in the next, the four reduction filters on
 * hand-worked 4 x 4 levels, whole and incremental pyramid generation, and bilinear and trilinear
 * sampling. Generated levels are checked against refReduce and refLevel, a plain reference built
 * from the filters' definitions. The helpers setRows, randomize, pixelsOf and reduced4x4 build
 * inputs and turn levels into vectors, so one wrong texel fails a whole-level comparison. The
 * PrintTo overloads let gtest print boxes and pixels readably in failure messages.
 */
#include "vexal/gui/mipmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

namespace nxm {
// Declared in the box's own namespace so gtest finds it by argument-dependent lookup and prints a
// box as min-max instead of raw bytes.
static void PrintTo(const box2i& b, std::ostream* os) { *os << b.min.toString() << "-" << b.max.toString(); }
} // namespace nxm

namespace ivra {
// Channels are cast to int; printed as uint8_t they would come out as characters.
static void PrintTo(const RGBA& c, std::ostream* os)
{
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
static void PrintTo(const L16& c, std::ostream* os) { *os << c.l; }
} // namespace ivra

namespace {

using ivra::Image;
using ivra::L16;
using ivra::RGBA;
using nxm::box2i;
using vexal::Mipmap;
using vexal::MipmapQuality;

// Short names for the four qualities, used throughout the case tables.
constexpr MipmapQuality kBox = MipmapQuality::box;
constexpr MipmapQuality kCubic = MipmapQuality::cubic;
constexpr MipmapQuality kBoxA = MipmapQuality::boxAlphaCov;
constexpr MipmapQuality kCubicA = MipmapQuality::cubicAlphaCov;

// Precondition: rows holds at least height rows of at least width entries each, indexed [y][x].
template <typename C>
void setRows(Image<C>& img, const std::vector<std::vector<C>>& rows)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.pixel(x, y) = rows[size_t(y)][size_t(x)];
}

// Copies the whole pixel span, so EXPECT_EQ compares every texel and can print the differing ones.
template <typename C>
std::vector<C> pixelsOf(const Image<C>& img)
{
    return {img.pixelSpan().begin(), img.pixelSpan().end()};
}

// Level 1 of a 4 x 4 level 0 given row by row, made with one filter.
template <typename C>
std::vector<C> reduced4x4(MipmapQuality quality, const std::vector<std::vector<C>>& rows)
{
    // A maxLevel of 1 on 4 x 4 gives a 4 x 4 level 0 and a 2 x 2 level 1, and the area (0, 0)-(2,
    // 2) covers all of level 1, so the four results come back in row order (0, 0), (1, 0), (0, 1),
    // (1, 1).
    Mipmap<C> m;
    m.size(1, 4, 4);
    setRows<C>(m.level(0), rows);
    m.generateLevel(1, quality, box2i(0, 0, 2, 2));
    return pixelsOf(m.level(1));
}

void randomize(Image<RGBA>& img, std::mt19937& rng)
{
    // Each channel is uniform over 0..255, and coin picks 0 one time in four, so about a quarter
    // of texels get alpha 0.
    std::uniform_int_distribution<int> byte(0, 255), coin(0, 3);
    for (RGBA& p : img.pixelSpan()) {
        p = RGBA{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        if (coin(rng) == 0)
            p.a = 0; // transparent runs exercise the weighted filters' zero-sum rule
    }
}

void randomize(Image<L16>& img, std::mt19937& rng)
{
    // The full 16-bit range lets sums of four large texels go past 65535, testing that the filters
    // add in a wider type.
    std::uniform_int_distribution<int> v(0, 65535);
    for (L16& p : img.pixelSpan())
        p.l = uint16_t(v(rng));
}

// ---- sizing ----

struct SizeCase
{
    // maxLevel is the highest level index asked for; levels lists the expected width and height of
    // each level made, and is empty when none is made.
    int maxLevel, width, height;
    std::vector<std::pair<int, int>> levels;
};

class MipmapSize : public testing::TestWithParam<SizeCase> {};

TEST_P(MipmapSize, LevelsFollowTheHalvingRule)
{
    const SizeCase& c = GetParam();
    Mipmap<RGBA> m;
    m.size(c.maxLevel, c.width, c.height);
    ASSERT_EQ(m.numLevels(), int(c.levels.size()));
    for (int i = 0; i < m.numLevels(); ++i) {
        EXPECT_EQ(m.level(i).width(), c.levels[size_t(i)].first) << "level " << i;
        EXPECT_EQ(m.level(i).height(), c.levels[size_t(i)].second) << "level " << i;
    }
}

// Each level halves and rounds down: 666 x 412 gives 333 x 206, 166 x 103, 83 x 51, 41 x 25, 20 x
// 12. Levels stop before a side would reach 0, so 1 x 1 keeps only level 0 and 8 x 3 stops at 4 x
// 1. A negative maxLevel or a side of 0 or less makes no levels at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MipmapSize,
    testing::Values(SizeCase{5, 666, 412, {{666, 412}, {333, 206}, {166, 103}, {83, 51}, {41, 25}, {20, 12}}},
                    SizeCase{4, 666, 412, {{666, 412}, {333, 206}, {166, 103}, {83, 51}, {41, 25}}},
                    SizeCase{12, 1, 1, {{1, 1}}},
                    SizeCase{12, 8, 3, {{8, 3}, {4, 1}}},
                    SizeCase{-1, 10, 10, {}},
                    SizeCase{3, 5, 0, {}},
                    SizeCase{3, -4, 8, {}},
                    SizeCase{0, 37, 21, {{37, 21}}}));

TEST(Mipmap, SizingAgainClearsEveryLevel)
{
    Mipmap<L16> m;
    m.size(2, 8, 8);
    for (int i = 0; i < m.numLevels(); ++i)
        for (L16& p : m.level(i).pixelSpan())
            p.l = 777;
    // Sizing to the same dimensions again still zeroes every level, so no earlier content
    // survives.
    m.size(2, 8, 8);
    ASSERT_EQ(m.numLevels(), 3);
    for (int i = 0; i < m.numLevels(); ++i)
        for (const L16& p : m.level(i).pixelSpan())
            ASSERT_EQ(p.l, 0) << "level " << i;
}

TEST(Mipmap, ReplaceLevel0TakesOverPixelsOfTheSameSizeOnly)
{
    Mipmap<RGBA> m;
    m.size(3, 4, 2);
    Image<RGBA> img(4, 2);
    img.pixel(3, 1) = RGBA{1, 2, 3, 4};
    // The storage pointer is kept to show the image's buffer is moved in, not copied.
    const RGBA* storage = img.pixels();
    ASSERT_TRUE(m.replaceLevel0(std::move(img)));
    EXPECT_EQ(m.level(0).pixels(), storage);
    EXPECT_EQ(m.level(0).pixel(3, 1), (RGBA{1, 2, 3, 4}));

    Image<RGBA> wrong(3, 2);
    // A 3 x 2 image against a 4 x 2 level 0 is refused, and the buffer taken over before stays in
    // place.
    EXPECT_FALSE(m.replaceLevel0(std::move(wrong)));
    EXPECT_EQ(m.level(0).pixels(), storage);
    Mipmap<RGBA> none;
    // With no levels there is no size to match, so even an empty image is refused.
    EXPECT_FALSE(none.replaceLevel0(Image<RGBA>(0, 0)));
}

// ---- affected areas ----

struct ImpactCase
{
    // quality picks the filter; area is the changed box in a level of width by height; expected is
    // the box it reaches in the next level.
    MipmapQuality quality;
    box2i area;
    int width, height;
    box2i expected;
};

class MipmapImpact : public testing::TestWithParam<ImpactCase> {};

TEST_P(MipmapImpact, AreaOfNextLevel)
{
    const ImpactCase& c = GetParam();
    // The reached area depends only on quality and geometry, so both pixel types must answer
    // alike.
    EXPECT_EQ(Mipmap<RGBA>::impactOnNextLevel(c.quality, c.area, c.width, c.height), c.expected);
    EXPECT_EQ(Mipmap<L16>::impactOnNextLevel(c.quality, c.area, c.width, c.height), c.expected);
}

// Box: changed columns 11..20 feed texels 5..10, giving (5, 5, 11, 11). Cubic texel x reads
// columns 2x-1 to 2x+2, so columns 10..19 reach x from 4 (2x+2 >= 10) to 10 (2x-1 <= 19), giving
// (4, 4, 11, 11). The 333 x 206 cases clamp to the 166 x 103 next level, and (-9, -9)-(3, 3) is
// clipped at 0 before halving.
INSTANTIATE_TEST_SUITE_P(
    Cases, MipmapImpact,
    testing::Values(ImpactCase{kBox, box2i(11, 11, 21, 21), 666, 412, box2i(5, 5, 11, 11)},
                    ImpactCase{kBoxA, box2i(11, 11, 21, 21), 666, 412, box2i(5, 5, 11, 11)},
                    ImpactCase{kCubic, box2i(10, 10, 20, 20), 666, 412, box2i(4, 4, 11, 11)},
                    ImpactCase{kCubicA, box2i(10, 10, 20, 20), 666, 412, box2i(4, 4, 11, 11)},
                    ImpactCase{kCubic, box2i(0, 0, 1, 1), 666, 412, box2i(0, 0, 1, 1)},
                    // odd-width level: the last column has no counterpart
                    ImpactCase{kBox, box2i(0, 0, 333, 206), 333, 206, box2i(0, 0, 166, 103)},
                    ImpactCase{kCubic, box2i(0, 0, 333, 206), 333, 206, box2i(0, 0, 166, 103)},
                    ImpactCase{kCubicA, box2i(330, 200, 333, 206), 333, 206, box2i(164, 99, 166, 103)},
                    ImpactCase{kBox, box2i(-9, -9, 3, 3), 10, 10, box2i(0, 0, 2, 2)}));

// ---- the four filters on hand-computed 4 x 4 levels ----

TEST(MipmapFilter, BoxOnL16RoundsHalfUpWithoutOverflow)
{
    // The last sum, 196607, does not fit in 16 bits, so the result 49151 shows the sum was taken
    // wider before shifting.
    const std::vector<std::vector<L16>> level0 = {
        {{1}, {2}, {3}, {4}},
        {{5}, {6}, {7}, {9}},
        {{10}, {0}, {0}, {65535}},
        {{0}, {0}, {65535}, {65535}}};
    // (1+2+5+6+2)>>2, (3+4+7+9+2)>>2, (10+2)>>2, (3*65535+2)>>2
    EXPECT_EQ(reduced4x4(kBox, level0), (std::vector<L16>{{4}, {6}, {3}, {49151}}));
}

TEST(MipmapFilter, CubicOnL16ReducesRowsFirstWithClampedTaps)
{
    // Output (0, 0) reads columns 0, 0, 1, 2 and rows 0, 0, 1, 2: the tap left of the edge repeats
    // column or row 0.
    const std::vector<std::vector<L16>> level0 = {
        {{1}, {2}, {3}, {4}},
        {{5}, {6}, {7}, {9}},
        {{10}, {0}, {0}, {65535}},
        {{0}, {0}, {65535}, {65535}}};
    // Output (1, 0): columns 1, 2, 3, 3 and rows 0, 0, 1, 2. Row sums (a+3b+3c+d+4)>>3 are
    // 3, 3, 8, 32768; then (3+9+24+32768+4)>>3 = 4101. Reducing columns first would give 4100.
    EXPECT_EQ(reduced4x4(kCubic, level0), (std::vector<L16>{{4}, {4101}, {4099}, {40961}}));
}

TEST(MipmapFilter, BoxOnRGBAAveragesEveryChannel)
{
    const std::vector<std::vector<RGBA>> level0 = {
        {{0, 0, 0, 0}, {0, 255, 1, 3}, {10, 20, 30, 40}, {11, 21, 31, 41}},
        {{0, 0, 1, 1}, {1, 255, 0, 3}, {12, 22, 32, 42}, {13, 23, 33, 43}},
        {{255, 255, 255, 255}, {255, 255, 255, 255}, {9, 9, 9, 9}, {0, 0, 0, 0}},
        {{255, 255, 255, 255}, {254, 254, 254, 254}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    // Output (0, 0) worked: g is (0+255+0+255+2)>>2 = 128, a is (0+3+1+3+2)>>2 = 2. Output (1, 1)
    // is (9+0+0+0+2)>>2 = 2 on every channel.
    EXPECT_EQ(reduced4x4(kBox, level0),
              (std::vector<RGBA>{{0, 128, 1, 2}, {12, 22, 32, 42}, {255, 255, 255, 255}, {2, 2, 2, 2}}));
}

TEST(MipmapFilter, BoxAlphaCovWeightsColoursByAlpha)
{
    // Output (1, 1) has all alphas 255, so S = 1020 and r = (46*255 + 510)/1020 = 12, a plain
    // average; its alpha is (1020+2)>>2 = 255.
    const std::vector<std::vector<RGBA>> level0 = {
        {{255, 0, 0, 255}, {0, 0, 255, 1}, {10, 20, 30, 0}, {40, 50, 60, 0}},
        {{9, 9, 9, 0}, {7, 7, 7, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}},
        {{100, 0, 0, 100}, {0, 200, 0, 50}, {10, 20, 30, 255}, {11, 21, 31, 255}},
        {{50, 50, 50, 255}, {255, 255, 255, 3}, {12, 22, 32, 255}, {13, 23, 33, 255}}};
    // (0, 0): S = 256, r = (255*255+128)/256 = 254, b = (255+128)/256 = 1, a = (256+2)>>2 = 64.
    // (1, 0): all alphas 0, so the top-left texel is kept, colour included.
    // (0, 1): S = 408, r = (100*100+50*255+255*3+204)/408 = 58, b = (50*255+255*3+204)/408 = 33.
    EXPECT_EQ(reduced4x4(kBoxA, level0),
              (std::vector<RGBA>{{254, 0, 1, 64}, {10, 20, 30, 0}, {58, 58, 33, 102}, {12, 22, 32, 255}}));
}

TEST(MipmapFilter, CubicAlphaCovWeightsByOneThreeThreeOneTimesAlpha)
{
    const std::vector<std::vector<RGBA>> level0 = {
        {{200, 0, 0, 255}, {0, 100, 0, 0}, {0, 0, 50, 10}, {90, 90, 90, 200}},
        {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {5, 5, 5, 100}},
        {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 0, 0, 64}, {0, 128, 0, 192}},
        {{1, 2, 3, 4}, {50, 60, 70, 80}, {33, 66, 99, 0}, {250, 240, 230, 255}}};
    // (0, 0), columns 0, 0, 1, 2 and rows 0, 0, 1, 2:
    //   row 0: S = 255 + 3*255 + 3*0 + 10 = 1030, r = (200*1020 + 515)/1030 = 198, a = (1030+4)>>3 = 129
    //   row 1: all alphas 0, so it is its column-0 texel (10, 20, 30, 0)
    //   row 2: (145, 141, 141, 231); the final step over the byte rows gives (182, 44, 44, 93).
    // (1, 0) and (1, 1) differ when columns are reduced first: (56, 68, 52, 90), (132, 153, 114, 132).
    EXPECT_EQ(reduced4x4(kCubicA, level0),
              (std::vector<RGBA>{{182, 44, 44, 93}, {56, 69, 53, 90}, {130, 128, 129, 103}, {131, 154, 114, 132}}));
}

TEST(MipmapFilter, L16TreatsAlphaQualitiesAsPlainOnes)
{
    // Fixed seeds make every random test repeat exactly. L16 has no alpha, so the alpha-weighted
    // qualities must give the same level 1 as their plain counterparts.
    std::mt19937 rng(5);
    for (auto [weighted, plain] : {std::pair{kBoxA, kBox}, std::pair{kCubicA, kCubic}}) {
        Mipmap<L16> a, b;
        // 9 x 7 has an odd width and height; level 1 is 4 x 3, which the area (0, 0)-(4, 3) covers
        // fully.
        a.size(1, 9, 7);
        b.size(1, 9, 7);
        randomize(a.level(0), rng);
        b.level(0) = a.level(0);
        a.generateLevel(1, weighted, box2i(0, 0, 4, 3));
        b.generateLevel(1, plain, box2i(0, 0, 4, 3));
        EXPECT_EQ(pixelsOf(a.level(1)), pixelsOf(b.level(1)));
    }
}

// ---- whole levels and incremental regeneration against a plain reference ----

template <typename C>
C refReduce(MipmapQuality q, C a, C b, C c, C d);

// Weights are 1, 1, 1, 1 with shift 2 for box, and 1, 3, 3, 1 with shift 3 for cubic, so the shift
// divides by the weights' sum. Plain qualities round each channel half up. Weighted ones weight
// each colour by weight times alpha, divide by S rounding to nearest, and set alpha to S over the
// weights' sum. When S is 0 the first texel is returned whole, colour included. The largest sum,
// 8*255*255, fits in int.
template <>
RGBA refReduce(MipmapQuality q, RGBA a, RGBA b, RGBA c, RGBA d)
{
    const RGBA t[4] = {a, b, c, d};
    const bool cubic = q == kCubic || q == kCubicA;
    const int w[4] = {1, cubic ? 3 : 1, cubic ? 3 : 1, 1};
    const int shift = cubic ? 3 : 2;
    int out[4];
    if (q == kBox || q == kCubic) {
        for (int ch = 0; ch < 4; ++ch) {
            int s = 0;
            for (int i = 0; i < 4; ++i)
                s += w[i] * t[i].channel(ch);
            out[ch] = (s + (1 << (shift - 1))) >> shift;
        }
    } else {
        int s = 0;
        for (int i = 0; i < 4; ++i)
            s += w[i] * t[i].a;
        if (s == 0)
            return a;
        for (int ch = 0; ch < 3; ++ch) {
            int sum = 0;
            for (int i = 0; i < 4; ++i)
                sum += w[i] * t[i].a * t[i].channel(ch);
            out[ch] = (sum + s / 2) / s;
        }
        out[3] = (s + (1 << (shift - 1))) >> shift;
    }
    return RGBA{uint8_t(out[0]), uint8_t(out[1]), uint8_t(out[2]), uint8_t(out[3])};
}

// Any quality other than kBox takes the 1, 3, 3, 1 weights; this reference is only called here
// with kBox and kCubic for L16.
template <>
L16 refReduce(MipmapQuality q, L16 a, L16 b, L16 c, L16 d)
{
    if (q == kBox)
        return L16{uint16_t((a.l + b.l + c.l + d.l + 2) >> 2)};
    return L16{uint16_t((a.l + 3 * b.l + 3 * c.l + d.l + 4) >> 3)};
}

// The next level of src by the filter's definition, over its whole area.
template <typename C>
Image<C> refLevel(const Image<C>& src, MipmapQuality q)
{
    // The next level is half size rounded down, so an odd last column or row of src is read only
    // as a clamped cubic tap.
    Image<C> dst(src.width() / 2, src.height() / 2);
    const int w = src.width(), h = src.height();
    for (int y = 0; y < dst.height(); ++y) {
        for (int x = 0; x < dst.width(); ++x) {
            if (q == kBox || q == kBoxA) {
                dst.pixel(x, y) = refReduce(q, src.pixel(2 * x, 2 * y), src.pixel(2 * x + 1, 2 * y),
                                            src.pixel(2 * x, 2 * y + 1), src.pixel(2 * x + 1, 2 * y + 1));
                continue;
            }
            // Cubic taps are clamped to the level: with w = 5, x = 0 reads columns 0, 0, 1, 2 and
            // x = 2 reads 3, 4, 5 clamped to 4, 4.
            const int cs[4] = {std::max(0, 2 * x - 1), 2 * x, 2 * x + 1, std::min(2 * x + 2, w - 1)};
            const int rs[4] = {std::max(0, 2 * y - 1), 2 * y, 2 * y + 1, std::min(2 * y + 2, h - 1)};
            // Each of the four rows is reduced across and rounded into a pixel first, then the
            // four results are reduced down; the L16 cubic test shows this order changes results.
            C r[4];
            for (int k = 0; k < 4; ++k)
                r[k] = refReduce(q, src.pixel(cs[0], rs[k]), src.pixel(cs[1], rs[k]), src.pixel(cs[2], rs[k]),
                                 src.pixel(cs[3], rs[k]));
            dst.pixel(x, y) = refReduce(q, r[0], r[1], r[2], r[3]);
        }
    }
    return dst;
}

// 150 x 122 with maxLevel 5 gives 6 levels. generateMipmaps(kBox) is expected to use box for
// levels 1 and 2 and cubic from level 3; the EXPECT_NE confirms the random data tells the two
// filters apart.
TEST(MipmapGenerate, BoxTurnsCubicFromLevelThree)
{
    std::mt19937 rng(42);
    Mipmap<RGBA> m;
    m.size(5, 150, 122);
    ASSERT_EQ(m.numLevels(), 6);
    randomize(m.level(0), rng);
    m.generateMipmaps(kBox);
    for (int l = 1; l < m.numLevels(); ++l) {
        const MipmapQuality used = l < 3 ? kBox : kCubic;
        const MipmapQuality other = l < 3 ? kCubic : kBox;
        EXPECT_EQ(pixelsOf(m.level(l)), pixelsOf(refLevel(m.level(l - 1), used))) << "level " << l;
        EXPECT_NE(pixelsOf(m.level(l)), pixelsOf(refLevel(m.level(l - 1), other))) << "level " << l;
    }
}

TEST(MipmapGenerate, WeightedQualityKeepsItsFilterOnEveryLevel)
{
    std::mt19937 rng(43);
    // Unlike kBox, each of these qualities is expected to use its own filter for every level.
    for (MipmapQuality q : {kBoxA, kCubicA, kCubic}) {
        Mipmap<RGBA> m;
        m.size(4, 67, 90);
        randomize(m.level(0), rng);
        m.generateMipmaps(q);
        for (int l = 1; l < m.numLevels(); ++l)
            EXPECT_EQ(pixelsOf(m.level(l)), pixelsOf(refLevel(m.level(l - 1), q))) << "level " << l;
    }
}

// generateFrom gives the levels of size, replaceLevel0 and generateMipmaps, and takes the
// picture over; an empty picture leaves no levels.
TEST(MipmapGenerate, FromAPictureMatchesSizeReplaceAndGenerate)
{
    std::mt19937 rng(44);
    // maxLevel 12 is cut short by the sizes, 1 x 5 has no level below 0 since 1/2 is 0, and
    // maxLevel 0 keeps only the picture.
    for (const auto& [w, h, maxLevel, q] : {std::tuple{150, 122, 12, kBox}, std::tuple{67, 90, 3, kCubicA},
                                            std::tuple{1, 5, 12, kBox}, std::tuple{9, 9, 0, kBox}}) {
        Image<RGBA> picture(w, h);
        randomize(picture, rng);
        Image<RGBA> copy = picture;
        Mipmap<RGBA> want;
        want.size(maxLevel, w, h);
        ASSERT_TRUE(want.replaceLevel0(std::move(copy)));
        want.generateMipmaps(q);

        const RGBA* storage = picture.pixels();
        Mipmap<RGBA> got;
        // got starts with other levels, showing generateFrom replaces whatever was sized before.
        got.size(2, 4, 4);
        got.generateFrom(maxLevel, std::move(picture), q);
        ASSERT_EQ(got.numLevels(), want.numLevels()) << w << "x" << h;
        EXPECT_EQ(got.level(0).pixels(), storage);
        for (int l = 0; l < got.numLevels(); ++l) {
            ASSERT_EQ(got.level(l).width(), want.level(l).width());
            ASSERT_EQ(got.level(l).height(), want.level(l).height());
            EXPECT_EQ(pixelsOf(got.level(l)), pixelsOf(want.level(l))) << w << "x" << h << " level " << l;
        }
    }
    Mipmap<RGBA> none;
    none.size(3, 8, 8);
    // A picture of width 0 leaves no levels, even where levels existed.
    none.generateFrom(12, Image<RGBA>(0, 4), kBox);
    EXPECT_EQ(none.numLevels(), 0);
}

TEST(MipmapGenerate, LevelWritesOnlyItsArea)
{
    std::mt19937 rng(7);
    Mipmap<RGBA> m;
    m.size(1, 20, 20);
    randomize(m.level(0), rng);
    // Level 1 is filled with a marker first, so any texel written outside the area shows up as a
    // mismatch.
    for (RGBA& p : m.level(1).pixelSpan())
        p = RGBA{1, 2, 3, 4};
    const box2i area(3, 2, 7, 9);
    m.generateLevel(1, kCubicA, area);
    const Image<RGBA> ref = refLevel(m.level(0), kCubicA);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            // The area is half-open: texels x 3..6 and y 2..8 are regenerated, the rest keep the
            // marker.
            const RGBA expected = area.contains(nxm::makeVec2i(x, y)) ? ref.pixel(x, y) : RGBA{1, 2, 3, 4};
            ASSERT_EQ(m.level(1).pixel(x, y), expected) << x << "," << y;
        }
}

TEST(MipmapGenerate, OutOfRangeLevelsAndAreasAreHarmless)
{
    Mipmap<L16> m;
    m.size(2, 8, 8);
    for (L16& p : m.level(0).pixelSpan())
        p.l = 1000;
    // Level 0 has no level above it and level 3 is past the last index 2, so both calls are
    // expected to change nothing.
    m.generateLevel(0, kBox, box2i(0, 0, 8, 8));
    m.generateLevel(3, kBox, box2i(0, 0, 8, 8));
    // An out-of-range level answers an empty box and writes nothing, which the check on level 1
    // still being 0 confirms.
    EXPECT_EQ(m.generateNextLevel(kBox, box2i(0, 0, 8, 8), 7), box2i(0, 0, 0, 0));
    for (const L16& p : m.level(1).pixelSpan())
        ASSERT_EQ(p.l, 0);
    // Every level 0 texel is 1000, so after clipping every level 1 texel averages to exactly 1000
    // with either filter.
    m.generateLevel(1, kCubic, box2i(-100, -100, 1000, 1000)); // clipped to the level
    for (const L16& p : m.level(1).pixelSpan())
        ASSERT_EQ(p.l, 1000);
}

// Regenerating only the propagated area of a changed rectangle must give the same pyramid
// as regenerating every level in full.
template <typename C>
void checkIncremental(int maxLevel, MipmapQuality lowQ, int lowUpTo, MipmapQuality highQ, uint32_t seed)
{
    std::mt19937 rng(seed);
    // An odd width exercises the unused last column and the clamped cubic taps.
    const int w = 97, h = 66;
    // Levels up to lowUpTo use lowQ and those above use highQ, the same split the full build below
    // uses.
    auto qualityOf = [&](int l) { return l <= lowUpTo ? lowQ : highQ; };
    Mipmap<C> m;
    m.size(maxLevel, w, h);
    randomize(m.level(0), rng);
    for (int l = 1; l < m.numLevels(); ++l)
        m.generateLevel(l, qualityOf(l), box2i(0, 0, m.level(l).width(), m.level(l).height()));

    std::uniform_int_distribution<int> px(0, w - 1), py(0, h - 1);
    for (int trial = 0; trial < 60; ++trial) {
        int x0 = px(rng), x1 = px(rng), y0 = py(rng), y1 = py(rng);
        // Taking min and max with one added makes a box at least 1 x 1 wherever the two points
        // fall.
        box2i changed(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
        Image<C> patch(w, h);
        randomize(patch, rng);
        for (int y = changed.min.y(); y < changed.max.y(); ++y)
            for (int x = changed.min.x(); x < changed.max.x(); ++x)
                m.level(0).pixel(x, y) = patch.pixel(x, y);

        // Each level's returned area feeds the next call, so only what the change can reach is
        // regenerated. The pyramid is never rebuilt between trials, so a texel missed in any of
        // the 60 trials carries into later comparisons.
        box2i area = changed;
        for (int l = 1; l < m.numLevels(); ++l)
            area = m.generateNextLevel(qualityOf(l), area, l);

        for (int l = 1; l < m.numLevels(); ++l)
            ASSERT_EQ(pixelsOf(m.level(l)), pixelsOf(refLevel(m.level(l - 1), qualityOf(l))))
                << "trial " << trial << " level " << l;
    }
}

TEST(MipmapGenerate, IncrementalMatchesFullForTheDiffuseScheme)
{
    // Levels 1 with boxAlphaCov and 2 to 5 with cubicAlphaCov, over six levels.
    checkIncremental<RGBA>(5, kBoxA, 1, kCubicA, 11);
}

TEST(MipmapGenerate, IncrementalMatchesFullForTheDepthScheme)
{
    // Levels 1 and 2 with box and 3 and 4 with cubic, over five levels.
    checkIncremental<L16>(4, kBox, 2, kCubic, 12);
}

TEST(MipmapGenerate, NextLevelAnswersTheImpactArea)
{
    Mipmap<RGBA> m;
    m.size(2, 666, 412);
    // The answers equal impactOnNextLevel for the level read: 666 x 412 for level 1 and its 333 x
    // 206 half for level 2, which clips nothing here.
    EXPECT_EQ(m.generateNextLevel(kCubicA, box2i(10, 10, 20, 20), 1), box2i(4, 4, 11, 11));
    EXPECT_EQ(m.generateNextLevel(kBoxA, box2i(11, 11, 21, 21), 2), box2i(5, 5, 11, 11));
}

// ---- sampling ----

TEST(MipmapSample, TexelCentresReturnTexelsExactly)
{
    std::mt19937 rng(3);
    Mipmap<RGBA> c;
    Mipmap<L16> d;
    c.size(3, 40, 24);
    d.size(3, 40, 24);
    // Each level is filled independently, so a sample can only match if it reads just the level
    // asked for.
    for (int l = 0; l < 4; ++l) {
        randomize(c.level(l), rng);
        randomize(d.level(l), rng);
    }
    for (int l = 0; l < 4; ++l) {
        const float s = float(1 << l);
        // The last column and row are excluded: the clamp stops 0.001 short of them.
        for (int j = 0; j + 1 < c.level(l).height(); ++j) {
            for (int i = 0; i + 1 < c.level(l).width(); ++i) {
                // Coordinates are in level 0 pixels, so the centre of texel i at level l is (i +
                // 0.5) * 2^l: texel 3 of level 2 is at x = 14.
                const float x = (i + 0.5f) * s, y = (j + 0.5f) * s;
                const RGBA t = c.level(l).pixel(i, j);
                const nxm::vec4f v = c.linearSample(l, x, y);
                ASSERT_EQ(v.v[0], t.r);
                ASSERT_EQ(v.v[1], t.g);
                ASSERT_EQ(v.v[2], t.b);
                ASSERT_EQ(v.v[3], t.a);
                ASSERT_EQ(d.linearSample(l, x, y), float(d.level(l).pixel(i, j).l));
            }
        }
    }
}

TEST(MipmapSample, BilinearBetweenCentres)
{
    Mipmap<L16> d;
    d.size(0, 3, 2);
    // Half a pixel is taken from the coordinates before blending: x = 1.0 is 0.5 between columns 0
    // and 1, and (1.0, 1.0) averages (0+1000+4000+8000)/4 = 3250.
    setRows<L16>(d.level(0), {{{0}, {1000}, {3000}}, {{4000}, {8000}, {0}}});
    struct Case
    {
        float x, y, expected;
    } cases[] = {
        {1.0f, 0.5f, 500.0f},   // halfway between (0, 0) and (1, 0)
        {1.0f, 1.0f, 3250.0f},  // the mean of the four top-left texels
        {2.0f, 0.75f, 2500.0f}, // fx = 0.5, fy = 0.25: 2000 * 0.75 + 6000 * 0.25
        {-5.0f, 0.5f, 0.0f},    // left of the image clamps to column 0
        {0.5f, -5.0f, 0.0f},
        {0.5f, 50.0f, 4000.0f * 0.999f}, // below: 0.001 of row 0 and 0.999 of row 1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(d.linearSample(0, c.x, c.y), c.expected, 0.05f) << c.x << "," << c.y;
}

TEST(MipmapSample, RightOfTheImageStopsJustShortOfTheLastTexel)
{
    Mipmap<L16> d;
    d.size(0, 4, 1);
    setRows<L16>(d.level(0), {{{7}, {9}, {0}, {60000}}});
    // Far right clamps to 0.001 short of the last column, so the result blends 0.001 of column 2
    // (0) with 0.999 of column 3.
    const float v = d.linearSample(0, 1000.0f, 0.5f);
    EXPECT_NEAR(v, 0.001f * 0.0f + 0.999f * 60000.0f, 0.5f);
    EXPECT_LT(v, 60000.0f);
}

TEST(MipmapSample, PremultipliedScalesByAlpha)
{
    Mipmap<RGBA> c;
    c.size(0, 3, 1);
    setRows<RGBA>(c.level(0), {{{200, 100, 50, 0}, {200, 100, 50, 255}, {0, 0, 0, 0}}});
    // With the flag every channel, alpha included, is scaled by alpha/255, so alpha 0 gives all
    // zeros.
    const nxm::vec4f transparent = c.linearSample(0, 0.5f, 0.5f, true);
    for (float v : transparent.v)
        EXPECT_EQ(v, 0.0f);
    const nxm::vec4f opaque = c.linearSample(0, 1.5f, 0.5f, true);
    const float expected[4] = {200, 100, 50, 255};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(opaque.v[k], expected[k], 1e-3f);

    setRows<RGBA>(c.level(0), {{{200, 100, 50, 51}, {0, 0, 0, 0}, {0, 0, 0, 0}}});
    // 51/255 is 0.2, so 200 becomes 40 and alpha 51 becomes 10.2.
    const nxm::vec4f fifth = c.linearSample(0, 0.5f, 0.5f, true); // alpha 51 = 255 / 5
    const float scaled[4] = {40, 20, 10, 10.2f};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(fifth.v[k], scaled[k], 1e-3f);
    // Without the flag the same texel comes back unscaled.
    const nxm::vec4f plain = c.linearSample(0, 0.5f, 0.5f);
    EXPECT_EQ(plain.v[0], 200.0f);
}

TEST(MipmapSample, LevelIsClampedAndBadCoordinatesStayInside)
{
    Mipmap<L16> d;
    d.size(2, 8, 8);
    // Levels are uniform at 100, 200 and 300, so the value shows which level was read wherever the
    // coordinates land.
    for (int l = 0; l < 3; ++l)
        for (L16& p : d.level(l).pixelSpan())
            p.l = uint16_t(100 * (l + 1));
    // Level -3 is clamped to 0 and 99 to the last level, 2.
    EXPECT_EQ(d.linearSample(-3, 4, 4), 100.0f);
    EXPECT_EQ(d.linearSample(99, 4, 4), 300.0f);
    // NaN and infinite coordinates still land inside level 1 and give its value.
    EXPECT_EQ(d.linearSample(1, std::nanf(""), std::nanf("")), 200.0f);
    EXPECT_EQ(d.linearSample(1, INFINITY, -INFINITY), 200.0f);

    Mipmap<L16> empty;
    // An unsized mipmap samples as zero, and its trilinear alpha is zero too.
    EXPECT_EQ(empty.linearSample(0, 1, 1), 0.0f);
    Mipmap<RGBA> emptyColour;
    EXPECT_EQ(emptyColour.linearMipmapSample(1.5f, 1, 1).v[3], 0.0f);
}

TEST(MipmapSample, TrilinearBlendsNeighbouringLevels)
{
    Mipmap<RGBA> c;
    c.size(3, 16, 16);
    // Uniform levels make the position irrelevant, leaving only the level blend under test.
    const uint8_t levelValue[4] = {10, 50, 90, 250};
    for (int l = 0; l < 4; ++l)
        for (RGBA& p : c.level(l).pixelSpan())
            p = RGBA{levelValue[l], uint8_t(levelValue[l] / 2), 0, 255};
    struct Case
    {
        float level, expectedR;
    } cases[] = {
        {2.25f, 0.75f * 90 + 0.25f * 250},
        {0.5f, 0.5f * 10 + 0.5f * 50},
        {1.0f, 50.0f},
        {7.5f, 250.0f},  // beyond the last level both samples come from it
        {-2.0f, 10.0f},  // negative levels sample level 0
        {3.0f, 250.0f},
    };
    for (const Case& k : cases) {
        // A fractional level blends the level below with the next by the fraction: 2.25 gives 0.75
        // of level 2 and 0.25 of level 3.
        const nxm::vec4f v = c.linearMipmapSample(k.level, 5.0f, 7.0f);
        EXPECT_NEAR(v.v[0], k.expectedR, 1e-3f) << k.level;
        EXPECT_NEAR(v.v[3], 255.0f, 1e-3f) << k.level;
    }
}

} // namespace
