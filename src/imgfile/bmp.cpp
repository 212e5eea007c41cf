/*
 * Decodes BMP files with 8-bit palettes or 24- and 32-bit pixels, stored either uncompressed or
 * with byte-aligned channel masks, into a DecodedImage with the requested channel count.
 * readBmpHeader parses the 14-byte file header and then the DIB header, whose version it picks by
 * size. layoutOf turns that header into a PixelLayout or throws. readBmp reads the palette, checks
 * that the last row's bytes exist, and unpacks each file row to BGRA or BGR; a LineConverter then
 * writes the row into the output. The file and memory entry points pass readBmp or readBmpHeader
 * to decodeFile or decodeMemory.
 */
#include "imgfile/bmp.h"

#include <algorithm>
#include <cstring>

namespace imgfile {

namespace {

// Each accepted DIB header size maps to a version from 0 to 5: 12 is the core header, 40 the info
// header, and 52, 56, 108 and 124 are larger ones. Any other size gives -1, which readBmpHeader
// refuses.
int dibVersionOf(uint32_t size)
{
    switch (size) {
    case 12: return 0;
    case 40: return 1;
    case 52: return 2;
    case 56: return 3;
    case 108: return 4;
    case 124: return 5;
    default: return -1;
    }
}

// The byte of a pixel that a mask selects, or -1 for masks this reader does not take.
int maskPosition(uint32_t mask)
{
    // Only a mask covering exactly one whole byte is taken, and the result is that byte's index in
    // the pixel, e.g. 0xFF0000 gives 2.
    switch (mask) {
    case 0xFFu: return 0;
    case 0xFF00u: return 1;
    case 0xFF0000u: return 2;
    case 0xFF000000u: return 3;
    default: return -1;
    }
}

} // namespace

BmpHeader readBmpHeader(Reader& reader)
{
    uint8_t head[18];
    // The 18 bytes are the 14-byte file header plus the DIB header's 4-byte size field.
    reader.readExact(head, 18);
    if (head[0] != 'B' || head[1] != 'M')
        throw ImageIOException("corrupt header");
    BmpHeader h;
    h.fileSize = detail::readLE32(head + 2);
    h.pixelOffset = detail::readLE32(head + 10);
    h.dibSize = detail::readLE32(head + 14);
    h.dibVersion = dibVersionOf(h.dibSize);
    if (h.dibVersion < 0)
        throw ImageIOException("unsupported dib version");

    // d[i] is byte i of the DIB header, whose size field (bytes 0 to 3) is already read.
    uint8_t dib[124] = {};
    // The rest is read to offset 4, so the offsets below match the DIB layout. At most 120 bytes
    // fit, because the version check limits dibSize to 124; fields beyond a short header stay
    // zero.
    reader.readExact(dib + 4, h.dibSize - 4);
    if (h.dibVersion == 0) {
        // The core header's fields are 16-bit and unsigned: no top-down rows.
        h.width = detail::readLE16(dib + 4);
        h.height = detail::readLE16(dib + 6);
        h.planes = detail::readLE16(dib + 8);
        h.bitsPerPixel = detail::readLE16(dib + 10);
        // A core header returns before compression, palette length and masks are read.
        return h;
    }
    h.width = int32_t(detail::readLE32(dib + 4));
    // Height is signed: a negative height marks top-down rows, and readBmp flips only the positive
    // case.
    h.height = int32_t(detail::readLE32(dib + 8));
    h.planes = detail::readLE16(dib + 12);
    h.bitsPerPixel = detail::readLE16(dib + 14);
    h.compression = detail::readLE32(dib + 16);
    h.imageSize = detail::readLE32(dib + 20);
    h.xPixelsPerMetre = int32_t(detail::readLE32(dib + 24));
    h.yPixelsPerMetre = int32_t(detail::readLE32(dib + 28));
    h.paletteLength = detail::readLE32(dib + 32);
    h.importantColors = detail::readLE32(dib + 36);
    // The RGB masks at bytes 40 to 51 exist only from the 52-byte header on, and the alpha mask at
    // 52 only from the 56-byte one.
    if (h.dibVersion >= 2) {
        h.redMask = detail::readLE32(dib + 40);
        h.greenMask = detail::readLE32(dib + 44);
        h.blueMask = detail::readLE32(dib + 48);
    }
    if (h.dibVersion >= 3)
        h.alphaMask = detail::readLE32(dib + 52);
    return h;
}

namespace {

// How a file's pixels are stored, from its header alone.
struct PixelLayout
{
    // Bytes per file pixel: 1, 3 or 4 once layoutOf accepts the header.
    size_t pixelBytes = 0;
    size_t paletteEntries = 0;
    // Palette entries are 4 bytes, except in core files, where layoutOf sets 3.
    size_t entryBytes = 4;
    bool palette = false;
    // Index of each channel's byte within a file pixel; the defaults are BGR order, and masks
    // replace them.
    int red = 2, green = 1, blue = 0;
    bool alpha = false;
    // Read only when alpha is true.
    int alphaAt = 3;
};

PixelLayout layoutOf(const BmpHeader& h)
{
    if (h.width < 1 || h.height == 0)
        throw ImageIOException("invalid dimensions");
    // Pixel data cannot begin before the end of the two headers (14 + dibSize); offsets above
    // 0xFFFFFF are refused as well.
    if (h.pixelOffset < 14 + h.dibSize || h.pixelOffset > 0xFFFFFF)
        throw ImageIOException("invalid pixel data offset");
    if (h.planes != 1)
        throw ImageIOException("not supported");

    PixelLayout l;
    bool masks = false;
    if (h.dibVersion == 0) {
        // Core files: 3-byte palette entries fill the gap up to the pixel data.
        if (h.bitsPerPixel == 8) {
            l.pixelBytes = 1;
            l.entryBytes = 3;
            // A core palette lies between byte 26 (14 + 12) and the pixel data, in 3-byte entries
            // capped at 256. For example, an offset of 794 gives (794 - 26) / 3 = 256, and an
            // offset of 28 gives 0, which is refused.
            l.paletteEntries = std::min<size_t>(256, (h.pixelOffset - 26) / 3);
            if (l.paletteEntries == 0)
                throw ImageIOException("invalid format");
        } else if (h.bitsPerPixel == 24) {
            l.pixelBytes = 3;
        } else {
            throw ImageIOException("not supported");
        }
    } else {
        if (h.paletteLength > 256)
            throw ImageIOException("ivnalid palette length");
        // Palette pixels need a non-empty palette and no compression.
        if (h.bitsPerPixel <= 8 && (h.paletteLength == 0 || h.compression != 0))
            throw ImageIOException("invalid format");
        if (h.compression != 0 && h.compression != 3)
            throw ImageIOException("unsupported compression");
        if (h.bitsPerPixel == 8)
            l.pixelBytes = 1;
        else if (h.bitsPerPixel == 24)
            l.pixelBytes = 3;
        else if (h.bitsPerPixel == 32)
            l.pixelBytes = 4;
        else
            throw ImageIOException("not supported");
        if (l.pixelBytes == 1)
            l.paletteEntries = h.paletteLength;
        // Compression 3 means the channels are located by masks; 0 keeps the default BGR
        // positions.
        masks = h.compression == 3;
    }
    // Only 1-byte pixels are palette indices.
    l.palette = l.pixelBytes == 1;

    if (masks) {
        // Masks are stored only from the 52-byte header on.
        if (h.dibVersion < 2)
            throw ImageIOException("invalid format");
        l.red = maskPosition(h.redMask);
        l.green = maskPosition(h.greenMask);
        l.blue = maskPosition(h.blueMask);
        // A mask that points past the pixel's bytes would read the neighbour's.
        if (l.red < 0 || l.green < 0 || l.blue < 0 ||
            (!l.palette && (size_t(l.red) >= l.pixelBytes || size_t(l.green) >= l.pixelBytes ||
                            size_t(l.blue) >= l.pixelBytes)))
            throw ImageIOException("unsupported mask");
    }
    // An alpha mask counts only from the 56-byte header on, and only when it is non-zero.
    if (h.dibVersion >= 3 && h.alphaMask != 0) {
        l.alphaAt = maskPosition(h.alphaMask);
        if (l.alphaAt < 0)
            throw ImageIOException("unsupported mask");
        // A 3-byte pixel has no room for alpha: such a mask is ignored.
        l.alpha = l.palette || size_t(l.alphaAt) < l.pixelBytes;
    }
    return l;
}

// A few bytes of header can claim far more rows than the file holds. The last row's last
// byte must be there before the picture is allocated, so such a file fails at once with
// the reader's refusal, not after filling the picture.
void checkRowsPresent(Reader& reader, const BmpHeader& h, int64_t rows, size_t fileRow)
{
    try {
        // Seeks to the last byte of the last row, pixelOffset + rows * fileRow - 1. For example, 2
        // rows of 8 bytes at offset 54 probe byte 69. Any reader error here becomes "not enough
        // data", and afterwards the reader returns to the start of the pixels.
        reader.seek(int64_t(h.pixelOffset) + rows * int64_t(fileRow) - 1, 0);
        uint8_t last;
        reader.readExact(&last, 1);
    } catch (const nxm::Error&) {
        throw nxm::Error("not enough data");
    }
    reader.seek(h.pixelOffset, 0);
}

// One file row as 4-byte BGRA pixels, or BGR ones from a core file's palette.
void unpackRow(const PixelLayout& l, const std::vector<uint8_t>& colors, const uint8_t* s, uint8_t* d, int64_t w,
               size_t sb)
{
    // Each byte indexes the colour table, and an index at or past paletteEntries throws instead of
    // reading beyond the table. The output stride sb is 3 for core palettes (BGR) and 4 otherwise,
    // with alpha set to 255.
    if (l.palette) {
        for (int64_t x = 0; x < w; ++x, d += sb) {
            const size_t index = s[x];
            if (index >= l.paletteEntries)
                throw ImageIOException("invalid palette index");
            std::memcpy(d, &colors[index * l.entryBytes], l.entryBytes);
            if (sb == 4)
                d[3] = 255;
        }
    } else {
        // Direct pixels always come out as 4 BGRA bytes, picked by the mask positions, with alpha
        // 255 when the layout has none.
        for (int64_t x = 0; x < w; ++x, s += l.pixelBytes, d += 4) {
            d[0] = s[l.blue];
            d[1] = s[l.green];
            d[2] = s[l.red];
            d[3] = l.alpha ? s[l.alphaAt] : uint8_t(255);
        }
    }
}

} // namespace

DecodedImage readBmp(Reader& reader, int requestedChannels)
{
    // Only 0 to 4 requested channels are accepted.
    if (requestedChannels < 0 || requestedChannels > 4)
        throw ImageIOException("unknown color format");
    const BmpHeader h = readBmpHeader(reader);
    const PixelLayout l = layoutOf(h);

    std::vector<uint8_t> colors(l.paletteEntries * l.entryBytes);
    // The palette follows the DIB header where reading stopped, and the seek then skips any gap up
    // to the pixel data.
    if (l.palette)
        reader.readExact(colors.data(), colors.size());
    reader.seek(h.pixelOffset, 0);

    // The file's own format is RGBA when the layout carries alpha and RGB otherwise; targetFormat
    // combines that with the request.
    const ColorFormat target = detail::targetFormat(requestedChannels, l.alpha ? ColorFormat::RGBA : ColorFormat::RGB);
    // This must match what unpackRow writes: BGR only for 3-byte palette entries, BGRA in every
    // other case.
    const ColorFormat source = l.palette && l.entryBytes == 3 ? ColorFormat::BGR : ColorFormat::BGRA;
    const LineConverter convert = getConverter(source, target);
    const int64_t w = h.width;
    // Computed in 64 bits, so negating the most negative int32 height does not overflow.
    const int64_t rows = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    // The pixel limit is checked before any size below is multiplied into a buffer.
    detail::checkPixelLimit(w, rows);
    // File rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15 bytes, stored as
    // 16.
    const size_t fileRow = (size_t(w) * l.pixelBytes + 3) & ~size_t(3);
    checkRowsPresent(reader, h, rows, fileRow);

    DecodedImage image;
    image.w = w;
    image.h = rows;
    image.c = target;
    const size_t outPitch = size_t(w) * size_t(channelCount(target));
    image.pixels = ByteArray(outPitch * size_t(rows));
    std::vector<uint8_t> in(fileRow);
    const size_t sb = size_t(channelCount(source));
    std::vector<uint8_t> px(size_t(w) * sb);
    for (int64_t i = 0; i < rows; ++i) {
        reader.readExact(in.data(), fileRow);
        unpackRow(l, colors, in.data(), px.data(), w, sb);
        // With a positive height the first file row is the bottom one, so file row i goes to y =
        // rows - 1 - i; with a negative height the order is kept.
        const int64_t y = h.height > 0 ? rows - 1 - i : i;
        convert(px, {image.pixels.data() + size_t(y) * outPitch, outPitch});
    }
    return image;
}

DecodedImage readBmpFromFile(const std::string& path, int requestedChannels)
{
    // Shares the reader-based decoder with the memory entry point below.
    return decodeFile(path, readBmp, requestedChannels);
}

DecodedImage readBmpFromMemory(std::span<const uint8_t> bytes, int requestedChannels)
{
    return decodeMemory(bytes, readBmp, requestedChannels);
}

BmpHeader readBmpHeaderFromFile(const std::string& path)
{
    return decodeFile(path, readBmpHeader);
}

ImageInfo readBmpInfoFromFile(const std::string& path)
{
    // Built from the header alone: width and height are taken as magnitudes, and 4 channels are
    // reported when a 56-byte or larger header has a non-zero alpha mask, 3 otherwise.
    const BmpHeader h = readBmpHeaderFromFile(path);
    const int64_t rows = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    const int64_t cols = h.width < 0 ? -int64_t(h.width) : int64_t(h.width);
    return {cols, rows, h.dibVersion >= 3 && h.alphaMask != 0 ? 4 : 3};
}

} // namespace imgfile
