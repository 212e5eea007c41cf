// A drag on the editor ends with its window, with the loss of the capture and with a move
// that holds no button: the host hears the end of the edit once, nothing drags afterwards,
// and the control looks as it did before it was pressed.

#include "editor_widgets.h"
#include "headless_editor.h"
#include "host_doubles.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "source/waveformpanel.h"
#include "tormel/gui/slider.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestrune::KestruneClient;
using kestrune::KestruneGUI;
using nxm::box2i;
using namespace vexal;

using editortest::Recorder;

struct Rig : editortest::HeadlessEditor<Recorder>
{
    // The pointer away from every control, everything settled.
    ivra::Image<ivra::RGBA> restingScreen()
    {
        window().mouseMove(5, 5);
        tick(80);
        return window().screen();
    }
};

MouseState leftHeld()
{
    MouseState s;
    s.leftButtonDown = true;
    return s;
}

struct Control
{
    const char* name;
    std::function<UIElement*(KestruneGUI&)> element;
    int param; // -1: the control edits no parameter
};

const Control kControls[] = {
    {"slider1", [](KestruneGUI& g) -> UIElement* { return &editortest::sliderFor(g, kestrune::paramLeadGain); },
     kestrune::paramLeadGain},
    {"knob11", [](KestruneGUI& g) -> UIElement* { return &editortest::knobFor(g, kestrune::paramDryWet); },
     kestrune::paramDryWet},
    {"zoom", [](KestruneGUI& g) -> UIElement* { return g.waveform; }, -1},
    {"logo", [](KestruneGUI& g) -> UIElement* { return g.logo; }, -1},
    {"switch", [](KestruneGUI& g) -> UIElement* { return g.placeboSwitch; }, kestrune::paramPlacebo},
};

enum class Ending { editClose, captureLost, bareMove, effClose };
const char* const kEndingNames[] = {"editClose", "captureLost", "bareMove", "effClose"};

struct Case
{
    size_t control;
    Ending ending;
};

class DragEnds : public ::testing::TestWithParam<Case>
{
};

// Pixels of the rectangle that differ between two screens in any channel by more than what
// the last step of an eased value (which settles within 0.001 of its target) leaves.
int differingPixels(const ivra::Image<ivra::RGBA>& a, const ivra::Image<ivra::RGBA>& b, box2i r)
{
    int n = 0;
    for (int y = r.min.y(); y < r.max.y(); ++y)
        for (int x = r.min.x(); x < r.max.x(); ++x) {
            const ivra::RGBA p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 4;
        }
    return n;
}

TEST_P(DragEnds, OnceWithTheEditEndedAndTheLookRestored)
{
    const Control& c = kControls[GetParam().control];
    const Ending ending = GetParam().ending;
    Rig r;
    UIElement* e = c.element(*r.gui);
    const box2i at = e->position;
    const ivra::Image<ivra::RGBA> before = r.restingScreen();
    const double valueBefore = c.param >= 0 ? r.client->param(c.param).getNormalized() : 0.0;
    const float zoomBefore = r.gui->waveform->zoom;

    const int x = (at.min.x() + at.max.x()) / 2, y = (at.min.y() + at.max.y()) / 2;
    HeadlessWindow& w = r.window();
    w.mouseMove(x, y);
    ASSERT_TRUE(w.mouseDown(MouseButton::left, false, leftHeld()));
    w.mouseMove(x, y - 10, leftHeld());
    r.tick(3);
    ASSERT_EQ(r.gui->uiContext().dragged(), e);

    const std::string end = "end " + std::to_string(c.param);
    switch (ending) {
    case Ending::editClose: r.gui->closeUI(); break;
    case Ending::captureLost: w.loseCapture(); break;
    case Ending::bareMove: w.mouseMove(x, y - 12); break;
    case Ending::effClose:
        r.client.reset();
        if (c.param >= 0) {
            EXPECT_EQ(r.host.count(end), 1);
            EXPECT_EQ(r.host.calls.back(), end);
        }
        return;
    }
    EXPECT_EQ(r.gui->uiContext().dragged(), nullptr);
    if (c.param >= 0) {
        EXPECT_EQ(r.host.count(end), 1);
        EXPECT_EQ(r.host.calls.back(), end);
    }
    if (ending == Ending::editClose) {
        EXPECT_EQ(r.gui->window(), nullptr);
        r.gui->openUI(nullptr, DAW(0));
        r.tick();
    }

    // Moves without a button drag nothing, however far they go.
    const size_t heard = r.host.calls.size();
    const double valueAfter = c.param >= 0 ? r.client->param(c.param).getNormalized() : 0.0;
    const float zoomAfter = r.gui->waveform->zoom;
    for (int dy : {-40, 40, -60})
        r.window().mouseMove(x, y + dy);
    EXPECT_EQ(r.host.calls.size(), heard);
    if (c.param >= 0) {
        EXPECT_EQ(r.client->param(c.param).getNormalized(), valueAfter);
    }
    EXPECT_EQ(r.gui->waveform->zoom, zoomAfter);

    // With its value put back, the control looks as it did before it was pressed.
    if (c.param >= 0)
        r.client->setParameterFromHost(c.param, float(valueBefore));
    r.gui->waveform->zoom = zoomBefore;
    r.gui->waveform->setDirty();
    const ivra::Image<ivra::RGBA> after = r.restingScreen();
    EXPECT_EQ(differingPixels(before, after, at), 0);
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (size_t c = 0; c < std::size(kControls); ++c)
        for (Ending e : {Ending::editClose, Ending::captureLost, Ending::bareMove, Ending::effClose})
            cases.push_back({c, e});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Controls, DragEnds, ::testing::ValuesIn(allCases()), [](const auto& info) {
    return std::string(kControls[info.param.control].name) + "_" + kEndingNames[int(info.param.ending)];
});

// The window's button release ends the drag as before, and a drag may go on outside the
// control while its button is held.
TEST(DragHeld, GoesOnOutsideTheControlUntilTheRelease)
{
    Rig r;
    TormelSlider* s = &editortest::sliderFor(*r.gui, kestrune::paramLeadGain);
    HeadlessWindow& w = r.window();
    w.mouseMove(91, 200);
    w.mouseDown(MouseButton::left, false, leftHeld());
    const double start = r.client->param(kestrune::paramLeadGain).getNormalized();
    w.mouseMove(300, 180, leftHeld());
    EXPECT_EQ(r.gui->uiContext().dragged(), s);
    EXPECT_GT(r.client->param(kestrune::paramLeadGain).getNormalized(), start);
    w.mouseUp(MouseButton::left);
    EXPECT_EQ(r.gui->uiContext().dragged(), nullptr);
    EXPECT_EQ(r.host.count("end 0"), 1);
}

} // namespace
