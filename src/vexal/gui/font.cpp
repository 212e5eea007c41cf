/*
 * Loads a font through stb_truetype, lays out UTF-8 text and blends it into RGBA images. The
 * constructor checks the table directory and the tables that stb reads while loading and
 * measuring, then takes the vertical metrics that set the scale. iterate walks the text one code
 * point at a time with a float pen, reporting each glyph's pixel box and its sub-pixel shifts in
 * eighths. measureText takes the union of those boxes, and fillText centres the text on a point
 * and draws each glyph from a cache keyed by code point, scale and shifts, all while holding
 * mutex_.
 */
#include "vexal/gui/font.h"

#include "nxm/error/error.h"
#include "nxm/math/funcs.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace vexal {

namespace {

// Pen positions and text positions beyond this are off any view; keeping them small keeps
// every float-to-int conversion and every corner sum inside 32 bits.
constexpr float kMaxCoordinate = 16777216.0f;

// Every check throws the same error; only the line passed in tells them apart.
[[noreturn]] void fontError(int line)
{
    throw nxm::DataError("Coudln't load font", __FILE__, line);
}

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A directory entry, with offset and length in bytes from the start of data; present stays false
// when no record has the tag.
struct Table
{
    uint64_t offset = 0;
    uint64_t length = 0;
    bool present = false;
};

// stb_truetype trusts every offset it reads. Before handing it the bytes we make sure that the
// table directory and the tables it reads while loading and measuring lie inside the data.
// Glyph outlines and cmap subtables are read as they are: the font is embedded with the editor.
void checkFontStructure(std::span<const uint8_t> data)
{
    const uint8_t* d = data.data();
    const uint64_t size = data.size();
    // 12 bytes is the smallest directory header; a collection header needs 16, with the first
    // font's offset at byte 12.
    if (size < 12)
        fontError(__LINE__);
    uint64_t start = 0;
    if (std::memcmp(d, "ttcf", 4) == 0) {
        if (size < 16)
            fontError(__LINE__);
        start = be32(d + 12);
    }
    if (start + 12 > size)
        fontError(__LINE__);
    // Records are 16 bytes each after the 12-byte header, so 10 tables need start + 172 bytes. The
    // sums are taken in 64 bits, so they cannot wrap.
    const uint32_t numTables = be16(d + start + 4);
    if (start + 12 + 16ull * numTables > size)
        fontError(__LINE__);
    for (uint32_t i = 0; i < numTables; ++i) {
        const uint8_t* rec = d + start + 12 + 16 * i;
        if (uint64_t(be32(rec + 8)) + be32(rec + 12) > size)
            fontError(__LINE__);
    }

    auto find = [&](const char* tag) {
        Table t;
        for (uint32_t i = 0; i < numTables; ++i) {
            const uint8_t* rec = d + start + 12 + 16 * i;
            if (std::memcmp(rec, tag, 4) == 0) {
                t = {be32(rec + 8), be32(rec + 12), true};
                break;
            }
        }
        return t;
    };

    const Table cmap = find("cmap"), head = find("head"), hhea = find("hhea"), hmtx = find("hmtx"),
                maxp = find("maxp"), loca = find("loca"), glyf = find("glyf"), kern = find("kern"),
                cff = find("CFF ");
    // The minimum lengths cover the fields read below: cmap's subtable count at byte 2, hhea's
    // metrics count at byte 34 and head's location format at byte 50.
    if (!cmap.present || cmap.length < 4 || !head.present || head.length < 54 || !hhea.present ||
        hhea.length < 36 || !hmtx.present)
        fontError(__LINE__);

    // Subtable records are 8 bytes each after cmap's 4-byte header, and each offset must leave
    // room for a 2-byte format inside cmap.
    const uint32_t numSubtables = be16(d + cmap.offset + 2);
    if (4 + 8ull * numSubtables > cmap.length)
        fontError(__LINE__);
    for (uint32_t i = 0; i < numSubtables; ++i)
        if (be32(d + cmap.offset + 4 + 8 * i + 4) + 2ull > cmap.length)
            fontError(__LINE__);

    // Without a readable maxp the count becomes 0xffff, which the glyf branch rejects.
    const uint32_t numGlyphs = maxp.present && maxp.length >= 6 ? be16(d + maxp.offset + 4) : 0xffff;
    const uint32_t numHMetrics = be16(d + hhea.offset + 34);
    // hmtx holds numHMetrics 4-byte pairs, then a 2-byte bearing for each remaining glyph: 300
    // glyphs with 250 pairs need 1000 + 100 = 1100 bytes.
    if (numHMetrics == 0 || 4ull * numHMetrics > hmtx.length)
        fontError(__LINE__);
    if (numGlyphs > numHMetrics && 4ull * numHMetrics + 2ull * (numGlyphs - numHMetrics) > hmtx.length)
        fontError(__LINE__);

    // If there is any subtable, the first one's 18-byte header must fit, and its pair count at
    // byte 10 needs 6 bytes per pair.
    if (kern.present) {
        if (kern.length < 4)
            fontError(__LINE__);
        if (be16(d + kern.offset + 2) >= 1) {
            if (kern.length < 18)
                fontError(__LINE__);
            if (18ull + 6ull * be16(d + kern.offset + 10) > kern.length)
                fontError(__LINE__);
        }
    }

    // loca holds numGlyphs + 1 offsets into glyf. Its 2-byte entries store half the offset and its
    // 4-byte entries store it whole; the offsets must not decrease and must end inside glyf.
    if (glyf.present) {
        const uint32_t locFormat = be16(d + head.offset + 50);
        if (!loca.present || locFormat > 1 || numGlyphs == 0xffff)
            fontError(__LINE__);
        const uint64_t entry = locFormat ? 4 : 2;
        if ((numGlyphs + 1ull) * entry > loca.length)
            fontError(__LINE__);
        uint64_t previous = 0;
        for (uint32_t g = 0; g <= numGlyphs; ++g) {
            const uint8_t* p = d + loca.offset + g * entry;
            const uint64_t at = locFormat ? be32(p) : 2ull * be16(p);
            if (at < previous || at > glyf.length)
                fontError(__LINE__);
            if (g > 0 && at != previous && at - previous < 10)
                fontError(__LINE__); // a glyph shorter than its own header
            previous = at;
        }
    } else if (!cff.present) {
        fontError(__LINE__);
    }
}

// One code point from UTF-8; a malformed sequence yields U+FFFD and skips one byte.
int32_t decodeUtf8(std::string_view s, size_t& i)
{
    constexpr int32_t kReplacement = 0xFFFD;
    const uint8_t b0 = uint8_t(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The lead byte sets how many continuation bytes follow and the least value that length may
    // encode: C3 A9 gives n = 1 and 0x03 << 6 | 0x29 = 0xE9.
    int n;
    int32_t cp, minimum;
    if ((b0 & 0xE0) == 0xC0)
        n = 1, cp = b0 & 0x1F, minimum = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        n = 2, cp = b0 & 0x0F, minimum = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        n = 3, cp = b0 & 0x07, minimum = 0x10000;
    else {
        ++i;
        return kReplacement;
    }
    if (i + n >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= n; ++k) {
        const uint8_t b = uint8_t(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = cp << 6 | (b & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogates are rejected: C0 80 decodes to 0, which
    // is below 0x80, and costs one byte.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += n + 1;
    return cp;
}

bool usableSize(float size) { return size > 0.0f && size <= Font::kMaxTextSize; } // false for NaN

bool usableCoordinate(float v) { return std::fabs(v) < kMaxCoordinate; } // false for NaN and infinities

// Nearest eighth, halves away from zero (std::round's rule).
float quantiseShift(float fraction) { return std::round(8.0f * fraction) / 8.0f; }

size_t hashFloat(float f)
{
    if (f == 0.0f)
        f = 0.0f; // -0 equals +0, so both must hash alike
    return std::hash<float>{}(f);
}

} // namespace

// A multiply-and-xor chain over the code point and the three floats; hashFloat folds -0 into +0.
size_t GlyphKey::toHash() const
{
    size_t h = std::hash<int32_t>{}(ch);
    for (float f : {scale, xShift, yShift})
        h = h * 1000003u ^ hashFloat(f);
    return h;
}

Font::Font(std::span<const uint8_t> fontData) : fontData_(fontData)
{
    checkFontStructure(fontData_);
    const unsigned char* bytes = fontData_.data();
    const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
    if (offset < 0 || !stbtt_InitFont(&fontInfo_, bytes, offset))
        fontError(__LINE__);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&fontInfo_, &ascent, &descent, &lineGap);
    // The scale divides by this; a font without height cannot be measured.
    if (ascent - descent <= 0)
        fontError(__LINE__);
    ascent_ = ascent;
    descent_ = descent;
    lineGap_ = lineGap;
}

// A bad size or origin reports nothing. scale makes ascent minus descent span size pixels, and the
// kerning between the previous and the current code point is added before every character except
// the first.
void Font::iterate(std::string_view text, float size, float fracX, float fracY, CharacterFn fn,
                   void* ctx) const
{
    if (!usableSize(size) || !usableCoordinate(fracX) || !usableCoordinate(fracY))
        return;
    const float scale = size / float(ascent_ - descent_);
    float x = fracX;
    const float y = fracY;
    const float floorY = std::floor(y);
    const int32_t iy = int32_t(floorY);
    const float yShift = quantiseShift(y - floorY);
    int32_t previous = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = i;
        const int32_t ch = decodeUtf8(text, i);
        if (at > 0)
            x += scale * float(stbtt_GetCodepointKernAdvance(&fontInfo_, previous, ch));
        // Once the pen leaves the usable range, the remaining characters are not reported.
        if (!usableCoordinate(x))
            return;
        // x = 10.3 splits into ix = 10 and xShift = round(2.4) / 8 = 0.25.
        const float floorX = std::floor(x);
        const int32_t ix = int32_t(floorX);
        const float xShift = quantiseShift(x - floorX);
        int advance = 0, leftBearing = 0;
        stbtt_GetCodepointHMetrics(&fontInfo_, ch, &advance, &leftBearing);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBoxSubpixel(&fontInfo_, ch, scale, scale, xShift, yShift, &x0, &y0, &x1, &y1);
        fn(ctx, at, ch, nxm::box2i(x0 + ix, y0 + iy, x1 + ix, y1 + iy), scale, xShift, yShift);
        x += float(advance) * scale;
        previous = ch;
    }
}

// Measured at origin 0, 0; text with no reported character gives the empty box at the origin.
nxm::box2i Font::measureText(std::string_view text, float size) const
{
    nxm::box2i box(0, 0, 0, 0);
    bool first = true;
    iterateCharacterPositions(text, size, 0.0f, 0.0f,
                              [&](size_t, int32_t, const nxm::box2i& b, float, float, float) {
                                  if (first) {
                                      box = b;
                                      first = false;
                                  } else {
                                      box = box.expand(b.min).expand(b.max);
                                  }
                              });
    return box;
}

// The first request for a key renders its bitmap at w by h, and later requests return the stored
// image whatever size they pass. renderCount_ counts only these renders.
const ivra::Image<ivra::L8>& Font::glyphImage(const GlyphKey& key, int32_t w, int32_t h)
{
    auto it = glyphCache_.find(key);
    if (it != glyphCache_.end())
        return it->second;
    it = glyphCache_.emplace(key, ivra::Image<ivra::L8>(w, h)).first;
    ivra::Image<ivra::L8>& image = it->second;
    const int glyph = stbtt_FindGlyphIndex(&fontInfo_, key.ch);
    stbtt_MakeGlyphBitmapSubpixel(&fontInfo_, reinterpret_cast<unsigned char*>(image.pixels()), w, h, w,
                                  key.scale, key.scale, key.xShift, key.yShift, glyph);
    ++renderCount_;
    return image;
}

void Font::fillText(ivra::ImageRef<ivra::RGBA> target, std::string_view text, float size,
                    ivra::RGBA textColor, float positionX, float positionY)
{
    // Held for the whole call, so measuring and the glyph cache are used by one thread at a time.
    MutexLock lock(mutex_);
    if (!usableCoordinate(positionX) || !usableCoordinate(positionY))
        return;
    const int32_t pX = int32_t(std::floor(positionX));
    const int32_t pY = int32_t(std::floor(positionY));
    const float fracX = positionX - float(pX);
    const float fracY = positionY - float(pY);

    // The text's box at origin 0, 0 is centred on the whole-pixel point: the box (-1, -10, 29, 3)
    // has centre (14, -3), since -7 / 2 truncates to -3, so pX = 100 gives offsetX = 86.
    const nxm::box2i box = measureText(text, size);
    const int32_t offsetX = pX - (box.min.x() + box.max.x()) / 2;
    const int32_t offsetY = pY - (box.min.y() + box.max.y()) / 2;
    const int32_t targetW = target.w, targetH = target.h;

    iterateCharacterPositions(text, size, fracX, fracY, [&](size_t, int32_t ch, const nxm::box2i& b, float s,
                                                             float xs, float ys) {
        const int32_t w = b.width(), h = b.height();
        const ivra::Image<ivra::L8>& glyph = glyphImage(GlyphKey{ch, s, xs, ys}, w, h);
        const int32_t cornerX = b.min.x() + offsetX, cornerY = b.min.y() + offsetY;
        // Clamping the box to the target, with the coverage pointer starting at the clipped
        // column, keeps every read and write inside both images.
        const int32_t x0 = nxm::clampInt(cornerX, 0, targetW), x1 = nxm::clampInt(cornerX + w, 0, targetW);
        const int32_t y0 = nxm::clampInt(cornerY, 0, targetH), y1 = nxm::clampInt(cornerY + h, 0, targetH);
        for (int32_t y = y0; y < y1; ++y) {
            const ivra::L8* coverage = glyph.pixels() + size_t(y - cornerY) * size_t(w) + (x0 - cornerX);
            ivra::RGBA* d = &target.pixel(x0, y);
            for (int32_t x = x0; x < x1; ++x, ++coverage, ++d) {
                // c weighs the text colour and 255 - c the old one, with 128 added before dividing
                // by 256: c = 128 over 0 with text 255 gives (32640 + 128) >> 8 = 128. Alpha takes
                // the text's value at every pixel written.
                const uint32_t c = coverage->l, keep = 255 - c;
                d->r = uint8_t((textColor.r * c + d->r * keep + 128) >> 8);
                d->g = uint8_t((textColor.g * c + d->g * keep + 128) >> 8);
                d->b = uint8_t((textColor.b * c + d->b * keep + 128) >> 8);
                d->a = textColor.a;
            }
        }
    });
}

size_t Font::glyphRenderCount() const
{
    MutexLock lock(mutex_);
    return renderCount_;
}

size_t Font::cachedGlyphCount() const
{
    MutexLock lock(mutex_);
    return glyphCache_.size();
}

} // namespace vexal
