// Every fixture decoded here and by stb_image from the same bytes: PNG, BMP and TGA must
// give the same pixels exactly, JPEG within 2 per channel (the inverse DCTs differ).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "helpers.h"

#include "imgfile/imgfile.h"

#include <cstdlib>
#include <memory>

using namespace imgfile;
using imgtest::Bytes;

namespace {

struct OracleCase
{
    const char* name;
    int nativeChannels; // what requestedChannels 0 must give
    int tolerance;      // 0: exact
    // stb_image filters the last even column of a horizontally halved chroma row with the
    // weights of the column before (3 * c[m - 2] + c[m - 1]); that column is checked by
    // the JPEG tests instead.
    int skipColumn = -1;
};

std::ostream& operator<<(std::ostream& os, const OracleCase& c) { return os << c.name; }

struct StbImage
{
    int w = 0, h = 0, n = 0;
    std::unique_ptr<uint8_t, decltype(&stbi_image_free)> pixels{nullptr, stbi_image_free};
};

StbImage stbDecode(const Bytes& bytes, int req)
{
    StbImage s;
    s.pixels.reset(stbi_load_from_memory(bytes.data(), int(bytes.size()), &s.w, &s.h, &s.n, req));
    return s;
}

// The layout change a request stands for, from an RGBA pixel; written out here rather than
// taken from the module so that the oracle does not lean on the code under test.
Bytes expectedFromRgba(const uint8_t* rgba, size_t pixels, int channels)
{
    Bytes out;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgba + 4 * i;
        const uint64_t l = (p[0] * 7566047373982433ull + p[1] * 23058430092136940ull + p[2] * 5404319552844595ull) >> 55;
        switch (channels) {
        case 1: out.push_back(uint8_t(l)); break;
        case 2: out.insert(out.end(), {uint8_t(l), p[3]}); break;
        case 3: out.insert(out.end(), {p[0], p[1], p[2]}); break;
        case 4: out.insert(out.end(), {p[0], p[1], p[2], p[3]}); break;
        }
    }
    return out;
}

void expectPixels(const DecodedImage& got, const Bytes& want, const OracleCase& c, const std::string& what)
{
    ASSERT_EQ(got.pixels.size(), want.size()) << what;
    const int tolerance = c.tolerance;
    const size_t channels = size_t(got.c), w = size_t(got.w);
    int worst = 0;
    size_t worstAt = 0, over = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (c.skipColumn >= 0 && (i / channels) % w == size_t(c.skipColumn))
            continue;
        const int d = std::abs(int(got.pixels[i]) - int(want[i]));
        if (d > worst)
            worst = d, worstAt = i;
        over += d > tolerance;
    }
    EXPECT_LE(worst, tolerance) << what << ": " << over << " bytes off, worst at byte " << worstAt << " ("
                                << int(got.pixels[worstAt]) << " vs " << int(want[worstAt]) << ")";
}

class Oracle : public ::testing::TestWithParam<OracleCase>
{
};

TEST_P(Oracle, MatchesStbImageForEveryChannelCount)
{
    const OracleCase& c = GetParam();
    const Bytes bytes = imgtest::fixture(c.name);
    const bool jpeg = std::string(c.name).ends_with(".jpg");
    const StbImage rgba = stbDecode(bytes, 4);
    ASSERT_TRUE(rgba.pixels) << stbi_failure_reason();
    const size_t count = size_t(rgba.w) * size_t(rgba.h);

    for (int req = 0; req <= 4; ++req) {
        const DecodedImage got = readImageFromMemory(bytes, req);
        const int channels = req == 0 ? c.nativeChannels : req;
        EXPECT_EQ(got.w, rgba.w);
        EXPECT_EQ(got.h, rgba.h);
        EXPECT_EQ(int(got.c), channels) << "requested " << req;
        Bytes want;
        if (jpeg) {
            // stb also takes the Y samples as they are for one or two channels.
            const StbImage s = stbDecode(bytes, channels);
            want.assign(s.pixels.get(), s.pixels.get() + count * size_t(channels));
        } else {
            want = expectedFromRgba(rgba.pixels.get(), count, channels);
        }
        expectPixels(got, want, c, std::string(c.name) + " requested " + std::to_string(req));
    }
}

const OracleCase kCases[] = {
    {"png_gray.png", 1, 0},
    {"png_gray_alpha.png", 2, 0},
    {"png_rgb.png", 3, 0},
    {"png_rgba.png", 4, 0},
    {"png_indexed.png", 3, 0},
    {"png_gray_adam7.png", 1, 0},
    {"png_gray_alpha_adam7.png", 2, 0},
    {"png_rgb_adam7.png", 3, 0},
    {"png_rgba_adam7.png", 4, 0},
    {"png_indexed_adam7.png", 3, 0},
    {"png_adam7_1x1.png", 3, 0},
    {"png_adam7_3x2.png", 3, 0},
    {"png_adam7_9x5.png", 3, 0},
    {"png_rgb_split_idat.png", 3, 0},
    {"art_666x412_rgba.png", 4, 0},
    {"jpeg_444.jpg", 3, 2},
    {"jpeg_422.jpg", 3, 2, 44},
    {"jpeg_420.jpg", 3, 2},
    {"jpeg_gray.jpg", 1, 2},
    {"jpeg_420_2wide.jpg", 3, 2},
    {"jpeg_rst_444.jpg", 3, 2},
    {"jpeg_rst_420.jpg", 3, 2},
    {"jpeg_rst_gray.jpg", 1, 2},
    {"jpeg_deep_codes.jpg", 3, 2, 44},
    {"jpeg_440.jpg", 3, 2},
    {"jpeg_411.jpg", 3, 2},
    {"jpeg_odd_31.jpg", 3, 2},
    {"jpeg_gray_22.jpg", 1, 2},
    {"art_666x412_444.jpg", 3, 2},
    {"sky_1024x640_444.jpg", 3, 2},
    {"bmp_24_bottomup.bmp", 3, 0},
    {"bmp_24_topdown.bmp", 3, 0},
    {"bmp_32_info.bmp", 3, 0},
    {"bmp_32_v5_alpha.bmp", 4, 0},
    {"bmp_8_palette.bmp", 3, 0},
    {"bmp_im_24.bmp", 3, 0},
    {"bmp_im_32_alpha.bmp", 4, 0},
    {"tga_gray.tga", 1, 0},
    {"tga_gray_rle.tga", 1, 0},
    {"tga_gray_alpha.tga", 2, 0},
    {"tga_gray_alpha_rle.tga", 2, 0},
    {"tga_rgb.tga", 3, 0},
    {"tga_rgb_rle.tga", 3, 0},
    {"tga_rgba.tga", 4, 0},
    {"tga_rgba_rle.tga", 4, 0},
    {"tga_rgb_flat_rle.tga", 3, 0},
    {"tga_im_rgb_rle.tga", 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, Oracle, ::testing::ValuesIn(kCases));

} // namespace
