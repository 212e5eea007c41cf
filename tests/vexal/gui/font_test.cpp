/*
 * Checks vexal::Font against stb_truetype used directly. The Reference helpers recompute pen
 * positions, measured boxes and blended pixels from stb's own metrics and glyph bitmaps, and tests
 * compare the font's output with them. Other groups damage a real font file to require the load
 * error, and probe subpixel quantisation, UTF-8 decoding and degenerate sizes and positions. They
 * also cover clipping through crops, the glyph cache counters and drawing from several threads
 * through one shared Font. Every test reads the same font file once through latoBytes.
 */
#include "vexal/gui/font.h"

#include "nxm/error/error.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using ivra::Image;
using ivra::RGBA;
using nxm::box2i;

// Read once and kept for the whole run; the damaged variants copy it before editing.
const std::vector<uint8_t>& latoBytes()
{
    static const std::vector<uint8_t> bytes =
        testsupport::readFileBytes("/usr/share/fonts/truetype/lato/Lato-Semibold.ttf");
    return bytes;
}

// stb_truetype driven directly: the reference the font's results are checked against.
struct Reference
{
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;

    // Uses the first font in the file and its vertical metrics, the inputs the reference scale is
    // built from.
    Reference()
    {
        const unsigned char* d = latoBytes().data();
        EXPECT_TRUE(stbtt_InitFont(&info, d, stbtt_GetFontOffsetForIndex(d, 0)));
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    }
};

const Reference& reference()
{
    static const Reference r;
    return r;
}

struct Placed
{
    size_t index;
    int32_t ch;
    box2i box;
    float scale, xShift, yShift;
};

// Pen walk for ASCII texts, written out from stb's metrics.
std::vector<Placed> referencePositions(const std::string& text, float size, float fracX, float fracY)
{
    const Reference& r = reference();
    std::vector<Placed> out;
    // The pixel size spans ascent to descent, so scale = size / (ascent - descent).
    const float scale = size / float(r.ascent - r.descent);
    // The pen starts at the fractional offset; the whole pixels are added back per glyph below.
    float x = fracX;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each byte is taken as a code point, which holds only for ASCII text.
        const int32_t ch = uint8_t(text[i]);
        // Kerning with the previous character is added before the current one is placed, scaled
        // like the advance.
        if (i > 0)
            x += scale * float(stbtt_GetCodepointKernAdvance(&r.info, uint8_t(text[i - 1]), ch));
        const float ix = std::floor(x), iy = std::floor(fracY);
        // The fraction is rounded to the nearest eighth and can reach 1. A fraction of 0.9375 is
        // 7.5 eighths, rounded to 8, a shift of 1.0 with the pixel unchanged; 0.3 is 2.4 eighths,
        // rounded to 2, a shift of 0.25.
        const float xs = std::round((x - ix) * 8.0f) / 8.0f, ys = std::round((fracY - iy) * 8.0f) / 8.0f;
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&r.info, ch, scale, scale, xs, ys, &x0, &y0, &x1, &y1);
        // stb's box is relative to the whole-pixel pen, so the floored pen is added back.
        out.push_back({i, ch, box2i(x0 + int(ix), y0 + int(iy), x1 + int(ix), y1 + int(iy)), scale, xs, ys});
        int advance, bearing;
        stbtt_GetCodepointHMetrics(&r.info, ch, &advance, &bearing);
        x += float(advance) * scale;
    }
    return out;
}

box2i referenceMeasure(const std::string& text, float size)
{
    // An empty text leaves the zero box.
    box2i box(0, 0, 0, 0);
    auto placed = referencePositions(text, size, 0.0f, 0.0f);
    for (size_t k = 0; k < placed.size(); ++k) {
        const box2i& b = placed[k].box;
        // The first box, even an empty one, seeds the union; later boxes widen it.
        if (k == 0) {
            box = b;
            continue;
        }
        box.min = {{std::min(box.min.x(), b.min.x()), std::min(box.min.y(), b.min.y())}};
        box.max = {{std::max(box.max.x(), b.max.x()), std::max(box.max.y(), b.max.y())}};
    }
    return box;
}

Image<RGBA> canvas(int w, int h, RGBA fill)
{
    Image<RGBA> img(w, h);
    for (RGBA& p : img.pixelSpan())
        p = fill;
    return img;
}

// What drawing the text centred on (px, py) must give, composed from stb's own glyph bitmaps.
Image<RGBA> referenceDrawing(int w, int h, RGBA background, const std::string& text, float size, RGBA colour,
                             float px, float py)
{
    Image<RGBA> img = canvas(w, h, background);
    // Centring works on the whole-pixel point: the offset is floor(p) minus the truncated centre
    // of the box measured at pen (0,0), while the fraction of p goes into the glyph shifts.
    const int pX = int(std::floor(px)), pY = int(std::floor(py));
    const box2i m = referenceMeasure(text, size);
    const int offX = pX - int(std::trunc((m.min.x() + m.max.x()) / 2.0));
    const int offY = pY - int(std::trunc((m.min.y() + m.max.y()) / 2.0));
    for (const Placed& p : referencePositions(text, size, px - float(pX), py - float(pY))) {
        const int gw = p.box.width(), gh = p.box.height();
        // One extra byte keeps the buffer non-empty for glyphs with no pixels.
        std::vector<unsigned char> coverage(size_t(gw) * size_t(gh) + 1, 0);
        stbtt_MakeCodepointBitmapSubpixel(&reference().info, coverage.data(), gw, gh, gw, p.scale, p.scale,
                                          p.xShift, p.yShift, p.ch);
        for (int gy = 0; gy < gh; ++gy)
            for (int gx = 0; gx < gw; ++gx) {
                const int X = p.box.min.x() + offX + gx, Y = p.box.min.y() + offY + gy;
                // Pixels off the canvas are skipped, so partly visible glyphs are clipped.
                if (X < 0 || Y < 0 || X >= w || Y >= h)
                    continue;
                const unsigned c = coverage[size_t(gy) * size_t(gw) + size_t(gx)];
                RGBA& d = img.pixel(X, Y);
                // Blends with coverage c out of 255, rounding by adding 128 and dividing by 256,
                // and sets alpha to the text colour on every box pixel, even where c is 0. Full
                // white over black gives (255*255 + 128) / 256 = 254.
                d = RGBA{uint8_t((colour.r * c + d.r * (255 - c) + 128) / 256),
                         uint8_t((colour.g * c + d.g * (255 - c) + 128) / 256),
                         uint8_t((colour.b * c + d.b * (255 - c) + 128) / 256), colour.a};
            }
    }
    return img;
}

// First differing pixel as text, or "" when the images are equal.
std::string firstDifference(const Image<RGBA>& a, const Image<RGBA>& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y))) {
                const RGBA p = a.pixel(x, y), q = b.pixel(x, y);
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): (" + std::to_string(p.r) + ", " +
                       std::to_string(p.g) + ", " + std::to_string(p.b) + ", " + std::to_string(p.a) + ") vs (" +
                       std::to_string(q.r) + ", " + std::to_string(q.g) + ", " + std::to_string(q.b) + ", " +
                       std::to_string(q.a) + ")";
            }
    return "";
}

struct Seen
{
    size_t index;
    int32_t ch;
    box2i box;
    float scale, xShift, yShift;
};

// Collects the callback arguments in call order, for direct comparison with referencePositions.
std::vector<Seen> positions(const vexal::Font& font, std::string_view text, float size, float fx, float fy)
{
    std::vector<Seen> out;
    font.iterateCharacterPositions(text, size, fx, fy,
                                   [&](size_t i, int32_t ch, const box2i& b, float s, float xs, float ys) {
                                       out.push_back({i, ch, b, s, xs, ys});
                                   });
    return out;
}

// ---------------------------------------------------------------------------------------------

TEST(Font, VerticalMetricsComeFromTheHheaTable)
{
    const std::vector<uint8_t>& bytes = latoBytes();
    vexal::Font font(bytes);
    // Find hhea in the table directory by hand and read its signed big-endian fields.
    const int numTables = bytes[4] << 8 | bytes[5];
    const uint8_t* hhea = nullptr;
    for (int i = 0; i < numTables; ++i) {
        // Table records follow the 12-byte header, 16 bytes each: tag, checksum, offset, length.
        const uint8_t* rec = bytes.data() + 12 + 16 * i;
        if (std::memcmp(rec, "hhea", 4) == 0)
            hhea = bytes.data() + (uint32_t(rec[8]) << 24 | uint32_t(rec[9]) << 16 | uint32_t(rec[10]) << 8 | rec[11]);
    }
    ASSERT_NE(hhea, nullptr);
    auto s16 = [](const uint8_t* p) { return int32_t(int16_t(uint16_t(p[0] << 8 | p[1]))); };
    // Ascender, descender and line gap sit at offsets 4, 6 and 8 of the table.
    EXPECT_EQ(font.ascent(), s16(hhea + 4));
    EXPECT_EQ(font.descent(), s16(hhea + 6));
    EXPECT_EQ(font.lineGap(), s16(hhea + 8));
    EXPECT_GT(font.ascent(), 0);
    EXPECT_LT(font.descent(), 0);
}

// ---------------------------------------------------------------------------------------------

struct TableRecord
{
    size_t record;
    uint32_t offset, length;
};

// Returns the record's position and the table's offset and length. Record 0 means not found, since
// records start at byte 12; a missing required table fails the test but still returns zeros.
TableRecord findTable(const std::vector<uint8_t>& bytes, const char* tag, bool required = true)
{
    const int numTables = bytes[4] << 8 | bytes[5];
    for (int i = 0; i < numTables; ++i) {
        const size_t rec = 12 + 16 * size_t(i);
        if (std::memcmp(bytes.data() + rec, tag, 4) == 0) {
            auto u32 = [&](size_t at) {
                return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                       bytes[at + 3];
            };
            return {rec, u32(rec + 8), u32(rec + 12)};
        }
    }
    if (required)
        ADD_FAILURE() << "no table " << tag;
    return {0, 0, 0};
}

// Big-endian writes, the byte order of the font format.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, uint16_t(v >> 16));
    put16(b, at + 2, uint16_t(v));
}

struct BadFont
{
    const char* name;
    std::vector<uint8_t> (*make)();
};

void PrintTo(const BadFont& b, std::ostream* os) { *os << b.name; }

// Headers too short or absent, then the real file cut short or with one field changed to point
// outside the data or to remove something loading needs.
const BadFont kBadFonts[] = {
    {"empty", [] { return std::vector<uint8_t>(); }},
    {"three bytes", [] { return std::vector<uint8_t>{'a', 'b', 'c'}; }},
    {"zeros", [] { return std::vector<uint8_t>(4096, 0); }},
    {"text", [] { std::string s = "this is not a TrueType font at all, just words"; return std::vector<uint8_t>(s.begin(), s.end()); }},
    {"collection pointing past the end",
     [] {
         // A collection header claiming one font, whose offset entry at byte 12 is then set far
         // past the 16 bytes given.
         std::vector<uint8_t> b = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
         put32(b, 12, 0x7fffff00);
         return b;
     }},
    {"directory only", [] { auto b = latoBytes(); b.resize(12); return b; }},
    {"cut inside the directory", [] { auto b = latoBytes(); b.resize(100); return b; }},
    {"cut in half", [] { auto b = latoBytes(); b.resize(b.size() / 2); return b; }},
    {"last table one byte short",
     [] {
         auto b = latoBytes();
         size_t end = 0;
         // end is the furthest end of any listed table present in the file; cutting one byte below
         // it leaves that table one byte short.
         for (const char* tag : {"cmap", "head", "hhea", "hmtx", "maxp", "loca", "glyf", "kern", "GPOS", "GSUB",
                                 "name", "post", "OS/2", "GDEF", "gasp", "fpgm", "prep", "cvt "})
             if (const TableRecord t = findTable(b, tag, false); t.record)
                 end = std::max<size_t>(end, size_t(t.offset) + t.length);
         b.resize(end - 1);
         return b;
     }},
    {"table length past the end",
     [] {
         auto b = latoBytes();
         // Byte 12 of a table record is its length field.
         put32(b, findTable(b, "cmap").record + 12, 0x7fffffff);
         return b;
     }},
    {"no cmap",
     [] {
         auto b = latoBytes();
         // Renaming the tag hides the table while leaving every byte in place.
         std::memcpy(b.data() + findTable(b, "cmap").record, "xxxx", 4);
         return b;
     }},
    {"no horizontal metrics",
     [] {
         auto b = latoBytes();
         // hhea + 34 holds the count of horizontal metrics; zero leaves no advances.
         put16(b, findTable(b, "hhea").offset + 34, 0);
         return b;
     }},
    {"glyph offsets past the glyph table",
     [] {
         auto b = latoBytes();
         const TableRecord loca = findTable(b, "loca"), head = findTable(b, "head");
         // head + 51 is the low byte of the offset-format flag: 1 selects 32-bit loca entries, 0
         // selects 16-bit entries stored halved. Either way the last loca entry is set far past
         // the glyph table.
         const bool longOffsets = b[head.offset + 51] == 1;
         if (longOffsets)
             put32(b, loca.offset + loca.length - 4, 0x7ffffff0);
         else
             put16(b, loca.offset + loca.length - 2, 0xfff0);
         return b;
     }},
    {"no height",
     [] {
         auto b = latoBytes();
         const uint32_t hhea = findTable(b, "hhea").offset;
         // A zero ascender and descender make ascent - descent, the divisor of the scale, zero.
         put16(b, hhea + 4, 0);
         put16(b, hhea + 6, 0);
         return b;
     }},
};

class FontBadData : public ::testing::TestWithParam<BadFont>
{
};

TEST_P(FontBadData, FailsWithTheLoadError)
{
    // Any other exception type escapes the catch and fails the test.
    const std::vector<uint8_t> bytes = GetParam().make();
    try {
        vexal::Font font(bytes);
        FAIL() << "loaded " << GetParam().name;
    } catch (const nxm::DataError& e) {
        EXPECT_STREQ(e.what(), "Coudln't load font");
    }
}

INSTANTIATE_TEST_SUITE_P(Font, FontBadData, ::testing::ValuesIn(kBadFonts),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(uint8_t(c)))
                                     c = '_';
                             return n;
                         });

TEST(Font, TheUntouchedFileLoads)
{
    // The control for the table above: the same bytes before any damage.
    EXPECT_NO_THROW(vexal::Font font(latoBytes()));
}

// ---------------------------------------------------------------------------------------------

struct TextCase
{
    const char* text;
    float size;
    float fracX, fracY;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" at " << c.size << " px, pen (" << c.fracX << ", " << c.fracY << ")";
}

// Fractional pens on both axes, a kerning pair, descenders, spaces at the ends and a text of
// spaces only.
const TextCase kTexts[] = {
    {"-12.5", 9.5f, 0.0f, 0.0f},      {"-12.5", 9.5f, 0.25f, 0.5f},   {"AV", 20.0f, 0.0f, 0.0f},
    {"AVATAR Wave", 17.0f, 0.6f, 0.1f}, {"Kestrune", 13.0f, 0.9375f, 0.0f}, {"0.00 dB", 11.25f, 0.3f, 0.7f},
    {"Hg|jy", 40.0f, 0.0f, 0.99f},    {" a b ", 12.0f, 0.5f, 0.5f},   {"  ", 12.0f, 0.0f, 0.0f},
    {"100 %", 7.0f, 0.0625f, 0.0625f},
};

class FontText : public ::testing::TestWithParam<TextCase>
{
protected:
    vexal::Font font{latoBytes()};
};

// Compared with exact equality, so the font must reproduce the reference arithmetic bit for bit.
TEST_P(FontText, CharacterPositionsFollowStbMetrics)
{
    const TextCase& c = GetParam();
    const auto got = positions(font, c.text, c.size, c.fracX, c.fracY);
    const auto want = referencePositions(c.text, c.size, c.fracX, c.fracY);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].index, want[k].index);
        EXPECT_EQ(got[k].ch, want[k].ch);
        EXPECT_EQ(got[k].box, want[k].box);
        EXPECT_EQ(got[k].scale, want[k].scale);
        EXPECT_EQ(got[k].xShift, want[k].xShift);
        EXPECT_EQ(got[k].yShift, want[k].yShift);
        // Eighths of a pixel, 0 to 1 inclusive.
        for (float s : {got[k].xShift, got[k].yShift}) {
            EXPECT_GE(s, 0.0f);
            EXPECT_LE(s, 1.0f);
            EXPECT_EQ(s * 8.0f, std::floor(s * 8.0f));
        }
    }
}

TEST_P(FontText, MeasureIsTheUnionOfTheCharacterBoxes)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(font.measureText(c.text, c.size), referenceMeasure(c.text, c.size));
}

TEST_P(FontText, DrawingMatchesStbGlyphsCentredOnThePoint)
{
    const TextCase& c = GetParam();
    const RGBA background{20, 40, 60, 0}, colour{250, 200, 10, 99};
    // The pen sits near the middle of a 120 x 80 canvas with the case's fractions, so the split
    // into floor and fraction is exercised.
    const float px = 60.0f + c.fracX, py = 40.0f + c.fracY;
    Image<RGBA> got = canvas(120, 80, background);
    font.fillText(got, c.text, c.size, colour, px, py);
    EXPECT_EQ(firstDifference(got, referenceDrawing(120, 80, background, c.text, c.size, colour, px, py)), "");
}

INSTANTIATE_TEST_SUITE_P(Font, FontText, ::testing::ValuesIn(kTexts));

TEST(Font, CentringTruncatesTowardZero)
{
    // The centre of a box whose coordinate sum is odd and negative rounds toward zero, not down:
    // find such a text, then check that the ink sits where that rule puts it.
    vexal::Font font(latoBytes());
    const std::string texts[] = {"-12.5", "x", "o", "ao", "-", "Wave", "e", "m"};
    const float sizes[] = {9.5f, 10.0f, 11.0f, 12.0f, 13.0f, 15.0f};
    bool found = false;
    for (const std::string& t : texts)
        for (float size : sizes) {
            const box2i m = font.measureText(t, size);
            // Only boxes whose vertical sum is odd and negative tell truncation from flooring: a
            // sum of -7 truncates to -3 but floors to -4.
            if ((m.min.y() + m.max.y()) % 2 == 0 || m.min.y() + m.max.y() > 0)
                continue;
            found = true;
            Image<RGBA> img = canvas(80, 60, RGBA{0, 0, 0, 0});
            font.fillText(img, t, size, RGBA{255, 255, 255, 255}, 40.0f, 30.0f);
            // Every glyph box is shifted by the offset; the rows of the whole text box are
            // 30 - trunc((miny + maxy) / 2) + [miny, maxy).
            const int offY = 30 - (m.min.y() + m.max.y() + 1) / 2; // the sum is odd and negative
            // Alpha rather than colour marks the rows: every pixel in a glyph box takes the text
            // alpha, so the alpha rows span the whole box.
            int inkMin = 1000, inkMax = -1;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 80; ++x)
                    if (img.pixel(x, y).a != 0)
                        inkMin = std::min(inkMin, y), inkMax = std::max(inkMax, y);
            EXPECT_EQ(inkMin, m.min.y() + offY) << t << " " << size;
            EXPECT_EQ(inkMax + 1, m.max.y() + offY) << t << " " << size;
        }
    EXPECT_TRUE(found) << "no text with an odd negative vertical sum";
}

TEST(Font, InkIsCentredOnThePoint)
{
    vexal::Font font(latoBytes());
    for (const TextCase& c : kTexts) {
        const box2i m = font.measureText(c.text, c.size);
        // An empty measurement has no centre to test.
        if (m.empty())
            continue;
        Image<RGBA> img = canvas(120, 80, RGBA{0, 0, 0, 0});
        const float px = 60.0f + c.fracX, py = 40.0f + c.fracY;
        font.fillText(img, c.text, c.size, RGBA{255, 255, 255, 255}, px, py);
        // The red channel marks real ink; the 2-pixel tolerance allows for box edges with no ink.
        int minX = 1000, minY = 1000, maxX = -1, maxY = -1;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                if (img.pixel(x, y).r != 0)
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        if (maxX < 0)
            continue; // only spaces
        // The measured box is the glyph boxes (a pixel wider than the ink at most on each side).
        EXPECT_NEAR((minX + maxX + 1) / 2.0, px, 2.0) << c.text;
        EXPECT_NEAR((minY + maxY + 1) / 2.0, py, 2.0) << c.text;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(Font, FullCoverageOfWhiteOverBlackGives254)
{
    vexal::Font font(latoBytes());
    Image<RGBA> img = canvas(80, 80, RGBA{0, 0, 0, 0});
    // The tall "l" at 60 px holds fully covered pixels, and the blend's rounding turns full white
    // over black into 254, not 255.
    font.fillText(img, "l", 60.0f, RGBA{255, 255, 255, 255}, 40.0f, 40.0f);
    int brightest = 0;
    for (const RGBA& p : img.pixelSpan())
        brightest = std::max<int>(brightest, p.r);
    EXPECT_EQ(brightest, 254);
}

TEST(Font, EveryPixelOfTheGlyphBoxTakesTheTextAlpha)
{
    vexal::Font font(latoBytes());
    const RGBA background{10, 20, 30, 200};
    Image<RGBA> img = canvas(80, 80, background);
    font.fillText(img, "T", 40.0f, RGBA{255, 255, 255, 7}, 40.0f, 40.0f);
    const box2i m = font.measureText("T", 40.0f);
    // Integer division truncates toward zero, matching the centring rule; the point is whole, so
    // no fractional shift enters.
    const int offX = 40 - (m.min.x() + m.max.x()) / 2, offY = 40 - (m.min.y() + m.max.y()) / 2;
    const box2i drawn(m.min.x() + offX, m.min.y() + offY, m.max.x() + offX, m.max.y() + offY);
    int untouchedColourInBox = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            const RGBA p = img.pixel(x, y);
            if (drawn.contains({{x, y}})) {
                EXPECT_EQ(p.a, 7) << x << "," << y;
                // Zero coverage keeps each channel: (10*255 + 128) / 256 is still 10, and likewise
                // for 20 and 30.
                if (p.r == background.r && p.g == background.g && p.b == background.b)
                    ++untouchedColourInBox;
            } else {
                EXPECT_EQ(p, background) << x << "," << y;
            }
        }
    // A "T" leaves empty corners under its bar: zero coverage keeps the colour.
    EXPECT_GT(untouchedColourInBox, 0);
}

// ---------------------------------------------------------------------------------------------

TEST(Font, AGlyphIsRasterisedOncePerKey)
{
    vexal::Font font(latoBytes());
    // A rasterised glyph is keyed by code point, scale and both shifts; the set counts the
    // distinct keys a text needs at given pen fractions.
    auto keysOf = [&](const char* text, float size, float fx, float fy) {
        std::set<std::tuple<int32_t, float, float, float>> keys;
        for (const Seen& s : positions(font, text, size, fx, fy))
            keys.insert({s.ch, s.scale, s.xShift, s.yShift});
        return keys;
    };
    Image<RGBA> first = canvas(100, 40, RGBA{0, 0, 0, 0});
    font.fillText(first, "-12.5 1111", 9.5f, RGBA{255, 255, 255, 255}, 50.25f, 20.5f);
    auto keys = keysOf("-12.5 1111", 9.5f, 0.25f, 0.5f);
    // Both counters match after the first draw, so a repeated character rasterises once per
    // distinct key.
    EXPECT_EQ(font.glyphRenderCount(), keys.size());
    EXPECT_EQ(font.cachedGlyphCount(), keys.size());

    // Same fraction, same and other whole-pixel positions: nothing new to rasterise.
    Image<RGBA> second = canvas(100, 40, RGBA{0, 0, 0, 0});
    font.fillText(second, "-12.5 1111", 9.5f, RGBA{255, 255, 255, 255}, 50.25f, 20.5f);
    font.fillText(second, "-12.5 1111", 9.5f, RGBA{255, 255, 255, 255}, 50.25f, 20.5f);
    EXPECT_EQ(font.glyphRenderCount(), keys.size());
    Image<RGBA> moved = canvas(100, 40, RGBA{0, 0, 0, 0});
    // 47.25, 13.5 keeps the fractions 0.25 and 0.5; only the whole pixels change.
    font.fillText(moved, "-12.5 1111", 9.5f, RGBA{255, 255, 255, 255}, 47.25f, 13.5f);
    EXPECT_EQ(font.glyphRenderCount(), keys.size());

    // Another fraction adds exactly the keys not seen yet.
    for (const auto& k : keysOf("-12.5 1111", 9.5f, 0.625f, 0.0f))
        keys.insert(k);
    // 30.625, 10.0 gives the fractions 0.625 and 0.
    font.fillText(moved, "-12.5 1111", 9.5f, RGBA{255, 255, 255, 255}, 30.625f, 10.0f);
    EXPECT_EQ(font.glyphRenderCount(), keys.size());
    EXPECT_EQ(font.cachedGlyphCount(), keys.size());

    // A cached glyph draws the same pixels as a freshly rendered one.
    Image<RGBA> cold = canvas(100, 40, RGBA{0, 0, 0, 0});
    // A fresh Font rasterises on demand, giving the uncached result to compare against.
    vexal::Font(latoBytes()).fillText(cold, "-12.5 1111", 9.5f, RGBA{255, 255, 255, 255}, 50.25f, 20.5f);
    Image<RGBA> warm = canvas(100, 40, RGBA{0, 0, 0, 0});
    font.fillText(warm, "-12.5 1111", 9.5f, RGBA{255, 255, 255, 255}, 50.25f, 20.5f);
    EXPECT_EQ(firstDifference(warm, cold), "");
}

// ---------------------------------------------------------------------------------------------

struct ClipCase
{
    const char* name;
    int cropX, cropY, cropW, cropH;
};

// The text is centred on (40.375, 25.5) of a 80 x 50 picture and about 60 x 20 pixels large.
const ClipCase kClips[] = {
    {"left", 25, 0, 55, 50},   {"top", 0, 22, 80, 28},     {"left_and_top", 30, 21, 40, 20},
    {"right", 0, 0, 45, 50},   {"bottom", 0, 0, 80, 28},   {"all_sides", 20, 20, 25, 8},
    {"inside", 2, 3, 76, 44},  {"one_pixel", 40, 25, 1, 1}, {"outside", 0, 0, 5, 5},
};

class FontClip : public ::testing::TestWithParam<ClipCase>
{
};

TEST_P(FontClip, ClippedTextShowsTheSamePixelsAsUnclipped)
{
    const ClipCase& c = GetParam();
    vexal::Font font(latoBytes());
    const RGBA background{5, 6, 7, 8}, colour{200, 100, 50, 150};
    const char* text = "Kestrune -12.5";
    Image<RGBA> whole = canvas(80, 50, background);
    // The unclipped drawing is the reference for every crop.
    font.fillText(whole, text, 22.0f, colour, 40.375f, 25.5f);

    // Drawn through a crop of a larger picture, whose pixels outside the crop must stay untouched.
    const RGBA sentinel{1, 2, 3, 4};
    Image<RGBA> big = canvas(80, 50, sentinel);
    // The crop's origin is subtracted from the pen, so the text lands on the same pixels of big.
    auto view = ivra::crop(big, c.cropX, c.cropY, c.cropX + c.cropW, c.cropY + c.cropH);
    for (int y = 0; y < c.cropH; ++y)
        for (int x = 0; x < c.cropW; ++x)
            view.pixel(x, y) = background;
    font.fillText(view, text, 22.0f, colour, 40.375f - float(c.cropX), 25.5f - float(c.cropY));

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool inside = x >= c.cropX && x < c.cropX + c.cropW && y >= c.cropY && y < c.cropY + c.cropH;
            // Pixels inside the crop must equal the unclipped drawing, and those outside keep the
            // sentinel, so nothing is written past the view.
            ASSERT_EQ(big.pixel(x, y), inside ? whole.pixel(x, y) : sentinel) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Font, FontClip, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct ShiftCase
{
    float frac;
    float shift; // the quantised shift of the first character
    int whole;   // the whole pixel the pen starts in
};

// 0.0624 is 0.4992 eighths and rounds to 0, while 0.0625 is exactly half an eighth and rounds up
// to 0.125. -0.25 floors to pixel -1 with fraction 0.75. 3.3125 is pixel 3 plus 2.5 eighths,
// rounded to 0.375. 0.9375 rounds to a full 1.0 without moving to the next pixel.
const ShiftCase kShifts[] = {
    {0.0f, 0.0f, 0}, {0.0624f, 0.0f, 0}, {0.0625f, 0.125f, 0}, {0.1875f, 0.25f, 0}, {0.5f, 0.5f, 0},
    {0.9374f, 0.875f, 0}, {0.9375f, 1.0f, 0}, {0.99f, 1.0f, 0}, {-0.25f, 0.75f, -1}, {-1.0f, 0.0f, -1},
    {3.3125f, 0.375f, 3},
};

class FontShift : public ::testing::TestWithParam<ShiftCase>
{
};

TEST_P(FontShift, FirstCharacterShiftsAreNearestEighths)
{
    const ShiftCase& c = GetParam();
    vexal::Font font(latoBytes());
    const Reference& r = reference();
    // The same scale as referencePositions: size over ascent minus descent.
    const float scale = 30.0f / float(r.ascent - r.descent);
    for (bool vertical : {false, true}) {
        // Each case is applied to x alone, then to y alone, with the other axis at 0.
        const auto seen = positions(font, "b", 30.0f, vertical ? 0.0f : c.frac, vertical ? c.frac : 0.0f);
        ASSERT_EQ(seen.size(), 1u);
        const float xs = vertical ? 0.0f : c.shift, ys = vertical ? c.shift : 0.0f;
        EXPECT_EQ(seen[0].xShift, xs);
        EXPECT_EQ(seen[0].yShift, ys);
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&r.info, 'b', scale, scale, xs, ys, &x0, &y0, &x1, &y1);
        const int dx = vertical ? 0 : c.whole, dy = vertical ? c.whole : 0;
        // The box is stb's subpixel box shifted by the whole pixel the pen started in.
        EXPECT_EQ(seen[0].box, box2i(x0 + dx, y0 + dy, x1 + dx, y1 + dy));
    }
}

INSTANTIATE_TEST_SUITE_P(Font, FontShift, ::testing::ValuesIn(kShifts));

// ---------------------------------------------------------------------------------------------

struct Utf8Case
{
    const char* name;
    std::string text;
    std::vector<std::pair<size_t, int32_t>> codePoints;
};

// index is the byte offset of each code point's first byte. Each rejected byte becomes its own
// U+FFFD at its own offset, and decoding resumes at the next byte.
const Utf8Case kUtf8[] = {
    {"ascii", "a1", {{0, 'a'}, {1, '1'}}},
    {"two_bytes", "\xC3\xA9" "1", {{0, 0xE9}, {2, '1'}}},
    {"three_bytes", "\xE2\x82\xAC" "5", {{0, 0x20AC}, {3, '5'}}},
    {"four_bytes", "x\xF0\x9F\x98\x80", {{0, 'x'}, {1, 0x1F600}}},
    {"stray_continuation", "\x80" "A", {{0, 0xFFFD}, {1, 'A'}}},
    {"cut_sequence", "\xE2\x82" "A", {{0, 0xFFFD}, {1, 0xFFFD}, {2, 'A'}}},
    {"cut_at_end", "A\xC3", {{0, 'A'}, {1, 0xFFFD}}},
    {"overlong", "\xC0\xAF", {{0, 0xFFFD}, {1, 0xFFFD}}},
    {"surrogate", "\xED\xA0\x80", {{0, 0xFFFD}, {1, 0xFFFD}, {2, 0xFFFD}}},
    {"beyond_unicode", "\xF4\x90\x80\x80", {{0, 0xFFFD}, {1, 0xFFFD}, {2, 0xFFFD}, {3, 0xFFFD}}},
    {"invalid_lead", "\xFF" "b", {{0, 0xFFFD}, {1, 'b'}}},
};

class FontUtf8 : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(FontUtf8, CodePointsAndByteIndices)
{
    const Utf8Case& c = GetParam();
    vexal::Font font(latoBytes());
    const auto seen = positions(font, c.text, 12.0f, 0.0f, 0.0f);
    ASSERT_EQ(seen.size(), c.codePoints.size());
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].index, c.codePoints[k].first) << k;
        EXPECT_EQ(seen[k].ch, c.codePoints[k].second) << k;
    }
    // Drawing such a text is as safe as measuring it.
    Image<RGBA> img = canvas(40, 20, RGBA{0, 0, 0, 0});
    // Drawing the same text must finish without failing; its pixels are not checked.
    font.fillText(img, c.text, 12.0f, RGBA{255, 255, 255, 255}, 20.0f, 10.0f);
}

INSTANTIATE_TEST_SUITE_P(Font, FontUtf8, ::testing::ValuesIn(kUtf8),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct NothingCase
{
    const char* name;
    const char* text;
    float size, x, y;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Empty text, non-positive, non-finite or huge sizes, and non-finite or far-away positions.
const NothingCase kNothing[] = {
    {"empty_text", "", 12.0f, 20.0f, 10.0f},     {"zero_size", "Ab", 0.0f, 20.0f, 10.0f},
    {"negative_size", "Ab", -12.0f, 20.0f, 10.0f}, {"nan_size", "Ab", kNaN, 20.0f, 10.0f},
    {"infinite_size", "Ab", kInf, 20.0f, 10.0f},  {"huge_size", "Ab", 1e9f, 20.0f, 10.0f},
    {"nan_x", "Ab", 12.0f, kNaN, 10.0f},          {"infinite_y", "Ab", 12.0f, 20.0f, -kInf},
    {"far_away", "Ab", 12.0f, 3e9f, 10.0f},
};

class FontNothing : public ::testing::TestWithParam<NothingCase>
{
};

TEST_P(FontNothing, DrawsNothing)
{
    const NothingCase& c = GetParam();
    vexal::Font font(latoBytes());
    const RGBA background{9, 9, 9, 9};
    Image<RGBA> img = canvas(40, 20, background);
    font.fillText(img, c.text, c.size, RGBA{255, 255, 255, 255}, c.x, c.y);
    // The whole canvas must be unchanged.
    EXPECT_EQ(firstDifference(img, canvas(40, 20, background)), "");
    // Measuring takes no position, so it is checked only where the damage lies in the text or the
    // size; there the box must be zero and nothing may be rasterised.
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || std::fabs(c.x) > 1e8f)
        return;
    EXPECT_EQ(font.measureText(c.text, c.size), box2i(0, 0, 0, 0));
    EXPECT_EQ(font.glyphRenderCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Font, FontNothing, ::testing::ValuesIn(kNothing),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Font, ASpaceAddsOnlyItsPenPosition)
{
    vexal::Font font(latoBytes());
    // A trailing space yields a character with an empty box at its pen position.
    const auto seen = positions(font, "a ", 20.0f, 0.0f, 0.0f);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[1].box.empty());
    const box2i a = seen[0].box, pen = seen[1].box;
    // Measuring extends the union only to the space's min corner, the pen point, and a text of a
    // single space measures as the zero box.
    EXPECT_EQ(font.measureText("a ", 20.0f),
              box2i(std::min(a.min.x(), pen.min.x()), std::min(a.min.y(), pen.min.y()),
                    std::max(a.max.x(), pen.min.x()), std::max(a.max.y(), pen.min.y())));
    EXPECT_EQ(font.measureText(" ", 20.0f), box2i(0, 0, 0, 0));
}

// ---------------------------------------------------------------------------------------------

struct KeyCase
{
    vexal::GlyphKey a, b;
    bool equal;
};

// The fields are code point, scale and the two shifts. 0.0 and -0.0 compare equal, so their keys
// must hash alike too.
const KeyCase kKeys[] = {
    {{65, 0.01f, 0.5f, 0.0f}, {65, 0.01f, 0.5f, 0.0f}, true},
    {{65, 0.01f, 0.0f, 0.0f}, {65, 0.01f, -0.0f, -0.0f}, true},
    {{65, 0.01f, 0.5f, 0.0f}, {66, 0.01f, 0.5f, 0.0f}, false},
    {{65, 0.01f, 0.5f, 0.0f}, {65, 0.02f, 0.5f, 0.0f}, false},
    {{65, 0.01f, 0.5f, 0.0f}, {65, 0.01f, 0.625f, 0.0f}, false},
    {{65, 0.01f, 0.5f, 0.0f}, {65, 0.01f, 0.5f, 1.0f}, false},
    {{65, 0.01f, 0.5f, 0.25f}, {65, 0.01f, 0.25f, 0.5f}, false},
};

TEST(GlyphKey, EqualKeysHashAlike)
{
    for (const KeyCase& c : kKeys) {
        // Both opEquals and operator== are checked, with the arguments in opposite orders.
        EXPECT_EQ(c.a.opEquals(c.b), c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        if (c.equal) {
            EXPECT_EQ(c.a.toHash(), c.b.toHash());
        }
    }
    // Swapped shifts are different glyphs and should not collide by construction.
    EXPECT_NE(kKeys[6].a.toHash(), kKeys[6].b.toHash());
}

// ---------------------------------------------------------------------------------------------

struct Job
{
    const char* text;
    float size, x, y;
};

// Repeated texts at different fractions and sizes share some keys and differ in others.
const Job kJobs[] = {
    {"-12.5", 9.5f, 30.25f, 12.5f},  {"0.00 dB", 11.0f, 40.6f, 30.1f},  {"Kestrune", 13.0f, 50.0f, 50.875f},
    {"100 %", 9.5f, 20.3f, 70.7f},   {"-12.5", 9.5f, 70.125f, 12.0f},   {"AV Wave", 15.0f, 60.9f, 90.4f},
};

// Each thread draws every job into its own picture, starting at a different job.
Image<RGBA> drawJobs(vexal::Font& font, size_t first, int rounds)
{
    Image<RGBA> img = canvas(100, 100, RGBA{0, 0, 0, 0});
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < std::size(kJobs); ++k) {
            // Each thread starts at a different job, so the threads ask for glyphs in different
            // orders.
            const Job& j = kJobs[(first + k) % std::size(kJobs)];
            // k runs to 5, so red reaches 200 and blue stays at 55 or more, both within a byte.
            font.fillText(img, j.text, j.size, RGBA{uint8_t(40 * k), 255, uint8_t(255 - 40 * k), 200}, j.x, j.y);
        }
    return img;
}

TEST(FontThreads, SeveralThreadsDrawWhatOneThreadDraws)
{
    constexpr int kThreads = 4, kRounds = 3;
    std::vector<Image<RGBA>> expected;
    {
        // A separate Font draws each thread's sequence serially to give the expected images.
        vexal::Font alone(latoBytes());
        for (int t = 0; t < kThreads; ++t)
            expected.push_back(drawJobs(alone, size_t(t), kRounds));
    }
    vexal::Font shared(latoBytes());
    std::vector<Image<RGBA>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { got[size_t(t)] = drawJobs(shared, size_t(t), kRounds); });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(firstDifference(got[size_t(t)], expected[size_t(t)]), "") << "thread " << t;

    // Every glyph was still rasterised once, whoever needed it first.
    std::set<std::tuple<int32_t, float, float, float>> keys;
    // Keys are gathered at each job's pen fractions; the render count must equal their number, so
    // no glyph is rasterised twice by threads that need it at the same time.
    for (const Job& j : kJobs)
        for (const Seen& s : positions(shared, j.text, j.size, j.x - std::floor(j.x), j.y - std::floor(j.y)))
            keys.insert({s.ch, s.scale, s.xShift, s.yShift});
    EXPECT_EQ(shared.glyphRenderCount(), keys.size());
}

} // namespace
