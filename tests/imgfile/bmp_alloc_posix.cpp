// A BMP whose rows end before its header's image does is refused before the picture is
// allocated: the allocation counter sees every block the decode asks for.
#include "helpers.h"

#include "support/alloccount/alloccount.h"

#include <cstdio>
#include <string>

using namespace imgfile;
using namespace imgtest;

namespace {

// A file with a 40-byte DIB header, a gray palette for 8 bits, and dataBytes bytes of
// pixel data, whatever the header says the rows need.
Bytes bmpFile(int32_t w, int32_t h, uint16_t bpp, size_t dataBytes)
{
    const uint32_t paletteBytes = bpp == 8 ? 256 * 4 : 0;
    const uint32_t offset = 14 + 40 + paletteBytes;
    Bytes out = {'B', 'M'};
    putLE32(out, uint32_t(offset + dataBytes));
    putLE32(out, 0);
    putLE32(out, offset);
    putLE32(out, 40);
    putLE32(out, uint32_t(w));
    putLE32(out, uint32_t(h));
    putLE16(out, 1);
    putLE16(out, bpp);
    putLE32(out, 0);
    putLE32(out, uint32_t(dataBytes));
    putLE32(out, 2835);
    putLE32(out, 2835);
    putLE32(out, bpp == 8 ? 256 : 0);
    putLE32(out, 0);
    for (uint32_t i = 0; i < paletteBytes / 4; ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    for (size_t i = 0; i < dataBytes; ++i)
        out.push_back(uint8_t(i * 7));
    return out;
}

struct ShortDataCase
{
    const char* what;
    Bytes file;
};

// What the decode of bytes with the given channel count raises, and the largest block it
// allocated meanwhile.
std::pair<std::string, size_t> decode(const Bytes& bytes, int channels)
{
    alloccount::largestAllocation = 0;
    alloccount::startCounting();
    const std::string message = messageOf([&] { readImageFromMemory(bytes, channels); });
    alloccount::stopCounting();
    return {message, alloccount::largestAllocation.load()};
}

constexpr size_t kSmall = 64 * 1024;

} // namespace

TEST(BmpShortData, RefusedBeforeThePictureIsAllocated)
{
    const ShortDataCase cases[] = {
        // 187 bytes that claim 11,730,944 x 5 pixels of 24 bits.
        {"11730944 x 5, 24 bits, 133 bytes of rows", bmpFile(11730944, 5, 24, 133)},
        {"the same, top-down", bmpFile(11730944, -5, 24, 133)},
        {"5 x 11730944, 32 bits", bmpFile(5, 11730944, 32, 133)},
        {"2048 x 2048, 8 bits, all rows but the last byte", bmpFile(2048, 2048, 8, size_t(2048) * 2048 - 1)},
        {"4096 x 4096, 24 bits, one byte of rows", bmpFile(4096, 4096, 24, 1)},
    };
    ASSERT_EQ(cases[0].file.size(), 187u);
    for (const ShortDataCase& c : cases) {
        for (int channels = 0; channels <= 4; ++channels) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(channels) + " channels");
            const auto [message, largest] = decode(c.file, channels);
            EXPECT_EQ(message, "not enough data");
            // The file itself is the caller's; nothing near the picture's size may be asked for.
            EXPECT_LT(largest, kSmall);
        }
    }
}

TEST(BmpShortData, ACompleteFileStillGetsItsWholePicture)
{
    // 512 x 512 x 3 bytes: the counter sees the picture's block, so the bound above can fail.
    const Bytes full = bmpFile(512, 512, 24, size_t(512) * 512 * 3);
    const auto [message, largest] = decode(full, 3);
    EXPECT_EQ(message, "");
    EXPECT_GE(largest, size_t(512) * 512 * 3);
}
