// The embedded artwork: each file is of the kind its decoder in the editor expects, of the
// editor's size, and decodes; the depth map and the alpha masks carry what the lighting reads.

#include "imgfile/imgfile.h"
#include "kestrune_resources.h"
#include "nxm/image/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

namespace {

using Bytes = std::span<const uint8_t>;

struct PngHeader
{
    uint32_t w, h;
    int bitDepth, colourType, interlace;
};

PngHeader pngHeader(Bytes b)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_GE(b.size(), 33u);
    EXPECT_TRUE(std::equal(sig, sig + 8, b.begin()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 12), 4), "IHDR");
    auto be32 = [&](size_t i) { return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3]; };
    return {be32(16), be32(20), b[24], b[25], b[28]};
}

struct JpegFrame
{
    int marker = 0; // 0xC0 for baseline
    int w = 0, h = 0, components = 0;
    int sampling[3] = {};
};

// Walks the marker segments up to the first start-of-frame.
JpegFrame jpegFrame(Bytes b)
{
    JpegFrame f;
    size_t i = 2;
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return f;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF)
            return f;
        const int m = b[i + 1];
        const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            f.marker = m;
            f.h = b[i + 5] << 8 | b[i + 6];
            f.w = b[i + 7] << 8 | b[i + 8];
            f.components = b[i + 9];
            for (int c = 0; c < f.components && c < 3; ++c)
                f.sampling[c] = b[i + 11 + 3 * size_t(c)];
            return f;
        }
        i += 2 + len;
    }
    return f;
}

struct JpegCase
{
    const char* name;
    Bytes bytes;
    int w, h;
};

TEST(Resources, JpegsAreBaselineWithoutChromaSubsampling)
{
    const JpegCase cases[] = {
        {"diffuse colour", kestrune::diffuseColorJpeg, 666, 412},
        {"material colour", kestrune::materialColorJpeg, 666, 412},
        {"sky box", kestrune::skyboxJpeg, 1024, 640},
    };
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const JpegFrame f = jpegFrame(c.bytes);
        EXPECT_EQ(f.marker, 0xC0);
        EXPECT_EQ(f.w, c.w);
        EXPECT_EQ(f.h, c.h);
        ASSERT_EQ(f.components, 3);
        for (int s : f.sampling)
            EXPECT_EQ(s, 0x11);
        const imgfile::DecodedImage d = imgfile::readImageFromMemory(c.bytes, 4);
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.h, c.h);
    }
}

struct PngCase
{
    const char* name;
    Bytes bytes;
    uint32_t w, h;
    int colourType; // 6 RGBA, 2 RGB
};

TEST(Resources, PngsAreEightBitNotInterlaced)
{
    const PngCase cases[] = {
        {"diffuse alpha", kestrune::diffuseAlphaPng, 666, 412, 6},
        {"material alpha", kestrune::materialAlphaPng, 666, 412, 6},
        {"depth", kestrune::depthPng, 666, 412, 2},
        {"logo", kestrune::logoPng, 60, 45, 6},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PngHeader h = pngHeader(c.bytes);
        EXPECT_EQ(h.w, c.w);
        EXPECT_EQ(h.h, c.h);
        EXPECT_EQ(h.bitDepth, 8);
        EXPECT_EQ(h.colourType, c.colourType);
        EXPECT_EQ(h.interlace, 0);
        const imgfile::DecodedImage d = imgfile::readImageFromMemory(c.bytes, 4);
        EXPECT_EQ(d.w, int64_t(c.w));
    }
}

TEST(Resources, FontIsTrueType)
{
    const Bytes f = kestrune::fontData;
    ASSERT_GT(f.size(), 100000u);
    EXPECT_EQ(f[0], 0x00);
    EXPECT_EQ(f[1], 0x01);
    EXPECT_EQ(f[2], 0x00);
    EXPECT_EQ(f[3], 0x00);
}

// What the editor's maps hold where the lighting needs it: the panel is fully physical, the
// slider wells lie below the panel, the glass window shows part of its colour unlit.
TEST(Resources, MapsCarryTheLayout)
{
    const auto material = nxm::loadImageSeparateAlpha(kestrune::materialColorJpeg, kestrune::materialAlphaPng);
    const auto diffuse = nxm::loadImageSeparateAlpha(kestrune::diffuseColorJpeg, kestrune::diffuseAlphaPng);
    const imgfile::DecodedImage depth = imgfile::readImageFromMemory(kestrune::depthPng, 4);
    ASSERT_EQ(depth.w, 666);
    auto height = [&](int x, int y) {
        const uint8_t* p = depth.pixels.data() + (size_t(y) * 666 + size_t(x)) * 4;
        return (p[0] + p[1] + p[2]) * 257 / 3;
    };
    const int panel = height(320, 240);
    EXPECT_EQ(material.pixel(320, 240).a, 255);
    EXPECT_EQ(diffuse.pixel(320, 240).a, 0);
    // Slider 1's track, knob 11's centre, the puzzle's tray, the switch's socket, the glass.
    for (auto [x, y] : {std::pair{91, 175}, {575, 351}, {90, 375}, {555, 276}, {330, 160}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        EXPECT_LT(height(x, y), panel - 10000);
    }
    EXPECT_LT(material.pixel(330, 140).a, 255);
}

} // namespace
