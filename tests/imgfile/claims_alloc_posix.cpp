// A file of a few bytes whose header claims a huge picture costs a few bytes: every decoder
// asks for memory in proportion to what the file can hold, not to what its header says.
// The allocation counter sees every block a decode asks for.
#include "helpers.h"

#include "imgfile/png.h"
#include "imgfile/tga.h"

#include "support/alloccount/alloccount.h"
#include "support/files.h"

#include <algorithm>
#include <cstdio>
#include <string>

using namespace imgfile;
using namespace imgtest;

namespace {

// What the decode raises ("" for none) and the largest block it allocated meanwhile.
std::pair<std::string, size_t> decode(const std::function<void()>& run)
{
    alloccount::largestAllocation = 0;
    alloccount::startCounting();
    const std::string message = messageOf(run);
    alloccount::stopCounting();
    return {message, alloccount::largestAllocation.load()};
}

Bytes tgaHeader(uint8_t type, uint16_t w, uint16_t h, uint8_t bits, uint8_t descriptor)
{
    Bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    putLE16(b, w);
    putLE16(b, h);
    b.insert(b.end(), {bits, descriptor});
    return b;
}

Bytes pngOf(const Bytes& header, const Bytes& raw)
{
    return concat({pngSignature(), header, pngChunk("IDAT", zlibOf(raw)), pngChunk("IEND", {})});
}

// Headers of the JPEG fixture of 8192 x 8192 with the frame changed to one gray component.
Bytes grayClaim()
{
    Bytes f = fixture("claim_8192x8192_444.jpg");
    const Bytes sof = {0xFF, 0xC0, 0, 11, 8, 0x20, 0, 0x20, 0, 1, 1, 0x11, 0};
    const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
    Bytes out(f.begin(), f.begin() + 2 + 69);
    out.insert(out.end(), sof.begin(), sof.end());
    out.insert(out.end(), f.begin() + 2 + 69 + 19, f.begin() + 2 + 69 + 19 + 40);
    out.insert(out.end(), sos.begin(), sos.end());
    out.insert(out.end(), 12, 0);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

constexpr size_t kSmall = 64 * 1024;

} // namespace

TEST(SmallFiles, AHugeClaimCostsLittle)
{
    const Bytes pngClaim = fixture("claim_67108864x1_rgba.png");
    const Bytes pngAdam7 = concat({pngSignature(), ihdr(1u << 26, 1, 8, 6, 1),
                                   Bytes(pngClaim.begin() + 33, pngClaim.end())});
    const Bytes pngTall = pngOf(ihdr(1, 1u << 26, 8, 0), Bytes(64, 0));
    Bytes tgaRaw = tgaHeader(2, 8192, 8192, 24, 0x20);
    tgaRaw.insert(tgaRaw.end(), 5, 0x40);
    Bytes tgaGrayRle = tgaHeader(11, 8192, 8192, 8, 0x20);
    tgaGrayRle.insert(tgaGrayRle.end(), {0xFF, 0x80, 0xFF, 0x40});
    const struct
    {
        const char* what;
        Bytes file;
        const char* fixture; // the same bytes as a file, read through the file reader
    } cases[] = {
        {"69-byte PNG of 67108864 x 1 RGBA", pngClaim, "claim_67108864x1_rgba.png"},
        {"the same, interlaced", pngAdam7, nullptr},
        {"PNG of 1 x 67108864 gray", pngTall, nullptr},
        {"158-byte JPEG of 8192 x 8192 colour", fixture("claim_8192x8192_444.jpg"), "claim_8192x8192_444.jpg"},
        {"JPEG of 8192 x 8192 gray", grayClaim(), nullptr},
        {"23-byte run-length TGA of 8192 x 8192 RGBA", fixture("claim_8192x8192_rle.tga"), "claim_8192x8192_rle.tga"},
        {"run-length TGA of 8192 x 8192 gray", tgaGrayRle, nullptr},
        {"TGA of 8192 x 8192 RGB, 5 bytes of pixels", tgaRaw, nullptr},
    };
    ASSERT_EQ(cases[0].file.size(), 69u);
    ASSERT_EQ(cases[3].file.size(), 158u);
    ASSERT_EQ(cases[5].file.size(), 23u);
    for (const auto& c : cases) {
        size_t most = 0;
        for (int channels = 0; channels <= 4; ++channels) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(channels) + " channels");
            const auto [message, largest] = decode([&] { readImageFromMemory(c.file, channels); });
            EXPECT_EQ(message, "not enough data");
            EXPECT_LT(largest, kSmall);
            most = std::max(most, largest);
            if (c.fixture) {
                const std::string path = testsupport::sourcePath(std::string("tests/imgfile/fixtures/") + c.fixture);
                const auto [fileMessage, fileLargest] = decode([&] { readImageFromFile(path, channels); });
                EXPECT_EQ(fileMessage, "not enough data");
                EXPECT_LT(fileLargest, kSmall);
                most = std::max(most, fileLargest);
            }
        }
        std::printf("%s: %zu bytes of file, largest allocation %zu bytes\n", c.what, c.file.size(), most);
    }
}

// Files that hold their whole pictures in few bytes, as flat artwork does: the counter sees
// each picture's block, so the bounds above can fail; and what a file costs stays within what
// its bytes can hold (a PNG byte inflates to at most 1032, a JPEG byte holds at most 4 blocks
// of 64 samples, a TGA packet of 2 bytes at most 128 gray pixels).
TEST(SmallFiles, AFileThatHoldsItsPictureGetsIt)
{
    const ByteArray flat(size_t(2048) * 2048 * 4);
    const struct
    {
        const char* what;
        Bytes file;
        int channels;
        size_t picture;  // the decoded picture's bytes
        size_t perByte;  // the most the decode may cost per byte of file
    } cases[] = {
        {"flat 2048 x 2048 gray PNG as RGBA", writePngToMemory(2048, 2048, {flat.data(), size_t(2048) * 2048}, 1), 4,
         size_t(2048) * 2048 * 4, 4 * 1032},
        {"1024 x 640 JPEG", fixture("sky_1024x640_444.jpg"), 3, size_t(1024) * 640 * 3, 4 * 4 * 64},
        {"flat 2048 x 2048 RGBA TGA", writeTgaToMemory(2048, 2048, flat, 4), 4, size_t(2048) * 2048 * 4, 128 * 4 / 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [message, largest] = decode([&] {
            const DecodedImage img = readImageFromMemory(c.file, c.channels);
            EXPECT_EQ(img.pixels.size(), c.picture);
        });
        EXPECT_EQ(message, "");
        EXPECT_GE(largest, c.picture);
        EXPECT_LE(largest, kSmall + c.perByte * c.file.size()) << c.file.size() << " bytes";
        std::printf("%s: %zu bytes of file, largest allocation %zu bytes\n", c.what, c.file.size(), largest);
    }
}
