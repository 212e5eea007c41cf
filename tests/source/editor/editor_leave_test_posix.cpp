// The pointer leaving the editor's window: every control it lit goes back to how it looks
// when never hovered, and a drag under way goes on until its button is released.

#include "editor_widgets.h"
#include "headless_editor.h"
#include "host_doubles.h"
#include "source/bowgame.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kestrune::KestruneGUI;
using nxm::box2i;
using namespace vexal;

using editortest::Recorder;

using Rig = editortest::HeadlessEditor<Recorder>;

struct Control
{
    const char* name;
    std::function<UIElement*(KestruneGUI&)> element; // the pointer rests on its centre
};

const Control kControls[] = {
    {"slider1", [](KestruneGUI& g) -> UIElement* { return &editortest::sliderFor(g, kestrune::paramLeadGain); }},
    {"knob11", [](KestruneGUI& g) -> UIElement* { return &editortest::knobFor(g, kestrune::paramDryWet); }},
    {"switch", [](KestruneGUI& g) -> UIElement* { return g.placeboSwitch; }},
    {"puzzle", [](KestruneGUI& g) -> UIElement* { return g.bowGame; }},
    {"logo", [](KestruneGUI& g) -> UIElement* { return g.logo; }},
};

void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

int differingPixels(const ivra::Image<ivra::RGBA>& a, const ivra::Image<ivra::RGBA>& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const ivra::RGBA p = a.pixel(x, y), q = b.pixel(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n;
}

MouseState leftHeld()
{
    MouseState s;
    s.leftButtonDown = true;
    return s;
}

class PointerLeaves : public ::testing::TestWithParam<Control>
{
};

// Hovered, then the pointer leaves the window in one move: once settled, the screen is the
// one the same editor shows reopened with the pointer outside.
TEST_P(PointerLeaves, EveryHoveredControlIsLeft)
{
    const Control& c = GetParam();
    Rig r;
    const UIElement* e = c.element(*r.gui);
    const box2i at = e->position;
    HeadlessWindow& w = r.window();
    w.mouseMove((at.min.x() + at.max.x()) / 2, (at.min.y() + at.max.y()) / 2);
    r.tick(40); // 0.6 s: the logo's glow, the slowest, settles in 0.3 s
    ASSERT_TRUE(e->isMouseOver());
    const ivra::Image<ivra::RGBA> hovered = w.screen();

    w.mouseLeave();
    r.tick(40);
    const ivra::Image<ivra::RGBA> left = w.screen();
    EXPECT_FALSE(e->isMouseOver());

    r.gui->closeUI();
    r.gui->openUI(nullptr, DAW(0));
    r.tick(40);
    const ivra::Image<ivra::RGBA> reopened = r.window().screen();
    EXPECT_GT(differingPixels(hovered, reopened), 0) << "the hover shows";
    EXPECT_EQ(differingPixels(left, reopened), 0);
}

INSTANTIATE_TEST_SUITE_P(Controls, PointerLeaves, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

// A leave in the middle of a drag (the capture keeps the moves coming) neither ends the drag
// nor moves the value; the moves after it go on editing, and the release ends the edit once.
TEST(PointerLeavesDuringADrag, TheDragGoesOnUntilTheRelease)
{
    for (kestrune::Param p : {kestrune::paramLeadGain, kestrune::paramDryWet}) {
        SCOPED_TRACE(int(p));
        Rig r;
        UIElement* e = p == kestrune::paramLeadGain ? static_cast<UIElement*>(&editortest::sliderFor(*r.gui, p))
                                                    : &editortest::knobFor(*r.gui, p);
        Parameter& param = r.client->param(p);
        param.setNormalized(0.3);
        const int x = (e->position.min.x() + e->position.max.x()) / 2;
        const int y = (e->position.min.y() + e->position.max.y()) / 2;
        HeadlessWindow& w = r.window();
        w.mouseMove(x, y);
        ASSERT_TRUE(w.mouseDown(MouseButton::left, false, leftHeld()));
        w.mouseMove(x, y - 5, leftHeld());
        r.tick(3);
        const double before = param.getNormalized();

        w.mouseLeave();
        r.tick(3);
        EXPECT_EQ(r.gui->uiContext().dragged(), e);
        EXPECT_EQ(param.getNormalized(), before);
        EXPECT_EQ(r.host.count("end " + std::to_string(int(p))), 0);

        w.mouseMove(x, y - 15, leftHeld());
        EXPECT_GT(param.getNormalized(), before);
        w.mouseUp(MouseButton::left);
        EXPECT_EQ(r.gui->uiContext().dragged(), nullptr);
        EXPECT_EQ(r.host.count("end " + std::to_string(int(p))), 1);
    }
}

} // namespace
