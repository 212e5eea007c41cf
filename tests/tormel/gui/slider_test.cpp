/*
 * Checks TormelSlider by rendering it into diffuse, depth and material layers pre-filled with
 * markers, then reading back where it wrote. The cases cover the handle and track boxes across the
 * value range, the handle's depth profile for each style, the clipping of oversized ratios, and
 * the press animation that animate() advances. The fixture places the slider at kPosition, binds
 * it to the client's first parameter and empties the dirty list, so a later pullDirty counts only
 * what one step marked. A second fixture attaches a recording host and checks that gestures on NaN
 * or infinite stored values send only finite values, between a begin and an end of the edit.
 */
#include "tormel/gui/slider.h"

#include "widget_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace nxm {
// Found by argument-dependent lookup in nxm, so a failing box comparison prints as two corners
// instead of raw bytes.
static void PrintTo(const box2i& b, std::ostream* os) { *os << b.min.toString() << "-" << b.max.toString(); }
} // namespace nxm

namespace {

using ivra::L16;
using ivra::RGBA;
using nxm::box2i;
using vexal::FloatParameter;
using vexal::MouseButton;
using vexal::TormelSlider;
using vexal::UIContext;
using testsupport::Layers;
using testsupport::pullDirty;

// Equal to the slider's default track colours, as DefaultsAsSet checks, so boxOf can find the two
// parts of the track by colour.
constexpr RGBA kUnlit{130, 90, 45, 5};
constexpr RGBA kLit{240, 165, 102, 130};
constexpr RGBA kHandleMaterial{0, 255, 128, 255};
// Only the alpha channel changes with the handle's state: the tests expect 16 at rest, 60 under
// the pointer and 90 while dragged.
RGBA handleDiffuse(uint8_t emissive) { return RGBA{248, 245, 233, emissive}; }

// Exclusive max corner, so the slider spans columns 10 to 33 and rows 5 to 113 of the layers.
const box2i kPosition(10, 5, 34, 114); // the editor's first slider: 24 x 109

class Slider : public ::testing::Test
{
protected:
    // Every expected box below assumes this width ratio, not the 0.7 default, which gives a handle
    // 16 columns wide.
    Slider()
    {
        slider.position = kPosition;
        slider.handleWidthRatio = 0.65f;
        // Drops the rectangles collected while the slider was built, so a test's first pullDirty
        // counts only its own steps.
        pullDirty(ctx);
    }

    // Parameter 0 is "Lead", linear over [0, 10] with default 5, so its normalised default is 0.5.
    FloatParameter& lead() { return static_cast<FloatParameter&>(client->param(0)); }

    Layers draw()
    {
        // Leaves marker pixels on every side of kPosition: 10 columns left and right, 5 rows above
        // and 10 below, which the clipping test inspects.
        Layers layers(44, 124);
        layers.render(slider);
        return layers;
    }

    // The bounding box, in slider coordinates, of the diffuse pixels of one colour; empty if none.
    static box2i boxOf(const Layers& l, RGBA c)
    {
        // Stays empty until the first matching pixel, so a colour that never appears yields the
        // zero box.
        std::optional<box2i> b;
        for (int y = 0; y < l.diffuse.height(); ++y)
            for (int x = 0; x < l.diffuse.width(); ++x)
                if (l.diffuse.pixel(x, y) == c) {
                    // Shifts layer coordinates by kPosition's min corner, so expectations read in
                    // slider coordinates.
                    const int sx = x - kPosition.min.x(), sy = y - kPosition.min.y();
                    // Max is exclusive, hence the +1: a single pixel at (4, 0) gives (4, 0)-(5,
                    // 1).
                    b = b ? box2i(std::min(b->min.x(), sx), std::min(b->min.y(), sy), std::max(b->max.x(), sx + 1),
                                  std::max(b->max.y(), sy + 1))
                          : box2i(sx, sy, sx + 1, sy + 1);
                }
        return b.value_or(box2i(0, 0, 0, 0));
    }

    // Ticks until the push settles; answers how many ticks moved it.
    int settle(double dt)
    {
        // The loop stops at the first tick that leaves push unchanged, which is not counted. The
        // cap of 1000 ticks ends a push that never settles.
        int moved = 0;
        for (int i = 0; i < 1000; ++i) {
            const float before = slider.push();
            slider.animate(dt, 0.0);
            if (slider.push() == before)
                break;
            ++moved;
        }
        return moved;
    }

    // Members initialise in declaration order: the client must exist before the slider's
    // initialiser calls lead(), and ctx before the slider that takes it.
    std::unique_ptr<testsupport::TestClient> client = widgettest::makeClient();
    UIContext ctx;
    TormelSlider slider{ctx, lead()};
};

TEST_F(Slider, DefaultsAsSet)
{
    // A fresh slider, because the fixture's slider already has its width ratio changed.
    TormelSlider s(ctx, lead());
    EXPECT_EQ(s.trackDepth, L16{30000});
    EXPECT_EQ(s.trackUnlitColor, kUnlit);
    EXPECT_EQ(s.trackLitColor, kLit);
    EXPECT_EQ(s.handleStyle, TormelSlider::bevelled);
    EXPECT_EQ(s.handleHeightRatio, 0.25f);
    EXPECT_EQ(s.handleWidthRatio, 0.7f);
    EXPECT_EQ(s.trackWidthRatio, 0.2f);
    EXPECT_EQ(s.push(), 0.0f);
}

struct EdgeCase
{
    // Given to setFromHost. The three boxes are in slider coordinates, each zero where that colour
    // must not appear.
    double value;
    box2i handle, unlit, lit;
};

class SliderEdge : public Slider, public ::testing::WithParamInterface<EdgeCase>
{
};

TEST_P(SliderEdge, HandleAndTrackAtTheEnds)
{
    lead().setFromHost(GetParam().value);
    const Layers l = draw();
    EXPECT_EQ(boxOf(l, handleDiffuse(16)), GetParam().handle);
    EXPECT_EQ(boxOf(l, kUnlit), GetParam().unlit);
    EXPECT_EQ(boxOf(l, kLit), GetParam().lit);
    // The track's depth covers (10, 11)-(15, 98) wherever the handle does not write its own.
    const auto depthAt = [&](int x, int y) { return l.depth.pixel(kPosition.min.x() + x, kPosition.min.y() + y); };
    // Samples the rows and columns just inside and just outside the track's edges.
    for (int y : {10, 11, 97, 98})
        for (int x : {9, 10, 14, 15}) {
            // Pixels under the handle hold the handle's own depth, so they are not checked here.
            if (GetParam().handle.contains({{x, y}}))
                continue;
            const bool track = x >= 10 && x < 15 && y >= 11 && y < 98;
            EXPECT_EQ(depthAt(x, y), track ? L16{30000} : Layers::kDepthMark) << x << "," << y;
        }
}

// The handle is 27 rows tall and travels over 109 - 27 = 82 rows. At 0.5 its top is 41 and its
// bottom is 68, where the lit track starts. At 0 the handle sits at 82 to 109. Out-of-range and
// NaN values land on the same boxes as the nearest end, NaN as 0.
INSTANTIATE_TEST_SUITE_P(Values, SliderEdge,
                         ::testing::Values(EdgeCase{1.0, {4, 0, 20, 27}, {0, 0, 0, 0}, {10, 27, 15, 98}},
                                           EdgeCase{0.0, {4, 82, 20, 109}, {10, 11, 15, 81}, {0, 0, 0, 0}},
                                           // The row just above the handle stays as it was.
                                           EdgeCase{0.5, {4, 41, 20, 68}, {10, 11, 15, 40}, {10, 68, 15, 98}},
                                           // Host values out of range are shown at the ends.
                                           EdgeCase{1.7, {4, 0, 20, 27}, {0, 0, 0, 0}, {10, 27, 15, 98}},
                                           EdgeCase{-0.5, {4, 82, 20, 109}, {10, 11, 15, 81}, {0, 0, 0, 0}},
                                           EdgeCase{std::nan(""), {4, 82, 20, 109}, {10, 11, 15, 81}, {0, 0, 0, 0}}));

// Rest, hover, drag, release: the drag keeps the dragged alpha even with the pointer outside, and
// the pointer is still outside when the drag stops, so the rest alpha returns.
TEST_F(Slider, EmissiveFollowsHoverAndDrag)
{
    lead().setFromHost(0.5);
    EXPECT_FALSE(boxOf(draw(), handleDiffuse(16)).empty());

    slider.mouseMove(20, 60, 0, 0, {}); // over the slider
    EXPECT_FALSE(boxOf(draw(), handleDiffuse(60)).empty());

    // True means the slider took the press. The context then reports it as the dragged element.
    ASSERT_TRUE(slider.mouseClick(20, 60, MouseButton::left, false, {}));
    ASSERT_EQ(ctx.dragged(), &slider);
    slider.mouseMove(200, 60, 180, 0, {}); // the pointer leaves sideways, the drag goes on
    ASSERT_FALSE(slider.isMouseOver());
    EXPECT_FALSE(boxOf(draw(), handleDiffuse(90)).empty());

    ctx.stopDragging();
    EXPECT_FALSE(boxOf(draw(), handleDiffuse(16)).empty());
}

// After a press, one tick of 1/60 s is expected to cover 1 - e^-0.5, about 39 %, of the way to
// fully pushed. Each tick that moves push marks one rectangle dirty.
TEST_F(Slider, DraggingShrinksAndRecentresTheHandle)
{
    lead().setFromHost(0.5);
    ASSERT_TRUE(slider.mouseClick(20, 60, MouseButton::left, false, {}));
    pullDirty(ctx);
    slider.animate(1.0 / 60, 0.0);
    EXPECT_NEAR(slider.push(), 1.0 - std::exp(-0.5), 1e-6);
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
    settle(1.0 / 60);
    EXPECT_GT(slider.push(), 0.99f);

    // 27 x 16 at rest; 88 % of the height and 94 % of the width, centred again.
    const Layers pushed = draw();
    // Pushed, the handle is 24 rows by 15 columns. Its row centre, (43 + 67) / 2 = 55, matches the
    // rest box's (41 + 68) / 2 = 54.5 after rounding.
    EXPECT_EQ(boxOf(pushed, handleDiffuse(90)), box2i(5, 43, 20, 67));

    ctx.stopDragging();
    slider.animate(1.0 / 60, 0.0);
    const float after = slider.push();
    // Released from above 0.99, one tick leaves about 0.99 * e^-0.5, roughly 0.60.
    EXPECT_NEAR(after, 0.99 * std::exp(-0.5), 0.01);
    const int ticks = settle(1.0 / 60);
    EXPECT_GT(ticks, 5);
    EXPECT_LT(slider.push(), 0.004f);
    pullDirty(ctx);
    // Once push has stopped moving, a tick must not mark the slider dirty again.
    slider.animate(1.0 / 60, 0.0); // settled: no redraw
    EXPECT_EQ(pullDirty(ctx).size(), 0u);
    EXPECT_EQ(boxOf(draw(), handleDiffuse(16)), box2i(4, 41, 20, 68));
}

// The depth profile of the handle at value 1: rows 0 to 26, columns 4 to 19.
struct StyleCase
{
    int32_t style;
    // Rows are in slider coordinates. A depth of -1 means the handle writes nothing there, so only
    // the track's depth or the marker remains.
    std::vector<std::pair<int, int>> rows; // row, depth (-1: the background's)
};

class SliderStyle : public Slider, public ::testing::WithParamInterface<StyleCase>
{
};

TEST_P(SliderStyle, DepthProfile)
{
    // Styles 3 and -1 are not named styles; their cases expect the handle to write no depth at
    // all.
    slider.handleStyle = GetParam().style;
    lead().setFromHost(1.0);
    const Layers l = draw();
    for (auto [row, expected] : GetParam().rows)
        for (int x = 4; x < 20; ++x) {
            const L16 d = l.depth.pixel(kPosition.min.x() + x, kPosition.min.y() + row);
            if (expected < 0)
                ASSERT_EQ(d, (x >= 10 && x < 15 && row >= 11) ? L16{30000} : Layers::kDepthMark) << row << "," << x;
            else
                ASSERT_EQ(d.l, expected) << row << "," << x;
        }
    // Colour and material whatever the style.
    EXPECT_EQ(boxOf(l, handleDiffuse(16)), box2i(4, 0, 20, 27));
    // Bottom-left pixel of the handle at value 1, column 4, row 26.
    EXPECT_EQ(l.material.pixel(kPosition.min.x() + 4, kPosition.min.y() + 26), kHandleMaterial);
    // Column 3 lies just left of the handle, so it keeps the marker.
    EXPECT_EQ(l.depth.pixel(kPosition.min.x() + 3, kPosition.min.y() + 5), Layers::kDepthMark);
}

// hy0 0, hy1 27: q1 = 29 / 4 = 7, mid = 13, q3 = 83 / 4 = 20.
INSTANTIATE_TEST_SUITE_P(
    Styles, SliderStyle,
    ::testing::Values(
        StyleCase{TormelSlider::bevelled,
                  {{0, 15000}, {7, 65535}, {13, 51400}, {20, 65535},
                   // Ramps of 7, 6, 7 and 7 rows: row k of n gets alpha trunc(k * 65535 / n + 0.5).
                   {1, (65535 * 9362 + 15000 * (65535 - 9362)) / 65535},
                   {26, (15000 * 56173 + 65535 * (65535 - 56173)) / 65535}}},
        StyleCase{TormelSlider::ridged, {{0, 20000}, {13, 50000}, {26, (20000 * 60854 + 50000 * (65535 - 60854)) / 65535}}},
        StyleCase{TormelSlider::flat, {{0, 50000}, {13, 50000}, {26, 50000}}},
        StyleCase{3, {{0, -1}, {13, -1}, {26, -1}}},
        StyleCase{-1, {{0, -1}, {26, -1}}}),
    [](const auto& info) { return "Style" + std::to_string(info.index); });

struct ClipCase
{
    // Handle height, handle width and track width ratios, set as they are: oversized, negative and
    // NaN values are included.
    float height, width, track;
};

class SliderClip : public Slider, public ::testing::WithParamInterface<ClipCase>
{
};

TEST_P(SliderClip, OversizedSettingsStayInsideTheSlider)
{
    slider.handleHeightRatio = GetParam().height;
    slider.handleWidthRatio = GetParam().width;
    slider.trackWidthRatio = GetParam().track;
    // Places the handle at the bottom, in between and at the top, so each placement of the
    // oversized handle is checked.
    for (double v : {0.0, 0.3, 1.0}) {
        lead().setFromHost(v);
        const Layers l = draw();
        for (int y = 0; y < l.diffuse.height(); ++y)
            for (int x = 0; x < l.diffuse.width(); ++x)
                if (!kPosition.contains({{x, y}})) {
                    // Any pixel outside kPosition that no longer holds its marker means the slider
                    // drew outside its box.
                    ASSERT_EQ(l.diffuse.pixel(x, y), Layers::kDiffuseMark) << x << "," << y;
                    ASSERT_EQ(l.depth.pixel(x, y), Layers::kDepthMark) << x << "," << y;
                    ASSERT_EQ(l.material.pixel(x, y), Layers::kMaterialMark) << x << "," << y;
                }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, SliderClip,
                         ::testing::Values(ClipCase{3.0f, 2.5f, 0.2f}, ClipCase{0.25f, 0.7f, 4.0f},
                                           ClipCase{1e9f, 1e9f, 1e9f}, ClipCase{-2.0f, -1.0f, -3.0f},
                                           ClipCase{std::nanf(""), 0.7f, std::nanf("")}));

TEST_F(Slider, KeepsTheStockSlidersBehaviour)
{
    lead().setFromHost(0.9);
    // True on the last argument is a double click, which resets the parameter to its default: 5 of
    // [0, 10], so 0.5 normalised.
    ASSERT_TRUE(slider.mouseClick(20, 60, MouseButton::left, true, {})); // double click: the default
    EXPECT_DOUBLE_EQ(lead().getNormalized(), 0.5);
    // 109 / 4 truncates to 27 rows, and the expected rise is 27/109. A full slider height of drag
    // is one whole normalised unit.
    slider.mouseMove(20, 60 - 109 / 4, 0, -109 / 4, {}); // a quarter of the height up
    EXPECT_NEAR(lead().getNormalized(), 0.5 + 27.0 / 109.0, 1e-6);
    ctx.stopDragging();
    pullDirty(ctx);
    // The drag's dirty rectangles were emptied first, so the single rectangle comes from the
    // host's change alone.
    lead().setFromHost(0.1); // the host's change marks it dirty
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
}

} // namespace

namespace {

using vexal::MouseState;
using vexal::TormelSlider;
using vexal::UIContext;

// A host may store NaN or an infinity through the normalised form; the handle shows it held
// to [0, 1], NaN as 0. Every gesture starts from what is shown and sends only finite values.
enum class Gesture { dragUp, dragDown, fineDragUp, doubleClick, click, wheel };

struct HostValueCase
{
    const char* name;
    Gesture gesture;
    double hostValue;
    double expected; // NaN: the stored value stays as the host left it
};

// Not derived from Slider. The host is attached before any gesture so that every automated value
// and every begin and end is recorded.
class SliderHostValues : public ::testing::TestWithParam<HostValueCase>
{
protected:
    SliderHostValues()
    {
        client->setHostCommand(&host);
        slider.position = kPosition;
    }
    // Presses at (20, 60), then makes ten moves of step rows each. The mouse state is passed with
    // every move, so the control key applies to the whole drag.
    void drag(int step, MouseState ms)
    {
        slider.mouseClick(20, 60, MouseButton::left, false, {});
        for (int i = 1; i <= 10; ++i)
            slider.mouseMove(20, 60 + i * step, 0, step, ms);
        ctx.stopDragging();
    }

    // The log must be declared before the host, which holds a reference to it.
    testsupport::EventLog log;
    testsupport::RecordingHost host{log};
    std::unique_ptr<testsupport::TestClient> client = widgettest::makeClient();
    FloatParameter& lead() { return static_cast<FloatParameter&>(client->param(0)); }
    UIContext ctx;
    TormelSlider slider{ctx, lead()};
};

TEST_P(SliderHostValues, GesturesStartFromTheShownValue)
{
    const HostValueCase& c = GetParam();
    lead().setFromHost(c.hostValue);
    MouseState fine;
    fine.ctrlPressed = true;
    switch (c.gesture) {
    // A step of -1 moves the pointer up a row at a time, raising the value.
    case Gesture::dragUp: drag(-1, {}); break;
    case Gesture::dragDown: drag(1, {}); break;
    case Gesture::fineDragUp: drag(-1, fine); break;
    case Gesture::doubleClick:
        slider.mouseClick(20, 60, MouseButton::left, false, {});
        ctx.stopDragging();
        slider.mouseClick(20, 60, MouseButton::left, true, {});
        ctx.stopDragging();
        break;
    case Gesture::click:
        slider.mouseClick(20, 60, MouseButton::left, false, {});
        ctx.stopDragging();
        break;
    // One wheel event of 120 over the slider.
    case Gesture::wheel: slider.mouseWheel(20, 60, 0, 120, {}); break;
    }
    // Whatever the host stored, nothing sent back through automation may be NaN or infinite.
    for (float a : host.automated)
        EXPECT_TRUE(std::isfinite(a)) << a;
    const double after = lead().getNormalized();
    // A gesture that changes nothing must leave the host's value in place and send nothing.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(after));
        EXPECT_TRUE(host.automated.empty());
    } else {
        EXPECT_NEAR(after, c.expected, 1e-6);
        if (!host.automated.empty()) {
            // The last value sent to the host is the value the parameter ends with.
            EXPECT_EQ(host.automated.back(), float(after));
        }
    }
    // Any edit is bracketed by a begin and an end for parameter 0.
    if (!log.empty()) {
        EXPECT_EQ(log.front(), "host.begin 0");
        EXPECT_EQ(log.back(), "host.end 0");
    }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Ten moves of one row over the 109-row slider: a drag up from 0 ends at 10/109, about 0.092.
constexpr double kStep = 10.0 / 109.0; // ten one-row moves at sensitivity 1

// NaN is taken as 0, so a drag down stays at 0 and a fine drag moves a tenth as far. +inf is taken
// as 1, so a drag up stays at 1 while a drag down ends at 1 - kStep. A single click or a wheel
// event on NaN sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Gestures, SliderHostValues,
    ::testing::Values(HostValueCase{"nanDragUp", Gesture::dragUp, kNaN, kStep},
                      HostValueCase{"nanDragDown", Gesture::dragDown, kNaN, 0.0},
                      HostValueCase{"nanFineDragUp", Gesture::fineDragUp, kNaN, kStep * 0.1},
                      HostValueCase{"nanDoubleClick", Gesture::doubleClick, kNaN, 0.5},
                      HostValueCase{"nanClick", Gesture::click, kNaN, kNaN},
                      HostValueCase{"nanWheel", Gesture::wheel, kNaN, kNaN},
                      HostValueCase{"plusInfDragUp", Gesture::dragUp, kInf, 1.0},
                      HostValueCase{"plusInfDragDown", Gesture::dragDown, kInf, 1.0 - kStep},
                      HostValueCase{"minusInfDragUp", Gesture::dragUp, -kInf, kStep},
                      HostValueCase{"minusInfFineDragUp", Gesture::fineDragUp, -kInf, kStep * 0.1},
                      HostValueCase{"finiteDragDown", Gesture::dragDown, 0.4, 0.4 - kStep},
                      HostValueCase{"finiteDoubleClick", Gesture::doubleClick, 0.4, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
