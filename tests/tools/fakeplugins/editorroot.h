// What the test plug-ins' editors share: a root that adopts its widgets and can paint itself
// as a flat panel, and widgets that keep the place they were given when the editor lays out.
#pragma once

#include "vexal/gui/element.h"
#include "vexal/gui/graphics.h"

#include <memory>
#include <span>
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

class EditorRoot : public vexal::GUIGraphics
{
public:
    using GUIGraphics::GUIGraphics;

protected:
    // Host GUI thread, while the editor is built.
    void add(std::unique_ptr<vexal::UIElement> e)
    {
        e->parent = this;
        children.push_back(std::move(e));
    }
    // Fills the rectangles with one colour, height and material.
    static void fillFlat(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                         ivra::ImageRef<ivra::RGBA> material, std::span<const vexal::box2i> rects, ivra::RGBA colour,
                         ivra::L16 height, ivra::RGBA mat)
    {
        for (const vexal::box2i& r : rects)
            for (int y = r.min.y(); y < r.max.y(); ++y)
                for (int x = r.min.x(); x < r.max.x(); ++x) {
                    diffuse.scanline(y)[x] = colour;
                    depth.scanline(y)[x] = height;
                    material.scanline(y)[x] = mat;
                }
    }
};

} // namespace fakeplugin
