#pragma once
// vexal.gui.font: short TrueType texts, measured and drawn centred on a point.
// Glyph coverage images are cached per (character, scale, sub-pixel shift) and never evicted.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "vexal/core/lock.h"

#include <stb/stb_truetype.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace vexal {

// Shifts are multiples of 1/8 in [0, 1], so a key's floats compare exactly.
struct GlyphKey
{
    int32_t ch = 0; // Unicode code point
    float scale = 0.0f;
    float xShift = 0.0f;
    float yShift = 0.0f;

    size_t toHash() const;
    bool opEquals(const GlyphKey& o) const
    {
        return ch == o.ch && scale == o.scale && xShift == o.xShift && yShift == o.yShift;
    }
    bool operator==(const GlyphKey& o) const { return opEquals(o); }
};

struct GlyphKeyHash
{
    size_t operator()(const GlyphKey& k) const { return k.toHash(); }
};

class Font
{
public:
    // Texts larger than this, or with a size that is not a positive finite number, measure as
    // (0, 0, 0, 0) and draw nothing: a glyph box must fit the integer arithmetic and memory.
    static constexpr float kMaxTextSize = 4096.0f;

    // Keeps a reference to fontData, which must outlive the font.
    // Throws nxm::DataError("Coudln't load font") when the data is not a font we can read.
    explicit Font(std::span<const uint8_t> fontData);
    ~Font() = default;

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Vertical metrics in font units, from the font's hhea table.
    int32_t ascent() const { return ascent_; }
    int32_t descent() const { return descent_; }
    int32_t lineGap() const { return lineGap_; }

    // Calls callback(byteIndex, codePoint, pixelBox, scale, xShift, yShift) on the calling thread,
    // once per code point of the UTF-8 text in order, the pen starting at (fracX, fracY) on the
    // baseline. A malformed byte counts as U+FFFD. Takes no lock.
    template <typename F>
    void iterateCharacterPositions(std::string_view text, float size, float fracX, float fracY,
                                   F&& callback) const
    {
        using Fn = std::remove_reference_t<F>;
        iterate(text, size, fracX, fracY,
                [](void* ctx, size_t i, int32_t ch, const nxm::box2i& box, float scale, float xs, float ys) {
                    (*static_cast<Fn*>(ctx))(i, ch, box, scale, xs, ys);
                },
                const_cast<void*>(static_cast<const void*>(&callback)));
    }

    // The pixel box of the whole text for a pen starting at (0, 0) on the baseline. Takes no lock.
    nxm::box2i measureText(std::string_view text, float size) const;

    // Draws the text centred on (positionX, positionY), clipped to the target (a cropped view
    // converts to the plain view of the same pixels).
    // Called on the renderer's worker threads, several at once; the font's lock makes each call exclusive.
    void fillText(ivra::ImageRef<ivra::RGBA> target, std::string_view text, float size,
                  ivra::RGBA textColor, float positionX, float positionY);

    // How many glyph images have been rasterised, and how many are cached.
    size_t glyphRenderCount() const;
    size_t cachedGlyphCount() const;

private:
    using CharacterFn = void (*)(void* ctx, size_t index, int32_t ch, const nxm::box2i& box,
                                 float scale, float xShift, float yShift);
    void iterate(std::string_view text, float size, float fracX, float fracY, CharacterFn fn,
                 void* ctx) const;
    const ivra::Image<ivra::L8>& glyphImage(const GlyphKey& key, int32_t w, int32_t h);

    stbtt_fontinfo fontInfo_{};
    std::span<const uint8_t> fontData_;
    int32_t ascent_ = 0;
    int32_t descent_ = 0;
    int32_t lineGap_ = 0;
    std::unordered_map<GlyphKey, ivra::Image<ivra::L8>, GlyphKeyHash> glyphCache_;
    size_t renderCount_ = 0;
    mutable UncheckedMutex mutex_;
};

} // namespace vexal
