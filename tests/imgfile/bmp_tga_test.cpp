// BMP and TGA readers with hand-packed files, and the TGA writer.
#include "helpers.h"

#include "imgfile/bmp.h"
#include "imgfile/tga.h"

#include <random>

using namespace imgfile;
using imgtest::Bytes;
using imgtest::messageOf;
using imgtest::putLE16;
using imgtest::putLE32;

namespace {

// Fields of a BMP file before bmp() packs them; the defaults describe a 3 by 2, 24-bit,
// uncompressed file with a 40-byte DIB header and no palette.
struct BmpSpec
{
    int32_t w = 3, h = 2;
    uint16_t bpp = 24, planes = 1;
    uint32_t dib = 40, compression = 0;
    uint32_t paletteLength = 0;
    Bytes palette; // 4 bytes per entry
    // Red, green, blue and alpha masks are written after the 40 common header bytes, and bmp()
    // then cuts the header to dib bytes: a 52-byte header keeps three masks, a 56-byte one all
    // four, and a 40-byte one none.
    uint32_t masks[4] = {0, 0, 0, 0};
    int64_t offset = -1; // -1: right after the header and palette
    Bytes rows;          // exactly as in the file, padding included
};

// The DIB header is built first and then cut or zero-padded to exactly s.dib bytes, so one
// function produces the 40, 52, 56 and 124-byte versions. The header's image size field is the
// actual length of the rows, not what the dimensions need.
Bytes bmp(const BmpSpec& s)
{
    Bytes dib;
    putLE32(dib, s.dib);
    putLE32(dib, uint32_t(s.w));
    putLE32(dib, uint32_t(s.h));
    putLE16(dib, s.planes);
    putLE16(dib, s.bpp);
    putLE32(dib, s.compression);
    putLE32(dib, uint32_t(s.rows.size()));
    putLE32(dib, 2835);
    putLE32(dib, 2835);
    putLE32(dib, s.paletteLength);
    putLE32(dib, 0);
    for (int i = 0; i < 4; ++i)
        putLE32(dib, s.masks[i]);
    dib.resize(s.dib, 0);
    // The default offset is the 14-byte file header plus the DIB header and the palette, for
    // example 14 + 40 + 0 = 54 for threeByTwo.
    const uint32_t offset = s.offset < 0 ? uint32_t(14 + s.dib + s.palette.size()) : uint32_t(s.offset);
    Bytes out = {'B', 'M'};
    putLE32(out, uint32_t(offset + s.rows.size()));
    putLE32(out, 0);
    putLE32(out, offset);
    out.insert(out.end(), dib.begin(), dib.end());
    out.insert(out.end(), s.palette.begin(), s.palette.end());
    // An offset past the palette is reached with zero filler. An offset inside the header, such as
    // 40, leaves the size unchanged, so the rows still follow the palette while the header points
    // elsewhere.
    out.resize(std::max<size_t>(out.size(), offset), 0);
    out.insert(out.end(), s.rows.begin(), s.rows.end());
    return out;
}

Bytes pixelsOf(const DecodedImage& img) { return Bytes(img.pixels.begin(), img.pixels.end()); }

// 3 x 2, 24 bits: rows of 9 bytes and 3 padding bytes; pixels (blue, green, red).
BmpSpec threeByTwo()
{
    BmpSpec s;
    // Each row holds 3 pixels of 3 bytes, which is 9 bytes, padded to 12 because BMP rows are
    // multiples of 4 bytes.
    s.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    return s;
}

TEST(Bmp, BottomUpAndTopDownRows)
{
    // A positive height means bottom-up storage, so the second stored row (11 to 19) comes out
    // first, and each pixel's BGR bytes come out as RGB.
    const DecodedImage up = readBmpFromMemory(bmp(threeByTwo()), 0);
    EXPECT_EQ(up.c, ColorFormat::RGB);
    EXPECT_EQ(pixelsOf(up), (Bytes{13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
    BmpSpec down = threeByTwo();
    // A negative height marks top-down storage; the decoded height is its magnitude.
    down.h = -2;
    const DecodedImage top = readBmpFromMemory(bmp(down), 0);
    EXPECT_EQ(top.h, 2);
    EXPECT_EQ(pixelsOf(top), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17}));
}

TEST(Bmp, ThirtyTwoBitsWithAndWithoutAnAlphaMask)
{
    BmpSpec info;
    info.w = 2, info.h = 1, info.bpp = 32;
    info.rows = {1, 2, 3, 4, 5, 6, 7, 8};
    const DecodedImage plain = readBmpFromMemory(bmp(info), 0);
    EXPECT_EQ(plain.c, ColorFormat::RGB); // the 40-byte header reads no alpha mask
    // Four requested channels with no alpha in the file give alpha 255, and the fourth file byte
    // of each pixel is dropped.
    EXPECT_EQ(pixelsOf(readBmpFromMemory(bmp(info), 4)), (Bytes{3, 2, 1, 255, 7, 6, 5, 255}));

    BmpSpec v5 = info;
    // With a 124-byte header and compression 3 the masks are read, and the alpha mask makes the
    // image decode as RGBA.
    v5.dib = 124, v5.compression = 3;
    v5.masks[0] = 0xFF0000, v5.masks[1] = 0xFF00, v5.masks[2] = 0xFF, v5.masks[3] = 0xFF000000;
    const DecodedImage alpha = readBmpFromMemory(bmp(v5), 0);
    EXPECT_EQ(alpha.c, ColorFormat::RGBA);
    EXPECT_EQ(pixelsOf(alpha), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));

    // Masks move the channels: red in byte 0, blue in byte 2, alpha in byte 1.
    v5.masks[0] = 0xFF, v5.masks[1] = 0xFF000000, v5.masks[2] = 0xFF0000, v5.masks[3] = 0xFF00;
    // Pixel bytes 1 2 3 4 form the little-endian word 0x04030201. The red mask 0xFF takes 1, the
    // green mask 0xFF000000 takes 4, the blue mask 0xFF0000 takes 3 and the alpha mask 0xFF00
    // takes 2, which gives 1 4 3 2.
    EXPECT_EQ(pixelsOf(readBmpFromMemory(bmp(v5), 0)), (Bytes{1, 4, 3, 2, 5, 8, 7, 6}));
    // An alpha mask without colour masks (compression 0) is still used from version 3 on.
    BmpSpec v3 = info;
    // A 56-byte header reaches the alpha mask slot; the colour masks stay zero here and the usual
    // BGR order is read.
    v3.dib = 56, v3.masks[3] = 0xFF000000;
    EXPECT_EQ(pixelsOf(readBmpFromMemory(bmp(v3), 0)), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(Bmp, PaletteImages)
{
    BmpSpec s;
    s.w = 3, s.h = 1, s.bpp = 8, s.paletteLength = 2;
    s.palette = {10, 20, 30, 0, 40, 50, 60, 0}; // fourth bytes 0: still opaque
    // Each row of 3 one-byte indices is padded to 4 bytes. Index 1 selects palette entry (40, 50,
    // 60) stored blue first, so it comes out as 60 50 40.
    s.rows = {1, 0, 1, 0};
    EXPECT_EQ(pixelsOf(readBmpFromMemory(bmp(s), 4)), (Bytes{60, 50, 40, 255, 30, 20, 10, 255, 60, 50, 40, 255}));
    EXPECT_EQ(readBmpFromMemory(bmp(s), 0).c, ColorFormat::RGB);
    // Index 2 lies past the two-entry palette.
    s.rows = {1, 2, 1, 0};
    EXPECT_EQ(messageOf([&] { readBmpFromMemory(bmp(s), 0); }), "invalid palette index");
}

// A 12-byte core header stores width, height, planes and bits per pixel as 16-bit fields.
TEST(Bmp, CoreHeaderFiles)
{
    // 12-byte header with 16-bit fields, 24 bits per pixel, 2 x 1.
    Bytes f = {'B', 'M'};
    // The file size is the 14-byte file header, plus the 12-byte core header, plus one row of 6
    // pixel bytes padded to 8.
    putLE32(f, 14 + 12 + 8);
    putLE32(f, 0);
    // The pixel data starts right after both headers: 14 + 12 = 26.
    putLE32(f, 26);
    putLE32(f, 12);
    putLE16(f, 2);
    putLE16(f, 1);
    putLE16(f, 1);
    putLE16(f, 24);
    f.insert(f.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    // The generic reader is used here instead of readBmpFromMemory, so the file must also be
    // recognised as a BMP from its bytes.
    EXPECT_EQ(pixelsOf(readImageFromMemory(f, 0)), (Bytes{3, 2, 1, 6, 5, 4}));
}

struct BmpErrorCase
{
    const char* what;
    BmpSpec spec;
    // The channel count asked of the reader; 0 keeps the file's own.
    int channels;
    const char* message;
};

// Each refusal starts from the threeByTwo file, which decodes, so the expected message belongs to
// the one field the lambda changes.
BmpSpec with(std::function<void(BmpSpec&)> change)
{
    BmpSpec s = threeByTwo();
    change(s);
    return s;
}

TEST(Bmp, Refusals)
{
    // Several different checks share one message, such as "not supported" or "invalid format", so
    // each case's description is what tells them apart in a failure.
    const BmpErrorCase cases[] = {
        {"5 channels", threeByTwo(), 5, "unknown color format"},
        {"DIB size 64", with([](BmpSpec& s) { s.dib = 64; }), 0, "unsupported dib version"},
        {"width 0", with([](BmpSpec& s) { s.w = 0; }), 0, "invalid dimensions"},
        {"negative width", with([](BmpSpec& s) { s.w = -3; }), 0, "invalid dimensions"},
        {"height 0", with([](BmpSpec& s) { s.h = 0; }), 0, "invalid dimensions"},
        {"offset inside the header", with([](BmpSpec& s) { s.offset = 40; }), 0, "invalid pixel data offset"},
        {"offset beyond FFFFFF", with([](BmpSpec& s) { s.offset = 0x1000000; }), 0, "invalid pixel data offset"},
        {"two planes", with([](BmpSpec& s) { s.planes = 2; }), 0, "not supported"},
        {"16 bits", with([](BmpSpec& s) { s.bpp = 16; }), 0, "not supported"},
        {"4 bits with a palette", with([](BmpSpec& s) { s.bpp = 4, s.paletteLength = 2, s.palette = Bytes(8, 0); }), 0,
         "not supported"},
        {"RLE8", with([](BmpSpec& s) { s.bpp = 8, s.compression = 1, s.paletteLength = 2, s.palette = Bytes(8, 0); }), 0,
         "invalid format"},
        {"8 bits without a palette", with([](BmpSpec& s) { s.bpp = 8; }), 0, "invalid format"},
        {"257 palette entries", with([](BmpSpec& s) { s.bpp = 8, s.paletteLength = 257; }), 0, "ivnalid palette length"},
        {"compression 2", with([](BmpSpec& s) { s.compression = 2; }), 0, "unsupported compression"},
        {"bit fields in a 40-byte header", with([](BmpSpec& s) { s.compression = 3; }), 0, "invalid format"},
        {"mask F00", with([](BmpSpec& s) { s.dib = 52, s.compression = 3, s.masks[0] = 0xF00, s.masks[1] = 0xFF00, s.masks[2] = 0xFF; }),
         0, "unsupported mask"},
        {"mask past a 3-byte pixel",
         with([](BmpSpec& s) { s.dib = 52, s.compression = 3, s.masks[0] = 0xFF000000, s.masks[1] = 0xFF00, s.masks[2] = 0xFF; }),
         0, "unsupported mask"},
        {"alpha mask 123", with([](BmpSpec& s) { s.dib = 56, s.masks[3] = 0x123; }), 0, "unsupported mask"},
        {"rows cut short", with([](BmpSpec& s) { s.rows.resize(20); }), 0, "not enough data"},
        {"8193 x 8193", with([](BmpSpec& s) { s.w = 8193, s.h = 8193; }), 0, "image too large"},
        {"2^31 rows top-down", with([](BmpSpec& s) { s.h = INT32_MIN; }), 0, "image too large"},
    };
    // The description is streamed into the failure output to name the failing entry.
    for (const BmpErrorCase& c : cases)
        EXPECT_EQ(messageOf([&] { readBmpFromMemory(bmp(c.spec), c.channels); }), c.message) << c.what;
    // The signature is BN instead of BM; the 40 at byte 14 is a plausible header size field.
    const Bytes notBmp = {'B', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0};
    EXPECT_EQ(messageOf([&] { readBmpFromMemory(notBmp, 0); }), "corrupt header");
}

// --- TGA -------------------------------------------------------------------------------

struct TgaSpec
{
    // Header fields of an uncompressed true-colour (type 2), 2 by 2, 24-bit TGA; body holds
    // everything after the 18-byte header, the id field included.
    uint8_t idLength = 0, colorMapType = 0, imageType = 2;
    uint16_t mapStart = 0, mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t w = 2, h = 2;
    uint8_t bpp = 24, descriptor = 0;
    Bytes body;
};

Bytes tga(const TgaSpec& s)
{
    // The 18-byte header: id length, map type, image type, map start, map length and map entry
    // bits, then an x and y origin written as zero, then width, height, bits per pixel and
    // descriptor.
    Bytes b = {s.idLength, s.colorMapType, s.imageType};
    putLE16(b, s.mapStart);
    putLE16(b, s.mapLength);
    b.push_back(s.mapBits);
    putLE16(b, 0);
    putLE16(b, 0);
    putLE16(b, s.w);
    putLE16(b, s.h);
    b.insert(b.end(), {s.bpp, s.descriptor});
    b.insert(b.end(), s.body.begin(), s.body.end());
    return b;
}

TgaSpec tgaWith(std::function<void(TgaSpec&)> change)
{
    // Twelve bytes are exactly 2 by 2 pixels of 3 bytes, so only the changed field can make a case
    // fail.
    TgaSpec s;
    s.body = Bytes(12, 1);
    change(s);
    return s;
}

TEST(Tga, RowOrderAndTheIdField)
{
    TgaSpec s;
    s.body = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // BGR, bottom row first
    // Without descriptor bit 0x20 the rows are stored bottom-up, so the second stored row (7 to
    // 12) comes out first, with BGR turned into RGB.
    EXPECT_EQ(pixelsOf(readTgaFromMemory(tga(s), 0)), (Bytes{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
    s.descriptor = 0x20; // first stored row at the top
    EXPECT_EQ(pixelsOf(readTgaFromMemory(tga(s), 0)), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    // The 5 id bytes are skipped, so the output is unchanged.
    s.idLength = 5;
    s.body.insert(s.body.begin(), {'x', 'x', 'x', 'x', 'x'});
    EXPECT_EQ(pixelsOf(readTgaFromMemory(tga(s), 0)), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST(Tga, RunLengthPacketsCarryOverRows)
{
    TgaSpec s;
    // Type 10 is run-length true colour; here it is 4 by 2 and top-down.
    s.imageType = 10, s.w = 4, s.h = 2, s.descriptor = 0x20;
    // A run of 4, then a raw packet of 4.
    s.body = {0x83, 1, 2, 3, 0x03, 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    // 0x83 has the high bit set, which marks a run, and its low seven bits plus 1 give 4 copies of
    // one pixel; 0x03 is a raw packet of 3 + 1 = 4 pixels, each read in turn.
    EXPECT_EQ(pixelsOf(readTgaFromMemory(tga(s), 0)),
              (Bytes{3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 12, 11, 10, 22, 21, 20, 32, 31, 30, 42, 41, 40}));
    // Raw 2, then a run of 5 covering the last 2 pixels of row 0 and 3 of row 1, raw 1.
    s.body = {0x01, 1, 1, 1, 2, 2, 2, 0x84, 9, 8, 7, 0x00, 5, 5, 5};
    // 0x84 repeats (9, 8, 7) five times across the end of row 0, and 0x00 is a raw packet of one
    // pixel, so 2 + 5 + 1 = 8 pixels fill both rows.
    EXPECT_EQ(pixelsOf(readTgaFromMemory(tga(s), 0)),
              (Bytes{1, 1, 1, 2, 2, 2, 7, 8, 9, 7, 8, 9, 7, 8, 9, 7, 8, 9, 7, 8, 9, 5, 5, 5}));
}

TEST(Tga, GrayAndGrayAlpha)
{
    TgaSpec s;
    // Type 3 is gray. Descriptor 0x28 means top-down (0x20) with 8 attribute bits (the low
    // nibble), so 16 bits read as gray plus alpha.
    s.imageType = 3, s.bpp = 16, s.descriptor = 0x28;
    s.body = {10, 200, 20, 201, 30, 202, 40, 203};
    const DecodedImage img = readTgaFromMemory(tga(s), 0);
    EXPECT_EQ(img.c, ColorFormat::YA);
    EXPECT_EQ(pixelsOf(img), (Bytes{10, 200, 20, 201, 30, 202, 40, 203}));
    s.descriptor = 0x20; // no attribute bits: 16-bit gray is refused
    EXPECT_EQ(messageOf([&] { readTgaFromMemory(tga(s), 0); }), "not supported");
}

struct TgaErrorCase
{
    const char* what;
    TgaSpec spec;
    const char* message;
};

TEST(Tga, Refusals)
{
    // Every case starts from a valid 2 by 2, 24-bit body. The descriptor bits 0x40 and 0x10 and
    // its low nibble select the interleave, right-to-left and attribute refusals.
    const TgaErrorCase cases[] = {
        {"map length without a map", tgaWith([](TgaSpec& s) { s.mapLength = 4; }), "corrupt TGA header"},
        {"map bits without a map", tgaWith([](TgaSpec& s) { s.mapBits = 24; }), "corrupt TGA header"},
        {"map type 2", tgaWith([](TgaSpec& s) { s.colorMapType = 2; }), "corrupt TGA header"},
        {"type 4", tgaWith([](TgaSpec& s) { s.imageType = 4; }), "corrupt TGA header"},
        {"type 12", tgaWith([](TgaSpec& s) { s.imageType = 12; }), "corrupt TGA header"},
        {"width 0", tgaWith([](TgaSpec& s) { s.w = 0; }), "corrupt TGA header"},
        {"interleaved", tgaWith([](TgaSpec& s) { s.descriptor = 0x40; }), "interlaced TGAs not supported"},
        {"right to left", tgaWith([](TgaSpec& s) { s.descriptor = 0x10; }), "right-to-left TGAs not supported"},
        {"4 attribute bits", tgaWith([](TgaSpec& s) { s.descriptor = 4; }), "only 8-bit alpha/attribute(s) supported"},
        {"colour-mapped", tgaWith([](TgaSpec& s) { s.colorMapType = 1, s.imageType = 1, s.mapLength = 2, s.mapBits = 24; }),
         "paletted TGAs not supported"},
        {"type 9 without a map", tgaWith([](TgaSpec& s) { s.imageType = 9; }), "data type not supported"},
        {"type 0", tgaWith([](TgaSpec& s) { s.imageType = 0; }), "data type not supported"},
        {"16-bit true colour", tgaWith([](TgaSpec& s) { s.bpp = 16; }), "not supported"},
        {"8-bit true colour", tgaWith([](TgaSpec& s) { s.bpp = 8; }), "not supported"},
        {"24-bit gray", tgaWith([](TgaSpec& s) { s.imageType = 3; }), "not supported"},
        {"pixels cut short", tgaWith([](TgaSpec& s) { s.body.resize(11); }), "not enough data"},
        {"packets cut short", tgaWith([](TgaSpec& s) { s.imageType = 10, s.body = {0x81, 1, 2}; }), "not enough data"},
        {"65535 x 65535", tgaWith([](TgaSpec& s) { s.w = 65535, s.h = 65535; }), "image too large"},
    };
    for (const TgaErrorCase& c : cases)
        EXPECT_EQ(messageOf([&] { readTgaFromMemory(tga(c.spec), 0); }), c.message) << c.what;
    const Bytes empty;
    EXPECT_EQ(messageOf([&] { readTgaFromMemory(empty, 5); }), "come on..."); // before reading anything
}

TEST(Tga, Info)
{
    // readTgaInfo reads only the header, so a file without pixels is enough; 32 bits per pixel
    // report 4 channels.
    TgaSpec rgba;
    rgba.bpp = 32;
    const Bytes r = tga(rgba);
    MemReader a(r);
    EXPECT_EQ(readTgaInfo(a).channels, 4);
    // A colour-mapped file reports its 24-bit map entries as 3 channels rather than its 8-bit
    // indices, even though decoding such a file is refused above.
    TgaSpec mapped;
    mapped.colorMapType = 1, mapped.imageType = 1, mapped.mapLength = 16, mapped.mapBits = 24, mapped.bpp = 8;
    const Bytes m = tga(mapped);
    MemReader b(m);
    const ImageInfo info = readTgaInfo(b);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.w, 2);
}

struct PackCase
{
    Bytes row;
    int bpp;
    Bytes packed;
};

TEST(TgaWriter, RowPacking)
{
    // 130 equal gray bytes pack as a full run of 128 (0xFF) followed by a run of 2 (0x01).
    Bytes gray130(130, 77), expected130 = {0xFF, 77, 0x01, 77, 77};
    Bytes raw200(200);
    for (size_t i = 0; i < raw200.size(); ++i)
        raw200[i] = uint8_t(i);
    // 200 distinct bytes pack as a raw packet of 128 (0x7F) followed by a raw packet of 72 (71).
    Bytes expected200 = {0x7F};
    expected200.insert(expected200.end(), raw200.begin(), raw200.begin() + 128);
    expected200.push_back(71);
    expected200.insert(expected200.end(), raw200.begin() + 128, raw200.end());
    // {1, 1, 2} shows a pair of equal pixels kept inside one raw packet. {1, 2, 3, 9, 9, 9, 9}
    // gives raw 3 then a run of 4. At 2 bytes per pixel, {1, 2, 1, 2, 3, 4} gives a run of two (1,
    // 2) then a raw packet of one (3, 4).
    const PackCase cases[] = {
        {{1, 1, 2}, 1, {0x02, 1, 1, 2}},
        {gray130, 1, expected130},
        {{5, 6, 7, 5, 6, 7, 5, 6, 7, 5, 6, 7}, 3, {0x83, 5, 6, 7}},
        {{1, 2, 3, 9, 9, 9, 9}, 1, {0x02, 1, 2, 3, 0x83, 9}},
        {{1, 2, 1, 2, 3, 4}, 2, {0x81, 1, 2, 0x00, 3, 4}},
        {raw200, 1, expected200},
    };
    for (const PackCase& c : cases) {
        // The buffer holds the row, one packet header per 128 bytes, and 8 spare bytes filled with
        // 0xEE; only the first n bytes are compared, and n must stay within the row-plus-headers
        // size.
        Bytes out(c.row.size() + (c.row.size() + 127) / 128 + 8, 0xEE);
        const size_t n = rleCompressTgaRow(c.row, c.bpp, out.data());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(n)), c.packed);
        EXPECT_LE(n, c.row.size() + (c.row.size() + 127) / 128);
    }
}

TEST(TgaWriter, RoundTripsEveryLayoutWithFooter)
{
    // A fixed seed keeps the noise identical on every run.
    std::mt19937 rng(5);
    // Rows of 150 pixels are longer than the 128-pixel packet limit.
    const int w = 150, h = 3; // rows longer than one packet
    for (int sc = 1; sc <= 4; ++sc) {
        Bytes data(size_t(w * h * sc));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (i / size_t(sc)) % 7 < 4 ? uint8_t(40 + sc) : uint8_t(rng()); // runs and noise
        for (int tc = 0; tc <= 4; ++tc) {
            // Output channel count 0 keeps the source's count.
            const Bytes file = writeTgaToMemory(w, h, data, tc);
            const int want = tc == 0 ? sc : tc;
            // Byte 2 is the image type: 11 (run-length gray) for 1 or 2 channels, 10 (run-length
            // true colour) for 3 or 4.
            EXPECT_EQ(file[2], want <= 2 ? 11 : 10);
            // Byte 16 is bits per pixel and byte 17 the descriptor, which declares 8 attribute
            // bits when there are 2 or 4 channels.
            EXPECT_EQ(file[16], 8 * want);
            EXPECT_EQ(file[17], want % 2 == 0 ? 8 : 0);
            // The two 4-byte offsets of the 26-byte footer are zero, and the 18-byte signature
            // ends the file.
            EXPECT_EQ(Bytes(file.end() - 26, file.end() - 18), Bytes(8, 0));
            EXPECT_EQ(std::string(file.end() - 18, file.end()), std::string("TRUEVISION-XFILE.\0", 18));
            Bytes expected(size_t(w * h * want));
            // The expected pixels come from the library's own channel converter, so the round trip
            // checks packing and reading, not the conversion.
            getConverter(ColorFormat(sc), ColorFormat(want))(data, expected);
            EXPECT_EQ(pixelsOf(readTgaFromMemory(file, 0)), expected) << sc << " -> " << tc;
        }
    }
}

TEST(TgaWriter, PacketsNeverCrossRows)
{
    // Two 100-pixel rows of a single gray value.
    const Bytes data(2 * 100, 9); // two gray rows of one value
    const Bytes file = writeTgaToMemory(100, 2, data, 0);
    // Between the 18-byte header and the 26-byte footer, each row is one packet: 0xE3 is a run of
    // 0x63 + 1 = 100 pixels of value 9, so no 200-pixel run forms across the row end.
    EXPECT_EQ(Bytes(file.begin() + 18, file.end() - 26), (Bytes{0xE3, 9, 0xE3, 9}));
}

TEST(TgaWriter, RefusesBadArguments)
{
    // 9 bytes are no whole number of bytes per pixel for 2 by 2 pixels, and 20 bytes would be 5
    // per pixel, more than 4 channels.
    EXPECT_EQ(messageOf([] { writeTgaToMemory(2, 2, Bytes(9, 0), 0); }), "mismatching dimensions and length");
    EXPECT_EQ(messageOf([] { writeTgaToMemory(2, 2, Bytes(20, 0), 0); }), "invalid channel count");
    // A requested count of 5 is refused even though 4 bytes fit 1 channel.
    EXPECT_EQ(messageOf([] { writeTgaToMemory(2, 2, Bytes(4, 0), 5); }), "invalid channel count");
    // A width of 65536 does not fit the header's 16-bit field, and a width of zero is refused as
    // well.
    EXPECT_EQ(messageOf([] { writeTgaToMemory(65536, 1, Bytes(65536, 0), 0); }), "invalid dimensions");
    EXPECT_EQ(messageOf([] { writeTgaToMemory(0, 1, Bytes(1, 0), 0); }), "invalid dimensions");
}

} // namespace
