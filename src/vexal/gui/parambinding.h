#pragma once
// vexal.gui.parambinding: what a control bound to one FloatParameter does with it, whatever
// it looks like. It keeps its owner listening to the parameter, turns clicks and vertical
// drags into edits the host hears of, and says which value the control shows. ParamControl
// is the element built on it, which the knob and the slider derive from.

#include "vexal/client/params.h"
#include "vexal/gui/element.h" // MouseState

#include <limits>

namespace vexal {

// Asks a binding, or a control, to leave the owner out of the parameter's listeners until
// listen() is called.
struct ListenLater
{
};
inline constexpr ListenLater listenLater{};

// One listener on one parameter's list, from listen() to stopListening(). A listener is
// called from any thread that changes the parameter, so an element listens as the last
// step of its most-derived constructor, once it is whole, and stops first in its destructor.
class ParamListening
{
public:
    // Window thread. Not listening yet; both must outlive this.
    ParamListening(Parameter& param, IParameterListener& owner) : param_(param), owner_(owner) {}
    ~ParamListening() { stopListening(); }
    ParamListening(const ParamListening&) = delete;
    ParamListening& operator=(const ParamListening&) = delete;

    bool listening() const { return listening_; }
    // Window thread: adds the owner to the listeners, once.
    void listen();
    // Window thread: removes the owner from the listeners; returns once no change on another
    // thread can still call it.
    void stopListening();

private:
    Parameter& param_;
    IParameterListener& owner_;
    bool listening_ = false;
};

class ParamBinding
{
public:
    // Window thread. Adds owner to param's listeners; both must outlive the binding.
    ParamBinding(FloatParameter& param, IParameterListener& owner, float sensitivity);
    // Window thread. The owner is not listening until listen().
    ParamBinding(FloatParameter& param, IParameterListener& owner, float sensitivity, ListenLater);
    // Window thread: removes the owner from the listeners.
    ~ParamBinding() { stopListening(); }
    ParamBinding(const ParamBinding&) = delete;
    ParamBinding& operator=(const ParamBinding&) = delete;

    FloatParameter& param;

    bool listening() const { return listening_.listening(); }
    // Window thread: adds the owner to the listeners, once. From then on a change on any
    // thread may call it, so the owner must be whole (its most-derived constructor done).
    void listen() { listening_.listen(); }
    // Window thread: removes the owner from the listeners; returns once no change on another
    // thread can still call it.
    void stopListening() { listening_.stopListening(); }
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
    ParamListening listening_;
    float sensitivity_;
    float cross0Y_ = std::numeric_limits<float>::infinity();
    float cross1Y_ = -std::numeric_limits<float>::infinity();
};

// An element bound to one FloatParameter: redrawn when the parameter changes and when the
// pointer enters or leaves it, a click or a double click to the default starts a drag that
// edits the parameter, and a vertical drag moves it. Subclasses draw it and end the drag.
class ParamControl : public UIElement, public IParameterListener
{
public:
    ~ParamControl() override = default;

    FloatParameter& param;

    const ParamBinding& binding() const { return binding_; }
    bool listening() const { return binding_.listening(); }
    float cross0Y() const { return binding_.cross0Y(); }
    float cross1Y() const { return binding_.cross1Y(); }

    // Window thread. Every click starts a drag; a double click first sets the default.
    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onBeginDrag() override;
    void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate) override;
    void onMouseEnter() override;
    void onMouseExit() override;

    virtual float sensitivity() const;
    virtual float setSensitivity(float sensitivity);
    // Any thread that changed the parameter: only marks the control dirty.
    void onParameterChanged(Parameter& sender) override;
    void onBeginParameterEdit(Parameter& sender) override;
    void onEndParameterEdit(Parameter& sender) override;
    virtual void clearCrosspoints();

protected:
    // Window thread. Not yet listening: the most-derived constructor calls listen() as its
    // last step. Another thread may call the control as soon as it listens, and every
    // constructor of the chain rewrites what that call reads (the object's virtual table).
    ParamControl(UIContext& context, FloatParameter& param, float sensitivity);
    void listen() { binding_.listen(); }
    // Window thread: the most-derived destructor calls it first, as every destructor of the
    // chain rewrites the virtual table again.
    void stopListening() { binding_.stopListening(); }
    // Window thread: the end of a drag's edit bracket.
    void endDrag() { binding_.endDrag(); }

private:
    ParamBinding binding_;
};

} // namespace vexal
