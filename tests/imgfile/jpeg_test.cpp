// JPEG decoder checks with hand-built streams: block values, restart intervals, the bit
// reader's markers, and every marker-level refusal.
#include "helpers.h"

#include "imgfile/jpeg.h"

#include <cstdio>

using namespace imgfile;
using imgtest::Bytes;
using imgtest::messageOf;

namespace {

// Writes entropy-coded test data most significant bit first, packing bits into bytes and stuffing
// a zero after every 0xFF byte, as a JPEG decoder expects.
class Bits
{
public:
    // Appends the low n bits of value, highest first; a byte is emitted as soon as eight bits have
    // gathered, so bits carry across calls.
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            // The uint8_t cast drops the bit shifted out at the top; since a byte is flushed at
            // eight bits, no data bit is lost.
            acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
            if (++n_ == 8)
                flushByte();
        }
    }
    // DC difference d with the flat DC table below (category c has the 4-bit code c).
    void dc(int d)
    {
        // s becomes the bit length of |d|, the JPEG magnitude category: for d = -5, 5 >> 0, 5 >> 1
        // and 5 >> 2 are nonzero and 5 >> 3 is 0, so s = 3.
        int s = 0;
        while ((d < 0 ? -d : d) >> s)
            ++s;
        // With the flat DC table the category's code is the category itself in four bits, so s is
        // written directly.
        put(uint32_t(s), 4);
        // Category 0 has no value bits. A negative d is sent as d + 2^s - 1, so d = -5 is sent as
        // 2 (bits 010) and d = 8 as 1000.
        if (s)
            put(uint32_t(d > 0 ? d : d + (1 << s) - 1), s);
    }
    // Pads a partial last byte with 1 bits to a byte boundary; with no partial byte nothing is
    // added. A padded byte that becomes 0xFF is still stuffed by flushByte.
    Bytes done()
    {
        while (n_)
            put(1, 1);
        return out_;
    }

private:
    // Stuffing the 0 after 0xFF keeps data bytes from being read as a marker.
    void flushByte()
    {
        out_.push_back(acc_);
        if (acc_ == 0xFF)
            out_.push_back(0);
        acc_ = 0, n_ = 0;
    }
    // Finished bytes, stuffing included.
    Bytes out_;
    // Bits of the byte being built; fewer than eight between calls.
    uint8_t acc_ = 0;
    // Count of bits in acc_, 0 to 7 between calls.
    int n_ = 0;
};

// Prefixes the marker and the big-endian length, which counts its own two bytes: a 65-byte body
// gives the length bytes 0x00 0x43.
Bytes segment(uint8_t marker, const Bytes& body)
{
    Bytes s = {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// The first byte holds precision (high nibble) and table id (low nibble). All 64 entries are 1, so
// dequantising leaves each coefficient as decoded.
Bytes dqtOnes(uint8_t id = 0)
{
    Bytes b = {id};
    b.insert(b.end(), 64, 1);
    return segment(0xDB, b);
}

// DC: categories 0 to 11, four bits each. AC: the end of block as the one-bit code 0.
Bytes flatTables()
{
    // Class 0, id 0; the sixteen counts give 12 codes of length 4. Canonical assignment then gives
    // symbol i the code i, which Bits::dc relies on.
    Bytes dc = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t i = 0; i < 12; ++i)
        dc.push_back(i);
    // Class 1, id 0, one code of length 1 for symbol 0x00, the end of block, so the bit 0 ends a
    // block.
    Bytes ac = {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    Bytes both = dc;
    both.insert(both.end(), ac.begin(), ac.end());
    return segment(0xC4, both);
}

// Baseline frame: precision 8, height then width big-endian, one component with its id, sampling
// byte and quantisation table 0.
Bytes sofGray(uint16_t w, uint16_t h, uint8_t sampling = 0x11, uint8_t id = 1)
{
    return segment(0xC0, {8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 1, id, sampling, 0});
}

// One component using DC and AC table 0, spectral range 0 to 63, approximation 0.
Bytes sosGray(uint8_t id = 1) { return segment(0xDA, {1, id, 0x00, 0, 63, 0}); }

Bytes cat(std::initializer_list<Bytes> parts) { return imgtest::concat(parts); }

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};

// A gray picture of w x 8 pixels whose blocks hold only a DC value.
Bytes grayDcOnly(uint16_t w, const Bytes& entropy, const Bytes& extra = {})
{
    // Height 8 and width w give one row of w / 8 blocks; extra goes between the tables and the
    // frame, where the tests place a DRI.
    return cat({kSoi, dqtOnes(), flatTables(), extra, sofGray(w, 8), sosGray(), entropy, kEoi});
}

// Each block is a DC difference from the previous block's DC, then the one-bit end of block;
// done() pads the final byte.
Bytes dcBlocks(std::initializer_list<int> diffs)
{
    Bits b;
    for (int d : diffs) {
        b.dc(d);
        b.put(0, 1); // end of block
    }
    return b.done();
}

struct DcCase
{
    int d;
    uint8_t sample;
};

TEST(JpegBlocks, DcOnlyBlockGivesFloorOfDOver8Plus128AndAHalf)
{
    // With quantisation 1 a DC-only block gives d / 8 everywhere, rounded as floor(d / 8 + 128.5)
    // and clamped: -5 gives floor(127.875) = 127, -4 gives 128, 4 gives 129, -1100 gives -9 and
    // 1100 gives 265.5, clamped to 0 and 255. 1100 needs category 11, the highest of the table.
    const DcCase cases[] = {{8, 129}, {0, 128}, {-8, 127}, {-1100, 0}, {1100, 255}, {4, 129}, {-4, 128}, {-5, 127}};
    for (const DcCase& c : cases) {
        // Width 8 and height 8 make exactly one block of 64 pixels.
        const DecodedImage img = readJpegFromMemory(grayDcOnly(8, dcBlocks({c.d})), 0);
        ASSERT_EQ(img.pixels.size(), 64u);
        for (uint8_t v : img.pixels)
            ASSERT_EQ(v, c.sample) << c.d;
    }
}

TEST(JpegBlocks, PredictorRunsOnAndRestartsAtEachInterval)
{
    // Two blocks of difference 8: 8 then 16 without a restart interval.
    const DecodedImage plain = readJpegFromMemory(grayDcOnly(16, dcBlocks({8, 8})), 0);
    // Pixel 0 is in the first block; pixel 8 begins the second block in row 0, whose DC is 8 + 8 =
    // 16, giving 16 / 8 + 128.5 = 130.5, so 130.
    EXPECT_EQ(plain.pixels[0], 129);
    EXPECT_EQ(plain.pixels[8], 130);
    // With an interval of one MCU the predictor is 0 again for the second block; the
    // marker's number is not checked.
    for (uint8_t rst : {0xD0, 0xD5, 0xD7}) {
        Bytes entropy = dcBlocks({8});
        // Bits::done padded the first block to a byte boundary, which a restart marker needs.
        entropy.insert(entropy.end(), {0xFF, rst});
        const Bytes second = dcBlocks({8});
        entropy.insert(entropy.end(), second.begin(), second.end());
        // The DRI body {0, 1} sets a restart interval of one MCU, so the marker is required
        // between the two blocks.
        const DecodedImage img = readJpegFromMemory(grayDcOnly(16, entropy, segment(0xDD, {0, 1})), 0);
        EXPECT_EQ(img.pixels[0], 129);
        EXPECT_EQ(img.pixels[8], 129) << int(rst);
    }
}

struct EntropyCase
{
    const char* what;
    Bytes entropy;
    Bytes extra; // segments before the frame
    const char* message;
};

Bytes join(std::initializer_list<Bytes> parts) { return cat(parts); }

TEST(JpegBlocks, BrokenEntropyCodedData)
{
    // Interval of one MCU: with width 16 each case needs a restart marker after the first block.
    const Bytes dri = segment(0xDD, {0, 1});
    // AC: 0 is the end of block, 1 a run of 15 zeros and one coefficient.
    const Bytes runs = segment(0xC4, {0x10, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF1});
    Bits overrun;
    overrun.dc(0);
    // Each 0b11 is the one-bit code of 0xF1 followed by its single value bit; coefficients land at
    // positions 16, 32, 48, and then 64.
    for (int i = 0; i < 4; ++i)
        overrun.put(0b11, 2); // each takes k 16 further; the fourth passes 63
    // DC symbol 17 (a 17-bit difference) from a table of one code.
    const Bytes wide = segment(0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17});
    // A DC table with all sixteen counts zero, so no code can ever match.
    const Bytes empty = segment(0xC4, {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // In the first case the stuffed 0xFF bytes give a stream of 1 bits, and the flat DC table has
    // no code of all ones at any length.
    const EntropyCase cases[] = {
        {"no code within 16 bits", {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, {}, "corrupt huffman coding"},
        {"a table without codes", {0x00, 0x00, 0x00}, empty, "corrupt huffman coding"},
        {"an AC run past 63", overrun.done(), runs, "corrupt block"},
        {"a DC difference of 17 bits", {0x00, 0x00, 0x00, 0x00}, wide, "corrupt block"},
        {"a marker where bits are needed", {0xFF, 0x01}, {}, "unexpected marker"},
        {"restart marker after a fill byte", join({dcBlocks({8}), {0xFF, 0xFF, 0xD0}, dcBlocks({8})}), dri,
         "reset marker missing"},
        {"no restart marker", join({dcBlocks({8}), dcBlocks({8})}), dri, "reset marker missing"},
        {"a data byte before the restart marker", join({dcBlocks({8}), {0x00, 0xFF, 0xD0}, dcBlocks({8})}), dri,
         "reset marker missing"},
        {"EOI in place of the restart marker", dcBlocks({8}), dri, "reset marker missing"},
    };
    for (const EntropyCase& c : cases) {
        // Built like grayDcOnly at width 16 but with each case's entropy data and extra segments;
        // each must fail with the expected message and as an ImageIO error.
        const Bytes bytes = cat({kSoi, dqtOnes(), flatTables(), c.extra, sofGray(16, 8), sosGray(), c.entropy, kEoi});
        EXPECT_EQ(messageOf([&] { readJpegFromMemory(bytes, 0); }), c.message) << c.what;
        EXPECT_TRUE(imgtest::raisesImageIO([&] { readJpegFromMemory(bytes, 0); })) << c.what;
    }
}

TEST(JpegBlocks, DataThatEndsEarlyIsTheReadersError)
{
    // No EOI and only one of the two blocks the 16-pixel width needs, so the data runs out
    // mid-scan.
    Bytes bytes = cat({kSoi, dqtOnes(), flatTables(), sofGray(16, 8), sosGray(), dcBlocks({8})});
    EXPECT_EQ(messageOf([&] { readJpegFromMemory(bytes, 0); }), "not enough data");
    // The failure comes from reading past the end of the input, not from the decoder's ImageIO
    // errors.
    EXPECT_FALSE(imgtest::raisesImageIO([&] { readJpegFromMemory(bytes, 0); }));
    // A last byte FF whose follower is missing.
    bytes.push_back(0xFF);
    EXPECT_EQ(messageOf([&] { readJpegFromMemory(bytes, 0); }), "not enough data");
}

struct MarkerCase
{
    const char* what;
    Bytes bytes;
    const char* message;
};

Bytes sof(std::initializer_list<uint8_t> body) { return segment(0xC0, Bytes(body)); }

TEST(JpegMarkers, Refusals)
{
    const Bytes t = cat({dqtOnes(), flatTables()});
    const Bytes s = sosGray();
    // Three components with ids 1, 2 and 3, all 1 x 1 on table 0; the scan sosGray adds names only
    // one of them.
    const Bytes sof3 = sof({8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
    // Among the cases: "frame length" has one byte too many; "H x V over 10" sums 2 x 2 for three
    // components, 12; "DHT of 257 codes" has counts 255 + 2; "DQT length" gives 66 bytes where an
    // 8-bit table takes 65; "APP length 1" has a length below the two bytes it counts.
    const MarkerCase cases[] = {
        {"no SOI", {0xFF, 0xD9}, "not JPEG"},
        {"no marker", cat({kSoi, {0x00, 0xC4}}), "no marker"},
        {"EOI first", cat({kSoi, kEoi}), "no image data"},
        {"scan before frame", cat({kSoi, t, s}), "no frame header"},
        {"two frames", cat({kSoi, t, sofGray(8, 8), sofGray(8, 8), s}), "extra frame header"},
        {"progressive frame", cat({kSoi, t, segment(0xC2, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}), s}),
         "invalid / unsupported marker"},
        {"extended frame", cat({kSoi, t, segment(0xC1, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}), s}),
         "invalid / unsupported marker"},
        {"a stray RST", cat({kSoi, {0xFF, 0xD0}}), "invalid / unsupported marker"},
        {"marker 01", cat({kSoi, {0xFF, 0x01}}), "invalid / unsupported marker"},
        {"12-bit precision", cat({kSoi, t, sof({12, 0, 8, 0, 8, 1, 1, 0x11, 0})}), "invalid / not supported"},
        {"four components", cat({kSoi, t, sof({8, 0, 8, 0, 8, 4, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 4, 0x11, 0})}),
         "invalid / not supported"},
        {"two components", cat({kSoi, t, sof({8, 0, 8, 0, 8, 2, 1, 0x11, 0, 2, 0x11, 0})}), "invalid / not supported"},
        {"frame length", cat({kSoi, t, segment(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0})}), "invalid / not supported"},
        {"H of 0", cat({kSoi, t, sof({8, 0, 8, 0, 8, 1, 1, 0x01, 0})}), "invalid / not supported"},
        {"V of 5", cat({kSoi, t, sof({8, 0, 8, 0, 8, 1, 1, 0x15, 0})}), "invalid / not supported"},
        {"table 4", cat({kSoi, t, sof({8, 0, 8, 0, 8, 1, 1, 0x11, 4})}), "invalid / not supported"},
        {"H x V over 10", cat({kSoi, t, sof({8, 0, 8, 0, 8, 3, 1, 0x22, 0, 2, 0x22, 0, 3, 0x22, 0})}),
         "invalid / not supported"},
        {"ids 1, 2, 4", cat({kSoi, t, sof({8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 0, 4, 0x11, 0})}),
         "invalid component id"},
        {"ids 2, 3, 4", cat({kSoi, t, sof({8, 0, 8, 0, 8, 3, 2, 0x11, 0, 3, 0x11, 0, 4, 0x11, 0})}),
         "invalid component id"},
        {"scan of one of three", cat({kSoi, t, sof3, s}), "invalid / not supported"},
        {"scan length", cat({kSoi, t, sofGray(8, 8), segment(0xDA, {1, 1, 0x00, 0, 63, 0, 0})}), "invalid / not supported"},
        {"scan id not in the frame", cat({kSoi, t, sofGray(8, 8), sosGray(2)}), "invalid component id"},
        {"scan table 2", cat({kSoi, t, sofGray(8, 8), segment(0xDA, {1, 1, 0x20, 0, 63, 0})}), "invalid / not supported"},
        {"DHT class 2", cat({kSoi, segment(0xC4, Bytes{0x20, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}),
         "invalid / not supported"},
        {"DHT id 2", cat({kSoi, segment(0xC4, Bytes{0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}),
         "invalid / not supported"},
        {"DHT of 257 codes", cat({kSoi, segment(0xC4, Bytes{0x00, 0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0, 0, 0, 0, 0})}),
         "invalid / not supported"},
        {"DQT length", cat({kSoi, segment(0xDB, Bytes(66, 0))}), "invalid / not supported"},
        {"DQT id 4", cat({kSoi, dqtOnes(4)}), "invalid / not supported"},
        {"DQT 16-bit", cat({kSoi, dqtOnes(0x10)}), "invalid / not supported"},
        {"DRI length", cat({kSoi, segment(0xDD, {0, 1, 0})}), "invalid / not supported"},
        {"APP length 1", cat({kSoi, {0xFF, 0xE0, 0x00, 0x01}}), "invalid / not supported"},
        {"width 0", cat({kSoi, t, sofGray(0, 8), s}), "invalid dimensions"},
        {"65535 x 65535", cat({kSoi, t, sofGray(65535, 65535), s}), "image too large"},
    };
    // Each case must give its exact message and must fail as an ImageIO error.
    for (const MarkerCase& c : cases) {
        EXPECT_EQ(messageOf([&] { readJpegFromMemory(c.bytes, 0); }), c.message) << c.what;
        EXPECT_TRUE(imgtest::raisesImageIO([&] { readJpegFromMemory(c.bytes, 0); })) << c.what;
    }
    // A requested channel count of 5 is reported even though these bytes are not a JPEG at all, so
    // that check runs before any reading.
    EXPECT_EQ(messageOf([&] { readJpegFromMemory(cases[0].bytes, 5); }), "come on...");
}

// Extra 0xFF fill bytes before a marker, a comment segment and an APP1 segment are skipped, and
// component id 0 is accepted in both frame and scan.
TEST(JpegMarkers, FillBytesCommentsAndIdsFromZero)
{
    const Bytes entropy = dcBlocks({8});
    const Bytes bytes = cat({kSoi, {0xFF, 0xFF, 0xFF}, segment(0xFE, {'h', 'i'}), segment(0xE1, {1, 2, 3}), dqtOnes(),
                             flatTables(), sofGray(8, 8, 0x11, 0), sosGray(0), entropy, kEoi});
    const DecodedImage img = readJpegFromMemory(bytes, 0);
    // Pixel 63 is the last of the single block; d = 8 gives 129.
    EXPECT_EQ(img.pixels[63], 129);
}

struct InfoCase
{
    const char* what;
    Bytes bytes;
    int64_t w, h;
    int channels;
    const char* message;
};

TEST(JpegInfo, FindsTheFirstFrameOfAnyKind)
{
    // The info reader needs only the frame's first bytes: the progressive body is precision 8,
    // height 9, width 7 and three components, and the arithmetic one gives height 256 and width
    // 512 after a skipped APP0. Where the full decoder says "no marker" or "invalid / unsupported
    // marker", this reader says "no frame header" or "unsupported marker".
    const InfoCase cases[] = {
        {"baseline", cat({kSoi, flatTables(), sofGray(37, 21)}), 37, 21, 1, nullptr},
        {"progressive", cat({kSoi, segment(0xC2, {8, 0, 9, 0, 7, 3})}), 7, 9, 3, nullptr},
        {"arithmetic", cat({kSoi, segment(0xE0, {0}), segment(0xC9, {8, 1, 0, 2, 0, 3})}), 512, 256, 3, nullptr},
        {"EOI first", cat({kSoi, kEoi}), 0, 0, 0, "no frame header"},
        {"scan first", cat({kSoi, sosGray()}), 0, 0, 0, "no frame header"},
        {"no FF", cat({kSoi, {0x12, 0xC0}}), 0, 0, 0, "no frame header"},
        {"RST", cat({kSoi, {0xFF, 0xD3}}), 0, 0, 0, "unsupported marker"},
        {"not JPEG", {0xFF, 0xD9}, 0, 0, 0, "not JPEG"},
    };
    for (const InfoCase& c : cases) {
        MemReader reader(c.bytes);
        if (c.message) {
            EXPECT_EQ(messageOf([&] { readJpegInfo(reader); }), c.message) << c.what;
            continue;
        }
        const ImageInfo info = readJpegInfo(reader);
        EXPECT_EQ(info.w, c.w) << c.what;
        EXPECT_EQ(info.h, c.h) << c.what;
        EXPECT_EQ(info.channels, c.channels) << c.what;
    }
}

// A reader that is not a MemReader, so that the decoder takes its byte-by-byte path.
class PlainReader final : public Reader
{
public:
    // Forwards reads and seeks to a MemReader, so it reads the same bytes without being one.
    explicit PlainReader(std::span<const uint8_t> bytes) : inner_(bytes) {}
    void readExact(uint8_t* buffer, size_t count) override { inner_.readExact(buffer, count); }
    void seek(int64_t offset, int origin) override { inner_.seek(offset, origin); }

private:
    MemReader inner_;
};

TEST(JpegReaders, EveryReaderGivesTheSamePixels)
{
    for (const char* name : {"jpeg_444.jpg", "jpeg_420.jpg", "jpeg_rst_420.jpg", "jpeg_rst_gray.jpg", "jpeg_deep_codes.jpg",
                             "jpeg_411.jpg", "jpeg_440.jpg"}) {
        const Bytes bytes = imgtest::fixture(name);
        // All three decodes ask for four channels, from memory, through PlainReader and from the
        // fixture's file on disk.
        const DecodedImage mem = readJpegFromMemory(bytes, 4);
        PlainReader plain(bytes);
        const DecodedImage byByte = readJpeg(plain, 4);
        const DecodedImage file = readJpegFromFile(testsupport::sourcePath(std::string("tests/imgfile/fixtures/") + name), 4);
        EXPECT_TRUE(std::equal(mem.pixels.begin(), mem.pixels.end(), byByte.pixels.begin(), byByte.pixels.end())) << name;
        EXPECT_TRUE(std::equal(mem.pixels.begin(), mem.pixels.end(), file.pixels.begin(), file.pixels.end())) << name;
    }
    // The byte-by-byte path reports the same failures.
    const Bytes cut = cat({kSoi, dqtOnes(), flatTables(), sofGray(16, 8), sosGray(), dcBlocks({8})});
    PlainReader plain(cut);
    EXPECT_EQ(messageOf([&] { readJpeg(plain, 0); }), "not enough data");
    const Bytes marker = cat({kSoi, dqtOnes(), flatTables(), sofGray(16, 8), sosGray(), {0xFF, 0x01}});
    PlainReader plain2(marker);
    EXPECT_EQ(messageOf([&] { readJpeg(plain2, 0); }), "unexpected marker");
}

// Offset of the first byte after the marker `m` (FF m) in a JPEG.
size_t after(const Bytes& b, uint8_t m)
{
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == m)
            return i + 2;
    return 0;
}

TEST(JpegSampling, OneComponentIsCodedInRowOrderWhateverItsFactors)
{
    // The frame claims 2 x 2 for its only component; the blocks still follow row order.
    const Bytes declared = imgtest::fixture("jpeg_gray_22.jpg");
    Bytes plain = declared;
    const size_t sofAt = after(plain, 0xC0);
    // From the end of the SOF marker: two length bytes, precision, height, width and count take
    // offsets 0 to 7, the first component's id is at 8 and its sampling byte at 9.
    ASSERT_EQ(plain[sofAt + 9], 0x22);
    plain[sofAt + 9] = 0x11;
    const DecodedImage a = readJpegFromMemory(declared, 0), b = readJpegFromMemory(plain, 0);
    // The 45-pixel width is not a multiple of the 16 that 2 x 2 sampling would cover.
    EXPECT_EQ(a.w, 45);
    EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(), b.pixels.end()));
}

TEST(JpegSampling, RestartNumbersAreNotChecked)
{
    const Bytes original = imgtest::fixture("jpeg_rst_444.jpg");
    Bytes renumbered = original;
    // Searching only from the scan on means the rewrite touches only restart markers inside
    // entropy-coded data.
    const size_t scan = after(renumbered, 0xDA);
    int markers = 0;
    // Inside entropy data a 0xFF data byte is always followed by a stuffed 0, so 0xFF then 0xD0 to
    // 0xD7 can only be a restart marker.
    for (size_t i = scan; i + 1 < renumbered.size(); ++i)
        if (renumbered[i] == 0xFF && renumbered[i + 1] >= 0xD0 && renumbered[i + 1] <= 0xD7)
            renumbered[i + 1] = 0xD3, ++markers;
    // More than two markers rewritten, so several consecutive markers carry the same number.
    ASSERT_GT(markers, 2);
    const DecodedImage a = readJpegFromMemory(original, 0), b = readJpegFromMemory(renumbered, 0);
    EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(), b.pixels.end()));
}

TEST(JpegSampling, TwoPixelWide420SharesChromaAcrossEachRow)
{
    // Both pixels of a row are upsampled from one chroma sample: equal unless their Y
    // differs; gray rows of the same Y give the same colour.
    const DecodedImage img = readJpegFromMemory(imgtest::fixture("jpeg_420_2wide.jpg"), 3);
    ASSERT_EQ(img.w, 2);
    // Requesting one channel gives the Y samples, used as the reference for each row's luma
    // difference.
    const DecodedImage y = readJpegFromMemory(imgtest::fixture("jpeg_420_2wide.jpg"), 1);
    for (int64_t j = 0; j < img.h; ++j) {
        // Two pixels of three bytes each make 6 bytes a row.
        const uint8_t* p = img.pixels.data() + size_t(j) * 6;
        const int dy = int(y.pixels[size_t(j) * 2 + 1]) - int(y.pixels[size_t(j) * 2]);
        // With the same Cb and Cr, R - Y and B - Y agree between the two pixels up to rounding.
        EXPECT_NEAR(int(p[3]) - int(p[0]), dy, 1) << j;
        EXPECT_NEAR(int(p[5]) - int(p[2]), dy, 1) << j;
    }
}

} // namespace

#include "imgfile/idct.h"
#include "imgfile/ycbcr.h"

namespace {

// 16 x 8, Y sampled 2 x 1 (flat gray), one Cb block with a horizontal gradient, Cr flat:
// every output column must follow the triangle filter of a halved chroma row, the last
// two included (out[2m - 2] weighs c[m - 1] three times, out[2m - 1] is c[m - 1]).
TEST(JpegSampling, HorizontallyHalvedChromaUsesTheTriangleFilterToTheEdge)
{
    Bytes q1 = {1};
    q1.insert(q1.end(), 64, 1);
    // Byte 0 is the table id, so index 2 is zigzag entry 1, the first horizontal frequency, scaled
    // by 50.
    q1[2] = 50; // zigzag entry 1
    Bytes dqt0 = {0};
    dqt0.insert(dqt0.end(), 64, 1);
    Bytes dqtBody = dqt0;
    dqtBody.insert(dqtBody.end(), q1.begin(), q1.end());
    Bytes dht = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t i = 0; i < 12; ++i)
        dht.push_back(i);
    // AC class 1: code 0 is the end of block and code 1 symbol 0x02, no zero run and a value of 2
    // bits.
    dht.insert(dht.end(), {0x10, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02}); // 0: EOB, 1: size 2
    Bits b;
    // Y sampled 2 x 1 covers 16 x 8 with two blocks, both DC 0 and so flat 128.
    for (int block = 0; block < 2; ++block)
        b.dc(0), b.put(0, 1);                  // Y: 128 everywhere
    // Cb: code 1, then the value bits 11 = 3, then end of block; 3 times quantisation 50 gives
    // 150.
    b.dc(0), b.put(1, 1), b.put(3, 2), b.put(0, 1); // Cb: coefficient 1 = 3 * 50
    b.dc(0), b.put(0, 1);                      // Cr: 128
    // Height 8, width 16; Y is 2 x 1 on table 0, Cb and Cr are 1 x 1 on table 1, and all three
    // share DC and AC table 0 in one scan.
    const Bytes bytes = cat({kSoi, segment(0xDB, dqtBody), segment(0xC4, dht),
                             segment(0xC0, {8, 0, 8, 0, 16, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}),
                             segment(0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0}), b.done(), kEoi});
    const DecodedImage img = readJpegFromMemory(bytes, 3);
    ASSERT_EQ(img.w, 16);

    int16_t coef[64] = {};
    // Index 1 in natural order is the first horizontal frequency, matching zigzag entry 1.
    coef[1] = 150;
    uint8_t plane[64];
    detail::idctExact(coef, plane, 8);
    const uint8_t* c = plane; // every row of the block is the same
    // The last two chroma samples must differ, or the edge weighting could not be seen.
    ASSERT_NE(c[6], c[7]);
    uint8_t cb[16];
    // The first and last outputs copy their edge samples; between them each output weighs its
    // nearer chroma sample 3 and the other 1, rounded: cb[1] = (3 * c[0] + c[1] + 2) >> 2.
    cb[0] = c[0];
    for (int k = 1; k < 8; ++k) {
        cb[2 * k - 1] = uint8_t((3 * c[k - 1] + c[k] + 2) >> 2);
        cb[2 * k] = uint8_t((3 * c[k] + c[k - 1] + 2) >> 2);
    }
    cb[15] = c[7];
    const uint8_t y[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
    const uint8_t cr[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
    uint8_t row[48];
    // The expected row uses Y and Cr at 128, so only Cb varies across columns.
    detail::ycbcrRow(y, cb, cr, row, 16, false);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 48; ++i)
            ASSERT_EQ(img.pixels[size_t(j) * 48 + size_t(i)], row[i]) << "row " << j << " byte " << i;
}

} // namespace

namespace {

// 16 x 16, Y sampled 2 x 2, one Cb block with a vertical gradient. Output row j takes
// chroma row r = j / 2 three times and its other neighbour once: the row above for even
// j, below for odd j, the row itself only where that neighbour does not exist (rows 0
// and 15). Rows 1 and 14 thus blend with rows 1 and 6 of the chroma block.
TEST(JpegSampling, ChromaHalvedBothWaysBlendsWithEveryExistingNeighbourRow)
{
    Bytes q1 = {1};
    q1.insert(q1.end(), 64, 1);
    // Byte 0 is the id, so index 3 is zigzag entry 2.
    q1[3] = 50; // zigzag entry 2, the first vertical frequency
    Bytes dqtBody = {0};
    dqtBody.insert(dqtBody.end(), 64, 1);
    dqtBody.insert(dqtBody.end(), q1.begin(), q1.end());
    Bytes dht = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t i = 0; i < 12; ++i)
        dht.push_back(i);
    // Symbol 0x12 is a run of one zero then a 2-bit value, so zigzag entry 1 stays 0 and the
    // coefficient lands on entry 2.
    dht.insert(dht.end(), {0x10, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x12}); // 1: run 1, size 2
    Bits b;
    // Y sampled 2 x 2 needs four blocks, all flat 128.
    for (int block = 0; block < 4; ++block)
        b.dc(0), b.put(0, 1);
    b.dc(0), b.put(1, 1), b.put(3, 2), b.put(0, 1); // Cb: coefficient 2 = 3 * 50
    b.dc(0), b.put(0, 1);
    // Height 16, width 16, Y sampled 2 x 2, Cb and Cr 1 x 1 on table 1.
    const Bytes bytes = cat({kSoi, segment(0xDB, dqtBody), segment(0xC4, dht),
                             segment(0xC0, {8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}),
                             segment(0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0}), b.done(), kEoi});
    const DecodedImage img = readJpegFromMemory(bytes, 3);
    ASSERT_EQ(img.h, 16);

    int16_t coef[64] = {};
    // Natural index 8 is row 1, column 0: the first vertical frequency, so each column of the
    // chroma block is the same.
    coef[8] = 150;
    uint8_t plane[64];
    detail::idctExact(coef, plane, 8);
    ASSERT_NE(plane[0], plane[8]);
    for (int j = 0; j < 16; ++j) {
        const int r = j / 2;
        // For j = 0, r = 0 and n = 0 (the row itself); j = 1 blends with row 1; j = 14 takes r = 7
        // and n = 6; j = 15 takes n = 7 again.
        const int n = j % 2 == 0 ? std::max(r - 1, 0) : std::min(r + 1, 7);
        // Every column of a chroma row is equal, so one value fills the whole Cb row.
        const uint8_t cbValue = uint8_t((3 * plane[r * 8] + plane[n * 8] + 2) >> 2);
        uint8_t y[16], cb[16], cr[16], row[48];
        std::fill(y, y + 16, 128);
        std::fill(cb, cb + 16, cbValue);
        std::fill(cr, cr + 16, 128);
        detail::ycbcrRow(y, cb, cr, row, 16, false);
        for (int i = 0; i < 48; ++i)
            ASSERT_EQ(img.pixels[size_t(j) * 48 + size_t(i)], row[i]) << "row " << j << " byte " << i;
    }
}

} // namespace
