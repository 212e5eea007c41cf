/*
 * Parses the bytes of one 24-bit uncompressed BMP into an Image<BGR>. Little-endian header fields
 * are read with readU16 and readU32 and checked in turn: signature, file size, information header,
 * planes and bit count. All rows must lie inside the data before the frame is resized and rows are
 * copied. fail throws nxm::DataError with this file's name and the line of the failing check.
 */
#include "ivra/graphics/image.h"

#include <cstring>
#include <string>

namespace ivra {

namespace {

constexpr size_t kBmpHeaderBytes = 54; // 14-byte file header + 40-byte information header

uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

[[noreturn]] void fail(const std::string& message, int line)
{
    throw nxm::DataError(message, __FILE__, line);
}

} // namespace

Image<BGR>& parseBMP(std::span<const uint8_t> data, Image<BGR>& frame)
{
    const uint8_t* p = data.data();
    // Exactly 54 bytes is also rejected: the header alone holds no pixels.
    if (data.size() <= kBmpHeaderBytes)
        fail("BMP data too short", __LINE__);
    if (p[0] != 'B' || p[1] != 'M')
        fail("Invalid signature", __LINE__);
    uint32_t fileSize = readU32(p + 2);
    // The declared size must equal the data length exactly, so trailing bytes are refused too.
    if (fileSize != data.size()) {
        fail("Incorrect file size (" + std::to_string(fileSize) + " in header, " + std::to_string(data.size()) +
                 " in file)",
             __LINE__);
    }
    uint32_t pixelOffset = readU32(p + 10);
    // Larger information headers are accepted; only fields in their first 40 bytes are read.
    if (readU32(p + 14) < 40)
        fail("Unsupported BMP information header", __LINE__);
    int32_t width = int32_t(readU32(p + 18));
    int32_t heightField = int32_t(readU32(p + 22));
    if (readU16(p + 26) != 1)
        fail("Multiplane BMPs not supported", __LINE__);
    uint16_t bitCount = readU16(p + 28);
    if (bitCount != 24) {
        fail("Mismatching BMP bcBitCount - trying to load a " + std::to_string(bitCount) + "-bit .BMP file to a " +
                 std::to_string(24) + "-bit Image",
             __LINE__);
    }

    // Beyond the header checks: the rows must lie inside the data before any is copied.
    if (width < 0 || heightField == INT32_MIN)
        fail("Invalid BMP dimensions", __LINE__);
    // INT32_MIN is refused above because negating it would overflow.
    const int height = heightField < 0 ? -heightField : heightField;
    const uint64_t rowBytes = uint64_t(width) * 3;
    // Rows are padded to 4 bytes: width 5 gives 15 bytes of pixels and a stride of 16.
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    // The last row needs no padding, so it ends at pixelOffset + (height - 1) * stride + rowBytes.
    // The 64-bit sums cannot wrap.
    if (height > 0 && uint64_t(pixelOffset) + uint64_t(height - 1) * stride + rowBytes > data.size())
        fail("BMP pixel rows exceed the data", __LINE__);

    // This may throw before any pixel is written.
    frame.size(width, height);
    if (rowBytes == 0)
        return frame;
    const uint8_t* rows = p + pixelOffset;
    for (int y = 0; y < height; ++y) {
        // Bottom-up files store the bottom row first: with height 3, image row 0 comes from stored
        // row 2.
        int stored = heightField < 0 ? y : height - 1 - y;
        // Frame rows are packed, so exactly rowBytes are copied and the padding is dropped.
        std::memcpy(frame.scanline(y), rows + uint64_t(stored) * stride, size_t(rowBytes));
    }
    return frame;
}

} // namespace ivra
