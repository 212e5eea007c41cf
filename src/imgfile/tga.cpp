/*
 * Reads uncompressed and run-length TGA images, in truecolour of 24 or 32 bits and in gray of 8
 * bits, or 16 with 8 attribute bits. Each stored row is converted from BGR(A) or gray into the
 * requested format, and bottom-up images are flipped as rows are placed. Run-length packets may
 * cross row ends, so one RlePackets object carries packet state from row to row. The writer always
 * writes run-length rows, bottom-up, followed by the TGA 2.0 footer; each row is compressed on its
 * own by rleCompressTgaRow.
 */
#include "imgfile/tga.h"

#include <algorithm>
#include <cstring>

namespace imgfile {

namespace {

// Stored byte layout indexed by bytes per pixel, from 1 to 4. TGA keeps colour as BGR.
constexpr ColorFormat kStoredLayouts[5] = {ColorFormat::Y, ColorFormat::Y, ColorFormat::YA, ColorFormat::BGR,
                                           ColorFormat::BGRA};

// The TGA 2.0 footer: zero extension and developer area offsets, then the signature string.
constexpr uint8_t kFooter[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S',
                                 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

// Run-length packets may run on from one row into the next, so their state outlives a row.
class RlePackets
{
public:
    RlePackets(Reader& reader, size_t bytesPerPixel) : reader_(reader), bpp_(bytesPerPixel) {}

    // A header byte's top bit marks a run, and its low 7 bits plus one give 1 to 128 pixels. left_
    // counts bytes, not pixels, so a packet can stop partway through a row. Example: with 3 bytes
    // per pixel, header 0x82 is a run of 3 pixels, which is 9 bytes.
    void fill(uint8_t* row, size_t wanted)
    {
        while (wanted > 0) {
            if (left_ == 0) {
                uint8_t header;
                reader_.readExact(&header, 1);
                run_ = (header & 0x80) != 0;
                left_ = (size_t(header & 0x7F) + 1) * bpp_;
                if (run_)
                    reader_.readExact(value_, bpp_);
                phase_ = 0;
            }
            const size_t n = std::min(left_, wanted);
            if (run_) {
                for (size_t i = 0; i < n; ++i) {
                    row[i] = value_[phase_];
                    // phase_ keeps which byte of the repeated pixel comes next, so a run split
                    // across rows resumes at the right byte.
                    phase_ = phase_ + 1 == bpp_ ? 0 : phase_ + 1;
                }
            } else {
                reader_.readExact(row, n);
            }
            row += n;
            wanted -= n;
            left_ -= n;
        }
    }

private:
    Reader& reader_;
    size_t bpp_;
    size_t left_ = 0; // bytes left in the current packet
    bool run_ = false;
    uint8_t value_[4] = {};
    size_t phase_ = 0; // byte of value_ that comes next
};

} // namespace

// 18-byte header with little-endian 16-bit fields. Only shape is checked: image types 0 to 3 and 9
// to 11 pass, and the rest fail.
TgaHeader readTgaHeader(Reader& reader)
{
    uint8_t b[18];
    reader.readExact(b, 18);
    TgaHeader h;
    h.idLength = b[0];
    h.colorMapType = b[1];
    h.imageType = b[2];
    h.colorMapStart = detail::readLE16(b + 3);
    h.colorMapLength = detail::readLE16(b + 5);
    h.colorMapBits = b[7];
    h.xOrigin = detail::readLE16(b + 8);
    h.yOrigin = detail::readLE16(b + 10);
    h.width = detail::readLE16(b + 12);
    h.height = detail::readLE16(b + 14);
    h.bitsPerPixel = b[16];
    h.imageDescriptor = b[17];
    const bool noMapButMapFields =
        h.colorMapType == 0 && (h.colorMapStart != 0 || h.colorMapLength != 0 || h.colorMapBits != 0);
    const bool badType = (h.imageType >= 4 && h.imageType <= 8) || h.imageType >= 12;
    if (h.width < 1 || h.height < 1 || h.colorMapType > 1 || noMapButMapFields || badType)
        throw ImageIOException("corrupt TGA header");
    return h;
}

DecodedImage readTga(Reader& reader, int requestedChannels)
{
    if (requestedChannels < 0 || requestedChannels > 4)
        throw ImageIOException("come on...");
    const TgaHeader h = readTgaHeader(reader);
    // Low 4 descriptor bits count attribute bits per pixel. Bit 0x10 means right-to-left, bit 0x20
    // a top-left origin, and 0xC0 interlacing.
    const int attributeBits = h.imageDescriptor & 0x0F;
    if (h.imageDescriptor & 0xC0)
        throw ImageIOException("interlaced TGAs not supported");
    if (h.imageDescriptor & 0x10)
        throw ImageIOException("right-to-left TGAs not supported");
    if (attributeBits != 0 && attributeBits != 8)
        throw ImageIOException("only 8-bit alpha/attribute(s) supported");
    if (h.colorMapType != 0)
        throw ImageIOException("paletted TGAs not supported");
    switch (h.imageType) {
    case 2:
    case 10:
        if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32)
            throw ImageIOException("not supported");
        break;
    case 3:
    case 11:
        // Gray is 8 bits, or 16 when the descriptor declares 8 attribute bits, read as gray +
        // alpha.
        if (h.bitsPerPixel != 8 && !(h.bitsPerPixel == 16 && attributeBits == 8))
            throw ImageIOException("not supported");
        break;
    default:
        throw ImageIOException("data type not supported");
    }
    // Skips the image ID field that follows the header.
    if (h.idLength > 0)
        reader.seek(h.idLength, 1);

    const size_t bpp = h.bitsPerPixel / 8;
    const ColorFormat target = detail::targetFormat(requestedChannels, ColorFormat(bpp));
    const LineConverter convert = getConverter(kStoredLayouts[bpp], target);
    const int64_t w = h.width, height = h.height;
    detail::checkPixelLimit(w, height);

    // Every pixel stored, or with run-length coding a packet of at least a header byte and
    // one pixel for every 128: a file too short for the pixels fails before they are made.
    const bool rle = h.imageType >= 9;
    const uint64_t pixels = uint64_t(w) * uint64_t(height);
    // Each run-length packet covers at most 128 pixels and needs a header and at least one pixel.
    // Example: 1000 pixels at 3 bytes need at least (1127 / 128) = 8 packets, so 32 bytes.
    detail::requireBytesAhead(reader, rle ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp);

    DecodedImage image;
    image.w = w;
    image.h = height;
    image.c = target;
    const size_t outPitch = size_t(w) * size_t(channelCount(target));
    image.pixels = ByteArray(outPitch * size_t(height));
    std::vector<uint8_t> row(size_t(w) * bpp);
    const bool originAtTop = (h.imageDescriptor & 0x20) != 0;
    RlePackets packets(reader, bpp);
    for (int64_t i = 0; i < height; ++i) {
        if (rle)
            packets.fill(row.data(), row.size());
        else
            reader.readExact(row.data(), row.size());
        // Without the top-origin bit, rows are stored bottom-up. Example: height 4 puts stored row
        // 0 at output row 3.
        const int64_t y = originAtTop ? i : height - 1 - i;
        convert(row, {image.pixels.data() + size_t(y) * outPitch, outPitch});
    }
    return image;
}

// Reports size and channel count unchecked. Colour-mapped types get 3 channels for 15-, 16- and
// 24-bit map entries and 4 for 32-bit ones; any other case leaves 0.
ImageInfo readTgaInfo(Reader& reader)
{
    const TgaHeader h = readTgaHeader(reader);
    ImageInfo info{h.width, h.height, 0};
    switch (h.imageType) {
    case 2:
    case 3:
    case 10:
    case 11:
        if (h.bitsPerPixel % 8 == 0)
            info.channels = h.bitsPerPixel / 8;
        break;
    case 1:
    case 9:
        if (h.colorMapBits == 15 || h.colorMapBits == 16 || h.colorMapBits == 24)
            info.channels = 3;
        else if (h.colorMapBits == 32)
            info.channels = 4;
        break;
    default:
        break;
    }
    return info;
}

// Pixels in runs shorter than threshold join a pending raw stretch, which is written as a packet
// when a run starts, when it reaches 128 pixels, or at the row's end. For 1-byte pixels a run of 2
// costs as much as keeping it raw, so runs need 3. Example: gray 5 5 5 7 becomes 0x82 5 0x00 7,
// which is 4 bytes.
size_t rleCompressTgaRow(std::span<const uint8_t> row, int bytesPerPixel, uint8_t* out)
{
    const size_t p = size_t(bytesPerPixel);
    const size_t n = row.size() / p;
    const size_t threshold = p == 1 ? 3 : 2;
    const uint8_t* px = row.data();
    uint8_t* o = out;
    auto writeRaw = [&](size_t first, size_t count) {
        *o++ = uint8_t(count - 1);
        std::memcpy(o, px + first * p, count * p);
        o += count * p;
    };
    size_t pendingStart = 0, pending = 0;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && std::memcmp(px + (i + run) * p, px + i * p, p) == 0)
            ++run;
        if (run < threshold) {
            pending += run;
            while (pending >= 128) {
                writeRaw(pendingStart, 128);
                pendingStart += 128;
                pending -= 128;
            }
        } else {
            if (pending > 0)
                writeRaw(pendingStart, pending);
            *o++ = uint8_t((run - 1) | 0x80);
            std::memcpy(o, px + i * p, p);
            o += p;
            pending = 0;
            // The next raw stretch can only start after this run.
            pendingStart = i + run;
        }
        i += run;
    }
    if (pending > 0)
        writeRaw(pendingStart, pending);
    return size_t(o - out);
}

void writeTga(Writer& writer, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels)
{
    // Width and height fill 16-bit header fields.
    if (w < 1 || w > 65535 || h < 1 || h > 65535)
        throw ImageIOException("invalid dimensions");
    const int64_t sc = int64_t(data.size()) / w / h;
    if (sc < 1 || sc > 4 || targetChannels < 0 || targetChannels > 4)
        throw ImageIOException("invalid channel count");
    if (uint64_t(sc * w * h) != data.size())
        throw ImageIOException("mismatching dimensions and length");
    const int tc = targetChannels == 0 ? int(sc) : targetChannels;

    uint8_t header[18] = {};
    // Type 11 is run-length gray and 10 run-length truecolour. The descriptor's 8 attribute bits
    // mark alpha, and its origin bit stays clear, so rows go out bottom-up.
    header[2] = tc <= 2 ? 11 : 10;
    header[12] = uint8_t(w), header[13] = uint8_t(w >> 8);
    header[14] = uint8_t(h), header[15] = uint8_t(h >> 8);
    header[16] = uint8_t(8 * tc);
    header[17] = (tc == 2 || tc == 4) ? 8 : 0;
    writer.rawWrite(header);

    const size_t srcPitch = size_t(w) * size_t(sc);
    const size_t rowBytes = size_t(w) * size_t(tc);
    const LineConverter convert = getConverter(ColorFormat(sc), kStoredLayouts[tc]);
    std::vector<uint8_t> row(rowBytes);
    // Enough for the worst case: every byte raw, plus a packet header for each 128 bytes.
    std::vector<uint8_t> packed(rowBytes + (rowBytes + 127) / 128);
    for (int64_t y = h - 1; y >= 0; --y) {
        convert(data.subspan(size_t(y) * srcPitch, srcPitch), row);
        const size_t n = rleCompressTgaRow(row, tc, packed.data());
        writer.rawWrite({packed.data(), n});
    }
    writer.rawWrite(kFooter);
    writer.flush();
}

TgaHeader readTgaHeaderFromFile(const std::string& path)
{
    return decodeFile(path, readTgaHeader);
}

DecodedImage readTgaFromFile(const std::string& path, int requestedChannels)
{
    return decodeFile(path, readTga, requestedChannels);
}

DecodedImage readTgaFromMemory(std::span<const uint8_t> bytes, int requestedChannels)
{
    return decodeMemory(bytes, readTga, requestedChannels);
}

ImageInfo readTgaInfoFromFile(const std::string& path)
{
    return decodeFile(path, readTgaInfo);
}

void writeTgaToFile(const std::string& path, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels)
{
    encodeFile(path, writeTga, w, h, data, targetChannels);
}

std::vector<uint8_t> writeTgaToMemory(int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels)
{
    return encodeMemory(writeTga, w, h, data, targetChannels);
}

} // namespace imgfile
