/*
 * Checks the pixel types, the per-channel blend, the four-pixel averages, the Image container,
 * ImageRef views, crop views and the row byte helpers against exact expected values. Blends are
 * compared with refBlend, a floor division in 64-bit arithmetic, both on chosen cases and on full
 * sweeps. Averages are checked for L16 and again in each RGBA channel position. The Image tests
 * cover sizing, growth, zeroing, copy and move. The view and crop tests check that addresses come
 * from an origin plus a byte pitch, so a view, or a crop of a crop, writes straight into the image
 * it was made from.
 */
#include "ivra/graphics/image.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using ivra::BGR;
using ivra::Image;
using ivra::ImageRef;
using ivra::L16;
using ivra::L8;
using ivra::RGBA;

// Reference blend in 64-bit arithmetic, one channel.
uint64_t refBlend(uint64_t fg, uint64_t bg, uint64_t alpha, uint64_t max)
{
    // Floor division of the weighted sum: alpha equal to max returns fg exactly and alpha 0
    // returns bg exactly. Example with max 255: fg 200, bg 0, alpha 128 gives 25600 / 255 =
    // 100.39, so 100.
    return (fg * alpha + bg * (max - alpha)) / max;
}

TEST(PixelTypes, ChannelsAreLaidOutInTheirNamedOrder)
{
    // Reading the struct as raw bytes checks that the members sit in declaration order, and
    // channel(i) is checked to index them the same way.
    RGBA c{1, 2, 3, 4};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes[i], i + 1);
        EXPECT_EQ(c.channel(i), i + 1);
    }
    BGR d{10, 20, 30};
    const auto* db = reinterpret_cast<const uint8_t*>(&d);
    EXPECT_EQ(db[0], 10);
    EXPECT_EQ(db[2], 30);
    // For BGR, channel 2 is the third byte, which is r.
    EXPECT_EQ(d.channel(2), d.r);
    BGR row[2] = {{1, 2, 3}, {4, 5, 6}};
    // In a two-element array the second pixel's first byte is at offset 3, so sizeof(BGR) must be
    // exactly 3.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(row)[3], 4); // no padding between pixels
}

// One blend case: the expected result of fg over bg at the given alpha, applied to all four
// channels, the alpha channel included.
struct BlendRgbaCase
{
    RGBA fg, bg;
    uint8_t alpha;
    RGBA expected;
};

class BlendRgba : public ::testing::TestWithParam<BlendRgbaCase> {};

TEST_P(BlendRgba, MatchesTheExactIntegerFormula)
{
    const auto& c = GetParam();
    EXPECT_EQ(ivra::blendColor(c.fg, c.bg, c.alpha), c.expected);
}

// The first case traced: r is 200 * 128 / 255 = 100.39 -> 100, g is 100 * 128 / 255 = 50.19 -> 50,
// and a is 255 * 128 / 255 = 128. Alpha 255 returns fg and alpha 0 returns bg unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, BlendRgba,
                         ::testing::Values(BlendRgbaCase{{200, 100, 0, 255}, {0, 0, 0, 0}, 128, {100, 50, 0, 128}},
                                           BlendRgbaCase{{9, 8, 7, 6}, {250, 251, 252, 253}, 255, {9, 8, 7, 6}},
                                           BlendRgbaCase{{9, 8, 7, 6}, {250, 251, 252, 253}, 0, {250, 251, 252, 253}},
                                           // 255 * 254 / 255 = 254, 1 * 1 / 255 rounds down to 0
                                           BlendRgbaCase{{255, 1, 0, 255}, {0, 0, 255, 255}, 254, {254, 0, 1, 255}},
                                           BlendRgbaCase{{255, 255, 255, 255}, {255, 255, 255, 255}, 77, {255, 255, 255, 255}}));

// Fixed channel values, including 0, 255 and the neighbours 127 and 128, are blended at all 256
// alphas, so any rounding other than floor shows at some alpha. ASSERT stops at the first mismatch
// and names the alpha and channel.
TEST(BlendRgbaSweep, EveryAlphaRoundsDownPerChannel)
{
    const RGBA fg{255, 17, 128, 3}, bg{0, 240, 127, 200};
    for (int a = 0; a <= 255; ++a) {
        RGBA r = ivra::blendColor(fg, bg, uint8_t(a));
        for (int ch = 0; ch < 4; ++ch)
            ASSERT_EQ(r.channel(ch), refBlend(fg.channel(ch), bg.channel(ch), a, 255)) << "alpha " << a << " ch " << ch;
    }
}

// Every foreground, background and alpha, in each of the four channels.
TEST(BlendRgbaSweep, EveryCombinationMatchesTheIntegerFormula)
{
    // The loops run 256^3 = 16,777,216 blends. Each channel is compared with an explicit if, and
    // FAIL ends the test at the first mismatch.
    for (int f = 0; f <= 255; ++f)
        for (int b = 0; b <= 255; ++b) {
            // The XOR and 255 - f derive the other channels from f and b, so each channel of one
            // call sees a different fg/bg pair.
            const RGBA fg{uint8_t(f), uint8_t(b), uint8_t(f ^ 0x5a), uint8_t(255 - f)};
            const RGBA bg{uint8_t(b), uint8_t(f), uint8_t(b ^ 0xa5), uint8_t(255 - b)};
            for (int a = 0; a <= 255; ++a) {
                const RGBA r = ivra::blendColor(fg, bg, uint8_t(a));
                for (int ch = 0; ch < 4; ++ch)
                    if (r.channel(ch) != refBlend(fg.channel(ch), bg.channel(ch), a, 255))
                        FAIL() << "fg " << f << " bg " << b << " alpha " << a << " channel " << ch;
            }
        }
}

// Alpha is on the 0..65535 scale, so the reference divides by 65535.
struct BlendL16Case
{
    uint16_t fg, bg, alpha, expected;
};

class BlendL16 : public ::testing::TestWithParam<BlendL16Case> {};

TEST_P(BlendL16, MatchesTheExactIntegerFormulaWithoutOverflow)
{
    const auto& c = GetParam();
    EXPECT_EQ(ivra::blendColor(L16{c.fg}, L16{c.bg}, c.alpha).l, c.expected);
}

// Products reach 65535 * 65535 = 4294836225, above the signed 32-bit range, so the cases with fg
// and bg at 65535 check that the sum does not wrap. 65535 over 0 at alpha 40000 gives exactly
// 40000, and the reverse gives 25535.
INSTANTIATE_TEST_SUITE_P(Cases, BlendL16,
                         ::testing::Values(BlendL16Case{65535, 65535, 1, 65535}, BlendL16Case{65535, 65535, 32768, 65535},
                                           BlendL16Case{65535, 65535, 65534, 65535}, BlendL16Case{65535, 0, 40000, 40000},
                                           BlendL16Case{0, 65535, 40000, 25535}, BlendL16Case{1000, 3000, 0, 3000},
                                           BlendL16Case{1000, 3000, 65535, 1000},
                                           // (51400 * 16384 + 15000 * 49151) / 65535 = 24100.2... -> 24100
                                           BlendL16Case{51400, 15000, 16384, 24100}));

TEST(BlendL16Sweep, LargeValuesAgreeWithWideArithmetic)
{
    // A step of 257 gives 256 alphas, from 0 up to exactly 65535 (255 * 257). bg is derived from
    // fg: for example, fg 65535 gives bg 65535 - 21845 = 43690.
    for (uint32_t a = 0; a <= 65535; a += 257)
        for (uint32_t fg : {0u, 1u, 30000u, 65534u, 65535u}) {
            uint16_t bg = uint16_t(65535 - fg / 3);
            ASSERT_EQ(ivra::blendColor(L16{uint16_t(fg)}, L16{bg}, uint16_t(a)).l, refBlend(fg, bg, a, 65535));
        }
}

// box and cubic are the expected results of boxAverage4 and cubicAverage4 on a, b, c, d.
struct AverageCase
{
    uint16_t a, b, c, d;
    uint16_t box, cubic;
};

class Averages : public ::testing::TestWithParam<AverageCase> {};

TEST_P(Averages, RoundHalfUpOnEveryChannel)
{
    const auto& k = GetParam();
    EXPECT_EQ(ivra::boxAverage4(L16{k.a}, L16{k.b}, L16{k.c}, L16{k.d}).l, k.box);
    EXPECT_EQ(ivra::cubicAverage4(L16{k.a}, L16{k.b}, L16{k.c}, L16{k.d}).l, k.cubic);
    // RGBA channels are 8-bit, so cases with a larger input are checked only as L16.
    if (k.a > 255 || k.b > 255 || k.c > 255 || k.d > 255)
        return;
    // The same values in each RGBA channel position, the others held at distinct values.
    for (int ch = 0; ch < 4; ++ch) {
        // Every pixel starts equal, so an untouched channel must average to its own value, and a
        // mix-up between channels shows as a changed value.
        RGBA p[4] = {{10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}};
        const uint16_t v[4] = {k.a, k.b, k.c, k.d};
        for (int i = 0; i < 4; ++i)
            p[i].channel(ch) = uint8_t(v[i]);
        RGBA box = ivra::boxAverage4(p[0], p[1], p[2], p[3]);
        RGBA cubic = ivra::cubicAverage4(p[0], p[1], p[2], p[3]);
        for (int o = 0; o < 4; ++o) {
            uint8_t want = o == ch ? uint8_t(k.box) : p[0].channel(o);
            uint8_t wantC = o == ch ? uint8_t(k.cubic) : p[0].channel(o);
            EXPECT_EQ(box.channel(o), want) << "channel " << ch << "/" << o;
            EXPECT_EQ(cubic.channel(o), wantC) << "channel " << ch << "/" << o;
        }
    }
}

// The expected box values agree with (a + b + c + d + 2) / 4; for example, 255, 0, 0, 0 gives 257
// / 4 = 64. The cubic values agree with (a + 3b + 3c + d + 4) / 8; for example, 0, 255, 255, 0
// gives 1534 / 8 = 191, and 255, 0, 0, 0 gives 259 / 8 = 32.
INSTANTIATE_TEST_SUITE_P(Cases, Averages,
                         ::testing::Values(AverageCase{0, 0, 0, 1, 0, 0}, AverageCase{0, 0, 1, 1, 1, 1},
                                           AverageCase{0, 255, 255, 0, 128, 191}, AverageCase{255, 255, 255, 255, 255, 255},
                                           AverageCase{255, 0, 0, 0, 64, 32}, AverageCase{0, 0, 0, 255, 64, 32},
                                           AverageCase{1, 0, 0, 0, 0, 0}, AverageCase{0, 1, 0, 0, 0, 0},
                                           AverageCase{65535, 65535, 65535, 65535, 65535, 65535},
                                           AverageCase{65535, 65535, 65535, 65534, 65535, 65535},
                                           AverageCase{0, 65535, 65535, 0, 32768, 49151}));

TEST(ImageTest, RowsArePackedTopDownAndTheViewMatches)
{
    // A new image is cleared to zero, which is checked across the whole span.
    Image<RGBA> img(5, 3);
    ASSERT_EQ(img.width(), 5);
    ASSERT_EQ(img.height(), 3);
    for (const RGBA& p : img.pixelSpan())
        ASSERT_EQ(p, (RGBA{0, 0, 0, 0}));
    img.pixel(4, 2) = RGBA{1, 2, 3, 4};
    // Rows are stored top-down with no gap, so pixel (4, 2) is element 2 * 5 + 4 = 14.
    EXPECT_EQ(img.pixels()[2 * 5 + 4], (RGBA{1, 2, 3, 4}));
    // Converting to ImageRef shares the storage. Its pitch is in bytes: 5 * 4 = 20 for RGBA.
    ImageRef<RGBA> v = img;
    EXPECT_EQ(v.w, 5);
    EXPECT_EQ(v.h, 3);
    EXPECT_EQ(v.pitch, 5 * sizeof(RGBA));
    EXPECT_EQ(v.pixels, img.pixels());
    EXPECT_EQ(&v.pixel(4, 2), &img.pixel(4, 2));
}

TEST(ImageTest, SizingGrowsButNeverShrinksTheArray)
{
    Image<L16> img(4, 4);
    const L16* before = img.pixels();
    // 2 x 3 = 6 pixels fit in the 16 already allocated, so the array pointer stays the same.
    img.size(2, 3);
    EXPECT_EQ(img.width(), 2);
    EXPECT_EQ(img.height(), 3);
    EXPECT_EQ(img.pixels(), before);
    EXPECT_EQ(img.pixelSpan().size(), 6u);
    // A zero width gives an empty span even with a nonzero height.
    img.size(0, 7);
    EXPECT_EQ(img.pixelSpan().size(), 0u);
    EXPECT_THROW(img.size(-1, 2), nxm::Error);
    EXPECT_EQ(img.width(), 0); // a refused size keeps the old one
    EXPECT_EQ(img.height(), 7);
}

// Growing keeps the pixels already there and clears only the new ones, also after the
// array was made without clearing.
TEST(ImageTest, GrowingKeepsOldPixelsAndClearsNewOnes)
{
    // uninitialized leaves the contents undefined, so all six pixels are written before growing.
    auto img = Image<L16>::uninitialized(3, 2);
    ASSERT_EQ(img.width(), 3);
    ASSERT_EQ(img.height(), 2);
    for (int i = 0; i < 6; ++i)
        img.pixels()[i] = L16{uint16_t(100 + i)};
    // Growth keeps old pixels by element index, not by position: old (0, 1), at index 3, now reads
    // as (3, 0) in the 40-wide image.
    img.size(40, 30);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(img.pixels()[i].l, 100 + i);
    // Indices 6 through 1199 are the newly added elements and must read 0.
    for (int i = 6; i < 40 * 30; ++i)
        ASSERT_EQ(img.pixels()[i].l, 0) << i;
    EXPECT_EQ(Image<RGBA>::uninitialized(0, 5).pixelSpan().size(), 0u);
    EXPECT_THROW(Image<RGBA>::uninitialized(-1, 5), nxm::Error);
}

// Storage that the heap hands out again still holds what it held before: the zeroed,
// resident image clears it all the same.
TEST(ImageTest, ZeroedResidentIsZeroOnReusedMemory)
{
    // The sizes include 0, which needs no bytes, and 700, which needs 700 * 700 * 4 = 1,960,000
    // bytes.
    for (const int side : {0, 1, 37, 700}) {
        const size_t bytes = size_t(side) * size_t(side) * sizeof(RGBA);
        if (bytes) {
            // Filling and freeing a block of the same size makes it likely that the image lands on
            // memory holding 0xAB bytes, so the zeroing is checked against memory that was not
            // already zero.
            void* dirty = std::malloc(bytes);
            ASSERT_NE(dirty, nullptr);
            std::memset(dirty, 0xAB, bytes);
            std::free(dirty);
        }
        auto img = Image<RGBA>::zeroedResident(side, side);
        ASSERT_EQ(img.width(), side);
        ASSERT_EQ(img.height(), side);
        // Nonzero pixels are counted rather than asserted one by one, so a single message reports
        // the whole count.
        size_t nonZero = 0;
        for (const RGBA& p : img.pixelSpan())
            nonZero += p.r != 0 || p.g != 0 || p.b != 0 || p.a != 0;
        EXPECT_EQ(nonZero, 0u) << side << " x " << side;
    }
    EXPECT_THROW(Image<RGBA>::zeroedResident(-1, 5), nxm::Error);
}

// A copy owns its own pixels; a move hands the array over and leaves the source empty.
TEST(ImageTest, CopiesAreDeepAndMovesTakeTheArray)
{
    Image<RGBA> a(4, 3);
    a.pixel(3, 2) = RGBA{9, 8, 7, 6};
    // Copy construction allocates a separate array, so writing to b afterwards leaves a unchanged.
    Image<RGBA> b = a;
    EXPECT_NE(b.pixels(), a.pixels());
    EXPECT_EQ(b.width(), 4);
    EXPECT_EQ(b.pixel(3, 2), (RGBA{9, 8, 7, 6}));
    b.pixel(3, 2) = RGBA{1, 1, 1, 1};
    EXPECT_EQ(a.pixel(3, 2), (RGBA{9, 8, 7, 6}));
    Image<RGBA> small(1, 1);
    // Assigning a larger image into a 1 x 1 one takes on the source's size and pixels.
    small = a;
    EXPECT_EQ(small.height(), 3);
    EXPECT_EQ(small.pixel(3, 2), (RGBA{9, 8, 7, 6}));
    const Image<RGBA>& self = small;
    // Self-assignment through a reference must leave the pixels intact.
    small = self;
    EXPECT_EQ(small.pixel(3, 2), (RGBA{9, 8, 7, 6}));

    const RGBA* storage = a.pixels();
    // The move keeps the same array pointer in c, and the source is left with width 0 and an empty
    // span.
    Image<RGBA> c = std::move(a);
    EXPECT_EQ(c.pixels(), storage);
    EXPECT_EQ(c.pixel(3, 2), (RGBA{9, 8, 7, 6}));
    EXPECT_EQ(a.width(), 0);
    EXPECT_EQ(a.pixelSpan().size(), 0u);
    // Sizing the moved-from image allocates again and clears, so pixel (1, 1) reads zero.
    a.size(2, 2); // a moved-from image is usable again
    EXPECT_EQ(a.pixel(1, 1), (RGBA{0, 0, 0, 0}));
}

TEST(ImageRefTest, SubRectangleKeepsThePitchAndMovesTheOrigin)
{
    Image<RGBA> img(100, 30);
    ImageRef<RGBA> v = img;
    // Corners (10, 20) and (30, 25) give a 20 x 5 view. The pitch stays the parent's 100 * 4 = 400
    // bytes, and the origin moves by 20 * 400 + 10 * 4 = 8040 bytes.
    ImageRef<RGBA> s = v.cropImageRef(10, 20, 30, 25);
    EXPECT_EQ(s.w, 20);
    EXPECT_EQ(s.h, 5);
    EXPECT_EQ(s.pitch, 400u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(s.pixels) - reinterpret_cast<uint8_t*>(img.pixels()), 20 * 400 + 10 * 4);
    // Pixel (3, 2) of the view is pixel (10 + 3, 20 + 2) of the image.
    EXPECT_EQ(&s.pixel(3, 2), &img.pixel(13, 22));
}

TEST(ImageRefTest, UnpackedRowsAreAddressedByBytePitch)
{
    // 3 pixels of L16 per row with 10 bytes from row to row (4 bytes of gap).
    alignas(2) uint8_t buffer[10 * 4] = {};
    // The fields are width, height, byte pitch and pointer. alignas(2) keeps each L16 on a 2-byte
    // boundary.
    ImageRef<L16> v{3, 4, 10, reinterpret_cast<L16*>(buffer)};
    v.pixel(2, 3).l = 0xBEEF;
    // Pixel (2, 3) starts at byte 3 * 10 + 2 * 2 = 34. The low byte 0xEF comes first, as on a
    // little-endian host.
    EXPECT_EQ(buffer[3 * 10 + 2 * 2], 0xEF);
    EXPECT_EQ(buffer[3 * 10 + 2 * 2 + 1], 0xBE);
}

struct CropCase
{
    // These are the corners as passed to crop; x1 may be below x0 and y1 below y0.
    int x0, y0, x1, y1;
};

class CropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropTest, RecordsCornersAsGivenAndMapsPixels)
{
    const auto& c = GetParam();
    Image<L16> img(16, 12);
    // Each pixel holds y * 100 + x, so a value read back names its own position.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            img.pixel(x, y).l = uint16_t(y * 100 + x);
    auto v = ivra::crop(img, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(v.x0, c.x0);
    EXPECT_EQ(v.y1, c.y1);
    // Width and height are plain differences of the corners and are negative when the corners are
    // reversed; for example, 10, 2, 4, 5 gives width -6 and height 3.
    EXPECT_EQ(v.width(), c.x1 - c.x0);
    EXPECT_EQ(v.height(), c.y1 - c.y0);
    // A crop keeps the parent's pitch: 16 * 2 = 32 bytes.
    EXPECT_EQ(v.pitch(), 16 * sizeof(L16));
    // Sample the pixels inside the image whatever the sign of the extent.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(v.pixel(x, y).l, (c.y0 + y) * 100 + c.x0 + x);
    ImageRef<L16> r = v;
    EXPECT_EQ(r.w, c.x1 - c.x0);
    // For the case 10, 2, 4, 5, view pixel (1, 1) is image pixel (11, 3), which holds 311.
    EXPECT_EQ(&r.pixel(1, 1), &img.pixel(c.x0 + 1, c.y0 + 1));
}

// The last case has zero extent at (14, 10), yet its 2 x 2 sample still reaches (15, 11), inside
// the 16 x 12 image.
INSTANTIATE_TEST_SUITE_P(Cases, CropTest,
                         ::testing::Values(CropCase{0, 0, 16, 12}, CropCase{3, 4, 9, 11}, CropCase{10, 2, 4, 5},
                                           CropCase{5, 9, 7, 1}, CropCase{14, 10, 14, 10}));

TEST(CropTest, CropsOfCropsAddTheirOrigins)
{
    Image<RGBA> img(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            img.pixel(x, y) = RGBA{uint8_t(x), uint8_t(y), 0, 255};
    // A crop's corners are relative to its parent crop. inner starts at (5 + 2, 7 + 3) = (7, 10)
    // and is 10 x 6; innermost starts at (8, 11) and is 3 x 3.
    auto outer = ivra::crop(img, 5, 7, 35, 27);
    auto inner = ivra::crop(outer, 2, 3, 12, 9);
    auto innermost = ivra::crop(inner, 1, 1, 4, 4);
    EXPECT_EQ(inner.width(), 10);
    EXPECT_EQ(inner.height(), 6);
    EXPECT_EQ(inner.pitch(), 40 * sizeof(RGBA));
    EXPECT_EQ(inner.pixel(0, 0), (RGBA{7, 10, 0, 255}));
    // innermost (2, 1) is image pixel (8 + 2, 11 + 1) = (10, 12).
    EXPECT_EQ(innermost.pixel(2, 1), (RGBA{10, 12, 0, 255}));
    // Writing through the nested view reaches the image.
    innermost.pixel(0, 0) = RGBA{1, 2, 3, 4};
    EXPECT_EQ(img.pixel(8, 11), (RGBA{1, 2, 3, 4}));
    // Flattening a nested crop gives a view whose pointer is the absolute origin (8, 11) and whose
    // size is the crop's.
    ImageRef<RGBA> flat = innermost;
    EXPECT_EQ(flat.w, 3);
    EXPECT_EQ(flat.h, 3);
    EXPECT_EQ(flat.pixels, &img.pixel(8, 11));
    EXPECT_EQ(&flat.pixel(2, 2), &img.pixel(10, 13));
    // A crop of a plain view behaves like one of the image.
    auto fromRef = ivra::crop(img.toRef(), 5, 7, 35, 27);
    EXPECT_EQ(&fromRef.pixel(3, 3), &outer.pixel(3, 3));
}

TEST(CropTest, L8ViewsCropToo)
{
    Image<L8> glyph(6, 6);
    glyph.pixel(4, 5).l = 200;
    // The two nested crops of the L8 image move the origin to (2, 2), so pixel (2, 3) is image
    // pixel (4, 5).
    auto c = ivra::crop(ivra::crop(glyph, 1, 1, 6, 6), 1, 1, 5, 5);
    EXPECT_EQ(c.pixel(2, 3).l, 200);
}

} // namespace

// Every length up to a few vectors, at unaligned offsets: the whole range is copied and
// nothing beyond it, and a difference at any place is found.
TEST(RowBytes, CopyAndCompareEveryLengthAndOffset)
{
    // src[i] = i * 7 + 1 modulo 256 is nonzero for every index below 73, and the highest index
    // ever copied is 3 + 70 - 1 = 72. A byte the copy missed inside the range therefore reads as 0
    // and differs.
    std::vector<uint8_t> src(96), dst(96);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 7 + 1);
    for (size_t offset = 0; offset < 4; ++offset)
        for (size_t n = 0; n <= 70; ++n) {
            // dst is cleared before every length, so bytes outside [offset, offset + n) must still
            // read 0 afterwards.
            std::fill(dst.begin(), dst.end(), uint8_t(0));
            ivra::copyBytes(dst.data() + offset, src.data() + offset, n);
            for (size_t i = 0; i < dst.size(); ++i)
                ASSERT_EQ(dst[i], i >= offset && i < offset + n ? src[i] : 0) << offset << " " << n << " " << i;
            // Lengths 0 through 70 at offsets 0 to 3 cover unaligned starts and tails; a zero
            // length must compare equal.
            EXPECT_TRUE(ivra::sameBytes(dst.data() + offset, src.data() + offset, n)) << offset << " " << n;
            for (size_t k = 0; k < n; ++k) {
                // One bit is flipped at each position in turn and then restored, so a difference
                // at the first, middle or last byte must each be found.
                dst[offset + k] ^= 0x10;
                EXPECT_FALSE(ivra::sameBytes(dst.data() + offset, src.data() + offset, n)) << offset << " " << n << " " << k;
                dst[offset + k] ^= 0x10;
            }
        }
}
