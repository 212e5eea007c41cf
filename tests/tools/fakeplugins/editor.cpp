// A test plug-in with an editor: a GUIGraphics root with a few plain elements, two of them
// bound to parameters (a lamp that a click toggles, and a slider), built into its own DLL
// and driven only through the VST ABI. It passes its audio through unchanged.

#include "editorroot.h"
#include "passthrough.h"
#include "vexal/client/params.h"
#include "vexal/gui/graphics.h"
#include "vexal/gui/slider.h"

#include <algorithm>
#include <memory>

namespace editorplugin {

using namespace vexal;
using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

constexpr int kWidth = 400;
constexpr int kHeight = 240;

enum Param
{
    lamp = 0,
    level = 1,
};

// Fills its rectangles with one colour, a bevelled height and one material.
void paintPlate(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, std::span<const box2i> rects,
                RGBA colour, uint16_t height, RGBA mat)
{
    for (const box2i& r : rects)
        for (int y = r.min.y(); y < r.max.y(); ++y)
            for (int x = r.min.x(); x < r.max.x(); ++x) {
                const int edge = std::min({x, y, diffuse.w - 1 - x, diffuse.h - 1 - y, 5});
                diffuse.scanline(y)[x] = colour;
                depth.scanline(y)[x] = L16{uint16_t(height + edge * 1500)};
                material.scanline(y)[x] = mat;
            }
}

// A raised plate that stays where it was put.
class Plate : public UIElement
{
public:
    Plate(UIContext& c, box2i place, RGBA colour, uint16_t height, RGBA material)
        : UIElement(c), place_(place), colour_(colour), height_(height), material_(material)
    {
    }
    void reflow(box2i) override { UIElement::reflow(place_); }
    void onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                std::span<const box2i> rects) override
    {
        paintPlate(diffuse, depth, material, rects, colour_, height_, material_);
    }

private:
    box2i place_;
    RGBA colour_;
    uint16_t height_;
    RGBA material_;
};

// A lamp bound to a switch parameter: glows red while it is on; a left click toggles it.
class Lamp : public UIElement, public IParameterListener
{
public:
    Lamp(UIContext& c, BoolParameter& param, box2i place) : UIElement(c), param_(param), place_(place)
    {
        param_.addListener(this);
    }
    ~Lamp() override { param_.removeListener(this); }

    void reflow(box2i) override { UIElement::reflow(place_); }
    // Window thread.
    bool onMouseClick(int, int, MouseButton button, bool, MouseState) override
    {
        if (button != MouseButton::left)
            return false;
        param_.beginParamEdit();
        param_.setFromGUI(!param_.value());
        param_.endParamEdit();
        return true;
    }
    // Renderer worker or window thread.
    void onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                std::span<const box2i> rects) override
    {
        const bool on = param_.value();
        paintPlate(diffuse, depth, material, rects, on ? RGBA{255, 40, 20, 230} : RGBA{70, 20, 20, 0}, 24000,
                   RGBA{60, 0, 120, 255});
    }
    // Whichever thread changed the parameter.
    void onParameterChanged(Parameter&) override { setDirty(); }
    void onBeginParameterEdit(Parameter&) override {}
    void onEndParameterEdit(Parameter&) override {}

private:
    BoolParameter& param_;
    box2i place_;
};

class Editor : public fakeplugin::EditorRoot
{
public:
    // Host GUI thread.
    Editor(BoolParameter& lampParam, FloatParameter& levelParam) : EditorRoot(kWidth, kHeight)
    {
        PBRCompositor& c = compositor();
        c.settings.light1Color = {{0.25f, 0.23f, 0.21f}};
        c.settings.light2Color = {{0.32f, 0.30f, 0.27f}};
        c.settings.light3Color = {{0.38f, 0.35f, 0.32f}};
        c.settings.ambientLight = 0.12f;
        add(std::make_unique<Plate>(uiContext(), box2i(20, 20, 180, 110), RGBA{200, 140, 60, 0}, 22000,
                                    RGBA{120, 0, 60, 255}));
        add(std::make_unique<Plate>(uiContext(), box2i(20, 130, 180, 220), RGBA{70, 120, 200, 0}, 26000,
                                    RGBA{40, 200, 200, 255}));
        add(std::make_unique<Lamp>(uiContext(), lampParam, box2i(220, 40, 280, 100)));
        add(std::make_unique<fakeplugin::Placed<UISlider>>(box2i(320, 60, 344, 169), uiContext(), levelParam));
    }

    // The root's own surface: a flat, slightly rough panel.
    void onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                std::span<const box2i> rects) override
    {
        paintPlate(diffuse, depth, material, rects, RGBA{90, 96, 104, 0}, 8000, RGBA{180, 0, 30, 255});
    }
};

class EditorTestClient : public fakeplugin::PassThroughClient
{
public:
    // Host GUI thread, at effEditGetRect or effEditOpen.
    std::unique_ptr<IGraphics> createGraphics() override
    {
        return std::make_unique<Editor>(static_cast<BoolParameter&>(param(lamp)),
                                        static_cast<FloatParameter&>(param(level)));
    }

protected:
    PluginInfo buildInfo() override { return testInfo("Editor Test", ('k' << 24) | ('e' << 16) | ('d' << 8) | 't'); }
    std::vector<std::unique_ptr<Parameter>> buildParameters() override
    {
        std::vector<std::unique_ptr<Parameter>> params;
        params.push_back(std::make_unique<BoolParameter>(*this, lamp, "Lamp", "", false));
        params.push_back(std::make_unique<LinearFloatParameter>(*this, level, "Level", "%", 0.0f, 100.0f, 50.0f));
        return params;
    }
};

} // namespace editorplugin

extern "C" __declspec(dllexport) vexal::AEffect* VSTPluginMain(vexal::HostCallbackFunction hostCallback)
{
    return fakeplugin::createEffect<editorplugin::EditorTestClient>(hostCallback);
}
