#pragma once
// vexal.gui.parambinding: what a control bound to one FloatParameter does with it, whatever
// it looks like. It keeps its owner listening to the parameter, turns clicks and vertical
// drags into edits the host hears of, and says which value the control shows. The knob and
// the slider each hold one.

#include "vexal/client/params.h"
#include "vexal/gui/element.h" // MouseState

#include <limits>

namespace vexal {

class ParamBinding
{
public:
    // Window thread. Adds owner to param's listeners; both must outlive the binding.
    ParamBinding(FloatParameter& param, IParameterListener& owner, float sensitivity);
    // Window thread: removes the owner from the listeners.
    ~ParamBinding();
    ParamBinding(const ParamBinding&) = delete;
    ParamBinding& operator=(const ParamBinding&) = delete;

    FloatParameter& param;

    bool listening() const { return listening_; }
    float sensitivity() const { return sensitivity_; }
    void setSensitivity(float sensitivity) { sensitivity_ = sensitivity; }
    float cross0Y() const { return cross0Y_; }
    float cross1Y() const { return cross1Y_; }
    void clearCrosspoints();

    // The normalised value as the control draws it: a host may store any number, which is
    // shown held to [0, 1], a NaN as 0. Any thread.
    float shown() const;

    // Window thread. A double click sets the parameter's default through the GUI path (one
    // automation message to the host). Every click is accepted, so a drag follows.
    bool click(bool isDoubleClick);
    // Window thread: the edit bracket around a drag, host first, then the listeners.
    void beginDrag() { param.beginParamEdit(); }
    void endDrag() { param.endParamEdit(); }
    // Window thread: one move of a vertical drag. y is the pointer's window row, dy its move
    // (down positive), height the control's height. Moving up one height raises the
    // normalised value by sensitivity (a tenth with Ctrl or Shift); the control passes its
    // own, which a subclass may answer otherwise than the stored one. A move that pushes the
    // value into 0 or 1 records the pointer row as cross0Y or cross1Y; later moves that end
    // beyond it are ignored. Nothing reaches the host when the value does not change.
    void verticalDrag(int y, int dy, int height, float sensitivity, MouseState mstate);

private:
    IParameterListener& owner_;
    float sensitivity_;
    bool listening_ = false;
    float cross0Y_ = std::numeric_limits<float>::infinity();
    float cross1Y_ = -std::numeric_limits<float>::infinity();
};

} // namespace vexal
