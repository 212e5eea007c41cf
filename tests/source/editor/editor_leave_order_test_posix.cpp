// The orders of pointer events that hosts and users give the editor, through the headless
// window's stand-in for the system: a drag held outside before its release, moves read only
// after the pointer went on, a host window over part of the editor. Once settled, the screen
// is the one the same editor shows reopened with the pointer away.

#include "editor_widgets.h"
#include "headless_editor.h"
#include "host_doubles.h"
#include "source/bowgame.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kestrune::KestruneGUI;
using nxm::box2i;
using namespace vexal;

using Rig = editortest::HeadlessEditor<editortest::Recorder>;

struct Point
{
    int x, y;
};

Point centre(const UIElement& e)
{
    return {(e.position.min.x() + e.position.max.x()) / 2, (e.position.min.y() + e.position.max.y()) / 2};
}

// Eight controls, left to right.
std::vector<Point> sweep(KestruneGUI& g)
{
    using namespace kestrune;
    return {centre(editortest::sliderFor(g, paramLeadGain)),        centre(editortest::knobFor(g, paramLowCut)),
            centre(editortest::sliderFor(g, paramSecondSubOctave)), centre(editortest::sliderFor(g, paramSecondSubFifth)),
            centre(editortest::sliderFor(g, paramFirstSubOctave)),  centre(editortest::sliderFor(g, paramFirstSubFifth)),
            centre(*g.placeboSwitch),                               centre(editortest::knobFor(g, paramDryWet))};
}

// Pixels that differ, outside skip.
int differing(const ivra::Image<ivra::RGBA>& a, const ivra::Image<ivra::RGBA>& b, box2i skip = box2i())
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (skip.contains(nxm::makeVec2i(x, y)))
                continue;
            const ivra::RGBA p = a.pixel(x, y), q = b.pixel(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n;
}

ivra::Image<ivra::RGBA> reopened(Rig& r)
{
    r.gui->closeUI();
    r.open();
    r.tick(100);
    return r.window().screen();
}

MouseState leftHeld()
{
    MouseState s;
    s.leftButtonDown = true;
    return s;
}

TEST(EditorLeaveOrder, ADragHeldOutsideThenReleasedLeavesTheNextHoverLeaving)
{
    Rig r;
    HeadlessWindow& w = r.window();
    const Point slider = centre(editortest::sliderFor(*r.gui, kestrune::paramLeadGain));
    const Point knob = centre(editortest::knobFor(*r.gui, kestrune::paramDryWet));
    w.mouseMove(slider.x, slider.y);
    r.tick(5);
    w.mouseDown(MouseButton::left, false, leftHeld());
    w.mouseMove(-40, slider.y, leftHeld()); // the system's leave comes under the capture
    r.tick(30);
    w.mouseMove(-60, slider.y + 10, leftHeld());
    w.mouseUp(MouseButton::left);
    r.tick(5);
    w.mouseMove(knob.x, knob.y);
    r.tick(30);
    const ivra::Image<ivra::RGBA> hovered = w.screen();
    w.mouseLeave();
    r.tick(100); // the bubble's 1.15 s
    const ivra::Image<ivra::RGBA> left = w.screen();
    const ivra::Image<ivra::RGBA> again = reopened(r);
    EXPECT_GT(differing(hovered, again), 0) << "the hover shows";
    EXPECT_EQ(differing(left, again), 0);
}

TEST(EditorLeaveOrder, MovesReadAfterThePointerLeftEndUnlit)
{
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards);
        Rig r;
        HeadlessWindow& w = r.window();
        std::vector<Point> points = sweep(*r.gui);
        if (backwards)
            points.assign(points.rbegin(), points.rend());
        for (const Point& p : points)
            w.lateMouseMove(p.x, p.y);
        r.tick(100);
        const ivra::Image<ivra::RGBA> left = w.screen();
        EXPECT_EQ(differing(left, reopened(r)), 0);
    }
    // Flicks: onto a control and off, the move in read once the pointer is out again.
    Rig r;
    HeadlessWindow& w = r.window();
    for (const Point& p : sweep(*r.gui)) {
        w.mouseMove(p.x, p.y);
        w.mouseLeave();
        w.lateMouseMove(p.x + 1, p.y);
        r.tick(2);
    }
    r.tick(100);
    const ivra::Image<ivra::RGBA> left = w.screen();
    EXPECT_EQ(differing(left, reopened(r)), 0);
}

TEST(EditorLeaveOrder, APointerMovedOntoAHostWindowLeavesTheControlAndItsPixelsStay)
{
    Rig r;
    HeadlessWindow& w = r.window();
    const Point slider = centre(editortest::sliderFor(*r.gui, kestrune::paramLeadGain));
    // Over the display and the right part of slider 1's handle.
    const box2i cover(slider.x + 5, 130, slider.x + 125, 220);
    const ivra::Image<ivra::RGBA> before = w.screen();
    w.cover(cover);
    w.mouseMove(slider.x, slider.y);
    r.tick(30);
    const ivra::Image<ivra::RGBA> hovered = w.screen();
    w.mouseMove(slider.x + 40, slider.y); // onto the host's window
    r.tick(100);
    const ivra::Image<ivra::RGBA> left = w.screen();
    int drawnOver = 0;
    for (int y = cover.min.y(); y < cover.max.y(); ++y)
        for (int x = cover.min.x(); x < cover.max.x(); ++x)
            drawnOver += hovered.pixel(x, y).r != before.pixel(x, y).r || left.pixel(x, y).g != before.pixel(x, y).g;
    EXPECT_EQ(drawnOver, 0);
    const ivra::Image<ivra::RGBA> again = reopened(r);
    EXPECT_GT(differing(hovered, again, cover), 0) << "the hover shows";
    EXPECT_EQ(differing(left, again, cover), 0);
}

} // namespace
