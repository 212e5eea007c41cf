/*
 * Fills a panel's area in all three layers with its fixed depth, colour and material, writing only
 * the dirty rectangles on each redraw.
 */
#include "vexal/gui/panel.h"

#include "ivra/graphics/draw.h"

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

UIPanel::UIPanel(UIContext& context, L16 depth, RGBA diffuse, RGBA material)
    : UIElement(context), depth(depth), diffuse(diffuse), material(material)
{
}

void UIPanel::onDraw(ImageRef<RGBA> diffuseView, ImageRef<L16> depthView, ImageRef<RGBA> materialView,
                     std::span<const box2i> dirtyRects)
{
    // fillRect clips to each view.
    for (const box2i& r : dirtyRects) {
        // Each rectangle goes to all three views so the layers stay matched.
        ivra::fillRect(diffuseView, r.min.x(), r.min.y(), r.max.x(), r.max.y(), diffuse);
        ivra::fillRect(materialView, r.min.x(), r.min.y(), r.max.x(), r.max.y(), material);
        ivra::fillRect(depthView, r.min.x(), r.min.y(), r.max.x(), r.max.y(), depth);
    }
}

} // namespace vexal
