#include "vexal/gui/bargraph.h"

#include "nxm/math/funcs.h"
#include "vexal/gui/drawex.h"

#include <algorithm>

namespace vexal {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

UIBargraph::UIBargraph(UIContext& context, std::span<const RGBA> ledColors, int barCount, float minValue,
                       float maxValue)
    : UIElement(context), ledColors_(ledColors.begin(), ledColors.end()), values_(size_t(std::max(barCount, 0)), 0.0f),
      minValue_(minValue), maxValue_(maxValue)
{
}

UIBargraph::~UIBargraph()
{
    if (ownsMutex_) {
        valueMutex_.destroy();
        ownsMutex_ = false;
    }
}

bool UIBargraph::setValues(std::span<const float> inputs)
{
    if (inputs.size() > values_.size())
        return false;
    {
        MutexLock lock(valueMutex_);
        for (size_t i = 0; i < inputs.size(); ++i) {
            const float v = nxm::clamp((inputs[i] - minValue_) / (maxValue_ - minValue_), 0.0f, 1.0f);
            values_[i] = v == v ? v : 0.0f; // a NaN would give the LEDs no defined glow
        }
    }
    setDirty();
    return true;
}

float UIBargraph::getValue(int index)
{
    if (index < 0 || size_t(index) >= values_.size())
        return 0.0f;
    MutexLock lock(valueMutex_);
    return values_[size_t(index)];
}

void UIBargraph::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, std::span<const box2i>)
{
    const int wi = std::min({diffuse.w, depth.w, material.w}), hi = std::min({diffuse.h, depth.h, material.h});
    const int barCount = int(values_.size()), ledCount = int(ledColors_.size());
    // The rectangles below are drawn without bounds tests; they stay inside only for a graph
    // that has pixels, bars and LEDs.
    if (wi < 2 || hi < 2 || barCount == 0 || ledCount == 0)
        return;
    const float W = float(wi), H = float(hi), nLeds = float(ledCount), nBars = float(barCount);
    const float m = W * 0.06f;
    const float ledPitch = (H - 2.0f * m) / nLeds, barPitch = (W - 2.0f * m) / nBars;
    // The margin follows the width: a graph no taller than twice it has no room for LEDs,
    // and a pitch of 0 or less would place them above and below the element.
    if (!(ledPitch > 0.0f))
        return;
    for (int i = 0; i < barCount; ++i) {
        const float v = getValue(i);
        const float x0 = (float(i) + 0.15f) * barPitch + m, x1 = x0 + 0.7f * barPitch;
        for (int j = 0; j < ledCount; ++j) {
            const float y0 = (float(j) + 0.1f) * ledPitch + m, y1 = y0 + 0.8f * ledPitch;
            aaFillRect(depth, x0, y0, x1, y1, L16{16000});
            // The LED's height in the bar: 1 at the top row, 0 at the bottom one.
            const float place = ledCount > 1 ? 1.0f - float(j) / (nLeds - 1.0f) : 1.0f;
            const float s = nxm::smoothStep(v - 1.0f / nLeds, v, place);
            const uint32_t glow = uint8_t(int32_t((1.0f - s) * 160.0f + 0.5f));
            const RGBA c = ledColors_[size_t(j)];
            auto channel = [glow](uint8_t x) { return uint8_t((uint32_t(x) * (glow + 255u) + 255u) / 510u); };
            aaFillRect(diffuse, x0, y0, x1, y1, RGBA{channel(c.r), channel(c.g), channel(c.b), uint8_t(glow)});
            aaFillRect(material, x0, y0, x1, y1, RGBA{0, 128, 255, 255});
        }
    }
}

} // namespace vexal
