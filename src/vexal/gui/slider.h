#pragma once
// vexal.gui.slider: the stock vertical slider, a handle on a track bound to one
// FloatParameter. It is bound and dragged as the knob is (vexal.gui.parambinding), except
// that its cross points outlive a drag. Subclasses may redraw it their own way.

#include "vexal/client/params.h"
#include "vexal/gui/element.h"
#include "vexal/gui/parambinding.h"

namespace vexal {

class UISlider : public ParamControl
{
public:
    // Window thread. Starts listening to param, which must outlive the slider.
    UISlider(UIContext& context, FloatParameter& param);
    ~UISlider() override;

    // Ends the edit; the cross points stay set for the next drag.
    void onStopDrag() override;
    // Draws the whole slider, whatever the rectangles; renderer worker or window thread.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;

protected:
    // For a subclass, which calls listen() at the end of its own constructor and
    // stopListening() first in its destructor.
    UISlider(UIContext& context, FloatParameter& param, ListenLater);
};

} // namespace vexal
