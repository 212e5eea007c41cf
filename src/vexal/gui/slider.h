#pragma once
// vexal.gui.slider: the stock vertical slider, a handle on a track bound to one
// FloatParameter. It is bound and dragged as the knob is (vexal.gui.parambinding), except
// that its cross points outlive a drag. Subclasses may redraw it their own way.

#include "vexal/client/params.h"
#include "vexal/gui/element.h"
#include "vexal/gui/parambinding.h"

namespace vexal {

class UISlider : public UIElement, public IParameterListener
{
public:
    // Window thread. Starts listening to param, which must outlive the slider.
    UISlider(UIContext& context, FloatParameter& param);
    ~UISlider() override;

    FloatParameter& param;

    const ParamBinding& binding() const { return binding_; }
    bool listening() const { return binding_.listening(); }
    float cross0Y() const { return binding_.cross0Y(); }
    float cross1Y() const { return binding_.cross1Y(); }

    // Window thread. Every click starts a drag; a double click first sets the default.
    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onBeginDrag() override;
    void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate) override;
    // Ends the edit; the cross points stay set for the next drag.
    void onStopDrag() override;
    void onMouseEnter() override;
    void onMouseExit() override;
    // Draws the whole slider, whatever the rectangles; renderer worker or window thread.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;

    virtual float sensitivity() const;
    virtual float setSensitivity(float sensitivity);
    // Any thread that changed the parameter: only marks the slider dirty.
    void onParameterChanged(Parameter& sender) override;
    void onBeginParameterEdit(Parameter& sender) override;
    void onEndParameterEdit(Parameter& sender) override;
    virtual void clearCrosspoints();

private:
    ParamBinding binding_; // last: the parameter may notify as soon as it is built
};

} // namespace vexal
