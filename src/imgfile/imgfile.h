#pragma once
// The image-file module: PNG, baseline JPEG, BMP and TGA bytes in, a plain array of
// 8-bit channels out, with as many channels as the caller asks for.
//
// Everything here is stateless: every call makes its own reader, decodes, and hands the
// caller an image it owns. Bad data ends the call with an ImageIOException; no decoder
// ever answers a partial image.

#include "nxm/error/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace imgfile {

// A channel layout of 8-bit channels. Codes 1 to 4 equal their channel counts; BGR and
// BGRA only ever occur inside the decoders and as targets of the TGA writer.
enum class ColorFormat : int { Y = 1, YA = 2, RGB = 3, RGBA = 4, BGR = 5, BGRA = 6 };

constexpr int channelCount(ColorFormat f)
{
    return f == ColorFormat::BGR ? 3 : f == ColorFormat::BGRA ? 4 : int(f);
}

// No decoder allocates a picture of more pixels than this (8192 x 8192), whatever a
// header claims: 256 MiB at four channels. Larger claims fail with "image too large"
// before anything is allocated.
inline constexpr int64_t kMaxPixels = int64_t(1) << 26;

class ImageIOException : public nxm::DataError
{
public:
    // The defaults name the place of the throw (the builtins are evaluated at the call).
    explicit ImageIOException(std::string message, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : nxm::DataError(std::move(message), file, line)
    {
    }
};

// A zero-filled byte array that owns its memory. Large arrays come straight from the
// system's zeroed pages, so a big picture costs nothing until its rows are written.
class ByteArray
{
public:
    ByteArray() = default;
    explicit ByteArray(size_t size);
    // For arrays whose every byte is written before it is read.
    static ByteArray uninitialized(size_t size);

    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    uint8_t operator[](size_t i) const { return data_[i]; }
    uint8_t* begin() { return data(); }
    uint8_t* end() { return data() + size_; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size_; }
    // Hands the storage to the caller, who frees it with std::free; the array is left empty.
    uint8_t* release()
    {
        size_ = 0;
        return data_.release();
    }

    operator std::span<const uint8_t>() const { return {data(), size_}; }
    operator std::span<uint8_t>() { return {data(), size_}; }

private:
    struct Free
    {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], Free> data_;
    size_t size_ = 0;
};

// The result of every reader: w * h pixels of c's layout, rows packed top-down.
struct DecodedImage
{
    int64_t w = 0;
    int64_t h = 0;
    ColorFormat c = ColorFormat::Y;
    ByteArray pixels;
};

// Width, height and the channel count a decode would give, without decoding.
struct ImageInfo
{
    int64_t w = 0;
    int64_t h = 0;
    int channels = 0;
};

// A byte source. Failures of its own are nxm::Error ("not enough data", "seek error").
class Reader
{
public:
    virtual ~Reader() = default;
    // Fills buffer[0, count) with the next count bytes or fails.
    virtual void readExact(uint8_t* buffer, size_t count) = 0;
    // origin 0 counts from the start, 1 from the current position, 2 from the end.
    virtual void seek(int64_t offset, int origin) = 0;
};

class Writer
{
public:
    virtual ~Writer() = default;
    virtual void rawWrite(std::span<const uint8_t> bytes) = 0;
    virtual void flush() = 0;
};

// Reads the caller's bytes in place; they must outlive the reader.
class MemReader final : public Reader
{
public:
    explicit MemReader(std::span<const uint8_t> source) : source_(source) {}

    void readExact(uint8_t* buffer, size_t count) override;
    // Every position must lie inside the data, so nothing can seek on an empty source.
    void seek(int64_t offset, int origin) override;

    // The bytes after the cursor, for decoders that read long runs in place.
    std::span<const uint8_t> remaining() const { return source_.subspan(cursor_); }
    // Moves the cursor past count bytes of remaining(); count must not exceed its size.
    void skip(size_t count) { cursor_ += count; }

private:
    std::span<const uint8_t> source_;
    size_t cursor_ = 0;
};

class FileReader final : public Reader
{
public:
    explicit FileReader(const std::string& path);
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    void readExact(uint8_t* buffer, size_t count) override;
    void seek(int64_t offset, int origin) override;

private:
    std::FILE* file_ = nullptr;
};

// Runs a decoder that takes a Reader over a file, or over bytes in memory that it reads in place.
template <typename Decode, typename... Args>
auto decodeFile(const std::string& path, Decode decode, Args... args)
{
    FileReader reader(path);
    return decode(reader, args...);
}

template <typename Decode, typename... Args>
auto decodeMemory(std::span<const uint8_t> bytes, Decode decode, Args... args)
{
    MemReader reader(bytes);
    return decode(reader, args...);
}

// Creates the file, or empties an existing one.
class FileWriter final : public Writer
{
public:
    explicit FileWriter(const std::string& path);
    ~FileWriter() override;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void rawWrite(std::span<const uint8_t> bytes) override;
    void flush() override;

private:
    std::FILE* file_ = nullptr;
};

class MemWriter final : public Writer
{
public:
    void rawWrite(std::span<const uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void flush() override {}
    const std::vector<uint8_t>& written() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// Runs an encoder that takes a Writer into a file, or into bytes it returns.
template <typename Encode, typename... Args>
void encodeFile(const std::string& path, Encode encode, Args... args)
{
    FileWriter writer(path);
    encode(writer, args...);
}

template <typename Encode, typename... Args>
std::vector<uint8_t> encodeMemory(Encode encode, Args... args)
{
    MemWriter writer;
    encode(writer, args...);
    return writer.take();
}

// Converts one row: source holds whole pixels of the source layout; as many pixels of the
// target layout are written from the start of target (never more than target can hold).
using LineConverter = void (*)(std::span<const uint8_t> source, std::span<uint8_t> target);

// The converter from one layout to another; a pair that no reader or writer needs fails
// with "internal error".
LineConverter getConverter(ColorFormat source, ColorFormat target);

// 0.21 r + 0.64 g + 0.15 b, truncated, without any intermediate rounding: the constants
// are the doubles nearest those weights times 2^55 and add up to exactly 2^55, so a gray
// pixel keeps its value. Plain double arithmetic is off for about one colour in 200.
constexpr uint8_t luminance(uint8_t r, uint8_t g, uint8_t b)
{
    return uint8_t((uint64_t(r) * 7566047373982433ull + uint64_t(g) * 23058430092136940ull +
                    uint64_t(b) * 5404319552844595ull) >>
                   55);
}

// Recognises PNG, JPEG, BMP and TGA, in that order, and decodes with the first that fits.
// requestedChannels is 0 (as stored) to 4; each decoder checks it with its own message.
DecodedImage readImage(Reader& reader, int requestedChannels);
DecodedImage readImageFromMemory(std::span<const uint8_t> bytes, int requestedChannels);
DecodedImage readImageFromFile(const std::string& path, int requestedChannels);

// Writes PNG or TGA by the path's extension (case-insensitive).
void writeImage(const std::string& path, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels);

namespace detail {

// Fails with "image too large" when w * h exceeds kMaxPixels; w and h are at least 1.
void checkPixelLimit(int64_t w, int64_t h);

// Fails with the reader's "not enough data" unless count more bytes follow the reader's
// position, which it leaves where it was. A decoder calls it before a picture whose size
// comes from a header: the file must be long enough to hold what the header claims.
void requireBytesAhead(Reader& reader, uint64_t count);

// The layout for a requested channel count (1 to 4), or the stored one for 0.
inline ColorFormat targetFormat(int requestedChannels, ColorFormat stored)
{
    return requestedChannels == 0 ? stored : ColorFormat(requestedChannels);
}

inline uint32_t readBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t readBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t readLE32(const uint8_t* p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint16_t readLE16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }

} // namespace detail

} // namespace imgfile
