/*
 * Checks the clipped and unclipped line fills, rectangle fill and anti-aliased point against
 * worked-out pixel values, for both RGBA and 16-bit L16 pixels. Each test draws through a Canvas
 * view and then scans the whole backing image, so one pass checks both the pixels expected to
 * change and the sentinel border around the view. Case tables give the arguments and the half-open
 * Range expected to change. A lambda turns each case into the in(x, y) predicate that
 * Canvas::expect takes.
 */
#include "ivra/graphics/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using ivra::Image;
using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

// A 10 x 6 view inside a larger image whose border of 3 pixels holds sentinels, so a
// write past any edge of the view shows up instead of landing in foreign memory.
constexpr int kW = 10, kH = 6, kBorder = 3;

template <typename C>
struct Canvas
{
    Image<C> backing{kW + 2 * kBorder, kH + 2 * kBorder};
    ImageRef<C> view;

    explicit Canvas(C fill)
    {
        // The fill covers the border as well as the view, so every backing pixel starts at the
        // untouched colour before anything is drawn.
        for (C& p : backing.pixelSpan())
            p = fill;
        // The backing image is 16 x 12 and the view is its crop from (3, 3) to (13, 9), so view
        // pixel (0, 0) is backing pixel (3, 3) and the view is 10 x 6.
        view = ivra::crop(backing, kBorder, kBorder, kBorder + kW, kBorder + kH);
    }

    // Every pixel of the backing image, view coordinates; in(x, y) says where `drawn` is expected.
    template <typename In>
    void expect(In in, C drawn, C untouched, const std::string& what) const
    {
        // Both loops start at -kBorder, so view coordinates -3..12 by -3..8 visit all 16 x 12
        // backing pixels.
        for (int y = -kBorder; y < kH + kBorder; ++y)
            for (int x = -kBorder; x < kW + kBorder; ++x) {
                const C& p = backing.pixel(x + kBorder, y + kBorder);
                // The bounds test runs before in(x, y), so even a predicate that accepts off-view
                // pixels still expects sentinels there.
                bool inside = x >= 0 && x < kW && y >= 0 && y < kH && in(x, y);
                // ASSERT_EQ returns from this void member only, so one bad canvas reports its
                // first wrong pixel and the test goes on with the next canvas.
                ASSERT_EQ(p, inside ? drawn : untouched) << what << " at (" << x << ", " << y << ")";
            }
    }
};

// The background and ink differ in every channel, so a stray or missing write shows up whichever
// channel it touches.
const RGBA kRgbaBg{10, 20, 30, 40};
const RGBA kRgbaInk{250, 128, 0, 77};
const L16 kL16Bg{1234};
const L16 kL16Ink{60000};

struct Range
{
    int lo, hi; // expected drawn coordinates [lo, hi); lo == hi: none
};

struct HlineCase
{
    int x1, x2, y;
    Range expected;
};

// x2 is exclusive and spans are not reordered. For example, {8, 15, 3} clips to columns 8..9 at kW
// = 10, while {7, 3} and {5, 5} draw nothing, and so do rows -1 and kH.
const HlineCase kHlineCases[] = {
    {-5, 3, 2, {0, 3}},   {2, 7, 0, {2, 7}},    {2, 7, kH - 1, {2, 7}}, {8, 15, 3, {8, 10}},
    {-4, 14, 1, {0, 10}}, {10, 12, 1, {0, 0}},  {-3, 0, 1, {0, 0}},     {0, 10, -1, {0, 0}},
    {0, 10, kH, {0, 0}},  {5, 5, 2, {0, 0}},    {7, 3, 2, {0, 0}},      {9, 10, 4, {9, 10}},
    {-1, 1, 5, {0, 1}},
};

TEST(Hline, ClipsAtEveryBorderForBothPixelTypes)
{
    for (const HlineCase& c : kHlineCases) {
        std::string what = "hline " + std::to_string(c.x1) + ".." + std::to_string(c.x2) + " row " + std::to_string(c.y);
        auto in = [&](int x, int y) { return y == c.y && x >= c.expected.lo && x < c.expected.hi; };

        Canvas<RGBA> rgba(kRgbaBg);
        // 255 and 65535 are full coverage for the two pixel types, so the plain ink value is
        // expected.
        ivra::hline(rgba.view, c.x1, c.x2, c.y, kRgbaInk, 255);
        rgba.expect(in, kRgbaInk, kRgbaBg, what + " RGBA");

        Canvas<L16> depth(kL16Bg);
        ivra::hline(depth.view, c.x1, c.x2, c.y, kL16Ink, 65535);
        depth.expect(in, kL16Ink, kL16Bg, what + " L16");

        Canvas<L16> plain(kL16Bg);
        // The overload without a coverage argument must give the same pixels as full coverage.
        ivra::hline(plain.view, c.x1, c.x2, c.y, kL16Ink);
        plain.expect(in, kL16Ink, kL16Bg, what + " L16 without coverage");
    }
}

struct VlineCase
{
    int x, y1, y2;
    Range expected;
};

// y2 is exclusive, and empty or reversed spans draw nothing. {5, -9, 99} clips to the whole column
// 0..kH, and columns -1 and kW lie outside the view.
const VlineCase kVlineCases[] = {
    {3, -5, 2, {0, 2}},  {0, 1, 4, {1, 4}},   {kW - 1, 0, kH, {0, kH}}, {4, 4, 20, {4, kH}},
    {-1, 0, kH, {0, 0}}, {kW, 0, kH, {0, 0}}, {2, kH, kH + 3, {0, 0}},  {2, -3, 0, {0, 0}},
    {2, 3, 3, {0, 0}},   {2, 4, 1, {0, 0}},   {5, -9, 99, {0, kH}},
};

TEST(Vline, ClipsAtEveryBorderForBothPixelTypes)
{
    for (const VlineCase& c : kVlineCases) {
        std::string what = "vline col " + std::to_string(c.x) + " " + std::to_string(c.y1) + ".." + std::to_string(c.y2);
        auto in = [&](int x, int y) { return x == c.x && y >= c.expected.lo && y < c.expected.hi; };

        Canvas<RGBA> rgba(kRgbaBg);
        ivra::vline(rgba.view, c.x, c.y1, c.y2, kRgbaInk, 255);
        rgba.expect(in, kRgbaInk, kRgbaBg, what + " RGBA");

        Canvas<L16> depth(kL16Bg);
        ivra::vline(depth.view, c.x, c.y1, c.y2, kL16Ink, 65535);
        depth.expect(in, kL16Ink, kL16Bg, what + " L16");
    }
}

struct RectCase
{
    int x1, y1, x2, y2;
    Range cols, rows;
};

// Unlike the line cases, fillRect orders each pair of corners first, so all four orderings of (2,
// 2)-(8, 5) fill columns 2..7 and rows 2..4. {12, 40, -5, -6} is both swapped and clipped to the
// full view.
const RectCase kRectCases[] = {
    {2, 2, 8, 5, {2, 8}, {2, 5}},
    {8, 5, 2, 2, {2, 8}, {2, 5}},     // both corners swapped
    {8, 2, 2, 5, {2, 8}, {2, 5}},     // only x swapped
    {2, 5, 8, 2, {2, 8}, {2, 5}},     // only y swapped
    {-3, -2, 4, 3, {0, 4}, {0, 3}},   // top-left overhang
    {7, 4, 30, 30, {7, kW}, {4, kH}}, // bottom-right overhang
    {12, 40, -5, -6, {0, kW}, {0, kH}},
    {4, 1, 4, 5, {0, 0}, {0, 0}}, // x1 == x2
    {1, 3, 6, 3, {0, 0}, {0, 0}}, // y1 == y2
    {kW, 0, kW + 4, kH, {0, 0}, {0, 0}},
    {0, kH, kW, kH + 1, {0, 0}, {0, 0}},
    {-4, 0, 0, kH, {0, 0}, {0, 0}},
    {0, -4, kW, 0, {0, 0}, {0, 0}},
    {0, 0, kW, kH, {0, kW}, {0, kH}},
};

TEST(FillRect, OrdersCornersAndClipsForBothPixelTypes)
{
    for (const RectCase& c : kRectCases) {
        std::string what = "fillRect " + std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.x2) + "," +
                           std::to_string(c.y2);
        auto in = [&](int x, int y) { return x >= c.cols.lo && x < c.cols.hi && y >= c.rows.lo && y < c.rows.hi; };

        Canvas<RGBA> rgba(kRgbaBg);
        ivra::fillRect(rgba.view, c.x1, c.y1, c.x2, c.y2, kRgbaInk);
        rgba.expect(in, kRgbaInk, kRgbaBg, what + " RGBA");

        Canvas<L16> depth(kL16Bg);
        ivra::fillRect(depth.view, c.x1, c.y1, c.x2, c.y2, kL16Ink);
        depth.expect(in, kL16Ink, kL16Bg, what + " L16");
    }
}

// One operation with a coverage value, drawing over the fixed span x 2..6 of row 3 or
// rows 1..5 of column 4, and where that span lies.
struct CoverageOp
{
    // Each entry pairs an RGBA call and an L16 call that draw the same fixed span. horizontal
    // tells onSpan which span to expect.
    const char* name;
    std::function<void(ImageRef<RGBA>, uint8_t)> rgba;
    std::function<void(ImageRef<L16>, uint16_t)> l16;
    bool horizontal;
};

const CoverageOp kCoverageOps[] = {
    {"hline", [](ImageRef<RGBA> v, uint8_t a) { ivra::hline(v, 2, 6, 3, kRgbaInk, a); },
     [](ImageRef<L16> v, uint16_t a) { ivra::hline(v, 2, 6, 3, kL16Ink, a); }, true},
    {"vline", [](ImageRef<RGBA> v, uint8_t a) { ivra::vline(v, 4, 1, 5, kRgbaInk, a); },
     [](ImageRef<L16> v, uint16_t a) { ivra::vline(v, 4, 1, 5, kL16Ink, a); }, false},
    {"hlineUnclipped", [](ImageRef<RGBA> v, uint8_t a) { ivra::hlineUnclipped(v, 2, 6, 3, kRgbaInk, a); },
     [](ImageRef<L16> v, uint16_t a) { ivra::hlineUnclipped(v, 2, 6, 3, kL16Ink, a); }, true},
    {"vlineUnclipped", [](ImageRef<RGBA> v, uint8_t a) { ivra::vlineUnclipped(v, 4, 1, 5, kRgbaInk, a); },
     [](ImageRef<L16> v, uint16_t a) { ivra::vlineUnclipped(v, 4, 1, 5, kL16Ink, a); }, false},
};

bool onSpan(const CoverageOp& op, int x, int y)
{
    // Spans are half-open: hline 2..6 marks x 2..5 on row 3, and vline 1..5 marks y 1..4 in column
    // 4.
    return op.horizontal ? (y == 3 && x >= 2 && x < 6) : (x == 4 && y >= 1 && y < 5);
}

TEST(Coverage, ZeroLeavesTheViewFullStoresTheColourOtherwiseBlends)
{
    for (const CoverageOp& op : kCoverageOps) {
        auto in = [&](int x, int y) { return onSpan(op, x, y); };
        const int rgbaAlphas[] = {0, 1, 100, 254, 255};
        for (int a : rgbaAlphas) {
            Canvas<RGBA> c(kRgbaBg);
            // At a = 0 every channel works out to the background, so want equals kRgbaBg and the
            // view must look untouched. At a = 255 want is the ink.
            op.rgba(c.view, uint8_t(a));
            // Expected per channel (ink * a + bg * (255 - a)) / 255, written out here.
            RGBA want{uint8_t((250 * a + 10 * (255 - a)) / 255), uint8_t((128 * a + 20 * (255 - a)) / 255),
                      uint8_t((0 * a + 30 * (255 - a)) / 255), uint8_t((77 * a + 40 * (255 - a)) / 255)};
            c.expect(in, want, kRgbaBg, std::string(op.name) + " RGBA alpha " + std::to_string(a));
        }
        const int l16Alphas[] = {0, 1, 40000, 65534, 65535};
        for (int a : l16Alphas) {
            Canvas<L16> c(kL16Bg);
            op.l16(c.view, uint16_t(a));
            // The sums need unsigned long long because 60000 * 65535 is about 3.9e9, past the
            // range of int.
            L16 want{uint16_t((60000ull * a + 1234ull * (65535 - a)) / 65535)};
            c.expect(in, want, kL16Bg, std::string(op.name) + " L16 alpha " + std::to_string(a));
        }
    }
}

TEST(Coverage, FullCoverageStoresTheColoursOwnAlphaByte)
{
    Canvas<RGBA> c(RGBA{1, 2, 3, 255});
    // The ink's alpha byte 0 is written as is over the opaque background, not combined with it.
    ivra::hline(c.view, 0, kW, 0, RGBA{9, 9, 9, 0}, 255);
    EXPECT_EQ(c.view.pixel(5, 0), (RGBA{9, 9, 9, 0}));
}

struct UnclippedCase
{
    bool horizontal;
    int a, b, fixed;
    Range expected;
};

TEST(Unclipped, DrawExactlyTheGivenSpanAndNothingForEmptyOnes)
{
    // Every case keeps its span inside the 10 x 6 view. Empty and reversed spans must write
    // nothing, and {false, 2, 3, 7} marks only row 2 of column 7.
    const UnclippedCase cases[] = {
        {true, 0, kW, 0, {0, kW}},      {true, 0, kW, kH - 1, {0, kW}}, {true, 4, 4, 2, {0, 0}},
        {true, 6, 3, 2, {0, 0}},        {false, 0, kH, 0, {0, kH}},     {false, 0, kH, kW - 1, {0, kH}},
        {false, 3, 3, 5, {0, 0}},       {false, 5, 2, 5, {0, 0}},       {false, 2, 3, 7, {2, 3}},
    };
    for (const UnclippedCase& c : cases) {
        std::string what = std::string(c.horizontal ? "hlineUnclipped " : "vlineUnclipped ") + std::to_string(c.a) + ".." +
                           std::to_string(c.b) + " at " + std::to_string(c.fixed);
        auto in = [&](int x, int y) {
            int along = c.horizontal ? x : y, across = c.horizontal ? y : x;
            return across == c.fixed && along >= c.expected.lo && along < c.expected.hi;
        };
        Canvas<RGBA> rgba(kRgbaBg);
        Canvas<L16> depth(kL16Bg);
        if (c.horizontal) {
            ivra::hlineUnclipped(rgba.view, c.a, c.b, c.fixed, kRgbaInk, 255);
            ivra::hlineUnclipped(depth.view, c.a, c.b, c.fixed, kL16Ink, 65535);
        } else {
            ivra::vlineUnclipped(rgba.view, c.fixed, c.a, c.b, kRgbaInk, 255);
            ivra::vlineUnclipped(depth.view, c.fixed, c.a, c.b, kL16Ink, 65535);
        }
        rgba.expect(in, kRgbaInk, kRgbaBg, what + " RGBA");
        depth.expect(in, kL16Ink, kL16Bg, what + " L16");
    }
}

TEST(Views, DrawingIntoACroppedViewStaysInsideIt)
{
    Image<RGBA> img(8, 8);
    // crop(img, 2, 2, 7, 7) covers image columns and rows 2..6. Its crop (1, 1, 3, 4) then starts
    // at image (3, 3) and ends before (5, 6), so the oversized fillRect must stop at that inner
    // view.
    auto inner = ivra::crop(ivra::crop(img, 2, 2, 7, 7), 1, 1, 3, 4); // image columns 3..4, rows 3..5
    ivra::fillRect(inner, -10, -10, 10, 10, kRgbaInk);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool in = x >= 3 && x < 5 && y >= 3 && y < 6;
            // The untouched pixels are expected to read RGBA{0, 0, 0, 0}, the value the test
            // assumes for a freshly made Image.
            ASSERT_EQ(img.pixel(x, y), in ? kRgbaInk : (RGBA{0, 0, 0, 0})) << x << ", " << y;
        }
}

// aaPutPixel: with ink 255 over 0 on the red channel, a pixel's red byte equals the coverage
// it received; the other channels pin the colour down too.
struct AaTap
{
    int x, y, coverage;
};

struct AaCase
{
    float x, y;
    uint8_t alpha;
    std::vector<AaTap> taps; // every pixel not listed stays untouched
};

// The tap coverage is the expected red byte of that pixel. Alpha 0, points a whole pixel or more
// off the view, huge coordinates and NaN must all leave every pixel as it was.
const AaCase kAaCases[] = {
    {3.0f, 4.0f, 255, {{3, 4, 253}}},
    {3.5f, 4.5f, 255, {{3, 4, 62}, {3, 5, 62}, {4, 4, 62}, {4, 5, 63}}},
    // weights 63/63/63/64 scaled by 128: 31, 31, 31, 32
    {3.5f, 4.5f, 128, {{3, 4, 31}, {3, 5, 31}, {4, 4, 31}, {4, 5, 32}}},
    {3.0f, 4.0f, 0, {}},
    // fx = 64, fy = 192: weights (191*63)>>8 = 47, (191*192)>>8 = 143, (64*63)>>8 = 15, (64*192)>>8 = 48
    {1.25f, 2.75f, 255, {{1, 2, 46}, {1, 3, 142}, {2, 2, 14}, {2, 3, 47}}},
    // Left border: ix = -1 lies outside, only column 0 is written (weight 127).
    {-0.5f, 2.0f, 255, {{0, 2, 126}}},
    // Top border: iy = -1 lies outside.
    {4.0f, -0.5f, 255, {{4, 0, 126}}},
    // Top-left corner: only (0, 0) gets the fx * fy quarter.
    {-0.5f, -0.5f, 255, {{0, 0, 63}}},
    // Right and bottom borders: ix + 1 == width, iy + 1 == height. The near pixel weighs
    // (127 * 255) >> 8 = 126, one less than the far pixel on the left border.
    {float(kW - 1), 1.0f, 255, {{kW - 1, 1, 253}}},
    {kW - 0.5f, 2.0f, 255, {{kW - 1, 2, 125}}},
    {5.0f, kH - 0.5f, 255, {{5, kH - 1, 125}}},
    {kW - 0.5f, kH - 0.5f, 255, {{kW - 1, kH - 1, 62}}},
    // Entirely outside.
    {-2.0f, 3.0f, 255, {}},
    {float(kW), 3.0f, 255, {}},
    {3.0f, float(kH) + 0.5f, 255, {}},
    {-1e30f, 2.0f, 255, {}},
    {3.0f, 1e30f, 255, {}},
    {std::numeric_limits<float>::quiet_NaN(), 2.0f, 255, {}},
};

TEST(AaPutPixel, SpreadsEightBitWeightsAndSkipsPixelsOffTheView)
{
    // bg and ink differ only in red, 0 against 255. A blend with coverage c therefore leaves red
    // at (255 * c + 0 * (255 - c)) / 255 = c and keeps the other channels.
    const RGBA bg{0, 100, 200, 255};
    const RGBA ink{255, 100, 200, 255};
    for (const AaCase& c : kAaCases) {
        Canvas<RGBA> canvas(bg);
        ivra::aaPutPixel(canvas.view, c.x, c.y, ink, c.alpha);
        for (int y = -kBorder; y < kH + kBorder; ++y)
            for (int x = -kBorder; x < kW + kBorder; ++x) {
                // A pixel that is not listed keeps the background, and a listed one changes only
                // its red byte.
                RGBA want = bg;
                for (const AaTap& t : c.taps)
                    if (t.x == x && t.y == y)
                        want.r = uint8_t(t.coverage);
                ASSERT_EQ(canvas.backing.pixel(x + kBorder, y + kBorder), want)
                    << "point (" << c.x << ", " << c.y << ") alpha " << int(c.alpha) << " at pixel (" << x << ", " << y << ")";
            }
    }
}

TEST(AaPutPixel, BlendsAllFourChannelsOfTheOldPixel)
{
    Image<RGBA> img(4, 4);
    for (RGBA& p : img.pixelSpan())
        p = RGBA{200, 0, 50, 10};
    ivra::aaPutPixel(img, 1.0f, 1.0f, RGBA{0, 255, 50, 250}, 255); // coverage 253
    // With coverage 253 and 2 left for the old pixel: red (200 * 2) / 255 = 1, green 253, blue 50
    // and alpha (63250 + 20) / 255 = 248, all truncated.
    EXPECT_EQ(img.pixel(1, 1), (RGBA{(200 * 2) / 255, (255 * 253) / 255, 50, (250 * 253 + 10 * 2) / 255}));
    // A point on whole coordinates puts no weight on its right-hand neighbour, so (2, 1) keeps its
    // old value.
    EXPECT_EQ(img.pixel(2, 1), (RGBA{200, 0, 50, 10}));
}

} // namespace
