// PNG reader checks with hand-built files, and the writer's round trips.
#include <stb/stb_image.h>

#include "helpers.h"

#include "imgfile/png.h"

#include <random>

using namespace imgfile;
using imgtest::Bytes;
using imgtest::concat;
using imgtest::ihdr;
using imgtest::messageOf;
using imgtest::pngChunk;

namespace {

const Bytes kIend = pngChunk("IEND", {});

// Signature, then the header chunk, then the given chunks in order with nothing added, so a test
// can omit or misplace IEND.
Bytes png(const Bytes& header, std::initializer_list<Bytes> middle)
{
    Bytes out = concat({imgtest::pngSignature(), header});
    for (const Bytes& m : middle)
        out.insert(out.end(), m.begin(), m.end());
    return out;
}

// The raw bytes must already hold each row's filter byte; they go into one IDAT.
Bytes idat(const Bytes& raw) { return pngChunk("IDAT", imgtest::zlibOf(raw)); }

DecodedImage decode(const Bytes& bytes, int channels = 0) { return readPngFromMemory(bytes, channels); }

struct HeaderCase
{
    uint32_t w, h;
    uint8_t depth, colorType, interlace, compression, filter;
    const char* message;
};

TEST(PngHeader, ChecksInOrder)
{
    // The first entry of each group fails several checks at once; the expected message shows which
    // check runs first: dimensions, then bit depth, then colour type, then interlace, compression
    // and filter methods, then size. 65536 x 32768 reaches 2^31 pixels and counts as invalid
    // dimensions, while 8193 x 8192 at one byte a pixel is refused as too large.
    const HeaderCase cases[] = {
        {0, 1, 8, 2, 0, 0, 0, "invalid dimensions"},
        {1, 0, 8, 2, 0, 0, 0, "invalid dimensions"},
        {0xFFFFFFFF, 1, 8, 2, 0, 0, 0, "invalid dimensions"},
        {65536, 32768, 8, 2, 0, 0, 0, "invalid dimensions"}, // 2^31 pixels
        {0, 1, 16, 9, 2, 1, 1, "invalid dimensions"},        // dimensions come first
        {4, 4, 16, 2, 0, 0, 0, "only 8-bit images supported"},
        {4, 4, 1, 0, 0, 0, 0, "only 8-bit images supported"},
        {4, 4, 16, 1, 0, 0, 0, "only 8-bit images supported"},
        {4, 4, 8, 1, 0, 0, 0, "color type not supported"},
        {4, 4, 8, 5, 0, 0, 0, "color type not supported"},
        {4, 4, 8, 7, 0, 0, 0, "color type not supported"},
        {4, 4, 8, 2, 2, 0, 0, "not supported"},
        {4, 4, 8, 2, 0, 1, 0, "not supported"},
        {4, 4, 8, 2, 0, 0, 1, "not supported"},
        // Passes every check of the format but would need 4.8 GB: refused before allocating.
        {40000, 40000, 8, 6, 0, 0, 0, "image too large"},
        {8193, 8192, 8, 0, 0, 0, 0, "image too large"},
    };
    for (const HeaderCase& c : cases) {
        const Bytes bytes = png(ihdr(c.w, c.h, c.depth, c.colorType, c.interlace, c.compression, c.filter), {kIend});
        // Each header has only IEND after it, so every case is refused from the header alone.
        EXPECT_EQ(messageOf([&] { decode(bytes); }), c.message) << c.w << "x" << c.h << " depth " << int(c.depth);
        EXPECT_TRUE(imgtest::raisesImageIO([&] { decode(bytes); }));
    }
}

TEST(PngHeader, SignatureLengthTypeAndCrc)
{
    // A 2 x 2 gray image, each row a filter byte 0 and two samples.
    const Bytes good = png(ihdr(2, 2, 8, 0), {idat({0, 1, 2, 0, 3, 4}), kIend});
    ASSERT_EQ(decode(good).w, 2);
    // Bytes 0 and 7 are in the signature, 11 in the IHDR length, 12 and 15 in its type, 16 and 28
    // in its 13 data bytes, 29 and 32 in its CRC; xor 0x20 flips a letter's case in the type
    // bytes. Every change must be reported as a corrupt header.
    for (size_t at : {0u, 7u, 11u, 12u, 15u, 16u, 28u, 29u, 32u}) {
        Bytes bad = good;
        bad[at] ^= 0x20;
        EXPECT_EQ(messageOf([&] { decode(bad); }), "corrupt header") << "byte " << at;
    }
}

TEST(PngHeader, RequestedChannelsAreCheckedBeforeReading)
{
    const Bytes notPng = {1, 2, 3};
    // The three bytes are not a PNG, yet the channel count is what gets reported.
    EXPECT_EQ(messageOf([&] { decode(notPng, 5); }), "come on...");
    EXPECT_EQ(messageOf([&] { decode(notPng, -1); }), "come on...");
}

TEST(PngHeader, TheDepthsPilWrites)
{
    EXPECT_EQ(messageOf([&] { decode(imgtest::fixture("png_16bit.png")); }), "only 8-bit images supported");
    EXPECT_EQ(messageOf([&] { decode(imgtest::fixture("png_1bit.png")); }), "only 8-bit images supported");
}

struct StreamCase
{
    const char* what;
    Bytes bytes;
    const char* message;
};

TEST(PngChunks, BrokenStreams)
{
    // rgb2x1 is one row of two RGB pixels; gray2x2 is two rows of two samples, each row after a
    // filter byte 0.
    const Bytes rgb2x1 = {0, 1, 2, 3, 4, 5, 6};
    const Bytes gray2x2 = {0, 10, 20, 0, 30, 40};
    // 15 bytes make a palette of five entries.
    const Bytes plte5 = pngChunk("PLTE", Bytes(15, 9));
    Bytes negative = pngChunk("tEXt", {});
    // The top bit of the big-endian length makes it at least 2^31.
    negative[0] = 0x80;
    const Bytes compressed = imgtest::zlibOf(gray2x2);
    // The first 3 bytes of the zlib stream, too short to finish the data.
    const Bytes firstHalf(compressed.begin(), compressed.begin() + 3);
    // The index case's row holds indices 4 and 5, and only 4 fits a five-entry palette.
    const StreamCase cases[] = {
        {"PLTE in a truecolour image", png(ihdr(2, 1, 8, 2), {plte5, idat(rgb2x1), kIend}), "corrupt chunk stream"},
        {"palette index 5 of 5", png(ihdr(2, 1, 8, 3), {plte5, idat({0, 4, 5}), kIend}), "palette idx wrong"},
        {"indexed without PLTE", png(ihdr(2, 1, 8, 3), {idat({0, 0, 0}), kIend}), "palette idx wrong"},
        {"ancillary chunk with a bad CRC", png(ihdr(2, 2, 8, 0), {pngChunk("tEXt", {'a', 0, 'b'}, true), idat(gray2x2), kIend}),
         "corrupt chunk"},
        {"IDAT with a bad CRC", png(ihdr(2, 2, 8, 0), {pngChunk("IDAT", compressed, true), kIend}), "corrupt chunk"},
        {"PLTE of 4 bytes", png(ihdr(2, 1, 8, 3), {pngChunk("PLTE", Bytes(4, 1)), idat({0, 0, 0}), kIend}), "corrupt chunk"},
        {"PLTE of 257 entries", png(ihdr(2, 1, 8, 3), {pngChunk("PLTE", Bytes(771, 1)), idat({0, 0, 0}), kIend}),
         "corrupt chunk"},
        {"IEND with data", png(ihdr(2, 2, 8, 0), {idat(gray2x2), pngChunk("IEND", {0})}), "corrupt chunk"},
        {"IEND before IDAT", png(ihdr(2, 2, 8, 0), {kIend}), "corrupt chunk stream"},
        {"second IHDR", png(ihdr(2, 2, 8, 0), {ihdr(2, 2, 8, 0), idat(gray2x2), kIend}), "corrupt chunk stream"},
        {"PLTE after IDAT", png(ihdr(2, 1, 8, 3), {plte5, idat({0, 0, 0}), plte5, kIend}), "corrupt chunk stream"},
        {"IDAT after another chunk", png(ihdr(2, 2, 8, 0), {idat(gray2x2), pngChunk("tEXt", {'a', 0}), idat(gray2x2), kIend}),
         "corrupt chunk stream"},
        {"chunk length with the top bit set", png(ihdr(2, 2, 8, 0), {negative}), "chunk too long"},
        {"filter type 5", png(ihdr(2, 2, 8, 0), {idat({5, 10, 20, 0, 30, 40}), kIend}), "filter type not supported"},
        {"rows missing", png(ihdr(2, 3, 8, 0), {idat(gray2x2), kIend}), "not enough data"},
        {"empty IDAT chunk mid-stream", png(ihdr(2, 2, 8, 0), {pngChunk("IDAT", firstHalf), pngChunk("IDAT", {}), kIend}),
         "not enough data"},
        {"file cut inside IDAT", Bytes(), "not enough data"},
    };
    for (const StreamCase& c : cases) {
        Bytes bytes = c.bytes;
        // The empty entry is built here: dropping 20 bytes removes the 12-byte IEND, the IDAT's
        // 4-byte CRC and the last 4 bytes of its compressed data.
        if (bytes.empty()) {
            bytes = png(ihdr(2, 2, 8, 0), {idat(gray2x2), kIend});
            bytes.resize(bytes.size() - 20);
        }
        EXPECT_EQ(messageOf([&] { decode(bytes); }), c.message) << c.what;
    }
}

TEST(PngChunks, CorruptCompressedDataIsAnError)
{
    Bytes z = imgtest::zlibOf({0, 10, 20, 0, 30, 40});
    // The low nibble of the zlib header's first byte is no longer 8, the deflate method. Only a
    // non-empty message is required here.
    z[0] = 0x79; // not deflate
    const Bytes bytes = png(ihdr(2, 2, 8, 0), {pngChunk("IDAT", z), kIend});
    EXPECT_NE(messageOf([&] { decode(bytes); }), "");
    z = imgtest::zlibOf({0, 10, 20, 0, 30, 40});
    z[2] ^= 0xFF; // a broken deflate block
    const Bytes bytes2 = png(ihdr(2, 2, 8, 0), {pngChunk("IDAT", z), kIend});
    EXPECT_NE(messageOf([&] { decode(bytes2); }), "");
}

// Forward filters, for building rows that exercise each of the reader's inverse filters.
uint8_t paethOf(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Produces raw scanlines, a filter byte and then residuals per row; predictions come from
// unfiltered neighbours, treated as 0 outside the image, and the uint8_t cast wraps residuals mod
// 256. Filters repeat per row from the list.
Bytes filtered(const Bytes& pixels, int w, int h, int bpp, const std::vector<uint8_t>& filters)
{
    Bytes raw;
    const size_t stride = size_t(w) * size_t(bpp);
    for (int y = 0; y < h; ++y) {
        const uint8_t f = filters[size_t(y) % filters.size()];
        raw.push_back(f);
        for (size_t i = 0; i < stride; ++i) {
            const int x = pixels[size_t(y) * stride + i];
            const int a = i >= size_t(bpp) ? pixels[size_t(y) * stride + i - size_t(bpp)] : 0;
            const int b = y > 0 ? pixels[size_t(y - 1) * stride + i] : 0;
            const int c = y > 0 && i >= size_t(bpp) ? pixels[size_t(y - 1) * stride + i - size_t(bpp)] : 0;
            // Filter 3 uses (a + b) / 2 rounded down; any type above 3 here means Paeth.
            const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paethOf(a, b, c);
            raw.push_back(uint8_t(x - pred));
        }
    }
    return raw;
}

TEST(PngFilters, EachFilterForEachPixelSize)
{
    std::mt19937 rng(3);
    // Colour types 0, 4, 2 and 6 with their bytes per pixel, 1 to 4.
    const std::pair<uint8_t, int> types[] = {{0, 1}, {4, 2}, {2, 3}, {6, 4}};
    for (const auto& [colorType, bpp] : types) {
        for (uint8_t f = 0; f <= 4; ++f) {
            const int w = 9, h = 6;
            Bytes pixels(size_t(w * h * bpp));
            for (uint8_t& p : pixels)
                p = uint8_t(rng() % 4 == 0 ? 255 - rng() % 8 : rng() % 256); // edges where sums wrap
            // Rows use f, 0, f in turn, so each filter is undone both after an unfiltered row and
            // after a row with the same filter.
            const Bytes bytes = png(ihdr(w, h, 8, colorType), {idat(filtered(pixels, w, h, bpp, {f, 0, f})), kIend});
            const DecodedImage img = decode(bytes);
            EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), pixels.begin(), pixels.end()))
                << "filter " << int(f) << " bpp " << bpp;
        }
    }
}

TEST(PngAdam7, OnePixelHasDataOnlyInTheFirstPass)
{
    // Interlace 1 on a 1 x 1 RGB image: the only data is pass 1's one row, filter 0 and three
    // bytes.
    const Bytes bytes = png(ihdr(1, 1, 8, 2, 1), {idat({0, 7, 8, 9}), kIend});
    const DecodedImage img = decode(bytes);
    EXPECT_EQ(Bytes(img.pixels.begin(), img.pixels.end()), (Bytes{7, 8, 9}));
}

// 5 x 1 gray: passes 1 (x 0), 2 (x 4), 4 (x 2) and 6 (x 1, 3) have a row each. Every pass
// starts from a zero previous row, so Up on pass 2's first row adds nothing.
TEST(PngAdam7, PassesScatterAndStartFromZeroRows)
{
    // Pass 1 row: filter 0, 11; pass 2: Up on a zero row, 55; pass 4: filter 0, 33; pass 6: Sub,
    // 22 then 22 + 22 = 44. Scattered to x 0 to 4 this gives 11, 22, 33, 44, 55.
    const Bytes raw = {0, 11, 2, 55, 0, 33, 1, 22, 22};
    const Bytes bytes = png(ihdr(5, 1, 8, 0, 1), {idat(raw), kIend});
    const DecodedImage img = decode(bytes);
    EXPECT_EQ(Bytes(img.pixels.begin(), img.pixels.end()), (Bytes{11, 22, 33, 44, 55}));
}

TEST(PngAncillary, TransparencyIsIgnored)
{
    const Bytes plte = pngChunk("PLTE", {10, 20, 30, 40, 50, 60});
    const Bytes trns = pngChunk("tRNS", {0, 0});
    // Indices 1 and 0 select the second palette entry, then the first.
    const Bytes bytes = png(ihdr(2, 1, 8, 3), {plte, trns, idat({0, 1, 0}), kIend});
    const DecodedImage rgba = decode(bytes, 4);
    // The tRNS alpha of 0 is not applied: alpha comes out 255, and the native format stays RGB.
    EXPECT_EQ(Bytes(rgba.pixels.begin(), rgba.pixels.end()), (Bytes{40, 50, 60, 255, 10, 20, 30, 255}));
    EXPECT_EQ(decode(bytes).c, ColorFormat::RGB);
}

TEST(PngAncillary, ChunksAfterIendAreNotRead)
{
    Bytes bytes = png(ihdr(2, 2, 8, 0), {idat({0, 10, 20, 0, 30, 40}), kIend});
    // Two bytes after IEND must not affect the decode.
    bytes.insert(bytes.end(), {0xDE, 0xAD});
    EXPECT_EQ(decode(bytes).pixels[3], 40);
}

// --- writer ----------------------------------------------------------------------------

Bytes randomPixels(size_t n, unsigned seed)
{
    // The seed fixes the bytes, so every run checks the same data.
    std::mt19937 rng(seed);
    Bytes p(n);
    for (uint8_t& b : p)
        b = uint8_t(rng());
    return p;
}

TEST(PngWriter, RoundTripsEveryLayout)
{
    const int w = 13, h = 7;
    // Source layouts of 1 to 4 channels, each written with every target from 0 (keep the source's
    // count) to 4; the expected bytes come from the module's converter.
    for (int sc = 1; sc <= 4; ++sc) {
        const Bytes data = randomPixels(size_t(w * h * sc), unsigned(sc));
        for (int tc = 0; tc <= 4; ++tc) {
            const Bytes file = writePngToMemory(w, h, data, tc);
            const int want = tc == 0 ? sc : tc;
            Bytes expected(size_t(w * h * want));
            getConverter(ColorFormat(sc), ColorFormat(want))(data, expected);
            const DecodedImage back = decode(file);
            EXPECT_EQ(int(back.c), want) << sc << " -> " << tc;
            EXPECT_TRUE(std::equal(back.pixels.begin(), back.pixels.end(), expected.begin(), expected.end()))
                << sc << " -> " << tc;
            // stb_image reads it the same way.
            int sw, sh, sn;
            // Request 0 lets stb_image report the file's own channel count.
            stbi_uc* s = stbi_load_from_memory(file.data(), int(file.size()), &sw, &sh, &sn, 0);
            ASSERT_NE(s, nullptr);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), s));
            stbi_image_free(s);
        }
    }
}

// Splits a PNG into (type, length) and the concatenated IDAT data.
std::vector<std::pair<std::string, size_t>> chunksOf(const Bytes& file, Bytes* idatData)
{
    std::vector<std::pair<std::string, size_t>> chunks;
    // Starts after the 8-byte signature; each chunk is 12 bytes of length, type and CRC plus its n
    // data bytes, and the walk stops when fewer than 12 bytes remain.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const size_t n = detail::readBE32(&file[pos]);
        const std::string type(file.begin() + long(pos) + 4, file.begin() + long(pos) + 8);
        if (type == "IDAT")
            idatData->insert(idatData->end(), file.begin() + long(pos) + 8, file.begin() + long(pos + 8 + n));
        chunks.push_back({type, n});
        pos += 12 + n;
    }
    return chunks;
}

TEST(PngWriter, PaethRowsInIdatChunksOfAtMost16K)
{
    const int w = 200, h = 150;
    // 150 rows of 1 + 600 bytes make 90150 raw bytes, and random data stays about that size
    // compressed, so it cannot fit one IDAT of 16384.
    const Bytes data = randomPixels(size_t(w * h * 3), 9); // incompressible
    const Bytes file = writePngToMemory(w, h, data, 0);
    Bytes z;
    const auto chunks = chunksOf(file, &z);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().first, "IHDR");
    EXPECT_EQ(chunks.back().first, "IEND");
    for (size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].first, "IDAT");
        EXPECT_LE(chunks[i].second, 16384u);
        // Every IDAT but the last must be full.
        if (i + 2 < chunks.size()) {
            EXPECT_EQ(chunks[i].second, 16384u); // only the last one is shorter
        }
    }
    // The exact inflated size: one filter byte plus three bytes per pixel in each row.
    Bytes raw(size_t(h) * (size_t(w) * 3 + 1));
    uLongf n = uLongf(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &n, z.data(), uLong(z.size())), Z_OK);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(raw[size_t(y) * (size_t(w) * 3 + 1)], 4) << "row " << y;
    // The file ends with a complete empty IEND chunk, CRC included.
    EXPECT_TRUE(std::equal(file.end() - 12, file.end(), kIend.begin()));
}

struct WriterErrorCase
{
    int64_t w, h;
    size_t length;
    int target;
    const char* message;
};

TEST(PngWriter, RefusesBadArguments)
{
    // With w x h = 4, a length of 20 is five bytes a pixel, and 9 is not a whole number of bytes a
    // pixel.
    const WriterErrorCase cases[] = {
        {0, 2, 4, 0, "invalid dimensions"},         {2, 0, 4, 0, "invalid dimensions"},
        {int64_t(1) << 31, 1, 4, 0, "invalid dimensions"},
        {2, 2, 20, 0, "invalid channel count"},     {2, 2, 3, 0, "invalid channel count"},
        {2, 2, 4, 5, "invalid channel count"},      {2, 2, 4, -1, "invalid channel count"},
        {2, 2, 9, 0, "mismatching dimensions and length"},
    };
    for (const WriterErrorCase& c : cases) {
        const Bytes data(c.length, 1);
        EXPECT_EQ(messageOf([&] { writePngToMemory(c.w, c.h, data, c.target); }), c.message)
            << c.w << "x" << c.h << " " << c.length;
    }
}

} // namespace
