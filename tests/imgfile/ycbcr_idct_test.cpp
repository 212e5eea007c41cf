// The two arithmetic kernels of the JPEG decoder against their plain definitions: the
// colour conversion for every (Y, Cb, Cr), and the vector inverse DCT for random blocks.
#include "imgfile/idct.h"
#include "imgfile/ycbcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace imgfile::detail;

namespace {

uint8_t byteOf(double v)
{
    const float f = float(v);
    return f < 0.0f ? 0 : f > 255.0f ? 255 : uint8_t(int(f));
}

TEST(YCbCr, EveryInputGivesTheDoublePrecisionFormula)
{
    std::vector<uint8_t> ys(256), cbs(256), crs(256), out(256 * 4);
    for (int i = 0; i < 256; ++i)
        ys[size_t(i)] = uint8_t(i);
    size_t wrong = 0;
    for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
            std::fill(cbs.begin(), cbs.end(), uint8_t(cb));
            std::fill(crs.begin(), crs.end(), uint8_t(cr));
            const bool alpha = (cb + cr) % 2 == 1;
            ycbcrRow(ys.data(), cbs.data(), crs.data(), out.data(), 256, alpha);
            const size_t step = alpha ? 4 : 3;
            for (int y = 0; y < 256; ++y) {
                const uint8_t* px = &out[size_t(y) * step];
                const double Y = y;
                const uint8_t r = byteOf((cr - 128) * 1.402 + Y);
                const uint8_t g = byteOf(Y - (cb - 128) * 0.34414 - (cr - 128) * 0.71414);
                const uint8_t b = byteOf((cb - 128) * 1.772 + Y);
                if (px[0] != r || px[1] != g || px[2] != b || (alpha && px[3] != 255)) {
                    if (++wrong < 5)
                        ADD_FAILURE() << "Y " << y << " Cb " << cb << " Cr " << cr << ": got " << int(px[0]) << " "
                                      << int(px[1]) << " " << int(px[2]) << ", want " << int(r) << " " << int(g)
                                      << " " << int(b);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

struct ConversionCase
{
    uint8_t y, cb, cr, r, g, b;
};

TEST(YCbCr, KnownValues)
{
    const ConversionCase cases[] = {
        {0, 128, 255, 178, 0, 0},     // 127 * 1.402 = 178.05, cut; G negative
        {128, 128, 128, 128, 128, 128}, // no chroma: gray stays
        {255, 128, 128, 255, 255, 255},
        {100, 0, 0, 0, 235, 0},       // 100 + 44.05 + 91.41 = 235.46 for G
        {200, 255, 255, 255, 65, 255},
    };
    for (const ConversionCase& c : cases) {
        uint8_t px[3];
        ycbcrRow(&c.y, &c.cb, &c.cr, px, 1, false);
        EXPECT_EQ(px[0], c.r) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
        EXPECT_EQ(px[1], c.g) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
        EXPECT_EQ(px[2], c.b) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
    }
}

// Blocks shaped like real ones: a few large low-frequency coefficients, smaller ones
// further out, many zeros.
std::vector<int16_t> randomBlock(std::mt19937& rng, int limit)
{
    std::vector<int16_t> c(64, 0);
    std::uniform_int_distribution<int> any(-limit, limit), coin(0, 3);
    for (int i = 0; i < 64; ++i) {
        const int row = i / 8, col = i % 8;
        if (row + col < 3 || coin(rng) == 0)
            c[size_t(i)] = int16_t(any(rng) / (1 + (row + col) / 3));
    }
    return c;
}

TEST(Idct, VectorFormEqualsPlainFormWithinItsLimit)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        std::vector<int16_t> c = randomBlock(rng, kFastIdctLimit);
        if (n % 97 == 0) // the extremes: every coefficient at the limit, with mixed signs
            for (int i = 0; i < 64; ++i)
                c[size_t(i)] = int16_t(((i * 7 + n) % 3 == 0 ? -1 : 1) * kFastIdctLimit);
        uint8_t exact[8 * 12] = {}, fast[8 * 12] = {};
        idctExact(c.data(), exact, 12);
        idctFast(c.data(), fast, 12);
        for (int r = 0; r < 8; ++r)
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(fast[r * 12 + i], exact[r * 12 + i]) << "block " << n << " at " << r << "," << i;
    }
}

struct DcCase
{
    int16_t dc;
    uint8_t sample;
};

// A block with only its first coefficient d gives floor(d / 8 + 128.5), clamped.
TEST(Idct, DcOnlyBlocks)
{
    const DcCase cases[] = {{8, 129}, {0, 128}, {-8, 127}, {-1100, 0}, {1016, 255}, {-1024, 0}, {4, 129}, {3, 128}};
    for (const DcCase& c : cases) {
        int16_t coef[64] = {};
        coef[0] = c.dc;
        uint8_t a[64], b[64], d[64];
        idctExact(coef, a, 8);
        idctFast(coef, b, 8);
        idctDcOnly(c.dc, d, 8);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(a[i], c.sample) << c.dc;
            ASSERT_EQ(b[i], c.sample) << c.dc;
            ASSERT_EQ(d[i], c.sample) << c.dc;
        }
    }
}

// Coefficients far outside what 8-bit data produces still transform without overflow
// faults (the sanitizer build would flag them) and stay deterministic.
TEST(Idct, HugeCoefficientsAreHandledByThePlainForm)
{
    int16_t coef[64];
    for (int i = 0; i < 64; ++i)
        coef[i] = int16_t(i % 2 ? 32767 : -32768);
    uint8_t a[64], b[64];
    idctExact(coef, a, 8);
    idctExact(coef, b, 8);
    EXPECT_TRUE(std::equal(a, a + 64, b));
}

} // namespace
