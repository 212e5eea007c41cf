#pragma once
// Kestrune's editor widgets found by the parameter they are bound to, not by their place
// among the children or in the editor's lists: a widget added to the editor leaves every
// lookup on the widget it names. Each fails (throws) when the editor has no such widget.

#include "source/gui.h"
#include "source/kestrune.h"
#include "tormel/gui/paramhint.h"
#include "tormel/gui/slider.h"
#include "vexal/gui/knob.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace editortest {

template <typename W>
W& boundTo(const std::vector<W*>& widgets, const vexal::Parameter& p)
{
    for (W* w : widgets)
        if (&w->param == &p)
            return *w;
    throw std::runtime_error("no widget bound to parameter " + std::to_string(p.index()));
}

inline vexal::TormelSlider& sliderFor(kestrune::KestruneGUI& gui, kestrune::Param p)
{
    return boundTo(gui.sliders, gui.client.param(p));
}

inline vexal::UIKnob& knobFor(kestrune::KestruneGUI& gui, kestrune::Param p)
{
    return boundTo(gui.knobs, gui.client.param(p));
}

// The value bubble of p: the one of the editor's bubbles that listens to it.
inline vexal::UIParamHint& hintFor(kestrune::KestruneGUI& gui, kestrune::Param p)
{
    const std::vector<vexal::IParameterListener*> listeners = gui.client.param(p).listeners();
    for (vexal::UIParamHint* h : gui.hints)
        if (std::find(listeners.begin(), listeners.end(), static_cast<vexal::IParameterListener*>(h)) !=
            listeners.end())
            return *h;
    throw std::runtime_error("no bubble for parameter " + std::to_string(int(p)));
}

} // namespace editortest
