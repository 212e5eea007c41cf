#pragma once
// vexal.gui.label: a line of text centred in its rectangle, drawn into the diffuse layer.

#include "vexal/gui/element.h"
#include "vexal/gui/font.h"

#include <string>

namespace vexal {

class UILabel : public UIElement
{
public:
    // Window thread. The font, when set, is shared and must outlive the label; a label without
    // a font draws nothing.
    explicit UILabel(UIContext& context);
    UILabel(UIContext& context, Font& font, std::string text, float textSize, ivra::RGBA textColor);

    // Renderer worker or window thread: the text, centred in the label, clipped to each rectangle.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;

    // Window thread. Each setter marks the label's current rectangle dirty, then stores.
    virtual Font* font() const;
    virtual void setFont(Font* font);
    virtual const std::string& text() const;
    virtual void setText(std::string text);
    virtual float textSize() const;
    virtual void setTextSize(float size);
    virtual ivra::RGBA textColor() const;
    virtual void setTextColor(ivra::RGBA color);
    // Window thread. Places the label around the measured text, grown by one pixel on each
    // side and centred on (x, y) in window pixels; marks nothing dirty.
    virtual void placeAround(int x, int y);

private:
    Font* font_ = nullptr;
    std::string text_;
    float textSize_ = 16.0f;
    ivra::RGBA textColor_{0, 0, 0, 0};
};

} // namespace vexal
