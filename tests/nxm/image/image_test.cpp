/*
 * Tests nxm::loadImage and nxm::loadImageSeparateAlpha against the imgfile decoders. loadImage
 * must give the pixels of a four-channel decode for PNG, JPEG, TGA and BMP fixtures, and pass
 * decoder errors on with their messages. loadImageSeparateAlpha takes colour from one encoded
 * picture and alpha from the gray level of a second. Its tests check the luminance mapping, pixel
 * placement for many pixel counts, JPEG colour and the size-mismatch error. Pictures not read from
 * fixtures are encoded in memory with writePngToMemory.
 */
#include "nxm/image/image.h"

#include "imgfile/imgfile.h"
#include "imgfile/png.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the named file from tests/imgfile/fixtures under the source tree as raw bytes.
Bytes fixture(const std::string& name)
{
    return testsupport::readFileBytes(testsupport::sourcePath("tests/imgfile/fixtures/" + name));
}

// Returns the message of an nxm::Error thrown by f, or an empty string if f returns normally. Any
// other exception type propagates and fails the test.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const nxm::Error& e) {
        return e.message();
    }
    return "";
}

TEST(LoadImage, GivesTheFourChannelDecodeAsPixels)
{
    for (const char* name : {"png_rgba.png", "jpeg_420.jpg", "png_gray.png", "tga_rgb_rle.tga", "bmp_8_palette.bmp"}) {
        const Bytes bytes = fixture(name);
        const imgfile::DecodedImage want = imgfile::readImageFromMemory(bytes, 4);
        const ivra::Image<ivra::RGBA> img = nxm::loadImage(bytes);
        ASSERT_EQ(img.width(), want.w) << name;
        ASSERT_EQ(img.height(), want.h) << name;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // The reference decode is row-major and packed at four bytes per pixel, so pixel
                // (x, y) starts at (y * width + x) * 4. For example, (2, 1) in a 3-wide image
                // starts at byte 20.
                const uint8_t* p = want.pixels.data() + (size_t(y) * size_t(img.width()) + size_t(x)) * 4;
                ASSERT_EQ(img.pixel(x, y), (ivra::RGBA{p[0], p[1], p[2], p[3]})) << name << " " << x << "," << y;
            }
    }
    // A JPEG carries no alpha, so every loaded pixel must be fully opaque.
    const Bytes jpeg = fixture("jpeg_444.jpg");
    const ivra::Image<ivra::RGBA> opaque = nxm::loadImage(jpeg);
    for (const ivra::RGBA& p : opaque.pixelSpan())
        ASSERT_EQ(p.a, 255);
}

TEST(LoadImage, DecoderErrorsPassThrough)
{
    const Bytes junk = {1, 2, 3};
    // Three bytes match no known format, while an empty buffer fails earlier, at a seek. Both
    // exact decoder messages must reach the caller.
    EXPECT_EQ(messageOf([&] { nxm::loadImage(junk); }), "unknown image type");
    const Bytes empty;
    EXPECT_EQ(messageOf([&] { nxm::loadImage(empty); }), "seek error");
}

TEST(LoadImageSeparateAlpha, AlphaIsTheGrayOfTheSecondPicture)
{
    const int w = 3, h = 2;
    const Bytes colour = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
    // The alpha picture is RGBA: its colour counts (through the luminance), its alpha not.
    const Bytes alphaRgba = {255, 0, 0, 7, 0, 255, 0, 7, 0, 0, 255, 7, 100, 150, 200, 7, 16, 1, 0, 7, 9, 9, 9, 7};
    // Each alpha follows from the luminance of the matching RGBA colour, and the shared source
    // alpha 7 plays no part. The gray pixel 9,9,9 shows this, since it gives 9.
    const uint8_t expectedAlpha[6] = {53, 163, 38, 147, 3, 9};
    const ivra::Image<ivra::RGBA> img = nxm::loadImageSeparateAlpha(imgfile::writePngToMemory(w, h, colour, 0),
                                                                     imgfile::writePngToMemory(w, h, alphaRgba, 0));
    ASSERT_EQ(img.width(), w);
    ASSERT_EQ(img.height(), h);
    for (int i = 0; i < w * h; ++i) {
        const ivra::RGBA p = img.pixelSpan()[size_t(i)];
        EXPECT_EQ(p, (ivra::RGBA{colour[3 * size_t(i)], colour[3 * size_t(i) + 1], colour[3 * size_t(i) + 2],
                                 expectedAlpha[i]}))
            << i;
    }
}

// Every pixel gets its own three colour bytes and its alpha, whatever the pixel count (whole
// groups of four and the rest), with a different value in every byte.
TEST(LoadImageSeparateAlpha, EveryByteLandsInItsPixelForAnyCount)
{
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{4, 1}, std::pair{5, 1}, std::pair{2, 4},
                              std::pair{7, 3}, std::pair{33, 5}}) {
        // The sizes give 1, 3, 4, 5, 8, 21 and 165 pixels, which covers remainders 0, 1 and 3
        // after whole groups of four.
        const size_t n = size_t(w) * size_t(h);
        Bytes colour(3 * n), gray(n);
        for (size_t i = 0; i < 3 * n; ++i)
            colour[i] = uint8_t(i * 7 + 1);
        for (size_t i = 0; i < n; ++i)
            gray[i] = uint8_t(200 - i * 3);
        const ivra::Image<ivra::RGBA> img = nxm::loadImageSeparateAlpha(imgfile::writePngToMemory(w, h, colour, 0),
                                                                         imgfile::writePngToMemory(w, h, gray, 0));
        ASSERT_EQ(img.width(), w);
        ASSERT_EQ(img.height(), h);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(img.pixelSpan()[i], (ivra::RGBA{colour[3 * i], colour[3 * i + 1], colour[3 * i + 2], gray[i]}))
                << w << "x" << h << " pixel " << i;
    }
}

// A JPEG colour picture gives the colours of its three-channel decode.
TEST(LoadImageSeparateAlpha, JpegColourIsItsThreeChannelDecode)
{
    for (const char* name : {"jpeg_444.jpg", "jpeg_420.jpg"}) {
        const Bytes jpeg = fixture(name);
        // The expected colour is the three-channel decode of the same JPEG, not a four-channel
        // one.
        const imgfile::DecodedImage rgb = imgfile::readImageFromMemory(jpeg, 3);
        const size_t n = size_t(rgb.w) * size_t(rgb.h);
        Bytes gray(n);
        for (size_t i = 0; i < n; ++i)
            gray[i] = uint8_t(i * 13);
        const ivra::Image<ivra::RGBA> img =
            nxm::loadImageSeparateAlpha(jpeg, imgfile::writePngToMemory(rgb.w, rgb.h, gray, 0));
        ASSERT_EQ(img.width(), rgb.w) << name;
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(img.pixelSpan()[i],
                      (ivra::RGBA{rgb.pixels[3 * i], rgb.pixels[3 * i + 1], rgb.pixels[3 * i + 2], gray[i]}))
                << name << " pixel " << i;
    }
}

TEST(LoadImageSeparateAlpha, SizesMustMatch)
{
    // One-channel pictures are enough, since only the sizes matter here. A difference of one row
    // or one column must each be refused.
    const Bytes colour = imgfile::writePngToMemory(666, 412, Bytes(666 * 412, 1), 0);
    const Bytes shorter = imgfile::writePngToMemory(666, 411, Bytes(666 * 411, 1), 0);
    const Bytes narrower = imgfile::writePngToMemory(665, 412, Bytes(665 * 412, 1), 0);
    EXPECT_EQ(messageOf([&] { nxm::loadImageSeparateAlpha(colour, shorter); }), "Image size mismatch");
    EXPECT_EQ(messageOf([&] { nxm::loadImageSeparateAlpha(colour, narrower); }), "Image size mismatch");
    // Equal sizes load, and a picture can serve as its own alpha source.
    EXPECT_EQ(nxm::loadImageSeparateAlpha(colour, colour).width(), 666);
    const Bytes junk = {9};
    // A colour picture that cannot be decoded reports the decoder's message, not a size error.
    EXPECT_EQ(messageOf([&] { nxm::loadImageSeparateAlpha(junk, colour); }), "unknown image type");
}

} // namespace
