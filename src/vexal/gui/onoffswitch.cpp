/*
 * Draws and drives a two-state rocker bound to a BoolParameter. Clicks toggle the parameter inside
 * one edit bracket, while parameter changes and hover or drag events only mark the switch dirty.
 * Each tick eases onState_ toward the value, redrawing until it settles, and onDraw derives glow
 * and depth tilt from onState_.
 */
#include "vexal/gui/onoffswitch.h"

#include "ivra/graphics/draw.h"
#include "vexal/gui/context.h"
#include "vexal/gui/easing.h"

#include <algorithm>
#include <cmath>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

UIOnOffSwitch::UIOnOffSwitch(UIContext& context, BoolParameter& param) : UIElement(context), param(param)
{
    // Called in the body so the listener registers only after every member, listening_ included,
    // is constructed.
    listening_.listen();
}

UIOnOffSwitch::~UIOnOffSwitch() { listening_.stopListening(); }

void UIOnOffSwitch::onParameterChanged(Parameter&) { setDirty(); }
void UIOnOffSwitch::onBeginParameterEdit(Parameter&) {}
void UIOnOffSwitch::onEndParameterEdit(Parameter&) {}
void UIOnOffSwitch::onMouseEnter() { setDirty(); }
void UIOnOffSwitch::onMouseExit() { setDirty(); }
void UIOnOffSwitch::onBeginDrag() { setDirty(); }
void UIOnOffSwitch::onStopDrag() { setDirty(); }

bool UIOnOffSwitch::onMouseClick(int, int, MouseButton, bool, MouseState)
{
    param.beginParamEdit();
    param.setFromGUI(!param.value());
    param.endParamEdit();
    return true;
}

void UIOnOffSwitch::onAnimate(double dt, double)
{
    if (easeToward(onState_, param.value() ? 1.0f : 0.0f, dt, easeSpeed))
        setDirty();
}

void UIOnOffSwitch::onDraw(ImageRef<RGBA> diffuseView, ImageRef<L16> depth, ImageRef<RGBA> materialView,
                           std::span<const box2i>)
{
    // The smallest of the three views bounds every write, and the whole depth area is reset to 0
    // before the ramp.
    const int w = std::min({diffuseView.w, depth.w, materialView.w});
    const int h = std::min({diffuseView.h, depth.h, materialView.h});
    for (int y = 0; y < h; ++y)
        ivra::hline(depth, 0, w, y, L16{0});

    const int x0 = int(float(w) * 0.1f + 0.5f), y0 = int(float(h) * 0.1f + 0.5f);
    const int x1 = int(float(w) * 0.9f + 0.5f), y1 = int(float(h) * 0.9f + 0.5f);

    // Off gives 1 and on gives 195; hover or drag adds 60, so the peak 195 + 60 = 255 still fits
    // the alpha byte.
    int emissive = int(onState_ * 194.0f + 1.5f);
    if (isMouseOver() || context().dragged() == this)
        emissive += 60;
    RGBA colour = diffuse;
    colour.a = uint8_t(emissive);
    ivra::fillRect(diffuseView, x0, y0, x1, y1, colour);

    // The rocker's tilt: a ramp from the top height to the bottom one.
    const uint16_t top = uint16_t(int32_t((1.0f - onState_) * 30000.0f));
    const uint16_t bottom = uint16_t(int32_t(onState_ * 30000.0f));
    // An empty inset (y1 == y0) skips the loop, so the ramp never divides by zero; alpha runs from
    // 0 on row y0 toward 65535 near y1.
    for (int y = y0; y < y1; ++y) {
        const uint16_t alpha = uint16_t(int32_t(65535.0 * double(y - y0) / double(y1 - y0) + 0.5));
        ivra::hline(depth, x0, x1, y, ivra::blendColor(L16{bottom}, L16{top}, alpha));
    }

    ivra::fillRect(materialView, x0, y0, x1, y1, material);
}

} // namespace vexal
