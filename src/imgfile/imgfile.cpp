/*
 * Holds the module's shared machinery: owned byte arrays released with std::free, a memory reader,
 * stdio reader and writer, the size checks decoders run before allocating, a constant table of row
 * converters between the six channel layouts, and the format entry points. readImage tries each
 * format's probe through recognise, which rewinds to byte 0 after every attempt, then hands the
 * rewound reader to the first decoder whose probe succeeded. writeImage picks an encoder by the
 * lower-cased extension alone.
 */
#include "imgfile/imgfile.h"

#include "imgfile/bmp.h"
#include "imgfile/jpeg.h"
#include "imgfile/png.h"
#include "imgfile/tga.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace imgfile {

// ---------------------------------------------------------------------------------------
// Memory, readers and writers

ByteArray::ByteArray(size_t size)
{
    // calloc may return null for a zero size, which would be taken for out of memory, so an empty
    // array just keeps a null pointer.
    if (size == 0)
        return;
    // calloc rather than new[]: big blocks arrive as untouched zero pages.
    auto* p = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!p)
        throw nxm::OutOfMemoryError();
    data_.reset(p);
    size_ = size;
}

ByteArray ByteArray::uninitialized(size_t size)
{
    ByteArray a;
    if (size == 0)
        return a;
    // malloc pairs with the Free deleter's std::free, as calloc does, so release() works the same
    // for both kinds of array.
    auto* p = static_cast<uint8_t*>(std::malloc(size));
    if (!p)
        throw nxm::OutOfMemoryError();
    a.data_.reset(p);
    a.size_ = size;
    return a;
}

void ByteArray::Free::operator()(uint8_t* p) const { std::free(p); }

void MemReader::readExact(uint8_t* buffer, size_t count)
{
    if (count == 0)
        return;
    // Written as a remaining-bytes test so cursor_ + count cannot overflow; the subtraction stays
    // non-negative while the cursor is at most the size.
    if (source_.size() - cursor_ < count)
        throw nxm::Error("not enough data");
    std::memcpy(buffer, source_.data() + cursor_, count);
    cursor_ += count;
}

void MemReader::seek(int64_t offset, int origin)
{
    const int64_t length = int64_t(source_.size());
    int64_t position;
    // Only negative offsets count from the end: on 10 bytes seek(-1, 2) lands on 9, and seek(0, 2)
    // would be the end, refused below.
    if (origin == 0)
        position = offset;
    else if (origin == 1)
        position = int64_t(cursor_) + offset;
    else if (origin == 2 && offset < 0)
        position = length + offset;
    else
        throw nxm::Error("seek error");
    // The end itself is refused: a position must hold a byte.
    if (position < 0 || position >= length)
        throw nxm::Error("seek error");
    cursor_ = size_t(position);
}

FileReader::FileReader(const std::string& path) : file_(std::fopen(path.c_str(), "rb"))
{
    if (!file_)
        throw ImageIOException("File not open");
}

FileReader::~FileReader() { std::fclose(file_); }

void FileReader::readExact(uint8_t* buffer, size_t count)
{
    if (count == 0)
        return;
    if (std::fread(buffer, 1, count, file_) != count)
        throw nxm::Error("not enough data");
}

void FileReader::seek(int64_t offset, int origin)
{
    // origin is range-checked before it indexes this table.
    static constexpr int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // long is 32 bits on Windows; no picture we accept comes near that.
    if (origin < 0 || origin > 2 || offset < LONG_MIN || offset > LONG_MAX ||
        std::fseek(file_, long(offset), whence[origin]) != 0)
        throw nxm::Error("seek error");
}

FileWriter::FileWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
{
    if (!file_)
        throw ImageIOException("File not open");
}

FileWriter::~FileWriter() { std::fclose(file_); }

void FileWriter::rawWrite(std::span<const uint8_t> bytes)
{
    // An empty span writes nothing and cannot fail.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw ImageIOException("write error");
}

void FileWriter::flush()
{
    if (std::fflush(file_) != 0)
        throw ImageIOException("write error");
}

// Example: 8192 x 8192 passes because kMaxPixels / 8192 = 8192; 8192 x 8193 fails.
void detail::checkPixelLimit(int64_t w, int64_t h)
{
    // w and h are positive; dividing keeps the test free of overflow.
    if (w > kMaxPixels || h > kMaxPixels / w)
        throw ImageIOException("image too large");
}

void detail::requireBytesAhead(Reader& reader, uint64_t count)
{
    if (count == 0)
        return;
    try {
        // fseek may move past the end of a file, so only reading the last claimed byte proves it
        // is there; with count 100 this moves 99 ahead, the read one more, and the seek below back
        // by 100.
        reader.seek(int64_t(count - 1), 1);
        uint8_t last;
        reader.readExact(&last, 1);
    } catch (const nxm::Error&) {
        throw nxm::Error("not enough data");
    }
    // Outside the try, so a failure here keeps the reader's own message.
    reader.seek(-int64_t(count), 1);
}

// ---------------------------------------------------------------------------------------
// Line converters

namespace {

constexpr bool isGray(ColorFormat f) { return f == ColorFormat::Y || f == ColorFormat::YA; }
constexpr bool hasAlpha(ColorFormat f)
{
    return f == ColorFormat::YA || f == ColorFormat::RGBA || f == ColorFormat::BGRA;
}
constexpr bool isBgr(ColorFormat f) { return f == ColorFormat::BGR || f == ColorFormat::BGRA; }

template <ColorFormat S, ColorFormat T>
void convertLine(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    constexpr size_t sc = size_t(channelCount(S)), tc = size_t(channelCount(T));
    // Only whole pixels that fit in both spans are converted, so a short target truncates the row
    // instead of being overrun.
    const size_t n = std::min(source.size() / sc, target.size() / tc);
    const uint8_t* s = source.data();
    uint8_t* t = target.data();
    for (size_t i = 0; i < n; ++i, s += sc, t += tc) {
        uint8_t r, g, b;
        if constexpr (isGray(S)) {
            r = g = b = s[0];
        } else if constexpr (isBgr(S)) {
            b = s[0], g = s[1], r = s[2];
        } else {
            r = s[0], g = s[1], b = s[2];
        }
        // Alpha is the source's last channel, or opaque 255 when it has none; a target without
        // alpha drops it.
        const uint8_t a = hasAlpha(S) ? s[sc - 1] : uint8_t(255);
        if constexpr (isGray(T)) {
            // Gray to gray copies the value; colour to gray goes through luminance.
            t[0] = isGray(S) ? r : luminance(r, g, b);
        } else if constexpr (isBgr(T)) {
            t[0] = b, t[1] = g, t[2] = r;
        } else {
            t[0] = r, t[1] = g, t[2] = b;
        }
        if constexpr (hasAlpha(T))
            t[tc - 1] = a;
    }
}

void copyLine(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    std::memcpy(target.data(), source.data(), std::min(source.size(), target.size()));
}

// Index (source - 1) * 6 + (target - 1); null where the table has no entry.
template <ColorFormat S>
constexpr LineConverter entry(ColorFormat t)
{
    using F = ColorFormat;
    // Equal layouts and the BGR/BGRA pairs stay null; getConverter answers the first with copyLine
    // and throws for the second.
    switch (t) {
    case F::Y: return S == F::Y ? nullptr : convertLine<S, F::Y>;
    case F::YA: return S == F::YA ? nullptr : convertLine<S, F::YA>;
    case F::RGB: return S == F::RGB ? nullptr : convertLine<S, F::RGB>;
    case F::RGBA: return S == F::RGBA ? nullptr : convertLine<S, F::RGBA>;
    case F::BGR: return S == F::BGR || S == F::BGRA ? nullptr : convertLine<S, F::BGR>;
    case F::BGRA: return S == F::BGRA || S == F::BGR ? nullptr : convertLine<S, F::BGRA>;
    }
    return nullptr;
}

template <ColorFormat S>
constexpr void fillRow(LineConverter* row)
{
    for (int t = 1; t <= 6; ++t)
        row[t - 1] = entry<S>(ColorFormat(t));
}

struct ConverterTable
{
    // Rows by source and columns by target, e.g. RGB to BGRA sits at 2 * 6 + 5 = 17.
    LineConverter at[36] = {};
    constexpr ConverterTable()
    {
        fillRow<ColorFormat::Y>(at + 0);
        fillRow<ColorFormat::YA>(at + 6);
        fillRow<ColorFormat::RGB>(at + 12);
        fillRow<ColorFormat::RGBA>(at + 18);
        fillRow<ColorFormat::BGR>(at + 24);
        fillRow<ColorFormat::BGRA>(at + 30);
    }
};

// Being constexpr, the table is filled during constant initialisation and needs no setup at run
// time.
constexpr ConverterTable kConverters;

} // namespace

LineConverter getConverter(ColorFormat source, ColorFormat target)
{
    const int s = int(source), t = int(target);
    // Codes outside 1..6 would index outside the 36 entries.
    if (s < 1 || s > 6 || t < 1 || t > 6)
        throw ImageIOException("internal error");
    // Checked before the lookup because the table's diagonal is null.
    if (s == t)
        return copyLine;
    LineConverter c = kConverters.at[(s - 1) * 6 + (t - 1)];
    if (!c)
        throw ImageIOException("internal error");
    return c;
}

// ---------------------------------------------------------------------------------------
// Recognition and the front ends

namespace {

// Runs one format's probe from position 0. Any failure of the probe just means "not this
// format"; the rewind afterwards is not guarded, so an empty source ends in "seek error".
template <typename Probe>
bool recognise(Reader& reader, Probe&& probe)
{
    bool recognised = false;
    try {
        // catch (...) takes every exception, so a probe that reads past a short source just
        // answers no.
        recognised = probe();
    } catch (...) {
        recognised = false;
    }
    // Each later probe, and the decoder finally chosen, starts from byte 0.
    reader.seek(0, 0);
    return recognised;
}

std::string lowerExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // No dot, a leading dot or a trailing dot gives no extension: ".png" and "image." give "",
    // while "a/B.PNG" gives "png".
    if (dot == std::string::npos || dot == 0 || dot + 1 == path.size())
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& ch : ext)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

} // namespace

DecodedImage readImage(Reader& reader, int requestedChannels)
{
    if (recognise(reader, [&] {
            static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
            uint8_t head[8];
            reader.readExact(head, 8);
            return std::memcmp(head, signature, 8) == 0;
        }))
        return readPng(reader, requestedChannels);
    // The JPEG and TGA probes accept whatever their header readers parse without throwing.
    if (recognise(reader, [&] {
            readJpegInfo(reader);
            return true;
        }))
        return readJpeg(reader, requestedChannels);
    // BMP needs 'BM' and, as the little-endian word at byte 14, one of the six DIB header sizes
    // BmpHeader::dibVersion lists; fewer than 18 bytes fail the read.
    if (recognise(reader, [&] {
            uint8_t head[18];
            reader.readExact(head, 18);
            const uint32_t dib = detail::readLE32(head + 14);
            return head[0] == 'B' && head[1] == 'M' &&
                   (dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 108 || dib == 124);
        }))
        return readBmp(reader, requestedChannels);
    if (recognise(reader, [&] {
            readTgaHeader(reader);
            return true;
        }))
        return readTga(reader, requestedChannels);
    // Reached only when all four probes have failed.
    throw ImageIOException("unknown image type");
}

DecodedImage readImageFromMemory(std::span<const uint8_t> bytes, int requestedChannels)
{
    MemReader reader(bytes);
    return readImage(reader, requestedChannels);
}

DecodedImage readImageFromFile(const std::string& path, int requestedChannels)
{
    // FileReader throws when the file cannot be opened, and its destructor closes the file on
    // return or throw.
    FileReader reader(path);
    return readImage(reader, requestedChannels);
}

void writeImage(const std::string& path, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels)
{
    // Only the text after the last dot counts: "x.PNG" writes PNG, while "x.jpg" throws.
    const std::string ext = lowerExtension(path);
    if (ext == "png")
        writePngToFile(path, w, h, data, targetChannels);
    else if (ext == "tga")
        writeTgaToFile(path, w, h, data, targetChannels);
    else
        throw ImageIOException("unknown image extension/type");
}

} // namespace imgfile
