#pragma once
// vexal.gui.logo: the stock logo, an image painted over the diffuse layer that glows while the
// pointer is over it and opens a web page when clicked.

#include "ivra/graphics/image.h"
#include "vexal/gui/element.h"

#include <string>

namespace vexal {

class UILogo : public UIElement
{
public:
    // Window thread. The logo keeps the image for its whole life; the element must be no
    // larger than the image (the image is read without clipping).
    UILogo(UIContext& context, ivra::Image<ivra::RGBA> image);

    // Public settings. An empty address, or one that is not http:// or https://, opens nothing.
    std::string targetAddress;
    float easeSpeed = 30.0f; // per second

    float hover() const { return hover_; }
    const ivra::Image<ivra::RGBA>& image() const { return image_; }

    // Window thread. Every click, whatever the button, opens targetAddress (a double click's
    // second half does not: its first opened it), then starts a drag.
    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    // Renderer worker or window thread: only the diffuse layer is written.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;
    // Window thread, per timer tick: eases hover toward 1 while hovered or pressed.
    void onAnimate(double dt, double time) override;

private:
    float hover_ = 0.0f;
    ivra::Image<ivra::RGBA> image_;
};

} // namespace vexal
