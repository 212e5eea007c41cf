#pragma once
// vexal.gui.onoffswitch: the stock two-state control, a rocker bound to one BoolParameter
// whose depth tilts and whose glow rises with the on state. Every click toggles it.

#include "vexal/client/params.h"
#include "vexal/gui/element.h"
#include "vexal/gui/parambinding.h"

namespace vexal {

class UIOnOffSwitch : public UIElement, public IParameterListener
{
public:
    // Window thread. Listens to param, which must outlive the switch, once it is whole.
    UIOnOffSwitch(UIContext& context, BoolParameter& param);
    ~UIOnOffSwitch() override;

    // Public settings, read at the next drawing or tick.
    ivra::RGBA diffuse{230, 80, 43, 0}; // alpha replaced by the emissive amount
    ivra::RGBA material{192, 10, 128, 255};
    float easeSpeed = 10.0f; // per second

    BoolParameter& param;

    bool listening() const { return listening_.listening(); }
    float onState() const { return onState_; }

    // Window thread. Any button, single or double click: one edit bracket around a toggle.
    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onMouseEnter() override;
    void onMouseExit() override;
    // A pressed switch glows as a hovered one: its start and end redraw it.
    void onBeginDrag() override;
    void onStopDrag() override;
    // Redraws the whole switch; renderer worker or window thread.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;
    // Window thread, per timer tick: eases onState toward the parameter's value.
    void onAnimate(double dt, double time) override;

    // Any thread that changed the parameter: only marks the switch dirty.
    void onParameterChanged(Parameter& sender) override;
    void onBeginParameterEdit(Parameter& sender) override;
    void onEndParameterEdit(Parameter& sender) override;

private:
    float onState_ = 0.0f;
    ParamListening listening_{param, *this};
};

} // namespace vexal
