/*
 * Tests the anti-aliased fill routines fillRectFloat, aaFillRect and aaFillSector against
 * reference images built in the test. Rectangles at least two pixels wide and high are compared
 * with byArea, which blends each pixel by the fraction of it the rectangle covers. Smaller
 * rectangles, zero heights, clipping inside a cropped view, and far or non-finite coordinates each
 * get their own tests. Sectors are drawn on a 41x41 canvas around (20, 20) and checked for radial
 * coverage, symmetry, angle directions with y growing downward, wrapping when the start angle is
 * past the end, and non-finite inputs. firstDifference turns a mismatch into text naming the first
 * differing pixel.
 */
#include "vexal/gui/drawex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ivra::Image;
using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;
using vexal::aaFillRect;
using vexal::aaFillSector;
using vexal::fillRectFloat;

constexpr float kPi = std::numbers::pi_v<float>;

// Fills every pixel with one value, so each test starts from a known background.
template <typename C>
Image<C> canvas(int w, int h, C fill)
{
    Image<C> img(w, h);
    for (C& p : img.pixelSpan())
        p = fill;
    return img;
}

std::string show(RGBA p)
{
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
           std::to_string(p.a) + ")";
}
std::string show(L16 p) { return std::to_string(p.l); }

// Returns an empty string when the images match, otherwise the first differing pixel in row order
// with both values. Only a's dimensions are walked, so both images must be the same size.
template <typename C>
std::string firstDifference(const Image<C>& a, const Image<C>& b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y)))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " + show(a.pixel(x, y)) +
                       " vs " + show(b.pixel(x, y));
    return "";
}

// The part of pixel i's span [i, i + 1) inside [lo, hi].
float overlap(int i, float lo, float hi)
{
    return std::max(0.0f, std::min(hi, float(i + 1)) - std::max(lo, float(i)));
}

// Every pixel blended with the area of it that the rectangle covers. This is what a rectangle
// at least two pixels wide and high must give.
template <typename C>
Image<C> byArea(Image<C> img, float x1, float y1, float x2, float y2, C colour)
{
    // Reversed corners describe the same rectangle, matching kRects entries such as {6, 5, 2, 3}.
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const float area = overlap(x, x1, x2) * overlap(y, y1, y2);
            // Coverage becomes an alpha rounded to the nearest step of the channel range. For
            // RGBA, a half-covered pixel gets int(0.5 * 255 + 0.5) = 128, as
            // HalfCoveredColumnBlendsWith128 expects.
            const auto alpha = typename C::Channel(int32_t(area * float(C::channelMax) + 0.5f));
            img.pixel(x, y) = ivra::blendColor(colour, img.pixel(x, y), alpha);
        }
    return img;
}

struct Rect
{
    float x1, y1, x2, y2;
};

void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(" << r.x1 << ", " << r.y1 << ")-(" << r.x2 << ", " << r.y2 << ")";
}

// All inside a 12 x 10 view, at least two pixel columns and rows wide.
const Rect kRects[] = {
    {2, 3, 6, 5},           {2.5f, 3, 6, 5},           {6, 5, 2, 3},          {6, 3, 2.5f, 5},
    {1.25f, 1.75f, 7.5f, 6.0625f}, {0, 0, 11.9375f, 9.5f}, {3.875f, 2.125f, 5.0625f, 3.9375f},
    {0.3f, 0.7f, 9.2f, 8.9f}, {10.5f, 8.25f, 1.5f, 1.75f},
};

class RectByArea : public ::testing::TestWithParam<Rect>
{
};

// Both fill functions must give the same by-area result for these rectangles.
TEST_P(RectByArea, RgbaPixelsTakeTheirCoveredArea)
{
    const Rect& r = GetParam();
    // The background alpha is 40 rather than opaque, so the blend of the alpha channel is checked
    // as well.
    const Image<RGBA> before = canvas(12, 10, RGBA{10, 200, 30, 40});
    const RGBA colour{250, 20, 128, 255};
    Image<RGBA> a = before, b = before;
    fillRectFloat(a, r.x1, r.y1, r.x2, r.y2, colour);
    aaFillRect(b, r.x1, r.y1, r.x2, r.y2, colour);
    const Image<RGBA> want = byArea(before, r.x1, r.y1, r.x2, r.y2, colour);
    EXPECT_EQ(firstDifference(a, want), "") << "fillRectFloat";
    EXPECT_EQ(firstDifference(b, want), "") << "aaFillRect";
}

TEST_P(RectByArea, L16PixelsTakeTheirCoveredArea)
{
    const Rect& r = GetParam();
    const Image<L16> before = canvas(12, 10, L16{1234});
    const L16 depth{60000};
    Image<L16> a = before, b = before;
    fillRectFloat(a, r.x1, r.y1, r.x2, r.y2, depth);
    aaFillRect(b, r.x1, r.y1, r.x2, r.y2, depth);
    const Image<L16> want = byArea(before, r.x1, r.y1, r.x2, r.y2, depth);
    EXPECT_EQ(firstDifference(a, want), "") << "fillRectFloat";
    EXPECT_EQ(firstDifference(b, want), "") << "aaFillRect";
}

INSTANTIATE_TEST_SUITE_P(Drawex, RectByArea, ::testing::ValuesIn(kRects));

// Whole-pixel corners cover pixels 2 to 5 and rows 3 to 4 at full strength. The max edges are
// exclusive, and no neighbouring pixel may change.
TEST(FillRectFloat, IntegerCornersChangeExactlyTheirPixels)
{
    const RGBA background{1, 2, 3, 4}, colour{90, 80, 70, 60};
    Image<RGBA> img = canvas(10, 8, background);
    fillRectFloat(img, 2, 3, 6, 5, colour);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(img.pixel(x, y), (x >= 2 && x < 6 && y >= 3 && y < 5) ? colour : background) << x << "," << y;
}

// Column 2 spans [2, 3) and is covered from 2.5, so it has coverage 0.5 and alpha 128. Blending
// over transparent black gives {100, 50, 0, 128}, which the last check pins.
TEST(FillRectFloat, HalfCoveredColumnBlendsWith128)
{
    const RGBA background{0, 0, 0, 0}, colour{200, 100, 0, 255};
    Image<RGBA> img = canvas(10, 8, background);
    fillRectFloat(img, 2.5f, 3, 6, 5, colour);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            RGBA want = background;
            if (y >= 3 && y < 5 && x == 2)
                want = ivra::blendColor(colour, background, 128);
            else if (y >= 3 && y < 5 && x > 2 && x < 6)
                want = colour;
            EXPECT_EQ(img.pixel(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(img.pixel(2, 3), (RGBA{100, 50, 0, 128}));
}

// byArea would give zero coverage here. Instead, a zero-height rectangle paints row 0 at full
// colour for x < 10.
TEST(FillRectFloat, ZeroHeightPaintsItsRowAtFullStrength)
{
    const RGBA background{5, 5, 5, 5}, colour{200, 150, 100, 50};
    Image<RGBA> img = canvas(12, 3, background);
    fillRectFloat(img, 0, 0, 10, 0, colour);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(img.pixel(x, y), (y == 0 && x < 10) ? colour : background) << x << "," << y;
}

TEST(FillRectFloat, WithinOneColumnBlendsTwiceAndFillsTheInterior)
{
    const RGBA background{40, 40, 40, 40}, colour{240, 0, 120, 200};
    Image<RGBA> img = canvas(6, 8, background);
    fillRectFloat(img, 2.25f, 1, 2.75f, 5, colour);
    // Coverage 0.75 for the top pixel from both of its corner steps; rows 2 to 4 end up with the
    // interior's full colour; the bottom pixel has coverage 0.
    const RGBA twice = ivra::blendColor(colour, ivra::blendColor(colour, background, 191), 191);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 6; ++x) {
            RGBA want = background;
            if (x == 2 && y == 1)
                want = twice;
            else if (x == 2 && y >= 2 && y < 5)
                want = colour;
            EXPECT_EQ(img.pixel(x, y), want) << x << "," << y;
        }
}

// Each corner pixel is a quarter covered (0.5 x 0.5), so int(0.25 * 65535 + 0.5) = 16384. Edge
// pixels are half covered, giving 32768, and the centre pixel is fully covered, giving 65535.
TEST(FillRectFloat, L16CornersEdgesAndCentre)
{
    Image<L16> img = canvas(6, 6, L16{0});
    fillRectFloat(img, 1.5f, 1.5f, 3.5f, 3.5f, L16{65535});
    const int want[6][6] = {
        {0, 0, 0, 0, 0, 0},
        {0, 16384, 32768, 16384, 0, 0},
        {0, 32768, 65535, 32768, 0, 0},
        {0, 16384, 32768, 16384, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(img.pixel(x, y).l, want[y][x]) << x << "," << y;
}

// ---------------------------------------------------------------------------------------------

struct ClipRect
{
    const char* name;
    Rect r;
};

// Relative to a 12 x 10 view; many reach past its borders.
const ClipRect kClipRects[] = {
    {"left", {-3.25f, 2.5f, 4.75f, 6.25f}},      {"top", {2.5f, -4.125f, 6.25f, 3.5f}},
    {"right", {8.5f, 1.25f, 15.75f, 7.5f}},      {"bottom", {1.5f, 7.25f, 6.5f, 13.0f}},
    {"all_around", {-2.5f, -2.5f, 14.5f, 12.5f}}, {"left_of_view", {-6.5f, 1.5f, -0.25f, 5.5f}},
    {"below_view", {1.5f, 10.0f, 5.5f, 13.5f}},   {"edge_at_zero", {-2.0f, -2.0f, 0.0f, 4.5f}},
    {"thin_past_right", {11.5f, 2.0f, 11.75f, 6.0f}}, {"corner_just_past_right", {8.5f, 1.25f, 12.5f, 7.5f}},
    {"corner_just_below", {1.5f, 7.25f, 6.5f, 10.5f}}, {"zero_height_at_bottom", {-1.0f, 9.5f, 13.0f, 9.5f}},
};

class FillRectClip : public ::testing::TestWithParam<ClipRect>
{
};

// The reference draws the same rectangle shifted by kMargin inside a large image, so nothing clips
// it. The test then draws into a cropped view of a sentinel-filled image. It relies on the view
// writing into big's pixels: outside the view every pixel must stay the sentinel, and inside, each
// must match the reference.
TEST_P(FillRectClip, DrawsOnlyInsideTheViewWhatAnUnclippedDrawingShowsThere)
{
    const Rect& r = GetParam().r;
    constexpr int kMargin = 8, kW = 12, kH = 10;
    const RGBA background{10, 20, 30, 40}, sentinel{1, 1, 1, 1}, colour{255, 128, 0, 200};

    // Reference: the same rectangle in the middle of a large picture, where nothing clips it.
    Image<RGBA> whole = canvas(kW + 2 * kMargin, kH + 2 * kMargin, background);
    fillRectFloat(whole, r.x1 + kMargin, r.y1 + kMargin, r.x2 + kMargin, r.y2 + kMargin, colour);

    Image<RGBA> big = canvas(kW + 2 * kMargin, kH + 2 * kMargin, sentinel);
    auto view = ivra::crop(big, kMargin, kMargin, kMargin + kW, kMargin + kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            view.pixel(x, y) = background;
    fillRectFloat(view, r.x1, r.y1, r.x2, r.y2, colour);

    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x) {
            const bool inside = x >= kMargin && x < kMargin + kW && y >= kMargin && y < kMargin + kH;
            ASSERT_EQ(big.pixel(x, y), inside ? whole.pixel(x, y) : sentinel) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Drawex, FillRectClip, ::testing::ValuesIn(kClipRects),
                         [](const auto& info) { return std::string(info.param.name); });

// Coordinates like -1e10 and 1e12 must give the same image as -100 and 100, and must still draw. A
// NaN in any single coordinate leaves the image untouched. A rectangle from -inf to inf fills
// every pixel with the exact colour.
TEST(FillRectFloat, FarAndInvalidCoordinates)
{
    const RGBA background{0, 0, 0, 0}, colour{255, 255, 255, 255};
    // Coordinates far outside behave like any other rectangle reaching past the view.
    Image<RGBA> far = canvas(8, 8, background), nearer = canvas(8, 8, background);
    fillRectFloat(far, -1e10f, 2.5f, 5.5f, 1e12f, colour);
    fillRectFloat(nearer, -100.0f, 2.5f, 5.5f, 100.0f, colour);
    EXPECT_EQ(firstDifference(far, nearer), "");
    EXPECT_NE(firstDifference(far, canvas(8, 8, background)), "");
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (Rect r : {Rect{nan, 1, 5, 5}, Rect{1, nan, 5, 5}, Rect{1, 1, nan, 5}, Rect{1, 1, 5, nan}}) {
        Image<RGBA> img = canvas(8, 8, background);
        fillRectFloat(img, r.x1, r.y1, r.x2, r.y2, colour);
        EXPECT_EQ(firstDifference(img, canvas(8, 8, background)), "");
    }
    Image<RGBA> infinite = canvas(8, 8, background);
    fillRectFloat(infinite, -inf, -inf, inf, inf, colour);
    EXPECT_EQ(firstDifference(infinite, canvas(8, 8, colour)), "");
}

// For zero-height rectangles, aaFillRect must match fillRectFloat and must draw something.
TEST(AaFillRect, ZeroHeightMatchesTheClippedRectangle)
{
    for (Rect r : {Rect{1.5f, 2.0f, 6.25f, 2.0f}, Rect{0.0f, 3.75f, 4.0f, 3.75f}}) {
        Image<RGBA> a = canvas(8, 6, RGBA{9, 8, 7, 6}), b = a;
        fillRectFloat(a, r.x1, r.y1, r.x2, r.y2, RGBA{200, 0, 100, 255});
        aaFillRect(b, r.x1, r.y1, r.x2, r.y2, RGBA{200, 0, 100, 255});
        EXPECT_EQ(firstDifference(b, a), "");
        EXPECT_NE(firstDifference(b, canvas(8, 6, RGBA{9, 8, 7, 6})), "");
    }
}

// ---------------------------------------------------------------------------------------------

constexpr int kSize = 41;
constexpr float kCx = 20.0f, kCy = 20.0f;
const RGBA kBackground{0, 0, 0, 0};
const RGBA kInk{200, 100, 50, 255};

Image<RGBA> sector(float x, float y, float rMin, float rMax, float a0, float a1)
{
    Image<RGBA> img = canvas(kSize, kSize, kBackground);
    aaFillSector(img, x, y, rMin, rMax, a0, a1, kInk);
    return img;
}

// Equal start and end angles draw nothing, including 2pi to 2pi.
TEST(AaFillSector, EqualAnglesDrawNothing)
{
    for (float a : {0.0f, 1.0f, -kPi, 2 * kPi})
        EXPECT_EQ(firstDifference(sector(kCx, kCy, 0, 10, a, a), canvas(kSize, kSize, kBackground)), "") << a;
}

// coverage is the 0-255 alpha used to blend kInk over the background.
struct RadialCase
{
    const char* name;
    float cx, rMin, rMax;
    int px;       // a pixel of the centre's row
    int coverage; // -1: untouched
};

// The centre row gives exact distances: d = px - cx.
const RadialCase kRadial[] = {
    {"centre_of_a_disc", 20.0f, 0, 10, 20, 0},     {"inside_a_disc", 20.0f, 0, 10, 23, 255},
    {"outer_edge_half", 20.5f, 0, 10, 30, 128},    {"at_the_outer_radius", 20.0f, 0, 10, 30, -1},
    {"past_the_outer_radius", 20.0f, 0, 10, 31, -1}, {"inside_the_hole", 20.0f, 4, 8, 22, -1},
    {"at_the_inner_radius", 20.0f, 4, 8, 24, 0},   {"inner_edge_half", 19.5f, 4, 8, 24, 128},
    {"ring_body", 20.0f, 4, 8, 26, 255},           {"thin_ring_outer_edge", 20.25f, 4, 5, 25, 64},
    {"thin_ring_outer_wins", 20.75f, 4, 5, 25, 191},
    {"outer_quarter", 20.0f, 4, 8.25f, 28, 64},
};

class SectorRadial : public ::testing::TestWithParam<RadialCase>
{
};

TEST_P(SectorRadial, CoverageFollowsTheDistance)
{
    const RadialCase& c = GetParam();
    for (bool mirrored : {false, true}) {
        // The same distance on the far side of the centre.
        const float cx = mirrored ? 2.0f * kCx - c.cx : c.cx;
        const int px = mirrored ? int(2.0f * kCx) - c.px : c.px;
        const Image<RGBA> img = sector(cx, kCy, c.rMin, c.rMax, 0, 2 * kPi);
        const RGBA want = c.coverage < 0 ? kBackground : ivra::blendColor(kInk, kBackground, uint8_t(c.coverage));
        EXPECT_EQ(img.pixel(px, int(kCy)), want) << (mirrored ? "mirrored" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Drawex, SectorRadial, ::testing::ValuesIn(kRadial),
                         [](const auto& info) { return std::string(info.param.name); });

// The ring must be unchanged by a left-right flip, a top-bottom flip and a transpose about the
// centre. Drawn pixels lie strictly between radii 3 and 12, and their count is within 40 of pi *
// (144 - 9), about 424.
TEST(AaFillSector, FullDiscIsSymmetricAndBounded)
{
    const Image<RGBA> img = sector(kCx, kCy, 3, 12, 0, 2 * kPi);
    int changed = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const RGBA p = img.pixel(x, y);
            EXPECT_EQ(p, img.pixel(kSize - 1 - x, y)) << x << "," << y;
            EXPECT_EQ(p, img.pixel(x, kSize - 1 - y)) << x << "," << y;
            EXPECT_EQ(p, img.pixel(y, x)) << x << "," << y;
            const float d = std::hypot(float(x) - kCx, float(y) - kCy);
            if (!(p == kBackground)) {
                ++changed;
                EXPECT_GT(d, 3.0f) << x << "," << y;
                EXPECT_LT(d, 12.0f) << x << "," << y;
            }
        }
    // Roughly the ring's area.
    EXPECT_NEAR(changed, kPi * (12 * 12 - 3 * 3), 40);
}

struct AngleCase
{
    const char* name;
    float a0, a1;
    // Offsets stay well inside radius 10 and away from the sector edges, so inside pixels must be
    // exactly kInk.
    std::vector<std::pair<int, int>> inside, outside; // offsets from the centre
};

// Angle 0 points right and pi/2 points down, since y grows downward. A start above the end wraps:
// 3pi/2 to pi/2 means -pi/2 to pi/2. A range over a full turn covers the whole disc.
const AngleCase kAngles[] = {
    {"first_quadrant_is_down_right", 0, kPi / 2, {{6, 6}, {7, 1}, {1, 7}}, {{6, -6}, {-6, 6}, {-6, -6}}},
    {"upper_half", -kPi, 0, {{0, -7}, {5, -5}, {-5, -5}, {-7, -1}}, {{0, 7}, {5, 5}, {-5, 5}}},
    {"wraps_to_the_right_half", 3 * kPi / 2, kPi / 2, {{7, 0}, {5, -5}, {5, 5}, {1, -7}, {1, 7}}, {{-7, 0}, {-5, 5}, {-5, -5}}},
    {"knob_range", 3 * kPi / 4, 9 * kPi / 4, {{-7, 0}, {0, -7}, {7, 0}, {-6, 5}, {6, 5}}, {{0, 7}, {-5, 6}, {5, 6}}},
    {"more_than_a_turn", -kPi, 2 * kPi, {{7, 0}, {0, 7}, {-7, 0}, {0, -7}}, {}},
};

class SectorAngles : public ::testing::TestWithParam<AngleCase>
{
};

TEST_P(SectorAngles, CoversTheRightDirections)
{
    const AngleCase& c = GetParam();
    const Image<RGBA> img = sector(kCx, kCy, 0, 10, c.a0, c.a1);
    for (auto [dx, dy] : c.inside)
        EXPECT_EQ(img.pixel(int(kCx) + dx, int(kCy) + dy), kInk) << dx << "," << dy;
    for (auto [dx, dy] : c.outside)
        EXPECT_EQ(img.pixel(int(kCx) + dx, int(kCy) + dy), kBackground) << dx << "," << dy;
}

INSTANTIATE_TEST_SUITE_P(Drawex, SectorAngles, ::testing::ValuesIn(kAngles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AaFillSector, WrappedSectorEqualsTheUnwrappedOne)
{
    // The centre is moved off the pixel grid by (0.3, -0.6) so the edges do not fall exactly on
    // pixel positions. The wrapped and plain angle pairs must still give identical images.
    const Image<RGBA> wrapped = sector(kCx + 0.3f, kCy - 0.6f, 2.5f, 15, 3 * kPi / 2, kPi / 2);
    const Image<RGBA> plain = sector(kCx + 0.3f, kCy - 0.6f, 2.5f, 15, -kPi / 2, kPi / 2);
    EXPECT_EQ(firstDifference(wrapped, plain), "");
    EXPECT_NE(firstDifference(wrapped, canvas(kSize, kSize, kBackground)), "");
}

TEST(AaFillSector, KnobSectorIsTheUnionOfItsTwoSidesOfTheWrap)
{
    // From 3pi/4 over the top to 9pi/4: the pixels from 3pi/4 to pi, and those from -pi to pi/4.
    const Image<RGBA> knob = sector(kCx + 0.5f, kCy + 0.25f, 6, 16, 3 * kPi / 4, 9 * kPi / 4);
    const Image<RGBA> left = sector(kCx + 0.5f, kCy + 0.25f, 6, 16, 3 * kPi / 4, kPi);
    const Image<RGBA> rest = sector(kCx + 0.5f, kCy + 0.25f, 6, 16, -kPi, kPi / 4);
    int changed = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const RGBA k = knob.pixel(x, y), l = left.pixel(x, y), r = rest.pixel(x, y);
            // For each pixel, the knob must show the left piece's value where that piece drew, and
            // otherwise the rest piece's value.
            const RGBA either = !(l == kBackground) ? l : r;
            EXPECT_EQ(k, either) << x << "," << y;
            changed += !(k == kBackground);
        }
    EXPECT_GT(changed, 300);
}

// A NaN or infinite centre, radius or angle must leave the canvas untouched.
TEST(AaFillSector, NonFiniteArgumentsDrawNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float args[][6] = {
        {nan, kCy, 0, 10, 0, 1}, {kCx, inf, 0, 10, 0, 1}, {kCx, kCy, 0, inf, 0, 1},
        {kCx, kCy, nan, 10, 0, 1}, {kCx, kCy, 0, 10, nan, 1}, {kCx, kCy, 0, 10, 0, -inf},
    };
    for (const auto& a : args)
        EXPECT_EQ(firstDifference(sector(a[0], a[1], a[2], a[3], a[4], a[5]), canvas(kSize, kSize, kBackground)), "");
}

} // namespace

namespace {

// The covered half of the worked example: the pixels at angles -pi/2 to pi/2 (dx >= 0), the
// end rays straight up and straight down included, each with its distance's coverage.
TEST(AaFillSector, WrappedRightHalfKeepsBothEndRays)
{
    // Every pixel with dx >= 0 inside radius 10 must be drawn with its distance's coverage.
    // Because the test uses dx >= 0, the pixels straight up and straight down belong to the
    // covered half.
    const Image<RGBA> img = sector(kCx, kCy, 0, 10, 3 * kPi / 2, kPi / 2);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float dx = float(x) - kCx, dy = float(y) - kCy;
            const float d = std::sqrt(dx * dx + dy * dy);
            RGBA want = kBackground;
            if (dx >= 0 && d < 10) {
                // Coverage for an rMin of 0: 10 - d near the rim, d near the centre, 1 elsewhere.
                // Examples: d = 9.5 gives 0.5, d = 0.5 gives 0.5, and the centre pixel at d = 0
                // gets 0.
                const float c = d + 1.0f > 10.0f ? 10.0f - d : (d < 1.0f ? d : 1.0f);
                want = ivra::blendColor(kInk, kBackground, uint8_t(int32_t(c * 255.0f + 0.5f)));
            }
            EXPECT_EQ(img.pixel(x, y), want) << x << "," << y;
        }
    // For k from 1 to 8, d = k stays at least 1 from both the rim and the centre, so full ink is
    // required.
    for (int k = 1; k < 9; ++k) {
        EXPECT_EQ(img.pixel(int(kCx), int(kCy) - k), kInk) << "up " << k;
        EXPECT_EQ(img.pixel(int(kCx), int(kCy) + k), kInk) << "down " << k;
    }
}

// The knob's whole range, 3pi/4 -> 9pi/4, keeps both of its end rays (down-left, down-right),
// and splitting it at any angle loses no pixel of the split ray either.
TEST(AaFillSector, KnobRangeKeepsItsEndRays)
{
    const float lo = 3 * kPi / 4, hi = 9 * kPi / 4;
    const Image<RGBA> whole = sector(kCx, kCy, 0, 10, lo, hi);
    for (int k = 1; k < 7; ++k) {
        // The end rays, 3pi/4 (down-left) and 9pi/4, which is pi/4 (down-right), reach at most d =
        // 6 * 1.414, about 8.5, so they are fully inked.
        EXPECT_EQ(whole.pixel(int(kCx) - k, int(kCy) + k), kInk) << "down-left " << k;
        EXPECT_EQ(whole.pixel(int(kCx) + k, int(kCy) + k), kInk) << "down-right " << k;
    }
    // Straight down is pi/2, or 5pi/2 after wrapping, and lies outside the knob range.
    EXPECT_EQ(whole.pixel(int(kCx), int(kCy) + 5), kBackground);
    // Split fractions include 0 and 1, where one half is an empty sector, and 1/3, which is not
    // exact in float. Every pixel the whole sector draws must be drawn by one of the halves;
    // overlap between them is allowed.
    for (float v : {0.0f, 0.25f, 0.5f, 1.0f / 3.0f, 1.0f}) {
        const float av = lo + v * (3 * kPi / 2);
        Image<RGBA> split = canvas(kSize, kSize, kBackground);
        aaFillSector(split, kCx, kCy, 0, 10, lo, av, kInk);
        aaFillSector(split, kCx, kCy, 0, 10, av, hi, kInk);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (!(whole.pixel(x, y) == kBackground)) {
                    EXPECT_FALSE(split.pixel(x, y) == kBackground) << v << " at " << x << "," << y;
                }
    }
}

} // namespace
