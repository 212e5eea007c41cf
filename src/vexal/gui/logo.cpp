#include "vexal/gui/logo.h"

#include "platform/browser.h"
#include "vexal/gui/context.h"
#include "vexal/gui/easing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

UILogo::UILogo(UIContext& context, ivra::Image<RGBA> image) : UIElement(context), image_(std::move(image))
{
    hover_ = 0.0f;
}

bool UILogo::onMouseClick(int, int, MouseButton, bool isDoubleClick, MouseState)
{
    // A double click's first click has opened the address already.
    if (!isDoubleClick)
        platform::openWebAddress(targetAddress);
    return true;
}

void UILogo::onAnimate(double dt, double)
{
    const float target = (context().dragged() == this || isMouseOver()) ? 1.0f : 0.0f;
    if (easeToward(hover_, target, dt, easeSpeed))
        setDirty();
}

void UILogo::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16>, ImageRef<RGBA>, std::span<const box2i> dirtyRects)
{
    // The image is read without clipping by contract; holding the rectangles to it as well
    // keeps a logo element larger than its image from reading past it.
    const int w = std::min(diffuse.w, image_.width()), h = std::min(diffuse.h, image_.height());
    for (const box2i& r : dirtyRects) {
        const uint32_t emissive = uint8_t(int32_t(hover_ * 40.0f + 0.5f));
        const int x0 = std::max(r.min.x(), 0), x1 = std::min(r.max.x(), w);
        const int y0 = std::max(r.min.y(), 0), y1 = std::min(r.max.y(), h);
        for (int y = y0; y < y1; ++y) {
            const RGBA* src = image_.scanline(y);
            RGBA* dst = diffuse.scanline(y);
            for (int x = x0; x < x1; ++x) {
                RGBA p = ivra::blendColor(src[x], dst[x], src[x].a);
                p.a = uint8_t((uint32_t(p.a) * emissive + 3456u) >> 8);
                dst[x] = p;
            }
        }
    }
}

} // namespace vexal
