#pragma once
// vexal.gui.panel: a rectangle of one colour, depth and material.

#include "vexal/gui/element.h"

namespace vexal {

class UIPanel : public UIElement
{
public:
    // Window thread.
    UIPanel(UIContext& context, ivra::L16 depth, ivra::RGBA diffuse, ivra::RGBA material);

    // Public settings, written over every redrawn rectangle.
    ivra::L16 depth{0};
    ivra::RGBA diffuse{0, 0, 0, 0}; // alpha = emissive
    ivra::RGBA material{0, 0, 0, 0};

    // Renderer worker or window thread: plain stores into the dirty rectangles only.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;
};

} // namespace vexal
