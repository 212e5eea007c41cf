// A widget that keeps the place it was given when the test plug-ins' editors lay out.
#pragma once

#include "vexal/gui/element.h"

#include <utility>

namespace fakeplugin {

template <typename W>
class Placed : public W
{
public:
    template <typename... Args>
    Placed(vexal::box2i place, Args&&... args) : W(std::forward<Args>(args)...), place_(place)
    {
    }
    void reflow(vexal::box2i) override { vexal::UIElement::reflow(place_); }

private:
    vexal::box2i place_;
};

} // namespace fakeplugin
