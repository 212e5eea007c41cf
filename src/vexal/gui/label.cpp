/*
 * Draws a line of text centred in the label, with a shared font pointer, the text, its size and
 * its colour held as state. Each setter marks the label dirty before storing, so the next draw
 * picks up the change. placeAround sizes and places the label from the font's measurement, and
 * onDraw clips the text to each dirty rectangle.
 */
#include "vexal/gui/label.h"

#include <algorithm>
#include <utility>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

UILabel::UILabel(UIContext& context) : UIElement(context) {}

UILabel::UILabel(UIContext& context, Font& font, std::string text, float textSize, RGBA textColor)
    : UIElement(context)
{
    setFont(&font);
    setText(std::move(text));
    setTextSize(textSize);
    setTextColor(textColor);
}

Font* UILabel::font() const { return font_; }
const std::string& UILabel::text() const { return text_; }
float UILabel::textSize() const { return textSize_; }
RGBA UILabel::textColor() const { return textColor_; }

void UILabel::setFont(Font* font)
{
    setDirty();
    font_ = font;
}

void UILabel::setText(std::string text)
{
    setDirty();
    text_ = std::move(text);
}

void UILabel::setTextSize(float size)
{
    setDirty();
    textSize_ = size;
}

void UILabel::setTextColor(RGBA color)
{
    setDirty();
    textColor_ = color;
}

void UILabel::placeAround(int x, int y)
{
    // Without a font there is nothing to measure, so the position is left as it was.
    if (!font_)
        return;
    const box2i box = font_->measureText(text_, textSize_);
    const int hw = box.width() / 2, hh = box.height() / 2;
    // A 41 x 20 text box gives hw = 20 and hh = 10; centred on (100, 50) the label becomes (79,
    // 39) to (121, 61).
    position = box2i(x - 1 - hw, y - 1 - hh, x + 1 + hw, y + 1 + hh);
}

void UILabel::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16>, ImageRef<RGBA>, std::span<const box2i> dirtyRects)
{
    if (!font_)
        return;
    const float w = float(diffuse.w), h = float(diffuse.h);
    for (const box2i& r : dirtyRects) {
        // Each dirty rectangle is clamped to the view, and empty ones are skipped.
        const int x0 = std::max(r.min.x(), 0), y0 = std::max(r.min.y(), 0);
        const int x1 = std::min(r.max.x(), diffuse.w), y1 = std::min(r.max.y(), diffuse.h);
        if (x0 >= x1 || y0 >= y1)
            continue;
        // The label's centre in the cropped view's coordinates keeps the text in place
        // whichever part of it is redrawn.
        font_->fillText(diffuse.cropImageRef(x0, y0, x1, y1), text_, textSize_, textColor_, w * 0.5f - float(x0),
                        h * 0.5f - float(y0));
    }
}

} // namespace vexal
