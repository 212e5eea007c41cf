#include "imgfile/jpeg.h"

#include "imgfile/idct.h"
#include "imgfile/ycbcr.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imgfile {

namespace {

// Zigzag position k -> natural (row-major) position in the 8x8 block.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr int kFastBits = 9;

// EXTEND of T.81: the top half of the range is positive, the bottom half negative.
inline int32_t extendBits(uint32_t v, int s)
{
    return s == 0 ? 0 : v < (1u << (s - 1)) ? int32_t(v) - (int32_t(1) << s) + 1 : int32_t(v);
}

// The decoder tables of a canonical Huffman code, plus a lookup of the codes of up to
// kFastBits bits. The lookup is filled by running the bit-by-bit procedure itself, so
// both give the same answer for any table, however malformed.
struct HuffmanTable
{
    uint8_t values[256] = {};
    int32_t mincode[17] = {};
    int32_t maxcode[17] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t valptr[17] = {};
    // (code length << 8) | symbol; 0 where the slow path has to decide.
    uint16_t fast[1 << kFastBits] = {};
    // For AC codes whose value bits fit in the lookup too: (value << 8) | (run << 4) |
    // (code length + value bits); 0 otherwise.
    int32_t fastAc[1 << kFastBits] = {};

    // The symbol index for the code in the top bits of `bits` (MSB first), and its
    // length; length 17 means no code within 16 bits, index -1 a code outside the values.
    int lookup(uint32_t bits, int& length) const
    {
        int32_t code = int32_t(bits >> 31);
        int l = 1;
        while (code > maxcode[l]) {
            if (l == 16) {
                length = 17;
                return -1;
            }
            ++l;
            code = (code << 1) | int32_t((bits >> (32 - l)) & 1);
        }
        length = l;
        const int32_t index = valptr[l] + code - mincode[l];
        return index < 0 || index > 255 ? -1 : index;
    }

    void build(const uint8_t counts[16])
    {
        int32_t code = 0, k = 0;
        for (int l = 1; l <= 16; ++l) {
            valptr[l] = k;
            mincode[l] = code;
            code += counts[l - 1];
            k += counts[l - 1];
            maxcode[l] = counts[l - 1] ? code - 1 : -1;
            code <<= 1;
        }
        for (uint32_t p = 0; p < (1u << kFastBits); ++p) {
            int length;
            const int index = lookup(p << (32 - kFastBits), length);
            fast[p] = index >= 0 && length <= kFastBits ? uint16_t(length << 8 | values[index]) : 0;
            fastAc[p] = 0;
            if (!fast[p])
                continue;
            const int rs = values[index], s = rs & 15;
            if (s == 0 || length + s > kFastBits)
                continue;
            const uint32_t v = (p >> (kFastBits - length - s)) & ((1u << s) - 1);
            fastAc[p] = int32_t(uint32_t(extendBits(v, s)) << 8) | (rs & 0xF0) | (length + s);
        }
    }
};

struct Component
{
    int id = 0; // zero-based place: 0 Y, 1 Cb, 2 Cr
    int h = 1, v = 1;
    int tq = 0;
    int td = 0, ta = 0;
    uint32_t predictor = 0; // wraps like the 32-bit register it stands for
    int64_t x = 0, y = 0;   // sample width and height
    size_t stride = 0;
    size_t rows = 0;
    ByteArray plane;
};

[[noreturn]] void notEnoughData() { throw nxm::Error("not enough data"); }

// The entropy-coded bytes come from memory when the reader is a MemReader, else one at a
// time from the reader. Both can hand back up to two bytes (a marker seen ahead).
class MemSource
{
public:
    explicit MemSource(MemReader& reader) : reader_(reader)
    {
        auto rest = reader.remaining();
        start_ = p_ = rest.data();
        end_ = rest.data() + rest.size();
    }
    ~MemSource() { reader_.skip(size_t(p_ - start_)); }
    bool get(uint8_t& b)
    {
        if (p_ == end_)
            return false;
        b = *p_++;
        return true;
    }
    void unget(uint8_t) { --p_; }

private:
    MemReader& reader_;
    const uint8_t* start_;
    const uint8_t* p_;
    const uint8_t* end_;
};

class ReaderSource
{
public:
    explicit ReaderSource(Reader& reader) : reader_(reader) {}
    bool get(uint8_t& b)
    {
        if (pushed_ > 0) {
            b = back_[--pushed_];
            return true;
        }
        if (ended_)
            return false;
        try {
            reader_.readExact(&b, 1);
        } catch (const nxm::Error&) {
            ended_ = true; // reading ahead may meet the end; only a byte that is needed fails
            return false;
        }
        return true;
    }
    void unget(uint8_t b) { back_[pushed_++] = b; }

private:
    Reader& reader_;
    uint8_t back_[2] = {};
    int pushed_ = 0;
    bool ended_ = false;
};

// Bits most significant first, FF 00 standing for a data FF. The buffer reads ahead but
// stops at a marker or the end; a bit that is needed beyond that point fails as reading
// that byte would have.
template <typename Source>
class BitReader
{
public:
    explicit BitReader(Source& source) : source_(source) {}

    void refill()
    {
        while (count_ <= 56 && stop_ == None) {
            uint8_t b;
            if (!source_.get(b)) {
                stop_ = End;
                break;
            }
            if (b == 0xFF) {
                uint8_t c;
                if (!source_.get(c)) {
                    source_.unget(b);
                    stop_ = End;
                    break;
                }
                if (c != 0) {
                    source_.unget(c);
                    source_.unget(b);
                    stop_ = Marker;
                    break;
                }
            }
            buffer_ |= uint64_t(b) << (56 - count_);
            count_ += 8;
        }
    }

    [[noreturn]] void fail() const
    {
        if (stop_ == Marker)
            throw ImageIOException("unexpected marker");
        notEnoughData();
    }

    uint32_t peek32() const { return uint32_t(buffer_ >> 32); }
    // The next kFastBits bits, with at least 16 real bits buffered where the data has them.
    uint32_t peekFast()
    {
        if (count_ < 16)
            refill();
        return uint32_t(buffer_ >> (64 - kFastBits));
    }
    int available() const { return count_; }
    void consume(int n)
    {
        buffer_ <<= n;
        count_ -= n;
    }

    [[gnu::always_inline]] int decode(const HuffmanTable& t)
    {
        if (count_ < 16)
            refill();
        const uint32_t fast = t.fast[buffer_ >> (64 - kFastBits)];
        if (fast && int(fast >> 8) <= count_) [[likely]] {
            consume(int(fast >> 8));
            return fast & 0xFF;
        }
        return decodeSlow(t);
    }

    // Codes longer than the lookup, and every failure.
    [[gnu::noinline]] int decodeSlow(const HuffmanTable& t)
    {
        int length;
        const int index = t.lookup(peek32(), length);
        if (std::min(length, 16) > count_)
            fail();
        if (index < 0)
            throw ImageIOException("corrupt huffman coding");
        consume(length);
        return t.values[index];
    }

    // The next n bits (0 to 16) as an unsigned number.
    uint32_t bits(int n)
    {
        if (count_ < n) {
            refill();
            if (count_ < n)
                fail();
        }
        const uint32_t v = n ? uint32_t(buffer_ >> (64 - n)) : 0;
        consume(n);
        return v;
    }

    // Drops the bits of the current byte, then reads the two bytes of a restart marker.
    void restart()
    {
        // A whole byte still buffered means data where the marker should be.
        if (count_ >= 8)
            throw ImageIOException("reset marker missing");
        buffer_ = 0;
        count_ = 0;
        stop_ = None;
        uint8_t a, b;
        if (!source_.get(a) || !source_.get(b))
            notEnoughData();
        if (a != 0xFF || b < 0xD0 || b > 0xD7)
            throw ImageIOException("reset marker missing");
    }

private:
    enum Stop { None, End, Marker };
    Source& source_;
    uint64_t buffer_ = 0; // next bit in bit 63
    int count_ = 0;       // real bits in the buffer; a multiple of 8 minus what a byte has used
    Stop stop_ = None;
};

class JpegDecoder
{
public:
    JpegDecoder(Reader& reader, int requestedChannels) : reader_(reader), requested_(requestedChannels) {}
    DecodedImage decode();

private:
    uint8_t byte()
    {
        uint8_t b;
        reader_.readExact(&b, 1);
        return b;
    }
    uint16_t word()
    {
        uint8_t b[2];
        reader_.readExact(b, 2);
        return detail::readBE16(b);
    }

    // Reads one marker segment; answers true once a scan header has been read.
    bool readMarker();
    void readHuffmanTables();
    void readQuantTables();
    void readFrameHeader();
    void readScanHeader();
    template <typename Source>
    void decodeScan(Source& source);
    enum class BlockKind { DcOnly, Small, Large };
    template <typename Source>
    BlockKind decodeBlock(BitReader<Source>& bits, Component& c, int16_t* coef);
    DecodedImage reconstruct();
    void sampleWalk(const Component& c, std::vector<const uint8_t*>& rowsOut, std::vector<uint32_t>& cols) const;

    Reader& reader_;
    int requested_;
    bool frameSeen_ = false;
    bool eoiSeen_ = false;
    uint8_t quant_[4][64] = {};
    HuffmanTable dc_[2], ac_[2];
    uint16_t restartInterval_ = 0;
    int width_ = 0, height_ = 0;
    int count_ = 0;
    bool idsFromOne_ = false;
    Component comps_[3];
    int hmax_ = 1, vmax_ = 1;
    int64_t mcusX_ = 0, mcusY_ = 0;
};

bool JpegDecoder::readMarker()
{
    uint8_t m[2];
    reader_.readExact(m, 2);
    if (m[0] != 0xFF)
        throw ImageIOException("no marker");
    while (m[1] == 0xFF)
        m[1] = byte();
    const uint8_t marker = m[1];
    if (marker == 0xC0) {
        if (frameSeen_)
            throw ImageIOException("extra frame header");
        readFrameHeader();
    } else if (marker == 0xC4) {
        readHuffmanTables();
    } else if (marker == 0xDB) {
        readQuantTables();
    } else if (marker == 0xDD) {
        uint8_t b[4];
        reader_.readExact(b, 4);
        if (detail::readBE16(b) != 4)
            throw ImageIOException("invalid / not supported");
        restartInterval_ = detail::readBE16(b + 2);
    } else if (marker == 0xDA) {
        if (!frameSeen_)
            throw ImageIOException("no frame header");
        readScanHeader();
        return true;
    } else if (marker == 0xD9) {
        eoiSeen_ = true;
    } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
        const uint16_t length = word();
        // A length below 2 would step back and read the same segment for ever.
        if (length < 2)
            throw ImageIOException("invalid / not supported");
        reader_.seek(length - 2, 1);
    } else {
        throw ImageIOException("invalid / unsupported marker");
    }
    return false;
}

void JpegDecoder::readHuffmanTables()
{
    int remaining = int(word()) - 2;
    while (remaining > 0) {
        uint8_t head[17];
        reader_.readExact(head, 17);
        const int tc = head[0] >> 4, th = head[0] & 15;
        int total = 0;
        for (int i = 1; i <= 16; ++i)
            total += head[i];
        if (tc > 1 || th > 1 || total > 256)
            throw ImageIOException("invalid / not supported");
        HuffmanTable& t = tc == 0 ? dc_[th] : ac_[th];
        t = HuffmanTable();
        reader_.readExact(t.values, size_t(total));
        t.build(head + 1);
        remaining -= 17 + total;
    }
}

void JpegDecoder::readQuantTables()
{
    const int length = word();
    if (length % 65 != 2)
        throw ImageIOException("invalid / not supported");
    for (int n = length / 65; n > 0; --n) {
        const uint8_t pq = byte();
        if ((pq & 15) > 3 || (pq >> 4) != 0)
            throw ImageIOException("invalid / not supported");
        reader_.readExact(quant_[pq & 15], 64);
    }
}

void JpegDecoder::readFrameHeader()
{
    uint8_t b[8];
    reader_.readExact(b, 8);
    const int length = detail::readBE16(b);
    height_ = detail::readBE16(b + 3);
    width_ = detail::readBE16(b + 5);
    count_ = b[7];
    if (b[2] != 8 || (count_ != 1 && count_ != 3) || length != 8 + 3 * count_)
        throw ImageIOException("invalid / not supported");
    uint8_t spec[9];
    reader_.readExact(spec, size_t(3 * count_));
    idsFromOne_ = spec[0] == 1;
    int sum = 0;
    for (int i = 0; i < count_; ++i) {
        const uint8_t* s = spec + 3 * i;
        if (s[0] != i + (idsFromOne_ ? 1 : 0))
            throw ImageIOException("invalid component id");
        Component& c = comps_[i];
        c.id = i;
        c.h = s[1] >> 4;
        c.v = s[1] & 15;
        c.tq = s[2];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.tq > 3)
            throw ImageIOException("invalid / not supported");
        sum += c.h * c.v;
    }
    if (sum > 10)
        throw ImageIOException("invalid / not supported");
    // A frame of one component is coded one block per MCU in plain row order (a
    // non-interleaved scan), whatever sampling factors it declares.
    if (count_ == 1)
        comps_[0].h = comps_[0].v = 1;
    // Line counts given after the scan are not supported.
    if (width_ == 0 || height_ == 0)
        throw ImageIOException("invalid dimensions");
    detail::checkPixelLimit(width_, height_);
    frameSeen_ = true;

    for (int i = 0; i < count_; ++i) {
        hmax_ = std::max(hmax_, comps_[i].h);
        vmax_ = std::max(vmax_, comps_[i].v);
    }
    mcusX_ = (width_ + 8 * hmax_ - 1) / (8 * hmax_);
    mcusY_ = (height_ + 8 * vmax_ - 1) / (8 * vmax_);
    for (int i = 0; i < count_; ++i) {
        Component& c = comps_[i];
        c.x = int64_t(std::ceil(double(width_) * (double(c.h) / double(hmax_))));
        c.y = int64_t(std::ceil(double(height_) * (double(c.v) / double(vmax_))));
        c.stride = size_t(mcusX_ * c.h * 8);
        c.rows = size_t(mcusY_ * c.v * 8);
    }
}

void JpegDecoder::readScanHeader()
{
    uint8_t b[3];
    reader_.readExact(b, 3);
    const int length = detail::readBE16(b);
    const int ns = b[2];
    if (ns != count_ || length != 6 + 2 * ns)
        throw ImageIOException("invalid / not supported");
    uint8_t rest[9];
    reader_.readExact(rest, size_t(length - 3));
    for (int i = 0; i < ns; ++i) {
        const int id = rest[2 * i] - (idsFromOne_ ? 1 : 0);
        if (id < 0 || id >= count_)
            throw ImageIOException("invalid component id");
        const int td = rest[2 * i + 1] >> 4, ta = rest[2 * i + 1] & 15;
        if (td > 1 || ta > 1)
            throw ImageIOException("invalid / not supported");
        comps_[id].td = td;
        comps_[id].ta = ta;
    }
}

template <typename Source>
JpegDecoder::BlockKind JpegDecoder::decodeBlock(BitReader<Source>& bits, Component& c, int16_t* coef)
{
    const uint8_t* q = quant_[c.tq];
    const int t = bits.decode(dc_[c.td]);
    // A difference wider than 16 bits has no meaning in 8-bit data.
    if (t > 16)
        throw ImageIOException("corrupt block");
    c.predictor += uint32_t(extendBits(bits.bits(t), t));
    coef[0] = int16_t(c.predictor * q[0]);
    // Whether some coefficient is too large for the vector transform.
    auto large = [](int16_t v) { return uint32_t(int32_t(v) + detail::kFastIdctLimit) > 2 * detail::kFastIdctLimit; };
    bool big = large(coef[0]);
    bool ac = false;
    const HuffmanTable& table = ac_[c.ta];
    for (int k = 1; k <= 63;) {
        const int32_t fast = table.fastAc[bits.peekFast()];
        if (fast && (fast & 15) <= bits.available()) {
            bits.consume(fast & 15);
            k += (fast >> 4) & 15;
            if (k > 63)
                throw ImageIOException("corrupt block");
            const int16_t v = int16_t((fast >> 8) * q[k]);
            coef[kZigzag[k]] = v;
            big |= large(v);
            ac = true;
            ++k;
            continue;
        }
        const int rs = bits.decode(table);
        const int r = rs >> 4, s = rs & 15;
        if (s != 0) {
            k += r;
            if (k > 63)
                throw ImageIOException("corrupt block");
            const int16_t v = int16_t(extendBits(bits.bits(s), s) * q[k]);
            coef[kZigzag[k]] = v;
            big |= large(v);
            ac = true;
            ++k;
        } else if (r == 15) {
            k += 16;
        } else {
            break;
        }
    }
    return !ac ? BlockKind::DcOnly : big ? BlockKind::Large : BlockKind::Small;
}

template <typename Source>
void JpegDecoder::decodeScan(Source& source)
{
    BitReader<Source> bits(source);
    for (int i = 0; i < count_; ++i) {
        comps_[i].plane = ByteArray::uninitialized(comps_[i].stride * comps_[i].rows);
        comps_[i].predictor = 0;
    }
    const int64_t total = mcusX_ * mcusY_;
    int64_t left = restartInterval_ ? restartInterval_ : total;
    int64_t done = 0;
    alignas(16) int16_t coef[64] = {};
    for (int64_t my = 0; my < mcusY_; ++my) {
        for (int64_t mx = 0; mx < mcusX_; ++mx) {
            for (int i = 0; i < count_; ++i) {
                Component& c = comps_[i];
                for (int dy = 0; dy < c.v; ++dy) {
                    for (int dx = 0; dx < c.h; ++dx) {
                        const BlockKind kind = decodeBlock(bits, c, coef);
                        const size_t row = size_t(my * c.v + dy) * 8, col = size_t(mx * c.h + dx) * 8;
                        uint8_t* dst = c.plane.data() + row * c.stride + col;
                        if (kind == BlockKind::DcOnly)
                            detail::idctDcOnly(coef[0], dst, c.stride);
                        else if (kind == BlockKind::Small)
                            detail::idctFast(coef, dst, c.stride);
                        else
                            detail::idctExact(coef, dst, c.stride);
                        // Ready for the next block; a block of DC alone wrote nothing else.
                        if (kind == BlockKind::DcOnly)
                            coef[0] = 0;
                        else
                            for (int k = 0; k < 8; ++k) // plain stores: a string store starts slowly
                                _mm_store_si128(reinterpret_cast<__m128i*>(coef) + k, _mm_setzero_si128());
                    }
                }
            }
            ++done;
            if (--left == 0 && done < total) {
                bits.restart();
                left = std::min<int64_t>(restartInterval_, total - done);
                for (int i = 0; i < count_; ++i)
                    comps_[i].predictor = 0;
            }
        }
    }
}

// For the general case: the plane row of every output row and the plane column of every
// output column, walked with single-precision accumulators.
void JpegDecoder::sampleWalk(const Component& c, std::vector<const uint8_t*>& rowsOut,
                             std::vector<uint32_t>& cols) const
{
    const float stepX = float(c.h) / float(hmax_), stepY = float(c.v) / float(vmax_);
    cols.resize(size_t(width_));
    float acc = stepX / 2;
    uint32_t col = 0;
    for (int i = 0; i < width_; ++i) {
        cols[size_t(i)] = std::min<uint32_t>(col, uint32_t(c.stride - 1));
        acc += stepX;
        if (acc >= 1.0f) {
            acc -= 1.0f;
            ++col;
        }
    }
    rowsOut.resize(size_t(height_));
    acc = stepY / 2;
    size_t row = 0;
    for (int j = 0; j < height_; ++j) {
        rowsOut[size_t(j)] = c.plane.data() + std::min(row, c.rows - 1) * c.stride;
        acc += stepY;
        if (acc >= 1.0f) {
            acc -= 1.0f;
            ++row;
        }
    }
}

// One chroma row upsampled to `width` samples by the triangle filters; c is the chroma
// row nearer the output row, f the other one.
void upsampleRow(const uint8_t* c, const uint8_t* f, size_t m, int h, int v, uint8_t* out, size_t width)
{
    if (h == 1) { // 1 x 2
        for (size_t i = 0; i < width; ++i)
            out[i] = uint8_t((3 * c[i] + f[i] + 2) >> 2);
        return;
    }
    auto put = [&](size_t i, unsigned value) {
        if (i < width)
            out[i] = uint8_t(value);
    };
    if (v == 1) { // 2 x 1
        put(0, c[0]);
        if (m == 1) {
            put(1, c[0]);
            return;
        }
        for (size_t k = 1; k < m; ++k) {
            put(2 * k - 1, (3u * c[k - 1] + c[k] + 2) >> 2);
            put(2 * k, (3u * c[k] + c[k - 1] + 2) >> 2);
        }
        put(2 * m - 1, c[m - 1]);
        return;
    }
    // 2 x 2
    auto t = [&](size_t k) { return 3u * c[k] + f[k]; };
    put(0, (t(0) + 2) >> 2);
    if (m == 1) {
        put(1, (t(0) + 2) >> 2);
        return;
    }
    for (size_t k = 1; k < m; ++k) {
        put(2 * k - 1, (3 * t(k - 1) + t(k) + 8) >> 4);
        put(2 * k, (3 * t(k) + t(k - 1) + 8) >> 4);
    }
    put(2 * m - 1, (t(m - 1) + 2) >> 2);
}

DecodedImage JpegDecoder::reconstruct()
{
    const ColorFormat target = detail::targetFormat(requested_, ColorFormat(count_));
    const size_t tc = size_t(channelCount(target));
    const size_t w = size_t(width_);
    DecodedImage image;
    image.w = width_;
    image.h = height_;
    image.c = target;
    image.pixels = ByteArray::uninitialized(w * size_t(height_) * tc);
    uint8_t* out = image.pixels.data();
    const size_t pitch = w * tc;
    const Component& Y = comps_[0];

    if (count_ == 1 || target == ColorFormat::Y || target == ColorFormat::YA) {
        const LineConverter convert = getConverter(ColorFormat::Y, target);
        const bool direct = count_ == 1 || (Y.h == hmax_ && Y.v == vmax_);
        std::vector<uint8_t> gray(direct ? 0 : w);
        std::vector<const uint8_t*> rows;
        std::vector<uint32_t> cols;
        if (!direct)
            sampleWalk(Y, rows, cols);
        for (int j = 0; j < height_; ++j) {
            std::span<const uint8_t> line;
            if (direct) {
                line = {Y.plane.data() + size_t(j) * Y.stride, w};
            } else {
                for (size_t i = 0; i < w; ++i)
                    gray[i] = rows[size_t(j)][cols[i]];
                line = gray;
            }
            convert(line, {out + size_t(j) * pitch, pitch});
        }
        return image;
    }

    const bool alpha = target == ColorFormat::RGBA;
    auto emitRow = [alpha](const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* px, size_t n) {
        detail::ycbcrRow(y, cb, cr, px, n, alpha);
    };
    const Component& Cb = comps_[1];
    const Component& Cr = comps_[2];
    const bool chromaFull = Cb.h == 1 && Cb.v == 1 && Cr.h == 1 && Cr.v == 1;

    if (chromaFull && Y.h <= 2 && Y.v <= 2 && Y.h + Y.v >= 3) {
        const size_t m = size_t(Cb.x);
        const int64_t chromaRows = Cb.y;
        std::vector<uint8_t> cbLine(w), crLine(w);
        for (int j = 0; j < height_; ++j) {
            const int64_t r = j / Y.v;
            // The other chroma row of the pair: above for the upper output row of a chroma
            // row, below for the lower one, the row itself where no such row exists.
            int64_t n = r;
            if (Y.v == 2)
                n = (j % 2 == 0) ? std::max<int64_t>(r - 1, 0) : std::min<int64_t>(r + 1, chromaRows - 1);
            const size_t rc = size_t(r) * Cb.stride, rn = size_t(n) * Cb.stride;
            upsampleRow(Cb.plane.data() + rc, Cb.plane.data() + rn, m, Y.h, Y.v, cbLine.data(), w);
            upsampleRow(Cr.plane.data() + rc, Cr.plane.data() + rn, m, Y.h, Y.v, crLine.data(), w);
            emitRow(Y.plane.data() + size_t(j) * Y.stride, cbLine.data(), crLine.data(), out + size_t(j) * pitch, w);
        }
        return image;
    }

    const bool same = Y.h == hmax_ && Y.v == vmax_ && Cb.h == hmax_ && Cb.v == vmax_ && Cr.h == hmax_ &&
                      Cr.v == vmax_;
    if (same) {
        for (int j = 0; j < height_; ++j) {
            const size_t row = size_t(j) * Y.stride;
            emitRow(Y.plane.data() + row, Cb.plane.data() + row, Cr.plane.data() + row, out + size_t(j) * pitch, w);
        }
        return image;
    }

    std::vector<const uint8_t*> rows[3];
    std::vector<uint32_t> cols[3];
    for (int k = 0; k < 3; ++k)
        sampleWalk(comps_[k], rows[k], cols[k]);
    std::vector<uint8_t> lines(3 * w);
    for (int j = 0; j < height_; ++j) {
        for (int k = 0; k < 3; ++k) {
            const uint8_t* src = rows[k][size_t(j)];
            uint8_t* line = lines.data() + size_t(k) * w;
            for (size_t i = 0; i < w; ++i)
                line[i] = src[cols[k][i]];
        }
        emitRow(lines.data(), lines.data() + w, lines.data() + 2 * w, out + size_t(j) * pitch, w);
    }
    return image;
}

DecodedImage JpegDecoder::decode()
{
    uint8_t soi[2];
    reader_.readExact(soi, 2);
    if (soi[0] != 0xFF || soi[1] != 0xD8)
        throw ImageIOException("not JPEG");
    while (!readMarker())
        if (eoiSeen_)
            throw ImageIOException("no image data");
    // Every block takes at least 2 bits (a DC code and an AC code, each 1 bit or more): a
    // file too short for the blocks fails before the planes are made.
    int64_t blocks = 0;
    for (int i = 0; i < count_; ++i)
        blocks += mcusX_ * mcusY_ * comps_[i].h * comps_[i].v;
    detail::requireBytesAhead(reader_, uint64_t(blocks) / 4);
    if (auto* mem = dynamic_cast<MemReader*>(&reader_)) {
        MemSource source(*mem);
        decodeScan(source);
    } else {
        ReaderSource source(reader_);
        decodeScan(source);
    }
    return reconstruct();
}

} // namespace

DecodedImage readJpeg(Reader& reader, int requestedChannels)
{
    if (requestedChannels < 0 || requestedChannels > 4)
        throw ImageIOException("come on...");
    JpegDecoder decoder(reader, requestedChannels);
    return decoder.decode();
}

ImageInfo readJpegInfo(Reader& reader)
{
    uint8_t b[8];
    reader.readExact(b, 2);
    if (b[0] != 0xFF || b[1] != 0xD8)
        throw ImageIOException("not JPEG");
    for (;;) {
        reader.readExact(b, 2);
        if (b[0] != 0xFF)
            throw ImageIOException("no frame header");
        while (b[1] == 0xFF)
            reader.readExact(b + 1, 1);
        const uint8_t m = b[1];
        if ((m >= 0xC0 && m <= 0xC3) || (m >= 0xC9 && m <= 0xCB)) {
            reader.readExact(b, 8);
            return {detail::readBE16(b + 5), detail::readBE16(b + 3), b[7]};
        }
        if (m == 0xC4 || m == 0xDB || m == 0xDD || (m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
            reader.readExact(b, 2);
            const int length = detail::readBE16(b);
            if (length < 2)
                throw ImageIOException("invalid / not supported");
            reader.seek(length - 2, 1);
        } else if (m == 0xD9 || m == 0xDA) {
            throw ImageIOException("no frame header");
        } else {
            throw ImageIOException("unsupported marker");
        }
    }
}

DecodedImage readJpegFromFile(const std::string& path, int requestedChannels)
{
    return decodeFile(path, readJpeg, requestedChannels);
}

DecodedImage readJpegFromMemory(std::span<const uint8_t> bytes, int requestedChannels)
{
    return decodeMemory(bytes, readJpeg, requestedChannels);
}

ImageInfo readJpegInfoFromFile(const std::string& path)
{
    return decodeFile(path, readJpegInfo);
}

} // namespace imgfile
