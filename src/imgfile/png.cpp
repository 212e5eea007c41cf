/*
 * Decodes PNG files of 8 bits per channel into a caller-chosen colour format, and encodes raw
 * pixel buffers as PNG. PngDecoder walks the chunks in order, checking each chunk's CRC. It feeds
 * IDAT data through one fixed buffer into zlib, a row at a time, undoes each row's filter against
 * the row above, and converts the row into the result; Adam7 images scatter each pass's rows into
 * place. One 12-byte boundary buffer, holding the last chunk's CRC and the next chunk's length and
 * type, is shared by the chunk loop and the IDAT reader, so each step must leave it at the next
 * unread chunk. The writer Paeth-filters every row, deflates everything at once and splits it into
 * IDAT chunks.
 */
#include "imgfile/png.h"

#include <emmintrin.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace imgfile {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The length field (13) and type of the IHDR chunk, compared with bytes 8 to 15 of the file.
constexpr uint8_t kIhdrStart[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
// A whole IEND chunk: zero length, the type and its CRC. Since IEND has no data, its CRC never
// changes, so a read IEND is checked against the last four bytes.
constexpr uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
// Size of the one buffer used both for skipped chunk data and for compressed input waiting in
// zlib.
constexpr size_t kPiece = 4096;
// Deflate gives at most 258 bytes for a match of 2 bits: no stream inflates to more than
// 1032 times its own length.
constexpr uint64_t kMostInflated = 1032;

bool isType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Channels stored per pixel by colour type, 0 for types this module does not read.
int storedChannels(uint8_t colorType)
{
    switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// The Paeth predictor: pa, pb and pc are the distances of left + up - upLeft from left, up and
// upLeft. Ties go to left, then up. Example: left 10, up 20, upLeft 15 gives pa 5, pb 5, pc 0, so
// upLeft (15) is chosen.
uint8_t paeth(uint8_t left, uint8_t up, uint8_t upLeft)
{
    const int pa = std::abs(int(up) - int(upLeft));
    const int pb = std::abs(int(left) - int(upLeft));
    const int pc = std::abs(int(left) + int(up) - 2 * int(upLeft));
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : upLeft;
}

// Paeth for pixels of 3 or 4 bytes, one pixel per step in 16-bit lanes; the same choice
// as paeth() for every byte.
template <size_t bpp>
void unpaethPixels(const uint8_t* raw, uint8_t* cur, const uint8_t* prev, size_t n)
{
    // Each pixel's bytes are widened to 16-bit lanes, so differences from -255 to 510 fit without
    // wrapping. a is the left pixel already decoded, c the upper-left pixel, and both start at
    // zero for the row's first pixel.
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
    auto load = [](const uint8_t* p) {
        uint32_t v = 0;
        std::memcpy(&v, p, bpp);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
    };
    __m128i a = zero, c = zero;
    for (size_t i = 0; i + bpp <= n; i += bpp) {
        const __m128i b = load(prev + i);
        const __m128i d = load(raw + i);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i abc = _mm_add_epi16(ac, bc);
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
        // notLeft is set where pa exceeds pb or pc, and upLeft is set where pb exceeds pc. This
        // keeps paeth()'s tie order: left, then up, then upper-left.
        const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i upLeft = _mm_cmpgt_epi16(pb, pc);
        const __m128i upOrUpLeft = _mm_or_si128(_mm_andnot_si128(upLeft, b), _mm_and_si128(upLeft, c));
        const __m128i pred = _mm_or_si128(_mm_andnot_si128(notLeft, a), _mm_and_si128(notLeft, upOrUpLeft));
        // The sum is masked to its low byte so that packus, which saturates, yields the sum modulo
        // 256 as paeth()'s uint8_t addition does.
        const __m128i x = _mm_and_si128(_mm_add_epi16(d, pred), low);
        const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(x, zero)));
        std::memcpy(cur + i, &bytes, bpp);
        // The decoded pixel becomes the next step's left, and this step's upper pixel becomes its
        // upper-left.
        a = x;
        c = b;
    }
}

// Undoes one row's filter: raw is the filtered row, cur receives the row (it may be raw
// itself), prev is the previous row (zeros before the first).
void unfilterRow(uint8_t filter, const uint8_t* raw, uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp)
{
    // Sub, Average and Paeth treat the first bpp bytes on their own, since they have no left
    // neighbour.
    const size_t head = std::min(bpp, n);
    switch (filter) {
    case 0:
        if (raw != cur)
            std::memcpy(cur, raw, n);
        break;
    case 1:
        for (size_t i = 0; i < head; ++i)
            cur[i] = raw[i];
        for (size_t i = bpp; i < n; ++i)
            cur[i] = uint8_t(raw[i] + cur[i - bpp]);
        break;
    case 2: {
        // Sixteen bytes at a time: most rows of flat artwork are filtered Up. Each block is
        // loaded before it is stored, so cur may be raw itself.
        size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), _mm_add_epi8(r, p));
        }
        for (; i < n; ++i)
            cur[i] = uint8_t(raw[i] + prev[i]);
        break;
    }
    case 3:
        for (size_t i = 0; i < head; ++i)
            cur[i] = uint8_t(raw[i] + (prev[i] >> 1));
        // The sum is taken in unsigned so it cannot wrap. Example: left 200 and up 100 average to
        // 150, not to the 8-bit (44 >> 1) = 22.
        for (size_t i = bpp; i < n; ++i)
            cur[i] = uint8_t(raw[i] + ((unsigned(cur[i - bpp]) + prev[i]) >> 1));
        break;
    case 4:
        if (bpp == 3 || bpp == 4) {
            (bpp == 3 ? unpaethPixels<3> : unpaethPixels<4>)(raw, cur, prev, n);
            break;
        }
        // Left of the row both left and upper-left are 0, which makes Paeth pick up.
        for (size_t i = 0; i < head; ++i)
            cur[i] = uint8_t(raw[i] + prev[i]);
        for (size_t i = bpp; i < n; ++i)
            cur[i] = uint8_t(raw[i] + paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    default:
        throw ImageIOException("filter type not supported");
    }
}

// x0 and y0 are a pass's first column and row; dx and dy are its steps across and down.
struct Adam7Pass
{
    int x0, dx, y0, dy;
};
// The seven Adam7 passes in file order.
constexpr Adam7Pass kPasses[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                  {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// Used once per image: decode() runs the chunk loop, and readIdatStream() decodes every row from
// the IDAT chunks met there. Copying is deleted because the object owns zlib state that the
// destructor ends.
class PngDecoder
{
public:
    PngDecoder(Reader& reader, int requestedChannels) : reader_(reader), requested_(requestedChannels)
    {
        // Raw deflate: the two header bytes are checked here and the Adler-32 trailer is
        // left alone, since every byte of it is already covered by the chunks' CRCs.
        if (inflateInit2(&z_, -15) != Z_OK)
            throw ImageIOException("inflate: cannot start");
    }
    ~PngDecoder() { inflateEnd(&z_); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    DecodedImage decode(const PngHeader& header);

private:
    // Bytes 0 to 3 are the CRC of the chunk just read; bytes 4 to 11 are the length and type of
    // the chunk after it.
    void readBoundary() { reader_.readExact(boundary_, 12); }
    void checkCrc()
    {
        const uint32_t expected = detail::readBE32(boundary_);
        const uint32_t got = uint32_t(crc_);
        // The running CRC restarts here, so each chunk is checked on its own type and data bytes.
        crc_ = crc32(0, Z_NULL, 0);
        if (got != expected)
            throw ImageIOException("corrupt chunk");
    }
    void addCrc(const uint8_t* p, size_t n) { crc_ = crc32(crc_, p, uInt(n)); }
    // A length of 2^31 or more turns negative here, and callers reject it.
    int32_t chunkLength() const { return int32_t(detail::readBE32(boundary_ + 4)); }
    const uint8_t* chunkType() const { return boundary_ + 8; }

    void skipChunkData(int64_t length);
    void readIdatStream();
    void feedInflater();
    void fillLine(uint8_t* line, size_t n);
    void finishIdat();
    void decodeRows(uint8_t* out, int w, int h, const Adam7Pass* pass);

    Reader& reader_;
    int requested_;
    bool indexed_ = false;
    int channels_ = 0;
    ColorFormat target_ = ColorFormat::Y;
    int width_ = 0, height_ = 0;
    int interlace_ = 0;
    z_stream z_{};
    // Running CRC of the current chunk's type and data, fed as they are read.
    uLong crc_ = crc32(0, Z_NULL, 0);
    uint8_t boundary_[12] = {};
    // While zlib still has input left, z_.next_in points into this buffer, so nothing may refill
    // it until that input is used up.
    uint8_t piece_[kPiece];
    std::vector<uint8_t> palette_;
    ByteArray pixels_;
    int64_t remaining_ = 0; // unread data bytes of the current IDAT chunk
    bool idatEnded_ = false;
    bool streamEnded_ = false;
    // The two zlib header bytes, gathered across IDAT chunks if need be, since the raw inflater
    // does not check them.
    uint8_t zlibHeader_[2] = {};
    int zlibHeaderSeen_ = 0;
    bool zlibHeaderChecked_ = false;
};

// Reads and CRC-counts data it does not keep, a piece at a time.
void PngDecoder::skipChunkData(int64_t length)
{
    while (length > 0) {
        const size_t n = size_t(std::min<int64_t>(length, int64_t(kPiece)));
        reader_.readExact(piece_, n);
        addCrc(piece_, n);
        length -= int64_t(n);
    }
}

DecodedImage PngDecoder::decode(const PngHeader& header)
{
    width_ = header.width;
    height_ = header.height;
    interlace_ = header.interlaceMethod;
    indexed_ = header.colorType == 3;
    channels_ = storedChannels(header.colorType);
    target_ = detail::targetFormat(requested_, ColorFormat(channels_));

    // The 33-byte header has been read, so only the first chunk's length and type are needed to
    // start the boundary.
    reader_.readExact(boundary_ + 4, 8);
    enum Stage { AfterIhdr, AfterPlte, AfterIdat, AfterIend };
    Stage stage = AfterIhdr;
    while (stage != AfterIend) {
        const int32_t length = chunkLength();
        if (length < 0)
            throw ImageIOException("chunk too long");
        const uint8_t* type = chunkType();
        addCrc(type, 4);
        if (isType(type, "IDAT")) {
            // IDAT may follow IHDR directly, or PLTE in an indexed image only. A second IDAT run
            // after other chunks is refused, since stage is then AfterIdat.
            if (!(stage == AfterIhdr || (stage == AfterPlte && indexed_)))
                throw ImageIOException("corrupt chunk stream");
            remaining_ = length;
            readIdatStream();
            stage = AfterIdat;
        } else if (isType(type, "PLTE")) {
            if (stage != AfterIhdr)
                throw ImageIOException("corrupt chunk stream");
            // A palette holds whole RGB entries, at most 256 of them, so its length is at most 768
            // bytes.
            if (length % 3 != 0 || length / 3 > 256)
                throw ImageIOException("corrupt chunk");
            palette_.resize(size_t(length));
            reader_.readExact(palette_.data(), palette_.size());
            addCrc(palette_.data(), palette_.size());
            readBoundary();
            checkCrc();
            stage = AfterPlte;
        } else if (isType(type, "IEND")) {
            if (stage != AfterIdat)
                throw ImageIOException("corrupt chunk stream");
            uint8_t crc[4];
            // IEND has no data, so only its CRC follows. Nothing is read after it, so the boundary
            // is not refilled.
            reader_.readExact(crc, 4);
            if (length != 0 || std::memcmp(crc, kIend + 8, 4) != 0)
                throw ImageIOException("corrupt chunk");
            stage = AfterIend;
        } else if (isType(type, "IHDR")) {
            throw ImageIOException("corrupt chunk stream");
        } else {
            // Ancillary and unknown chunks: checked, then ignored (tRNS included).
            skipChunkData(length);
            readBoundary();
            checkCrc();
        }
    }

    DecodedImage image;
    image.w = width_;
    image.h = height_;
    image.c = target_;
    image.pixels = std::move(pixels_);
    return image;
}

void PngDecoder::feedInflater()
{
    // A finished chunk is followed by its CRC and the next header; a run of IDATs continues only
    // while types match. A zero-length IDAT inside the run is refused.
    while (remaining_ <= 0) {
        readBoundary();
        checkCrc();
        if (!isType(chunkType(), "IDAT")) {
            // The boundary now holds the next chunk's length and type for the chunk loop.
            idatEnded_ = true;
            return;
        }
        if (chunkLength() <= 0)
            throw ImageIOException("not enough data");
        addCrc(chunkType(), 4);
        remaining_ = chunkLength();
    }
    const size_t n = size_t(std::min<int64_t>(remaining_, int64_t(kPiece)));
    reader_.readExact(piece_, n);
    remaining_ -= int64_t(n);
    addCrc(piece_, n);
    size_t used = 0;
    // The first two bytes of the stream are held back from zlib and kept across calls until both
    // have been seen.
    while (zlibHeaderSeen_ < 2 && used < n)
        zlibHeader_[zlibHeaderSeen_++] = piece_[used++];
    if (zlibHeaderSeen_ == 2 && !zlibHeaderChecked_) {
        const unsigned cmf = zlibHeader_[0], flg = zlibHeader_[1];
        // Checks the method is deflate with a window of at most 32K, and that CMF * 256 + FLG
        // divides by 31. Example: 0x78 0x9C gives 30876 = 31 * 996.
        if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0)
            throw ImageIOException("inflate: incorrect header check");
        if (flg & 0x20)
            throw ImageIOException("inflate: preset dictionary not allowed");
        zlibHeaderChecked_ = true;
    }
    z_.next_in = piece_ + used;
    z_.avail_in = uInt(n - used);
}

void PngDecoder::fillLine(uint8_t* line, size_t n)
{
    z_.next_out = line;
    z_.avail_out = uInt(n);
    // Inflates until the line is full, pulling in more IDAT data whenever zlib's input runs dry. A
    // stream that ends before the line is full fails on the next pass of the loop.
    while (z_.avail_out > 0) {
        if (streamEnded_)
            throw ImageIOException("not enough data");
        if (z_.avail_in == 0 && !idatEnded_)
            feedInflater();
        const int ret = inflate(&z_, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (ret == Z_BUF_ERROR) {
            // No progress: more input is needed, and after the IDAT chunks there is none.
            if (idatEnded_ && z_.avail_in == 0)
                throw ImageIOException("not enough data");
        } else if (ret != Z_OK) {
            throw ImageIOException(std::string("inflate: ") + (z_.msg ? z_.msg : "corrupt data"));
        }
    }
}

// Data left in the IDAT chunks after the last row (a zlib trailer split off into a chunk
// of its own is common) is CRC-checked and skipped, so that the chunk loop goes on with
// the first chunk after them.
void PngDecoder::finishIdat()
{
    // If feedInflater() already met a non-IDAT chunk, the boundary is in place and nothing is read
    // here. Otherwise the rest of the current chunk and every IDAT after it are skipped.
    while (!idatEnded_) {
        skipChunkData(remaining_);
        remaining_ = 0;
        readBoundary();
        checkCrc();
        if (!isType(chunkType(), "IDAT"))
            break;
        if (chunkLength() < 0)
            throw ImageIOException("chunk too long");
        addCrc(chunkType(), 4);
        remaining_ = chunkLength();
    }
    idatEnded_ = true;
}

// Decodes the rows of the whole image (pass null) or of one Adam7 pass of w x h pixels.
void PngDecoder::decodeRows(uint8_t* out, int w, int h, const Adam7Pass* pass)
{
    // Indexed images store one index byte per pixel, which the palette turns into RGB before
    // conversion.
    const size_t bpp = indexed_ ? 1 : size_t(channels_);
    const size_t rowBytes = size_t(w) * bpp;
    const size_t tc = size_t(channelCount(target_));
    const LineConverter convert = getConverter(indexed_ ? ColorFormat::RGB : ColorFormat(channels_), target_);

    // Two filtered lines, each with its filter byte first. prev starts zeroed, standing in for the
    // row above the first.
    std::vector<uint8_t> lines(2 * (rowBytes + 1), 0);
    uint8_t* cur = lines.data();
    uint8_t* prev = lines.data() + rowBytes + 1;
    std::vector<uint8_t> rgb(indexed_ ? size_t(w) * 3 : 0);
    std::vector<uint8_t> scattered(pass ? size_t(w) * tc : 0);
    const size_t outPitch = size_t(width_) * tc;
    // With nothing to convert, rows are unfiltered straight into the result, against the
    // result's previous row.
    const bool direct = !pass && !indexed_ && ColorFormat(channels_) == target_;

    for (int y = 0; y < h; ++y) {
        fillLine(cur, rowBytes + 1);
        if (direct) {
            uint8_t* row = out + size_t(y) * outPitch;
            // cur and prev are not swapped on this path, so prev stays zeros for row 0; later rows
            // use the result's previous row.
            unfilterRow(cur[0], cur + 1, row, y > 0 ? row - outPitch : prev + 1, rowBytes, bpp);
            continue;
        }
        // Unfiltered in place, so cur + 1 then holds the decoded row that the next row's filter
        // refers to.
        unfilterRow(cur[0], cur + 1, cur + 1, prev + 1, rowBytes, bpp);
        std::span<const uint8_t> row(cur + 1, rowBytes);
        if (indexed_) {
            for (size_t i = 0; i < size_t(w); ++i) {
                // Any index whose entry lies past the palette's end fails, which covers every
                // index when there was no PLTE.
                const size_t at = size_t(row[i]) * 3;
                if (at + 3 > palette_.size())
                    throw ImageIOException("palette idx wrong");
                std::memcpy(&rgb[i * 3], &palette_[at], 3);
            }
            row = rgb;
        }
        if (!pass) {
            convert(row, {out + size_t(y) * outPitch, outPitch});
        } else {
            convert(row, scattered);
            // A pass pixel i of row y lands at column x0 + i * dx and row y0 + y * dy. Example: in
            // the second pass (x0 4, dx 8), pixel 2 goes to column 20.
            uint8_t* dst = out + size_t(pass->y0 + y * pass->dy) * outPitch + size_t(pass->x0) * tc;
            const size_t step = size_t(pass->dx) * tc;
            for (size_t i = 0; i < size_t(w); ++i, dst += step)
                std::memcpy(dst, &scattered[i * tc], tc);
        }
        // The row just decoded becomes the next row's prev.
        std::swap(cur, prev);
    }
}

void PngDecoder::readIdatStream()
{
    const size_t tc = size_t(channelCount(target_));
    const uint64_t bpp = indexed_ ? 1 : uint64_t(channels_);
    const int64_t W = width_, H = height_;
    // Pixels in each Adam7 pass across and down. Example: W = 5 gives 1, 1, 2, 1, 3, 2 and 5
    // pixels per row, and a pass with zero width or height has no rows at all.
    const int64_t widths[7] = {(W + 7) >> 3, (W + 3) >> 3, (W + 3) >> 2, (W + 1) >> 2, (W + 1) >> 1, W >> 1, W};
    const int64_t heights[7] = {(H + 7) >> 3, (H + 7) >> 3, (H + 3) >> 3, (H + 3) >> 2,
                                (H + 1) >> 2, (H + 1) >> 1, H >> 1};
    // The filtered rows' bytes: a file too short to inflate to them fails before the
    // picture is made.
    uint64_t inflated = uint64_t(H) * (uint64_t(W) * bpp + 1);
    if (interlace_ != 0) {
        inflated = 0;
        for (int p = 0; p < 7; ++p)
            if (widths[p] > 0 && heights[p] > 0)
                inflated += uint64_t(heights[p]) * (uint64_t(widths[p]) * bpp + 1);
    }
    // The file must still hold at least the compressed size those bytes would need at the best
    // deflate ratio. Example: 1000 x 1000 RGB is 3,001,000 bytes, which needs at least 2907.
    detail::requireBytesAhead(reader_, inflated / kMostInflated);
    // Every row, or with Adam7 every pass together, writes every pixel before the image is
    // handed out, so the array needs no clearing.
    pixels_ = ByteArray::uninitialized(size_t(width_) * size_t(height_) * tc);
    if (interlace_ == 0) {
        decodeRows(pixels_.data(), width_, height_, nullptr);
    } else {
        for (int p = 0; p < 7; ++p)
            if (widths[p] > 0 && heights[p] > 0)
                decodeRows(pixels_.data(), int(widths[p]), int(heights[p]), &kPasses[p]);
    }
    // Leaves the boundary at the first chunk after the IDATs, for the chunk loop in decode().
    finishIdat();
}

} // namespace

// Bytes 0 to 7 are the signature, 8 to 15 the IHDR length and type, 16 to 28 its 13 fields, and 29
// to 32 its CRC over bytes 12 to 28.
PngHeader readPngHeader(Reader& reader)
{
    uint8_t b[33];
    reader.readExact(b, 33);
    if (std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 8, kIhdrStart, 8) != 0 ||
        crc32(crc32(0, Z_NULL, 0), b + 12, 17) != detail::readBE32(b + 29))
        throw ImageIOException("corrupt header");
    PngHeader h;
    h.width = int32_t(detail::readBE32(b + 16));
    h.height = int32_t(detail::readBE32(b + 20));
    h.bitDepth = b[24];
    h.colorType = b[25];
    h.compressionMethod = b[26];
    h.filterMethod = b[27];
    h.interlaceMethod = b[28];
    return h;
}

DecodedImage readPng(Reader& reader, int requestedChannels)
{
    if (requestedChannels < 0 || requestedChannels > 4)
        throw ImageIOException("come on...");
    const PngHeader header = readPngHeader(reader);
    // width * height must fit in int32, as well as each side.
    if (header.width < 1 || header.height < 1 || int64_t(header.width) * header.height > INT32_MAX)
        throw ImageIOException("invalid dimensions");
    if (header.bitDepth != 8)
        throw ImageIOException("only 8-bit images supported");
    if (storedChannels(header.colorType) == 0)
        throw ImageIOException("color type not supported");
    if (header.compressionMethod != 0 || header.filterMethod != 0 || header.interlaceMethod > 1)
        throw ImageIOException("not supported");
    detail::checkPixelLimit(header.width, header.height);
    PngDecoder decoder(reader, requestedChannels);
    return decoder.decode(header);
}

namespace {

// The CRC covers the type and data, not the length. Every field is big-endian.
void writeChunk(Writer& writer, const char* type, const uint8_t* data, size_t n)
{
    uint8_t head[8];
    head[0] = uint8_t(n >> 24), head[1] = uint8_t(n >> 16), head[2] = uint8_t(n >> 8), head[3] = uint8_t(n);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(crc32(0, Z_NULL, 0), head + 4, 4);
    // Empty data is not passed to crc32.
    if (n > 0)
        crc = crc32(crc, data, uInt(n));
    const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    writer.rawWrite(head);
    writer.rawWrite({data, n});
    writer.rawWrite(tail);
}

} // namespace

void writePng(Writer& writer, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels)
{
    if (w < 1 || w > INT32_MAX || h < 1 || h > INT32_MAX)
        throw ImageIOException("invalid dimensions");
    // The channel count comes from the buffer length. Example: 2 x 2 pixels in 12 bytes gives 3
    // channels; 13 bytes also gives 3, and the next check then fails because 3 * 4 is not 13.
    const int64_t sc = int64_t(data.size()) / w / h;
    if (sc < 1 || sc > 4 || targetChannels < 0 || targetChannels > 4)
        throw ImageIOException("invalid channel count");
    if (uint64_t(sc * w * h) != data.size())
        throw ImageIOException("mismatching dimensions and length");
    const int tc = targetChannels == 0 ? int(sc) : targetChannels;
    // PNG colour types for 1 to 4 channels: gray, gray + alpha, truecolour and truecolour + alpha.
    static constexpr uint8_t colorTypes[5] = {0, 0, 4, 2, 6};

    uint8_t ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(uint64_t(w) >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(uint64_t(h) >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = colorTypes[tc];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;

    const size_t srcPitch = size_t(w) * size_t(sc);
    const size_t rowBytes = size_t(w) * size_t(tc);
    const uint64_t total = uint64_t(rowBytes + 1) * uint64_t(h);
    // Keeps the filtered size well inside uLong, the type that zlib's compressBound and compress2
    // take.
    if (total > ULONG_MAX / 2)
        throw ImageIOException("image too large");
    std::vector<uint8_t> filtered(static_cast<size_t>(total));
    std::vector<uint8_t> rows(2 * rowBytes, 0);
    uint8_t* cur = rows.data();
    uint8_t* prev = rows.data() + rowBytes;
    const LineConverter convert = getConverter(ColorFormat(sc), ColorFormat(tc));
    const size_t bpp = size_t(tc);
    for (int64_t y = 0; y < h; ++y) {
        convert(data.subspan(size_t(y) * srcPitch, srcPitch), {cur, rowBytes});
        uint8_t* out = &filtered[size_t(y) * (rowBytes + 1)];
        // Every row is Paeth-filtered, with the row above starting as zeros, just as a decoder
        // assumes.
        out[0] = 4;
        for (size_t i = 0; i < rowBytes; ++i) {
            const uint8_t left = i >= bpp ? cur[i - bpp] : 0;
            const uint8_t upLeft = i >= bpp ? prev[i - bpp] : 0;
            out[1 + i] = uint8_t(cur[i] - paeth(left, prev[i], upLeft));
        }
        std::swap(cur, prev);
    }

    // compress2 writes a full zlib stream, header and Adler-32 trailer included, and shrinks
    // packedSize to the bytes used.
    uLongf packedSize = compressBound(uLong(total));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, filtered.data(), uLong(total), 6) != Z_OK)
        throw ImageIOException("deflate failed");

    writer.rawWrite(kSignature);
    writeChunk(writer, "IHDR", ihdr, 13);
    // The stream is split into IDAT chunks of at most 16384 bytes each.
    for (size_t at = 0; at < packedSize; at += 16384)
        writeChunk(writer, "IDAT", packed.data() + at, std::min<size_t>(16384, packedSize - at));
    writer.rawWrite(kIend);
    writer.flush();
}

DecodedImage readPngFromFile(const std::string& path, int requestedChannels)
{
    return decodeFile(path, readPng, requestedChannels);
}

DecodedImage readPngFromMemory(std::span<const uint8_t> bytes, int requestedChannels)
{
    return decodeMemory(bytes, readPng, requestedChannels);
}

PngHeader readPngHeaderFromFile(const std::string& path)
{
    return decodeFile(path, readPngHeader);
}

ImageInfo readPngInfoFromFile(const std::string& path)
{
    const PngHeader h = readPngHeaderFromFile(path);
    // An indexed colour type reports 3 channels, since it decodes to RGB.
    return {h.width, h.height, storedChannels(h.colorType)};
}

void writePngToFile(const std::string& path, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels)
{
    encodeFile(path, writePng, w, h, data, targetChannels);
}

std::vector<uint8_t> writePngToMemory(int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels)
{
    return encodeMemory(writePng, w, h, data, targetChannels);
}

} // namespace imgfile
