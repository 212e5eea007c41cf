/*
 * Reads RIFF/WAVE audio from a file or an in-memory buffer and decodes it to per-channel float
 * samples, and writes 32-bit float WAV files through a temporary file. A WavReader parses the
 * chunk list once in its constructor, checks the format, seeks to the data chunk, and then each
 * read() call decodes the next run of interleaved frames. A WavWriter writes a header with zero
 * sizes, appends interleaved frames with write(), and commit() patches the two size fields before
 * handing the temporary file to its commit. The free functions read a whole file into memory and
 * write a byte vector through the same temporary-file path.
 */
#include "wav.h"

#include "nxm/error/error.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

namespace vsthost {

namespace {

// Little-endian assembly: bytes 10 00 00 00 give 16.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Writes the lowest byte first, so 18 becomes 12 00 00 00.
void put32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* b, uint16_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

// Standard WAVE format tags; an extensible header carries the real tag in its sub-format.
constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The float file written: RIFF header, an 18-byte fmt chunk, the data chunk's header.
constexpr size_t kHeaderBytes = 46;

} // namespace

// If readHeader throws, its error lambda has already closed the file, since no destructor runs for
// a constructor that throws.
WavReader::WavReader(const std::string& path, WavFormats formats) : path_(path)
{
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        throw WavError("cannot open " + path);
    readHeader(formats);
}

// No file is opened here, so the reading helpers use memory_ with memoryAt_ as the cursor.
WavReader::WavReader(std::vector<uint8_t> file, const std::string& name, WavFormats formats)
    : path_(name), memory_(std::move(file))
{
    readHeader(formats);
}

// All or nothing from memory; from a file, a short read may still have consumed some bytes.
bool WavReader::readExactly(void* to, size_t n)
{
    if (file_)
        return std::fread(to, 1, n, file_) == n;
    // The first test covers a cursor that skip() pushed past the end, where the subtraction would
    // wrap.
    if (memoryAt_ > memory_.size() || memory_.size() - memoryAt_ < n)
        return false;
    std::memcpy(to, memory_.data() + memoryAt_, n);
    memoryAt_ += n;
    return true;
}

// Returns fewer bytes than asked at the end of the data, and throws only on a stream error, not at
// end of file.
size_t WavReader::readSome(void* to, size_t n)
{
    if (file_) {
        const size_t got = std::fread(to, 1, n, file_);
        if (got < n && std::ferror(file_))
            throw WavError("cannot read " + path_);
        return got;
    }
    const size_t got = memoryAt_ < memory_.size() ? size_t(std::min<uint64_t>(n, memory_.size() - memoryAt_)) : 0;
    if (got > 0)
        std::memcpy(to, memory_.data() + memoryAt_, got);
    memoryAt_ += got;
    return got;
}

// Skips n bytes forward, in steps that fit a long.
bool WavReader::skip(uint64_t n)
{
    // In memory the cursor may pass the end; it is only clamped against wrapping, and later reads
    // then fail.
    if (!file_) {
        memoryAt_ += std::min(n, std::numeric_limits<uint64_t>::max() - memoryAt_);
        return true;
    }
    // 2^30 fits even a 32-bit long.
    constexpr uint64_t step = 1u << 30;
    while (n > 0) {
        const uint64_t s = std::min(n, step);
        if (std::fseek(file_, long(s), SEEK_CUR) != 0)
            return false;
        n -= s;
    }
    return true;
}

long WavReader::tell()
{
    if (file_)
        return std::ftell(file_);
    // Gives -1, as ftell does on failure, when the cursor is too large for a long.
    return memoryAt_ <= uint64_t(std::numeric_limits<long>::max()) ? long(memoryAt_) : -1;
}

bool WavReader::seek(long at)
{
    if (file_)
        return std::fseek(file_, at, SEEK_SET) == 0;
    memoryAt_ = uint64_t(at);
    return true;
}

// file_ is nulled, so the destructor's call after a failed header does not close the file twice.
void WavReader::close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    memory_.clear();
}

void WavReader::readHeader(WavFormats formats)
{
    // Closing before the throw releases the file, since the failed constructor's destructor never
    // runs.
    auto error = [&](const std::string& what) {
        close();
        return WavError(path_ + ": " + what);
    };
    uint8_t riff[12];
    // The RIFF size in bytes 4 to 7 is not used; the chunk walk ends at the end of the data
    // instead.
    if (!readExactly(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        throw error("not a RIFF/WAVE file");

    bool haveFmt = false;
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    // The data chunk is read where it stands; a fmt chunk behind it is looked for first.
    long dataStart = -1;
    uint64_t dataSize = 0;
    // The walk stops when no further 8-byte chunk header can be read or a skip fails.
    for (;;) {
        uint8_t header[8];
        if (!readExactly(header, 8))
            break;
        const uint32_t size = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (size < 16 || size > 65536)
                throw error("bad fmt chunk");
            std::vector<uint8_t> body(size);
            if (!readExactly(body.data(), size))
                throw error("bad fmt chunk");
            haveFmt = true;
            format = le16(&body[0]);
            channels = le16(&body[2]);
            rate = le32(&body[4]);
            // Bytes 12 and 13, the block align, are ignored; the frame size is derived from bits
            // and channels.
            bits = le16(&body[14]);
            if (format == kFormatExtensible) {
                // 40 bytes are needed for body[24], the sub-format tag, to lie inside the chunk.
                if (size < 40)
                    throw error("bad extensible fmt chunk");
                format = le16(&body[24]); // the sub-format GUID starts with the format code
            }
            // Chunks are padded to an even length, so an odd size is followed by one pad byte.
            if ((size & 1) && !skip(1))
                break;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // Only the first data chunk counts; later ones are skipped.
            if (dataStart < 0) {
                dataStart = tell();
                dataSize = size; // a streamed file may leave the size open: the file's end ends it
            }
            // With the format known, the walk stops here instead of skipping a data chunk whose
            // size may be open.
            if (haveFmt)
                break;
            // A data chunk ahead of fmt is skipped to find fmt; an open size skips past the end
            // and ends the walk.
            if (!skip(uint64_t(size) + (size & 1)))
                break;
        } else if (!skip(uint64_t(size) + (size & 1))) {
            break;
        }
    }
    if (!haveFmt)
        throw error("no fmt chunk");
    if (dataStart < 0)
        throw error("no data chunk");
    if (channels == 0)
        throw error("the fmt chunk gives 0 channels");
    // WavFormats::all also admits more than two channels and 8- or 32-bit PCM.
    const bool all = formats == WavFormats::all;
    if (channels > 2 && !all)
        throw error("unsupported channel count " + std::to_string(channels) + " (mono or stereo only)");
    if (rate == 0)
        throw error("sample rate 0");
    // Format 1 with 8 bits passes only when formats is all; format 3 needs exactly 32 bits.
    const bool pcm = format == kFormatPCM && (bits == 16 || bits == 24 || (all && (bits == 8 || bits == 32)));
    const bool flt = format == kFormatFloat && bits == 32;
    if (!pcm && !flt)
        throw error("unsupported sample format (format " + std::to_string(format) + ", " + std::to_string(bits) +
                    (all ? " bits): PCM 8/16/24/32-bit or 32-bit float only"
                         : " bits): PCM 16/24-bit or 32-bit float only"));
    // The walk may have read beyond the data chunk, so the position is reset to its first byte.
    if (!seek(dataStart))
        throw error("cannot read the data chunk");

    channels_ = channels;
    dataStart_ = uint64_t(dataStart);
    sampleRate_ = rate;
    bits_ = bits;
    float_ = flt;
    // Stereo 24-bit gives 3 × 2 = 6 bytes per frame.
    frameBytes_ = size_t(bits / 8) * channels;
    // A trailing partial frame is dropped: 13 declared bytes at 6 per frame keep 12.
    dataBytes_ = dataSize - dataSize % frameBytes_;
    sizeOpen_ = dataSize == 0xFFFFFFFFu;
    dataLeft_ = dataBytes_;
}

WavReader::~WavReader()
{
    close();
}

// The smaller of the declared frames and those the actual size can hold. For example, 1000 bytes
// with data at 44 and 4-byte frames hold 239 frames. If the file size cannot be read, the declared
// count is used.
uint64_t WavReader::framesHeld() const
{
    uint64_t size = memory_.size();
    if (file_) {
        std::error_code ec;
        size = std::filesystem::file_size(path_, ec);
        if (ec)
            return declaredFrames();
    }
    const uint64_t held = size > dataStart_ ? (size - dataStart_) / frameBytes_ : 0;
    return std::min(declaredFrames(), held);
}

// Each channel vector is grown to at least the frame count, never shrunk. Only the first `frames`
// entries are written, and the return value is that count.
size_t WavReader::read(std::vector<std::vector<float>>& out, size_t maxFrames)
{
    const size_t want = size_t(std::min<uint64_t>(maxFrames, dataLeft_ / frameBytes_));
    out.resize(size_t(channels_));
    for (auto& c : out)
        if (c.size() < want)
            c.resize(want);
    if (want == 0)
        return 0;
    bytes_.resize(want * frameBytes_);
    const size_t got = readSome(bytes_.data(), bytes_.size());
    // A short read that ends inside a frame drops that partial frame.
    const size_t frames = got / frameBytes_;
    // A short read is the file's end: the data chunk declared more than it holds.
    dataLeft_ = got < bytes_.size() ? 0 : dataLeft_ - got;
    const size_t bytesPerSample = size_t(bits_ / 8);
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < size_t(channels_); ++c) {
            const uint8_t* s = bytes_.data() + i * frameBytes_ + c * bytesPerSample;
            float v;
            if (float_) {
                const uint32_t u = le32(s);
                std::memcpy(&v, &u, 4);
            } else if (bits_ == 16) {
                // -32768 maps to -1.0 and 32767 to just under 1.0.
                v = float(int16_t(le16(s))) / 32768.0f;
            } else if (bits_ == 24) {
                // The three bytes go into the top of a 32-bit word and shift back down to carry
                // the sign: 00 00 80 gives -8388608, which is -1.0.
                const int32_t x = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
                v = float(x) / 8388608.0f;
            } else if (bits_ == 8) {
                // 8-bit PCM is unsigned with silence at 128.
                v = (float(s[0]) - 128.0f) / 128.0f;
            } else {
                // Divides in double so the 32-bit integer keeps its precision until the final
                // rounding to float.
                v = float(double(int32_t(le32(s))) / 2147483648.0);
            }
            out[c][i] = v;
        }
    }
    return frames;
}

// Returns an empty string when the format can be written, otherwise the reason.
std::string WavWriter::checkFormat(int channels, uint32_t sampleRate)
{
    if (channels < 1 || channels > 8)
        return "cannot write " + std::to_string(channels) + " channels";
    // The header holds the byte rate, rate × channels × 4, in 32 bits.
    if (uint64_t(sampleRate) * uint64_t(channels) * 4 > std::numeric_limits<uint32_t>::max())
        return "the sample rate " + std::to_string(sampleRate) + " Hz does not fit a " + std::to_string(channels) +
               "-channel float WAV header (at most " +
               std::to_string(std::numeric_limits<uint32_t>::max() / (uint32_t(channels) * 4)) + " Hz)";
    return {};
}

uint64_t WavWriter::maxFrames(int channels)
{
    // The RIFF size, 38 header bytes plus the data, must fit 32 bits. For two channels that allows
    // (4294967295 − 38) / 8 = 536870907 frames.
    return (std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8)) / (uint64_t(channels) * 4);
}

WavWriter::WavWriter(const std::string& path, int channels, uint32_t sampleRate) : path_(path), channels_(channels)
{
    const std::string problem = checkFormat(channels, sampleRate);
    if (!problem.empty())
        throw WavError(path + ": " + problem);
    try {
        // A construction failure is rethrown as a WavError that names the path.
        part_ = std::make_unique<platform::TemporaryFile>(path);
    } catch (const nxm::Error& e) {
        throw WavError(std::string("cannot write ") + path + ": " + e.what());
    }
    file_ = part_->file();
    uint8_t h[kHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    // The sizes at 4 and 42 are filled in by commit().
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 18); // a non-PCM format carries the extension size, here 0
    put16(h + 20, kFormatFloat);
    put16(h + 22, uint16_t(channels));
    put32(h + 24, sampleRate);
    // Byte rate; checkFormat has already ensured that it fits 32 bits.
    put32(h + 28, sampleRate * uint32_t(channels) * 4);
    // Block align: bytes per frame.
    put16(h + 32, uint16_t(channels * 4));
    put16(h + 34, 32);
    put16(h + 36, 0);
    std::memcpy(h + 38, "data", 4);
    if (std::fwrite(h, 1, kHeaderBytes, file_) != kHeaderBytes)
        fail("cannot write " + path_);
}

WavWriter::~WavWriter() = default; // part_ removes an uncommitted file

// Nulling file_ makes any later write() or commit() throw "closed" instead of touching the
// discarded file.
void WavWriter::fail(const std::string& what)
{
    file_ = nullptr;
    part_->discard();
    throw WavError(what);
}

// `in` needs channels_ vectors, each with at least `frames` samples; they are interleaved frame by
// frame.
void WavWriter::write(const std::vector<std::vector<float>>& in, size_t frames)
{
    if (!file_)
        throw WavError("cannot write " + path_ + ": the file is closed");
    // Going past the limit discards the whole output, not just this block.
    if (frames_ + frames > maxFrames(channels_))
        fail(path_ + ": the output is longer than a WAV file can hold (" + std::to_string(maxFrames(channels_)) +
             " frames)");
    bytes_.resize(frames * size_t(channels_) * 4);
    uint8_t* b = bytes_.data();
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < size_t(channels_); ++c) {
            uint32_t u;
            // The float's bit pattern is copied and stored little-endian, so the file is the same
            // on any host.
            std::memcpy(&u, &in[c][i], 4);
            put32(b, u);
            b += 4;
        }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size())
        fail("cannot write " + path_);
    frames_ += frames;
}

void WavWriter::commit()
{
    if (!file_)
        throw WavError("cannot write " + path_ + ": the file is closed");
    // The frame limit in write() keeps this product within 32 bits.
    const uint32_t dataBytes = uint32_t(frames_ * uint64_t(channels_) * 4);
    uint8_t size[4];
    // The RIFF size counts everything after its own 8-byte header: 38 + data.
    put32(size, uint32_t(kHeaderBytes - 8) + dataBytes);
    bool ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    put32(size, dataBytes);
    // The data size sits at offset 42, just after the "data" tag.
    ok = ok && std::fseek(file_, long(kHeaderBytes - 4), SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    // Once commit starts, the writer is closed whether or not it succeeds.
    file_ = nullptr;
    if (!ok) {
        part_->discard();
        throw WavError("cannot write " + path_);
    }
    if (!part_->commit())
        throw WavError("cannot write " + path_);
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw WavError("cannot open " + path);
    std::vector<uint8_t> bytes;
    // The file is read in 64 KiB blocks until fread returns 0, then ferror separates an error from
    // the end of the file.
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw WavError("cannot read " + path);
    return bytes;
}

void writeFileAtomically(platform::TemporaryFile& file, const std::vector<uint8_t>& bytes)
{
    // A missing stream or a short write discards the temporary file before throwing.
    if (!file.file() || std::fwrite(bytes.data(), 1, bytes.size(), file.file()) != bytes.size()) {
        file.discard();
        throw WavError("cannot write " + file.target());
    }
    if (!file.commit())
        throw WavError("cannot write " + file.target());
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // A construction failure is rethrown as a WavError that names the path.
    std::unique_ptr<platform::TemporaryFile> file;
    try {
        file = std::make_unique<platform::TemporaryFile>(path);
    } catch (const nxm::Error& e) {
        throw WavError(std::string("cannot write ") + path + ": " + e.what());
    }
    writeFileAtomically(*file, bytes);
}

} // namespace vsthost
