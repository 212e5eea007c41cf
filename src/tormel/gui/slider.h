#pragma once
// tormel.gui.slider: the editor's vertical slider. It behaves exactly as the stock slider
// towards the user and the parameter; it changes the look (a track of set proportions and
// colours, a warm metal handle with one of three depth profiles) and shrinks the handle a
// little while it is dragged.

#include "vexal/gui/slider.h"

#include <cstdint>
#include <span>

namespace vexal {

class TormelSlider : public UISlider
{
public:
    // The depth profiles of the handle; any other value leaves the depth under it untouched.
    static constexpr int32_t bevelled = 0;
    static constexpr int32_t ridged = 1;
    static constexpr int32_t flat = 2;

    // Window thread. Starts listening to param, which must outlive the slider.
    TormelSlider(UIContext& context, FloatParameter& param);
    ~TormelSlider() override;

    // Settings, written by the editor right after construction. Values that would place a
    // rectangle outside the slider are cut to its position.
    ivra::L16 trackDepth{30000};
    ivra::RGBA trackUnlitColor{130, 90, 45, 5};  // above the handle
    ivra::RGBA trackLitColor{240, 165, 102, 130}; // below the handle
    int32_t handleStyle = bevelled;
    float handleHeightRatio = 0.25f; // of the slider's height
    float handleWidthRatio = 0.7f;   // of the slider's width
    float trackWidthRatio = 0.2f;    // of the slider's width

    // Window thread, once per timer tick: eases the push toward 1 while dragged, else 0.
    void onAnimate(double dt, double time) override;
    // Renderer worker thread: track and handle, always whole.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;

    // From 0 at rest to 1 fully pushed; window thread.
    float push() const { return push_; }

private:
    float push_ = 0.0f;
};

} // namespace vexal
