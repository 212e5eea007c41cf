#include "vexal/gui/parambinding.h"

#include <algorithm>
#include <cmath>

namespace vexal {

void ParamListening::listen()
{
    if (listening_)
        return;
    param_.addListener(&owner_);
    listening_ = true;
}

void ParamListening::stopListening()
{
    if (listening_) {
        param_.removeListener(&owner_);
        listening_ = false;
    }
}

ParamBinding::ParamBinding(FloatParameter& param, IParameterListener& owner, float sensitivity)
    : param(param), listening_(param, owner), sensitivity_(sensitivity)
{
    listen();
}

ParamBinding::ParamBinding(FloatParameter& param, IParameterListener& owner, float sensitivity, ListenLater)
    : param(param), listening_(param, owner), sensitivity_(sensitivity)
{
}

void ParamBinding::clearCrosspoints()
{
    cross0Y_ = std::numeric_limits<float>::infinity();
    cross1Y_ = -std::numeric_limits<float>::infinity();
}

float ParamBinding::shown() const
{
    // Held in float, as drawn: a value just below 1 may round up to it.
    const float v = float(param.getNormalized());
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

bool ParamBinding::click(bool isDoubleClick)
{
    if (isDoubleClick)
        param.setFromGUI(param.defaultValue());
    return true;
}

void ParamBinding::verticalDrag(int y, int dy, int height, float sensitivity, MouseState mstate)
{
    // A control without height has no travel to measure against (0 / 0 would store a NaN).
    if (height <= 0)
        return;
    const float displacement = float(dy) / float(height);
    const float modifier = (mstate.ctrlPressed || mstate.shiftPressed) ? 0.1f : 1.0f;
    // The drag starts from what the control shows: a host may have stored a NaN, which is
    // drawn as 0 and must not be handed back to the host.
    const double stored = param.getNormalized();
    const double old = stored >= 0.0 ? std::min(stored, 1.0) : 0.0;
    double next = old - double(displacement * modifier * sensitivity);
    if (std::isnan(next))
        return; // a sensitivity that is not a number moves nothing
    const float row = float(y);
    if (cross0Y_ < row || cross1Y_ > row)
        return; // beyond the row where the value reached an end
    if (next <= 0.0 && old > 0.0)
        cross0Y_ = row;
    if (next >= 1.0 && old < 1.0)
        cross1Y_ = row;
    next = std::clamp(next, 0.0, 1.0);
    if (next > 0.0)
        cross0Y_ = std::numeric_limits<float>::infinity();
    if (next < 1.0)
        cross1Y_ = -std::numeric_limits<float>::infinity();
    if (next != stored)
        param.setFromGUI(param.fromNormalized(next));
}

// ---- ParamControl

ParamControl::ParamControl(UIContext& context, FloatParameter& param, float sensitivity)
    : UIElement(context), param(param), binding_(param, *this, sensitivity, listenLater)
{
}

float ParamControl::sensitivity() const { return binding_.sensitivity(); }

float ParamControl::setSensitivity(float sensitivity)
{
    binding_.setSensitivity(sensitivity);
    return binding_.sensitivity();
}

void ParamControl::clearCrosspoints() { binding_.clearCrosspoints(); }

void ParamControl::onParameterChanged(Parameter&) { setDirty(); }
void ParamControl::onBeginParameterEdit(Parameter&) {}
void ParamControl::onEndParameterEdit(Parameter&) {}
void ParamControl::onMouseEnter() { setDirty(); }
void ParamControl::onMouseExit() { setDirty(); }

bool ParamControl::onMouseClick(int, int, MouseButton, bool isDoubleClick, MouseState)
{
    return binding_.click(isDoubleClick);
}

void ParamControl::onBeginDrag()
{
    binding_.beginDrag();
    setDirty();
}

void ParamControl::onMouseDrag(int, int y, int, int dy, MouseState mstate)
{
    binding_.verticalDrag(y, dy, position.height(), sensitivity(), mstate);
}

} // namespace vexal
