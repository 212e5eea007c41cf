// The front end: the memory reader's rules, recognition with its rewinds, the row
// converters, the luminance, the file front ends and the writer choice.
#include "helpers.h"

#include "imgfile/imgfile.h"
#include "imgfile/png.h"
#include "imgfile/tga.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace imgfile;
using imgtest::Bytes;
using imgtest::messageOf;

namespace {

// One seek tried on a buffer whose byte i holds 100 + i, so the byte read after a successful seek
// names the position it landed on. The cases show origin 0 counting from the start, 1 from the
// cursor and 2 from the end.
struct SeekCase
{
    size_t length;
    size_t start; // cursor before the seek
    int64_t offset;
    int origin;
    int64_t landsAt; // -1: "seek error"
};

TEST(MemReader, SeekAcceptsOnlyPositionsInsideTheData)
{
    // A position must lie strictly inside the data. From the end, -1 on 10 bytes lands on 9, while
    // 0 lands on 10, which equals the length and is refused. From cursor 5, -5 lands on 0 and -6
    // on -1, which is refused. An empty buffer therefore refuses every seek, even to 0.
    const SeekCase cases[] = {
        {10, 0, 0, 0, 0},   {10, 0, 9, 0, 9},   {10, 0, 10, 0, -1}, {10, 0, -1, 0, -1},
        {10, 5, 3, 1, 8},   {10, 5, -5, 1, 0},  {10, 5, -6, 1, -1}, {10, 5, 5, 1, -1},
        {10, 5, -1, 2, 9},  {10, 0, -10, 2, 0}, {10, 0, -11, 2, -1}, {10, 0, 0, 2, -1},
        {10, 0, 1, 2, -1},  {0, 0, 0, 0, -1},   {0, 0, 0, 1, -1},   {1, 0, 0, 0, 0},
    };
    for (const SeekCase& c : cases) {
        Bytes data(c.length);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(100 + i);
        MemReader reader(data);
        uint8_t skip[16];
        // Moves the cursor to `start` by reading; `skip` holds 16 bytes, more than any start used
        // here.
        reader.readExact(skip, c.start);
        const std::string what = std::to_string(c.offset) + " from " + std::to_string(c.origin);
        if (c.landsAt < 0) {
            // A refused seek raises a general error carrying "seek error". It is not an
            // ImageIOException, which the next line checks.
            EXPECT_EQ(messageOf([&] { reader.seek(c.offset, c.origin); }), "seek error") << what;
            EXPECT_FALSE(imgtest::raisesImageIO([&] { reader.seek(c.offset, c.origin); })) << what;
            continue;
        }
        reader.seek(c.offset, c.origin);
        uint8_t b = 0;
        // Every landing position in the table is below its length, so this one-byte read always
        // succeeds.
        reader.readExact(&b, 1);
        EXPECT_EQ(b, 100 + c.landsAt) << what;
    }
}

TEST(MemReader, ReadsExactlyOrFailsWithoutMoving)
{
    const Bytes data = {1, 2, 3};
    MemReader reader(data);
    uint8_t buf[4] = {};
    reader.readExact(buf, 2);
    // Only 1 of the 3 bytes is left, so asking for 2 fails.
    EXPECT_EQ(messageOf([&] { reader.readExact(buf, 2); }), "not enough data");
    EXPECT_FALSE(imgtest::raisesImageIO([&] { reader.readExact(buf, 2); }));
    reader.readExact(buf, 1); // the failure consumed nothing
    EXPECT_EQ(buf[0], 3);
    // Completes without raising, which shows a zero-byte read is not treated as running short.
    reader.readExact(buf, 0); // zero bytes at the end still succeed
}

// Counts the rewinds readImage makes around its recognisers.
class CountingReader final : public Reader
{
public:
    explicit CountingReader(std::span<const uint8_t> bytes) : inner_(bytes) {}
    void readExact(uint8_t* buffer, size_t count) override { inner_.readExact(buffer, count); }
    // Only seek(0, 0), a return to the start, is counted. Every seek passes through to the inner
    // MemReader unchanged.
    void seek(int64_t offset, int origin) override
    {
        if (offset == 0 && origin == 0)
            ++rewinds;
        inner_.seek(offset, origin);
    }
    int rewinds = 0;

private:
    MemReader inner_;
};

struct RecogniseCase
{
    const char* fixture;
    int rewinds; // one per recogniser tried
};

TEST(ReadImage, EveryRecogniserTriedRewindsAndTheFirstMatchDecodes)
{
    // The expected counts put PNG first, JPEG second, BMP third and TGA fourth. Both TGA files,
    // raw and run-length, cost four rewinds.
    const RecogniseCase cases[] = {
        {"png_rgb.png", 1}, {"jpeg_444.jpg", 2}, {"bmp_24_bottomup.bmp", 3}, {"tga_rgb.tga", 4}, {"tga_rgb_rle.tga", 4},
    };
    for (const RecogniseCase& c : cases) {
        const Bytes bytes = imgtest::fixture(c.fixture);
        CountingReader reader(bytes);
        const DecodedImage viaReader = readImage(reader, 0);
        EXPECT_EQ(reader.rewinds, c.rewinds) << c.fixture;
        // Decoding the same bytes without the wrapper shows that counting rewinds changes nothing
        // in the pixels.
        const DecodedImage direct = readImageFromMemory(bytes, 0);
        EXPECT_TRUE(std::equal(viaReader.pixels.begin(), viaReader.pixels.end(), direct.pixels.begin(),
                               direct.pixels.end()))
            << c.fixture;
    }
}

TEST(ReadImage, EmptyInputFailsInTheRewind)
{
    const Bytes empty;
    // Nothing is read before the first rewind, and seek(0, 0) on zero bytes is refused, as the
    // MemReader table shows. So the error is the reader's plain "seek error" rather than an
    // ImageIOException.
    EXPECT_EQ(messageOf([&] { readImageFromMemory(empty, 0); }), "seek error");
    EXPECT_FALSE(imgtest::raisesImageIO([&] { readImageFromMemory(empty, 0); }));
}

TEST(ReadImage, AFewBytesAreNoImage)
{
    // Beginnings of a PNG signature, a JPEG start and frame marker, "BM", and a TGA-like header.
    // Every prefix length from 1 byte up must be refused as an unknown type with an
    // ImageIOException.
    const Bytes starts[] = {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, {0xFF, 0xD8, 0xFF, 0xC0, 0, 0x11, 8}, {'B', 'M', 1, 2},
                            {0, 0, 2, 0, 0, 0, 0}, {0}};
    for (const Bytes& start : starts) {
        for (size_t n = 1; n <= start.size(); ++n) {
            const Bytes bytes(start.begin(), start.begin() + long(n));
            EXPECT_EQ(messageOf([&] { readImageFromMemory(bytes, 0); }), "unknown image type") << n;
            EXPECT_TRUE(imgtest::raisesImageIO([&] { readImageFromMemory(bytes, 0); }));
        }
    }
}

TEST(ReadImage, ARecognisedFormatReportsItsOwnFailure)
{
    // A valid signature with a damaged IHDR is a PNG, not an unknown image.
    Bytes png = imgtest::fixture("png_rgb.png");
    // Byte 20 is the first byte of the IHDR height (8 signature + 4 length + 4 type + 4 width), so
    // the chunk no longer holds what it was written with.
    png[20] ^= 0x40;
    EXPECT_EQ(messageOf([&] { readImageFromMemory(png, 0); }), "corrupt header");

    // "BM", garbage, and a DIB header size of 40: the BMP decoder fails, reading past the end.
    Bytes bmp = {'B', 'M', 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 40, 0, 0, 0};
    const std::string bmpMessage = messageOf([&] { readImageFromMemory(bmp, 0); });
    // What matters is that recognition succeeded: the failure comes from inside the BMP decoder,
    // not from the recogniser.
    EXPECT_NE(bmpMessage, "unknown image type");
    EXPECT_EQ(bmpMessage, "not enough data");

    // A progressive JPEG is recognised and then refused by the decoder.
    const Bytes progressive = imgtest::fixture("jpeg_progressive.jpg");
    EXPECT_EQ(messageOf([&] { readImageFromMemory(progressive, 0); }), "invalid / unsupported marker");
}

TEST(ReadImage, RequestedChannelsAreCheckedByEachDecoder)
{
    // PNG, JPEG and TGA share one message for a bad channel count, while BMP has its own.
    const std::pair<const char*, const char*> cases[] = {{"png_rgb.png", "come on..."},
                                                         {"jpeg_444.jpg", "come on..."},
                                                         {"bmp_24_bottomup.bmp", "unknown color format"},
                                                         {"tga_rgb.tga", "come on..."}};
    for (const auto& [file, message] : cases) {
        const Bytes bytes = imgtest::fixture(file);
        // Values outside 0 to 4, the range the allocation tests loop over.
        for (int bad : {-1, 5, 6})
            EXPECT_EQ(messageOf([&] { readImageFromMemory(bytes, bad); }), message) << file << " " << bad;
    }
}

// --- converters ----------------------------------------------------------------------

// Two pixels of one colour set per layout: (10, 200, 30, alpha 7) and (255, 0, 128, 200);
// gray layouts hold 100 / 7 and 3 / 200. L(10, 200, 30) = 134, L(255, 0, 128) = 72.
Bytes sample(ColorFormat f)
{
    // The bytes are laid out per format, so the BGR layouts hold the same two colours with red and
    // blue swapped.
    switch (f) {
    case ColorFormat::Y: return {100, 3};
    case ColorFormat::YA: return {100, 7, 3, 200};
    case ColorFormat::RGB: return {10, 200, 30, 255, 0, 128};
    case ColorFormat::RGBA: return {10, 200, 30, 7, 255, 0, 128, 200};
    case ColorFormat::BGR: return {30, 200, 10, 128, 0, 255};
    case ColorFormat::BGRA: return {30, 200, 10, 7, 128, 0, 255, 200};
    }
    return {};
}

struct ConverterCase
{
    ColorFormat source, target;
    Bytes expected;
};

TEST(Converters, EveryPairOfTheTable)
{
    using F = ColorFormat;
    // When the source has no alpha, the target gets 255. A gray target from a colour source gets
    // the luminance, 134 and 72. YA to Y drops the alpha. No BGR to BGRA pair (or the reverse) is
    // listed, and no same-layout pair; those are covered by the next test.
    const ConverterCase cases[] = {
        {F::Y, F::YA, {100, 255, 3, 255}},
        {F::Y, F::RGB, {100, 100, 100, 3, 3, 3}},
        {F::Y, F::BGR, {100, 100, 100, 3, 3, 3}},
        {F::Y, F::RGBA, {100, 100, 100, 255, 3, 3, 3, 255}},
        {F::Y, F::BGRA, {100, 100, 100, 255, 3, 3, 3, 255}},
        {F::YA, F::Y, {100, 3}},
        {F::YA, F::RGB, {100, 100, 100, 3, 3, 3}},
        {F::YA, F::BGR, {100, 100, 100, 3, 3, 3}},
        {F::YA, F::RGBA, {100, 100, 100, 7, 3, 3, 3, 200}},
        {F::YA, F::BGRA, {100, 100, 100, 7, 3, 3, 3, 200}},
        {F::RGB, F::Y, {134, 72}},
        {F::RGB, F::YA, {134, 255, 72, 255}},
        {F::RGB, F::RGBA, {10, 200, 30, 255, 255, 0, 128, 255}},
        {F::RGB, F::BGR, {30, 200, 10, 128, 0, 255}},
        {F::RGB, F::BGRA, {30, 200, 10, 255, 128, 0, 255, 255}},
        {F::RGBA, F::Y, {134, 72}},
        {F::RGBA, F::YA, {134, 7, 72, 200}},
        {F::RGBA, F::RGB, {10, 200, 30, 255, 0, 128}},
        {F::RGBA, F::BGR, {30, 200, 10, 128, 0, 255}},
        {F::RGBA, F::BGRA, {30, 200, 10, 7, 128, 0, 255, 200}},
        {F::BGR, F::Y, {134, 72}},
        {F::BGR, F::YA, {134, 255, 72, 255}},
        {F::BGR, F::RGB, {10, 200, 30, 255, 0, 128}},
        {F::BGR, F::RGBA, {10, 200, 30, 255, 255, 0, 128, 255}},
        {F::BGRA, F::Y, {134, 72}},
        {F::BGRA, F::YA, {134, 7, 72, 200}},
        {F::BGRA, F::RGB, {10, 200, 30, 255, 0, 128}},
        {F::BGRA, F::RGBA, {10, 200, 30, 7, 255, 0, 128, 200}},
    };
    for (const ConverterCase& c : cases) {
        const Bytes src = sample(c.source);
        // Filling with 0xEE makes any byte the converter failed to write show up in the
        // comparison.
        Bytes out(c.expected.size(), 0xEE);
        getConverter(c.source, c.target)(src, out);
        EXPECT_EQ(out, c.expected) << int(c.source) << " -> " << int(c.target);
    }
}

TEST(Converters, SameLayoutCopiesAndMissingPairsFail)
{
    // Values 1 to 6 cover the six layouts that `sample` knows.
    for (int s = 1; s <= 6; ++s) {
        const Bytes src = sample(ColorFormat(s));
        Bytes out(src.size());
        getConverter(ColorFormat(s), ColorFormat(s))(src, out);
        EXPECT_EQ(out, src) << s;
    }
    // Values 0 and 7 lie outside those layouts, and 5 to 6 either way has no converter.
    // getConverter itself raises, before any conversion is called.
    const std::pair<int, int> missing[] = {{5, 6}, {6, 5}, {0, 1}, {1, 0}, {7, 1}, {3, 7}};
    for (const auto& [s, t] : missing)
        EXPECT_EQ(messageOf([&] { getConverter(ColorFormat(s), ColorFormat(t)); }), "internal error") << s << t;
}

TEST(Converters, NeverWriteMorePixelsThanTheTargetHolds)
{
    const Bytes src = sample(ColorFormat::RGB); // two pixels
    Bytes out(5, 0xEE);                          // room for one RGBA pixel
    getConverter(ColorFormat::RGB, ColorFormat::RGBA)(src, out);
    // Only one whole RGBA pixel fits in 5 bytes, so the second source pixel is dropped and the
    // fifth byte keeps its fill.
    EXPECT_EQ(out, (Bytes{10, 200, 30, 255, 0xEE}));
}

struct LumaCase
{
    uint8_t r, g, b, l;
};

TEST(Luminance, ExactValues)
{
    // Full red, green and blue give 53, 163 and 38, which add up to 255, the value for white.
    const LumaCase cases[] = {{255, 255, 255, 255}, {1, 1, 1, 1},    {255, 0, 0, 53},  {0, 255, 0, 163},
                              {0, 0, 255, 38},      {100, 150, 200, 147}, {16, 1, 0, 3}, {32, 2, 0, 7}};
    for (const LumaCase& c : cases)
        EXPECT_EQ(luminance(c.r, c.g, c.b), c.l) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    // Plain double arithmetic gets (16, 1, 0) wrong; the exact form must not.
    EXPECT_EQ(int(16 * 0.21 + 1 * 0.64 + 0 * 0.15), 4);
    // For all 256 levels, a gray pixel keeps its level.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(luminance(uint8_t(v), uint8_t(v), uint8_t(v)), v);
}

// --- files -----------------------------------------------------------------------------

std::string tempPath(const std::string& name)
{
    // Names carry a prefix and live in the system temp directory, so the tests touch no source
    // files.
    return (std::filesystem::temp_directory_path() / ("kestrune_imgfile_" + name)).string();
}

TEST(Files, FileReaderGivesWhatMemoryGives)
{
    const std::string path = testsupport::sourcePath("tests/imgfile/fixtures/png_rgba_adam7.png");
    const DecodedImage fromFile = readImageFromFile(path, 0);
    const DecodedImage fromMemory = readImageFromMemory(imgtest::fixture("png_rgba_adam7.png"), 0);
    EXPECT_EQ(fromFile.w, fromMemory.w);
    EXPECT_TRUE(std::equal(fromFile.pixels.begin(), fromFile.pixels.end(), fromMemory.pixels.begin(),
                           fromMemory.pixels.end()));
    // Reads only the header: the 37 x 23 RGBA size of the same fixture, without decoding the
    // pixels.
    const ImageInfo info = readPngInfoFromFile(path);
    EXPECT_EQ(info.w, 37);
    EXPECT_EQ(info.h, 23);
    EXPECT_EQ(info.channels, 4);
}

TEST(Files, MissingFileIsNotOpen)
{
    const std::string path = tempPath("does_not_exist.png");
    // Removing first guarantees the file is absent even after an earlier run.
    std::remove(path.c_str());
    EXPECT_EQ(messageOf([&] { readImageFromFile(path, 0); }), "File not open");
    // Unlike the reader's seek and read failures, a failed open raises an ImageIOException.
    EXPECT_TRUE(imgtest::raisesImageIO([&] { readImageFromFile(path, 0); }));
}

struct ExtensionCase
{
    const char* name;
    const char* writer; // "png", "tga" or nullptr for a refusal
};

TEST(Files, WriteImagePicksTheWriterByExtension)
{
    // The extension after the last dot is matched regardless of case, so "d.x.tga" writes a TGA. A
    // trailing dot ("h.png.", "e.") leaves nothing to match, and a bare ".png" has no name before
    // its dot.
    const ExtensionCase cases[] = {{"a.PNG", "png"},   {"b.png", "png"}, {"c.TgA", "tga"}, {"d.x.tga", "tga"},
                                   {".png", nullptr},  {"e.", nullptr},  {"f", nullptr},   {"g.bmp", nullptr},
                                   {"h.png.", nullptr}};
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 2 x 2 RGB
    for (const ExtensionCase& c : cases) {
        // Refusals are tried on the bare name: the rule looks at the whole path, whose
        // first character only the bare ".png" has as its last dot.
        const std::string path = c.writer ? tempPath(c.name) : std::string(c.name);
        // Clears a file left by an earlier run, so the bytes read back come from this write.
        if (c.writer)
            std::remove(path.c_str());
        if (!c.writer) {
            EXPECT_EQ(messageOf([&] { writeImage(path, 2, 2, pixels, 0); }), "unknown image extension/type") << c.name;
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name; // refused before opening
            continue;
        }
        writeImage(path, 2, 2, pixels, 0);
        const Bytes bytes = testsupport::readFileBytes(path);
        std::remove(path.c_str());
        // A PNG is told by its 8-byte signature. A TGA is told by the 17 characters
        // "TRUEVISION-XFILE." that end just before its last byte.
        if (std::string(c.writer) == "png")
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8, imgtest::pngSignature().begin())) << c.name;
        else
            EXPECT_EQ(std::string(bytes.end() - 18, bytes.end() - 1), "TRUEVISION-XFILE.") << c.name;
        // With 0 channels requested, the 2 x 2 RGB pixels must come back exactly as written.
        const DecodedImage back = readImageFromMemory(bytes, 0);
        EXPECT_TRUE(std::equal(back.pixels.begin(), back.pixels.end(), pixels.begin(), pixels.end())) << c.name;
    }
}

TEST(Files, WritersReplaceAnExistingFile)
{
    const std::string path = tempPath("replace.tga");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // 5000 bytes is more than the small TGA that replaces them, so a writer that left the old
        // tail would make the file differ from writeTgaToMemory's output.
        const Bytes junk(5000, 0xAB);
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    const Bytes gray = {9, 9, 9, 9};
    writeTgaToFile(path, 2, 2, gray, 0);
    const Bytes bytes = testsupport::readFileBytes(path);
    std::remove(path.c_str());
    EXPECT_EQ(bytes, writeTgaToMemory(2, 2, gray, 0));
}

} // namespace

namespace {

TEST(Errors, ImageErrorsCarryThePlaceTheyWereRaised)
{
    Bytes png = imgtest::fixture("png_rgb.png");
    png[20] ^= 0x40;
    try {
        readImageFromMemory(png, 0);
        FAIL() << "no error";
    } catch (const nxm::DataError& e) {
        EXPECT_EQ(e.message(), "corrupt header");
        EXPECT_NE(std::string(e.file()).find("png.cpp"), std::string::npos) << e.file();
        EXPECT_GT(e.line(), 0);
    }
}

} // namespace
