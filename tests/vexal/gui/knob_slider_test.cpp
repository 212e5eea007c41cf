/*
 * Checks the feathered-disc fill, the knob and slider drawing into the diffuse, depth and material
 * layers, the vertical drags that move them, their glow easing, the material presets, and how host
 * values the controls cannot show are drawn and handled. Each widget test adds controls to the
 * fixture's root, sets values with setFromHost, then renders into layers or sends mouse events
 * through root. A drag starts with mouseClick, moves with mouseMove and ends with
 * ctx.stopDragging. The host side is read back through log, hostLog and host.automated, and redraw
 * requests through pullDirty.
 */
#include "vexal/gui/drawex.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/materials.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/gui/slider.h"
#include "widget_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace {

using namespace widgettest;
using vexal::KnobStyle;
using vexal::MouseButton;
using vexal::MouseState;
using vexal::UIKnob;
using vexal::UISlider;

// Used only to build the knob trail's start and end angles.
constexpr float kPi = std::numbers::pi_v<float>;

// ---- fillFeatheredDisc

TEST(FillFeatheredDisc, SolidCoreFadingEdgeAndNothingBeyond)
{
    // A uniform background of 1000 makes every blended pixel differ from an untouched one.
    Image<L16> img(21, 21);
    for (L16& p : img.pixelSpan())
        p = L16{1000};
    // Inner radius 3 and outer radius 6: pixels with squared distance up to 9 take the colour
    // outright, and coverage falls with squared distance until it reaches 36.
    vexal::fillFeatheredDisc(img, 10, 10, 3, 6, L16{41000});
    EXPECT_EQ(img.pixel(10, 10).l, 41000);
    EXPECT_EQ(img.pixel(12, 12).l, 41000); // d2 = 8 < 9
    // d2 = 16: coverage 1 - 7/27, alpha trunc(c * 65535 + 0.5).
    const uint16_t a = uint16_t(int32_t((1.0f - 7.0f / 27.0f) * 65535.0f + 0.5f));
    EXPECT_EQ(img.pixel(14, 10), ivra::blendColor(L16{41000}, L16{1000}, a));
    EXPECT_EQ(img.pixel(16, 10).l, 1000); // d2 = 36: outside
    // Straight above the centre, at the same distance of 6, the edge row is untouched as well.
    EXPECT_EQ(img.pixel(10, 4).l, 1000);
}

TEST(FillFeatheredDisc, DomeWithoutCoreAndClippedToTheView)
{
    Image<RGBA> img(8, 8);
    // Distances are taken from integer pixel coordinates, so pixel (0, 0) has d2 = 0.5 against a
    // squared outer radius of 16: coverage 0.96875, alpha round(247.03) = 247.
    vexal::fillFeatheredDisc(img, 0.5f, 0.5f, 0, 4, RGBA{200, 100, 50, 255});
    // With r1 = 0 even the nearest pixel is blended, never stored solid.
    EXPECT_EQ(img.pixel(0, 0), ivra::blendColor(RGBA{200, 100, 50, 255}, RGBA{0, 0, 0, 0},
                                                uint8_t(int32_t((1.0f - 0.5f / 16.0f) * 255.0f + 0.5f))));
    // A disc mostly off the view writes only inside it (ASan would catch the rest).
    for (RGBA& p : img.pixelSpan())
        p = RGBA{0, 0, 0, 0};
    // The centre (-3, 9) lies off the image. The radii are 1 and 5, so the squared band runs from
    // 1 to 25.
    vexal::fillFeatheredDisc(img, -3, 9, 1, 5, RGBA{1, 2, 3, 4});
    // d2 = 13: coverage 1 - 12/24.
    EXPECT_EQ(img.pixel(0, 7), ivra::blendColor(RGBA{1, 2, 3, 4}, RGBA{0, 0, 0, 0}, 128));
    // Here dx = 3 and dy = -5, so d2 = 34, past the squared outer radius of 25.
    EXPECT_EQ(img.pixel(0, 4), (RGBA{0, 0, 0, 0})); // d2 = 34
}

// ---- knob drawing

class KnobDraw : public WidgetTest
{
protected:
    UIKnob* makeKnob(box2i pos)
    {
        // The root owns the knob, and the returned pointer stays valid while it lives under root.
        // Every knob binds the same floatParam().
        return root->add(std::make_unique<UIKnob>(ctx, floatParam()), pos);
    }
    // The unlit or lit trail alone, over the whole range, on a blank diffuse of the knob's size.
    Image<RGBA> trailOnly(const UIKnob& k, int w, int h, float cx, float cy, float half, RGBA colour)
    {
        // The reference image starts from the same diffuse background the layers use, so untouched
        // pixels compare equal.
        Image<RGBA> img(w, h);
        for (RGBA& p : img.pixelSpan())
            p = kDiffuseBg;
        // The sweep runs 3π/2 (270°) from 3π/4. The centre is truncated to whole pixels the way
        // the knob places it.
        const float a0 = 3 * kPi / 4, a1 = a0 + 3 * kPi / 2;
        vexal::aaFillSector(img, float(int(cx)), float(int(cy)), k.trailInner * half, k.trailOuter * half, a0, a1, colour);
        return img;
    }
};

TEST_F(KnobDraw, WideElementDrawsInItsCentredSquare)
{
    // A 101-wide, 81-tall box holds an 81 x 81 square, offset (101 - 81) / 2 = 10 along x.
    UIKnob* k = makeKnob(box2i(50, 40, 151, 121)); // 101 x 81: the square at x offset 10
    floatParam().setFromHost(0.4);
    // With the LEDs gone, left-right depth symmetry about the centre column holds whatever the
    // value.
    k->ledCount = 0; // the LEDs turn with the value; without them the disc is symmetric
    layers.render(*k);
    int inside = 0;
    for (int y = 40; y < 121; ++y)
        for (int x = 50; x < 151; ++x) {
            // A pixel counts as drawn if any one of the three layers differs from its background.
            const bool changed = !(layers.diffuse.pixel(x, y) == kDiffuseBg) ||
                                 !(layers.depth.pixel(x, y) == kDepthBg) ||
                                 !(layers.material.pixel(x, y) == kMaterialBg);
            const int ex = x - 50;
            // The ten columns on each side of the square must stay untouched in every layer.
            if (ex < 10 || ex >= 91) {
                EXPECT_FALSE(changed) << ex << "," << y - 40;
            }
            inside += changed;
        }
    // A floor on the drawn pixels, so an empty render cannot pass the column check.
    EXPECT_GT(inside, 2000);
    // The square is (10, 0)-(91, 81): centre (50, 40), symmetric left-right in depth.
    for (int dy = -30; dy <= 30; dy += 5)
        for (int dx = 1; dx <= 30; dx += 3)
            EXPECT_EQ(layers.depth.pixel(100 + dx, 80 + dy).l, layers.depth.pixel(100 - dx, 80 + dy).l)
                << dx << "," << dy;
}

// One end value and which of the two trail colours must then fill the whole sweep.
struct TrailCase
{
    const char* name;
    double value;
    bool litIsEmpty; // otherwise the unlit part is empty
};

class KnobTrail : public KnobDraw, public ::testing::WithParamInterface<TrailCase>
{
};

// At value 0 no lit trail is drawn, and at 1 no unlit one. Each end therefore matches a single
// full-sweep sector in one colour.
TEST_P(KnobTrail, EndValuesDrawOnlyOneSector)
{
    const TrailCase& c = GetParam();
    UIKnob* k = makeKnob(box2i(0, 0, 61, 61));
    floatParam().setFromHost(c.value);
    layers.render(*k);
    // half is half the 61-pixel side. The centre (30, 30) matches the truncated centre trailOnly
    // uses.
    const float half = 30.5f, cx = 30.0f, cy = 30.0f;
    const Image<RGBA> want = trailOnly(*k, 61, 61, cx, cy, half, c.litIsEmpty ? k->trailUnlitColor : k->trailLitColor);
    int ring = 0;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 61; ++x) {
            const float d = std::hypot(float(x) - cx, float(y) - cy);
            // Half a pixel of margin inside the trail's inner radius keeps its antialiased edge in
            // the comparison.
            if (d < k->trailInner * half - 0.5f)
                continue; // the disc and LEDs
            EXPECT_EQ(layers.diffuse.pixel(x, y), want.pixel(x, y)) << x << "," << y;
            // Counting trail pixels guards against a reference sector that drew nothing.
            ring += !(want.pixel(x, y) == kDiffuseBg);
        }
    EXPECT_GT(ring, 200);
}

// Each case's name becomes the generated test's suffix.
INSTANTIATE_TEST_SUITE_P(Knob, KnobTrail,
                         ::testing::Values(TrailCase{"v0_unlit_only", 0.0, true}, TrailCase{"v1_lit_only", 1.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StyleCase
{
    const char* name;
    int style;
    // Holds the raw depth the disc centre must have.
    int centreDepth; // -1: the background
};

class KnobStyles : public KnobDraw, public ::testing::WithParamInterface<StyleCase>
{
};

TEST_P(KnobStyles, DiscDepthFollowsTheStyle)
{
    const StyleCase& c = GetParam();
    UIKnob* k = makeKnob(box2i(0, 0, 61, 61));
    // Styles are given as plain integers and cast. Style 2 is expected to leave the disc out of
    // the depth layer.
    k->style = KnobStyle(c.style);
    layers.render(*k);
    // Negative means background. Otherwise the expected value is taken as a 16-bit depth.
    const uint16_t want = c.centreDepth < 0 ? kDepthBg.l : uint16_t(c.centreDepth);
    EXPECT_EQ(layers.depth.pixel(30, 30).l, want);
    EXPECT_EQ(layers.depth.pixel(33, 28).l, want == kDepthBg.l ? kDepthBg.l : layers.depth.pixel(33, 28).l);
    // The LED domes are written whatever the style: LED 0 sits straight up at v = 0.7 turned
    // by 0.96 rad, at 0.8 of the disc radius.
    const float R = 0.75f * 30.5f, rot = (0.7f - 0.5f) * 4.8f;
    // The LED centre is rounded to the nearest pixel. y is measured upward from the centre, so cos
    // is subtracted.
    const int lx = int(30.0f + std::sin(rot) * R * 0.8f + 0.5f), ly = int(30.0f - std::cos(rot) * R * 0.8f + 0.5f);
    EXPECT_NE(layers.depth.pixel(lx, ly).l, kDepthBg.l);
}

INSTANTIATE_TEST_SUITE_P(Knob, KnobStyles,
                         ::testing::Values(StyleCase{"thumb_dips_to_38400", 0, 38400},
                                           StyleCase{"cylinder_full_height", 1, 65535},
                                           StyleCase{"style_2_leaves_the_depth", 2, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Style 2 with no LEDs must leave every depth pixel at the background.
TEST_F(KnobDraw, NoLedsAndNoDiscDepthLeaveTheDepthAlone)
{
    UIKnob* k = makeKnob(box2i(0, 0, 61, 61));
    k->style = KnobStyle(2);
    k->ledCount = 0;
    layers.render(*k);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 61; ++x)
            ASSERT_EQ(layers.depth.pixel(x, y).l, kDepthBg.l) << x << "," << y;
    // The disc still has its colour with the resting emissive 8, and the inner material.
    EXPECT_EQ(layers.diffuse.pixel(30, 30), (RGBA{233, 235, 236, 8}));
    EXPECT_EQ(layers.material.pixel(30, 30), (RGBA{0, 255, 128, 255}));
}

// The emissive in the diffuse alpha rises from 8 at rest to 30 on hover and to 60 while pressed.
// Two renders, each right after its event, show the switch between states.
TEST_F(KnobDraw, EmissiveFollowsHoverAndDrag)
{
    UIKnob* k = makeKnob(box2i(0, 0, 61, 61));
    root->mouseMove(30, 30, 0, 0, MouseState{});
    layers.render(*k);
    EXPECT_EQ(layers.diffuse.pixel(30, 30).a, 30);
    root->mouseClick(30, 30, MouseButton::left, false, MouseState{});
    layers.render(*k);
    EXPECT_EQ(layers.diffuse.pixel(30, 30).a, 60);
}

// ---- knob and slider drags through the element dispatch

class Drag : public WidgetTest
{
protected:
    // Records the press point so later moves report the row delta from it.
    void press(int x, int y, bool dbl = false, MouseButton b = MouseButton::left)
    {
        px = x, py = y;
        root->mouseClick(x, y, b, dbl, MouseState{});
    }
    // Only y changes, and the reported dy is the change since the last move. This mirrors a mouse
    // moving one event at a time.
    void moveTo(int y, MouseState ms = {})
    {
        root->mouseMove(px, y, 0, y - py, ms);
        py = y;
    }
    // Ends the drag through the context, which the widgets see as the drag finishing.
    void release() { ctx.stopDragging(); }
    int automations() const
    {
        int n = 0;
        // rfind at position 0 matches only entries that begin with the prefix.
        for (const std::string& s : log)
            n += s.rfind("host.automate", 0) == 0;
        return n;
    }
    int px = 0, py = 0;
};

TEST_F(Drag, KnobPinsAtZeroAndResumesFromTheCrossRow)
{
    // The knob is 61 rows tall. The first drag on a parameter sends only the begin bracket before
    // any move.
    UIKnob* k = root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    floatParam().setFromHost(0.3);
    const int h = 61, start = 50;
    press(50, start);
    EXPECT_EQ(hostLog(), std::vector<std::string>{"host.begin 0"});
    int zeroRow = 0;
    // One-row moves down. Each lowers the value by 0.25 / 61, the knob's travel per row being a
    // quarter of the range per height.
    for (int y = start + 1; y <= start + 2 * h; ++y) {
        moveTo(y);
        if (zeroRow == 0 && floatParam().getNormalized() == 0.0)
            zeroRow = y;
    }
    // 0.3 / 0.25 = 1.2 heights: the move that passes 73.2 rows.
    EXPECT_EQ(zeroRow, start + 74);
    // The knob remembers the row where the value pinned at 0.
    EXPECT_EQ(k->cross0Y(), float(zeroRow));
    EXPECT_EQ(floatParam().getNormalized(), 0.0);
    const int changing = automations();
    // Each of the 74 moves that changed the value sent one automate. Moves at 0 send none.
    EXPECT_EQ(changing, 74); // nothing sent once the value sits at 0

    // Back up: rows below the cross row change nothing.
    for (int y = start + 2 * h - 1; y > zeroRow; --y)
        moveTo(y);
    EXPECT_EQ(floatParam().getNormalized(), 0.0);
    EXPECT_EQ(automations(), changing);
    // The move that reaches the cross row counts all its rows, not just the part past the row.
    moveTo(zeroRow); // the whole of this one-row move applies
    EXPECT_DOUBLE_EQ(floatParam().getNormalized(), double(1.0f / float(h) * 1.0f * 0.25f));
    // Once the drag is back above the cross row, the knob clears it to +infinity.
    EXPECT_EQ(k->cross0Y(), std::numeric_limits<float>::infinity());
    release();
    // The drag's end sends the closing bracket last.
    EXPECT_EQ(hostLog().back(), "host.end 0");
}

TEST_F(Drag, KnobPinsAtOneMovingUp)
{
    UIKnob* k = root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    floatParam().setFromHost(0.9);
    press(50, 60);
    // Fifty rows up would add 50 / 61 * 0.25 ≈ 0.205, past the 0.1 left, so the value pins at 1 on
    // row 10.
    moveTo(10); // 50 / 61 * 0.25 > 0.1
    EXPECT_EQ(floatParam().getNormalized(), 1.0);
    EXPECT_EQ(k->cross1Y(), 10.0f);
    moveTo(0);
    // Rows above the cross row at 10 leave the value at 1.
    moveTo(9);
    EXPECT_EQ(floatParam().getNormalized(), 1.0);
    // The move from 9 to 12 crosses row 10 and applies all three rows.
    moveTo(12); // past the row: applied whole
    EXPECT_NEAR(floatParam().getNormalized(), 1.0 - 3.0 / 61 * 0.25, 1e-6);
    release();
    // The knob forgets its cross points when the drag ends.
    EXPECT_EQ(k->cross0Y(), std::numeric_limits<float>::infinity());
    // The knob uses +infinity as "no cross row at 0" and -infinity as "no cross row at 1".
    EXPECT_EQ(k->cross1Y(), -std::numeric_limits<float>::infinity());
}

struct FineCase
{
    const char* name;
    bool ctrl, shift;
    double factor;
};

class DragFine : public Drag, public ::testing::WithParamInterface<FineCase>
{
};

TEST_P(DragFine, ModifiersScaleTheTravel)
{
    const FineCase& c = GetParam();
    root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    // The slider spans rows 10 to 119, a height of 109, and has its own parameter. The press
    // position decides which control takes the drag.
    root->add(std::make_unique<UISlider>(ctx, floatParam(2)), box2i(100, 10, 124, 119));
    MouseState ms;
    ms.ctrlPressed = c.ctrl;
    ms.shiftPressed = c.shift;
    floatParam().setFromHost(0.5);
    press(50, 50);
    moveTo(40, ms);
    release();
    // Ten rows up on the knob. Ctrl, shift or both scale the per-row step by 0.1.
    EXPECT_NEAR(floatParam().getNormalized(), 0.5 + 10.0 / 61 * 0.25 * c.factor, 1e-6);

    floatParam(2).setFromHost(0.5);
    press(110, 60);
    moveTo(71, ms);
    release();
    // Eleven rows down on the slider, with a full height moving the whole range.
    EXPECT_NEAR(floatParam(2).getNormalized(), 0.5 - 11.0 / 109 * c.factor, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Knob, DragFine,
                         ::testing::Values(FineCase{"plain", false, false, 1.0}, FineCase{"ctrl", true, false, 0.1},
                                           FineCase{"shift", false, true, 0.1}, FineCase{"both", true, true, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Drag, DoubleClickSetsTheDefaultBeforeTheEditBracket)
{
    root->add(std::make_unique<UISlider>(ctx, floatParam(2)), box2i(100, 10, 124, 119));
    floatParam(2).setFromHost(0.9);
    // The window sends a plain click before a double click. This first press and release is
    // cleared from the log so only the double click's traffic is checked.
    press(110, 60);
    release();
    log.clear();
    press(110, 60, true);
    release();
    // The default is sent as an automate before the edit bracket opens.
    EXPECT_EQ(hostLog(), (std::vector<std::string>{"host.automate 2", "host.begin 2", "host.end 2"}));
    EXPECT_DOUBLE_EQ(floatParam(2).value(), 100.0);
    ASSERT_EQ(host.automated.size(), 1u);
    // The host receives the default as a normalised float, 80 / 280.
    EXPECT_FLOAT_EQ(host.automated[0], float(80.0 / 280.0));
}

TEST_F(Drag, ClickWithoutMoveSendsOnlyTheBracket)
{
    root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    floatParam().setFromHost(0.0);
    // A right press starts a drag as well. A zero-row move and a move down at 0 change nothing, so
    // only the bracket is sent.
    press(50, 50, false, MouseButton::right);
    moveTo(50);
    moveTo(60); // down at 0: no change
    release();
    EXPECT_EQ(hostLog(), (std::vector<std::string>{"host.begin 0", "host.end 0"}));
}

TEST_F(Drag, SensitivityThatIsNotANumberMovesNothing)
{
    UIKnob* k = root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    UISlider* s = root->add(std::make_unique<UISlider>(ctx, floatParam(2)), box2i(100, 10, 124, 119));
    k->setSensitivity(std::nanf(""));
    // Both sensitivities make the step not a number, and each control then leaves its value alone.
    s->setSensitivity(std::numeric_limits<float>::infinity()); // a move of 0 rows gives 0 * inf
    floatParam().setFromHost(0.3);
    floatParam(2).setFromHost(0.3);
    press(50, 50);
    moveTo(40);
    release();
    press(110, 60);
    moveTo(60);
    release();
    EXPECT_EQ(automations(), 0);
    EXPECT_EQ(floatParam().getNormalized(), 0.3);
    EXPECT_DOUBLE_EQ(floatParam(2).getNormalized(), 0.3);
}

TEST_F(Drag, SliderKeepsItsCrossPointIntoTheNextDrag)
{
    UISlider* s = root->add(std::make_unique<UISlider>(ctx, floatParam()), box2i(100, 10, 124, 119));
    floatParam().setFromHost(0.3);
    press(110, 50);
    // 40 / 109 ≈ 0.367 exceeds 0.3, so the slider pins at 0 on row 90.
    moveTo(90); // 40 / 109 > 0.3: pinned at 0 on row 90
    EXPECT_EQ(floatParam().getNormalized(), 0.0);
    release();
    // Unlike the knob, the slider keeps its cross row after release.
    EXPECT_EQ(s->cross0Y(), 90.0f);

    floatParam().setFromHost(0.5); // the host moves it meanwhile
    log.clear();
    press(110, 100);
    // The new drag starts below the kept row 90, so rows short of it move nothing, even though the
    // host changed the value in between.
    moveTo(95);
    moveTo(91);
    EXPECT_EQ(floatParam().getNormalized(), 0.5); // still beyond row 90
    moveTo(88);
    // The move from 91 to 88 crosses row 90 and applies all three rows upward, then clears the
    // cross row.
    EXPECT_NEAR(floatParam().getNormalized(), 0.5 + 3.0 / 109, 1e-6);
    EXPECT_EQ(s->cross0Y(), std::numeric_limits<float>::infinity());
    release();
    // Only one value change reaches the host inside the bracket.
    EXPECT_EQ(hostLog(), (std::vector<std::string>{"host.begin 0", "host.automate 0", "host.end 0"}));
}

TEST_F(Drag, KnobForgetsItsCrossPointAtTheEndOfADrag)
{
    root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    floatParam().setFromHost(0.05);
    press(50, 30);
    // Thirty rows down from 0.05 pins the knob at 0 within the first move.
    moveTo(60);
    EXPECT_EQ(floatParam().getNormalized(), 0.0);
    release();
    floatParam().setFromHost(0.5);
    press(50, 70);
    // A stale cross row would swallow this move. The knob cleared it at release, so the four rows
    // apply at once.
    moveTo(66); // below the old cross row, applied at once
    EXPECT_NEAR(floatParam().getNormalized(), 0.5 + 4.0 / 61 * 0.25, 1e-6);
    release();
}

TEST_F(Drag, SliderFullTravelOneHeight)
{
    root->add(std::make_unique<UISlider>(ctx, floatParam()), box2i(100, 10, 124, 119));
    floatParam().setFromHost(0.0);
    press(110, 118);
    // Rows 118 to 9 are 109 rows, one full slider height, so the value goes from 0 to 1.
    moveTo(9);
    EXPECT_EQ(floatParam().getNormalized(), 1.0);
    release();
}

TEST_F(Drag, HostChangesOnlyMarkDirty)
{
    UIKnob* k = root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    UISlider* s = root->add(std::make_unique<UISlider>(ctx, floatParam(2)), box2i(100, 10, 124, 119));
    // Empties the dirty list left by adding the widgets.
    pullDirty();
    floatParam().setFromHost(0.25);
    floatParam(2).setFromHost(0.25);
    EXPECT_TRUE(hostLog().empty());
    const std::vector<box2i> dirty = pullDirty();
    // A host change reaches the host nothing, but each control marks its own box for redraw, in
    // the order they were added.
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(dirty[0], k->position);
    EXPECT_EQ(dirty[1], s->position);
}

TEST_F(Drag, DestroyedWidgetsStopListening)
{
    root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    root->add(std::make_unique<UISlider>(ctx, floatParam()), box2i(100, 10, 124, 119));
    EXPECT_EQ(floatParam().listeners().size(), 2u);
    // Clearing root's children destroys both widgets, and each removes itself from the parameter's
    // listeners.
    root->children.clear();
    EXPECT_TRUE(floatParam().listeners().empty());
    floatParam().setFromHost(0.1); // would reach freed widgets otherwise (ASan)
}

// ---- easing

// Whatever the timer's step, the glow comes to rest on its target itself, and then the timer
// no longer redraws the knob.
TEST_F(Drag, KnobGlowEasesToRestAndStopsRedrawing)
{
    UIKnob* k = root->add(std::make_unique<UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
    for (const double dt : {0.015, 0.001, 0.004, 0.04}) {
        SCOPED_TRACE("steps of " + std::to_string(dt) + " s");
        // Ticks until an animate step requests no redraw, capped at 10000. It returns how many
        // redrawing ticks it took.
        auto settle = [&] {
            int ticks = 0;
            for (; ticks < 10000; ++ticks) {
                pullDirty();
                root->animate(dt, 0);
                if (pullDirty().empty())
                    break;
            }
            return ticks;
        };
        press(50, 50);
        const int rising = settle();
        // At most 0.3 s of ticks plus two, at every step size from 1 ms to 40 ms.
        EXPECT_LT(rising, 0.3 / dt + 2);
        // Exact equality: the glow must land on its target, not approach it forever.
        EXPECT_EQ(k->dragGlow(), 1.0f);
        root->animate(dt, 0);
        EXPECT_TRUE(pullDirty().empty());
        release();
        const int falling = settle();
        EXPECT_LT(falling, 0.3 / dt + 2);
        EXPECT_EQ(k->dragGlow(), 0.0f);
        root->animate(1.0, 0); // a long pause moves nothing either
        EXPECT_TRUE(pullDirty().empty());
    }
}

// ---- slider drawing

struct SliderCase
{
    // hy0 is the expected top row of the handle, relative to the slider's box.
    const char* name;
    double value;
    int hy0;
};

class SliderDraw : public WidgetTest, public ::testing::WithParamInterface<SliderCase>
{
};

TEST_P(SliderDraw, TrackAndHandle)
{
    const SliderCase& c = GetParam();
    // The box is 24 by 109. The lambdas below index relative to its top-left corner.
    UISlider* s = root->add(std::make_unique<UISlider>(ctx, floatParam()), box2i(100, 10, 124, 119));
    floatParam().setFromHost(c.value);
    layers.render(*s);
    auto d = [&](int x, int y) { return layers.diffuse.pixel(100 + x, 10 + y); };
    auto z = [&](int x, int y) { return layers.depth.pixel(100 + x, 10 + y).l; };
    auto m = [&](int x, int y) { return layers.material.pixel(100 + x, 10 + y); };
    // The handle is 27 rows tall, so its top travels 109 - 27 = 82 rows: 0.5 → 41, 1 → 0, 0 → 82.
    const int hy0 = c.hy0, hy1 = hy0 + 27;
    // Handle emissive 16, unlit track 8, lit track 192.
    const RGBA handle{248, 245, 233, 16}, unlit{150, 40, 20, 8}, lit{230, 80, 43, 192};
    for (int y = 0; y < 109; ++y)
        for (int x = 0; x < 24; ++x) {
            // The handle covers columns 3 to 19. The track covers columns 10 to 13 and rows 2 to
            // 106.
            const bool inHandle = x >= 3 && x < 20 && y >= hy0 && y < hy1;
            const bool inTrack = x >= 10 && x < 14 && y >= 2 && y < 107;
            RGBA wantD = kDiffuseBg;
            uint16_t wantZ = kDepthBg.l;
            // Above the handle the track is unlit, and the row just above the handle top stays
            // background. Below the handle the track is lit.
            if (inHandle)
                wantD = handle;
            else if (inTrack && y < hy0 - 1)
                wantD = unlit;
            else if (inTrack && y >= hy1)
                wantD = lit;
            if (inTrack)
                wantZ = 30000;
            // The handle's own depth is a bevel, so it is checked separately below. Everywhere
            // else the depth is the track's 30000 or the background.
            if (!inHandle) {
                ASSERT_EQ(z(x, y), wantZ) << x << "," << y;
            }
            ASSERT_EQ(d(x, y), wantD) << x << "," << y;
            ASSERT_EQ(m(x, y), (inHandle ? RGBA{0, 255, 128, 255} : kMaterialBg)) << x << "," << y;
        }
    // The bevel: first row exactly 15000, the quarter row at full height, the middle row 51400.
    const int q1 = (3 * hy0 + hy1 + 2) / 4, mid = (hy0 + hy1) / 2;
    EXPECT_EQ(z(3, hy0), 15000);
    EXPECT_EQ(z(19, q1), 65535);
    EXPECT_EQ(z(10, mid), 51400);
    EXPECT_GT(z(10, hy1 - 1), 15000);
    // The bottom row of the bevel lies between the top-row depth and the track depth.
    EXPECT_LT(z(10, hy1 - 1), 30000);
}

INSTANTIATE_TEST_SUITE_P(Slider, SliderDraw,
                         ::testing::Values(SliderCase{"half", 0.5, 41}, SliderCase{"top", 1.0, 0},
                                           SliderCase{"bottom", 0.0, 82}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Drag, SliderHoverEmissiveSwitchesAtOnce)
{
    UISlider* s = root->add(std::make_unique<UISlider>(ctx, floatParam()), box2i(100, 10, 124, 119));
    floatParam().setFromHost(0.5);
    pullDirty();
    root->mouseMove(110, 60, 0, 0, MouseState{});
    // Hover requests a redraw of the slider's box at once, with no easing.
    EXPECT_EQ(pullDirty(), std::vector<box2i>{s->position});
    layers.render(*s);
    // Hover raises the handle emissive from 16 to 64, and moving off the slider brings it straight
    // back.
    EXPECT_EQ(layers.diffuse.pixel(110, 60).a, 64);
    root->mouseMove(300, 60, 0, 0, MouseState{});
    EXPECT_EQ(pullDirty(), std::vector<box2i>{s->position});
    layers.render(*s);
    EXPECT_EQ(layers.diffuse.pixel(110, 60).a, 16);
}

TEST(Materials, PresetsInOrder)
{
    using vexal::materialPresets;
    // The table holds 15 presets, indexed by the named constants.
    EXPECT_EQ(materialPresets.size(), 15u);
    const vexal::Material& w = materialPresets[vexal::metalWarmWhite];
    // diffuse(64) gives the albedo with the emissive passed in as alpha.
    EXPECT_EQ(w.diffuse(64), (RGBA{248, 245, 233, 64}));
    EXPECT_EQ(w.material(), (RGBA{0, 255, 128, 255}));
    const vexal::Material& last = materialPresets[vexal::matteWhite];
    EXPECT_EQ(last.material(), (RGBA{0, 25, 50, 255}));
    EXPECT_EQ(materialPresets[vexal::matteLight].specular, 57);
    EXPECT_EQ(materialPresets[vexal::metalLilac].albedoB, 218);
}

} // namespace

namespace {

using namespace widgettest;

// What a host may store through the normalised form (effString2Parameter takes any number):
// the knob and slider draw such a value as the end it lies beyond, NaN as 0.
TEST_F(WidgetTest, OutOfRangeHostValuesDrawAsTheEnds)
{
    auto* k = root->add(std::make_unique<vexal::UIKnob>(ctx, floatParam()), box2i(0, 0, 61, 61));
    auto* s = root->add(std::make_unique<vexal::UISlider>(ctx, floatParam()), box2i(100, 0, 124, 109));
    // Returns a copy of the layers, so each result can be kept while the next is drawn.
    auto draw = [&](double n) {
        floatParam().setFromHost(n);
        layers.clear();
        layers.render(*k);
        layers.render(*s);
        return layers;
    };
    auto same = [](const Layers& a, const Layers& b) {
        return std::ranges::equal(a.diffuse.pixelSpan(), b.diffuse.pixelSpan()) &&
               std::ranges::equal(a.depth.pixelSpan(), b.depth.pixelSpan()) &&
               std::ranges::equal(a.material.pixelSpan(), b.material.pixelSpan());
    };
    // Values past either end must render identically to that end in every layer.
    const auto top = draw(1.0), bottom = draw(0.0);
    for (double n : {1e30, 2.0, 1e300})
        EXPECT_TRUE(same(draw(n), top)) << n;
    // NaN fails every comparison, and it must draw as 0.
    for (double n : {-1e30, -0.5, std::nan("")})
        EXPECT_TRUE(same(draw(n), bottom)) << n;
}

} // namespace

namespace {

using namespace widgettest;
using vexal::MouseButton;
using vexal::MouseState;

// ---- values a host stored that the controls cannot show, under every gesture

enum class Gesture { dragUp, dragDown, fineDragUp, doubleClick, click, wheel };

// Gives test names for each gesture. The trailing "?" is reached only for a value outside the
// enum.
const char* gestureName(Gesture g)
{
    switch (g) {
    case Gesture::dragUp: return "dragUp";
    case Gesture::dragDown: return "dragDown";
    case Gesture::fineDragUp: return "fineDragUp";
    case Gesture::doubleClick: return "doubleClick";
    case Gesture::click: return "click";
    case Gesture::wheel: return "wheel";
    }
    return "?";
}

enum class Control { knob, slider, onOffSwitch };

struct HostValueCase
{
    Control control;
    Gesture gesture;
    const char* valueName;
    // This value is passed straight to setFromHost, so it can be NaN or infinite.
    double hostValue; // normalised, as setParameter or effString2Parameter may give it
};

class HostValueGestures : public WidgetTest, public ::testing::WithParamInterface<HostValueCase>
{
protected:
    // Ten one-row moves, as a slow drag delivers them.
    void drag(int x, int y, int step, MouseState ms)
    {
        // The press is sent without modifiers. Only the moves carry ms, so fine mode comes from
        // the moves.
        root->mouseClick(x, y, MouseButton::left, false, MouseState{});
        for (int i = 1; i <= 10; ++i)
            root->mouseMove(x, y + i * step, 0, step, ms);
        ctx.stopDragging();
    }
    void perform(Gesture g, int x, int y)
    {
        MouseState fine;
        fine.shiftPressed = true;
        switch (g) {
        case Gesture::dragUp: drag(x, y, -1, {}); break;
        case Gesture::dragDown: drag(x, y, 1, {}); break;
        case Gesture::fineDragUp: drag(x, y, -1, fine); break;
        case Gesture::doubleClick: // the window delivers a click, then a double click
            root->mouseClick(x, y, MouseButton::left, false, MouseState{});
            ctx.stopDragging();
            root->mouseClick(x, y, MouseButton::left, true, MouseState{});
            ctx.stopDragging();
            break;
        case Gesture::click:
            root->mouseClick(x, y, MouseButton::left, false, MouseState{});
            ctx.stopDragging();
            break;
        // A single wheel event with a delta of 120.
        case Gesture::wheel: root->mouseWheel(x, y, 0, 120, MouseState{}); break;
        }
    }
};

// The value a float control shows, and so where a gesture on it starts.
double shown(double n) { return n >= 0.0 ? std::min(n, 1.0) : 0.0; }

TEST_P(HostValueGestures, StartFromWhatIsShownAndSendOnlyFiniteValues)
{
    const HostValueCase& c = GetParam();
    vexal::Parameter* param = nullptr;
    int x = 0, y = 0, height = 1;
    float sensitivity = 1.0f;
    switch (c.control) {
    case Control::knob:
        root->add(std::make_unique<vexal::UIKnob>(ctx, floatParam()), box2i(20, 20, 81, 81));
        // Height and sensitivity give the per-row step the expected value is built from: 0.25 / 61
        // for the knob, 1 / 109 for the slider.
        param = &floatParam(), x = 50, y = 50, height = 61, sensitivity = 0.25f;
        break;
    case Control::slider:
        root->add(std::make_unique<vexal::UISlider>(ctx, floatParam()), box2i(100, 10, 124, 119));
        param = &floatParam(), x = 110, y = 60, height = 109, sensitivity = 1.0f;
        break;
    case Control::onOffSwitch:
        root->add(std::make_unique<vexal::UIOnOffSwitch>(ctx, boolParam()), box2i(30, 40, 52, 70));
        // The switch has no per-row step, so height and sensitivity stay unused for it.
        param = &boolParam(), x = 40, y = 50;
        break;
    }
    param->setFromHost(c.hostValue);
    const double before = param->getNormalized();
    log.clear();
    perform(c.gesture, x, y);

    for (float a : host.automated)
        EXPECT_TRUE(std::isfinite(a)) << a;
    const std::vector<std::string> h = hostLog();
    const double after = param->getNormalized();
    if (!host.automated.empty()) {
        EXPECT_TRUE(std::isfinite(after)) << after;
        // The parameter must end at the last value the host was sent.
        EXPECT_EQ(float(after), host.automated.back());
    }

    // What the gesture leaves, worked out from the value shown.
    std::optional<double> expected;
    if (c.control == Control::onOffSwitch) {
        // Anything but exactly 1 counts as off, so NaN and infinite stored values count as off.
        const bool on = before == 1.0;
        switch (c.gesture) {
        case Gesture::dragUp:
        case Gesture::dragDown:
        case Gesture::fineDragUp:
        // The press toggles the switch and the moves do nothing. A double click and a wheel leave
        // it where it was.
        case Gesture::click: expected = on ? 0.0 : 1.0; break; // the press toggles, moves do nothing
        case Gesture::doubleClick:
        case Gesture::wheel: expected = before; break;
        }
    } else {
        const double step = 1.0 / double(height) * double(sensitivity);
        double v = shown(before);
        switch (c.gesture) {
        case Gesture::dragUp:
        case Gesture::dragDown:
        case Gesture::fineDragUp: {
            // dragDown lowers the value, since moving down reduces it. The fine drag moves one
            // tenth of a step upward.
            const double move = c.gesture == Gesture::dragDown ? -step : c.gesture == Gesture::dragUp ? step : step * 0.1;
            for (int i = 0; i < 10; ++i)
                v = std::clamp(v + move, 0.0, 1.0);
            expected = v;
            break;
        }
        case Gesture::doubleClick: expected = floatParam().getNormalizedDefault(); break;
        case Gesture::click:
        case Gesture::wheel: break; // nothing changes, nothing is sent
        }
    }
    if (expected) {
        EXPECT_NEAR(after, *expected, 1e-6);
    } else {
        // With no expected value, the log may hold only an empty edit bracket, and a NaN stored
        // value must stay NaN.
        EXPECT_TRUE(h.empty() || h == (std::vector<std::string>{"host.begin 0", "host.end 0"})) << h.size();
        EXPECT_TRUE(host.automated.empty());
        EXPECT_TRUE(std::isnan(before) ? std::isnan(after) : after == before);
    }
    // Whatever the gesture, the host hears of it inside edit brackets only.
    if (!h.empty()) {
        // rfind at 0 tests the first and last entries for the bracket prefixes.
        EXPECT_EQ(h.back().rfind("host.end", 0), 0u) << h.back();
        EXPECT_EQ(h.front().rfind("host.begin", 0), 0u) << h.front();
    }
}

std::vector<HostValueCase> hostValueCases()
{
    const struct
    {
        const char* name;
        double value;
    } values[] = {{"nan", std::nan("")},
                  {"plusInf", std::numeric_limits<double>::infinity()},
                  {"minusInf", -std::numeric_limits<double>::infinity()},
                  {"finite", 0.4}};
    std::vector<HostValueCase> cases;
    // Three controls times six gestures times four values give 72 cases.
    for (Control c : {Control::knob, Control::slider, Control::onOffSwitch})
        for (Gesture g : {Gesture::dragUp, Gesture::dragDown, Gesture::fineDragUp, Gesture::doubleClick,
                          Gesture::click, Gesture::wheel})
            for (const auto& v : values)
                cases.push_back({c, g, v.name, v.value});
    return cases;
}

std::string hostValueCaseName(const ::testing::TestParamInfo<HostValueCase>& info)
{
    // Listed in the order of the Control enumerators, since the enum's integer value indexes this
    // array.
    static const char* const controls[] = {"knob", "slider", "switch"};
    return std::string(controls[int(info.param.control)]) + "_" + gestureName(info.param.gesture) + "_" +
           info.param.valueName;
}

INSTANTIATE_TEST_SUITE_P(Controls, HostValueGestures, ::testing::ValuesIn(hostValueCases()), hostValueCaseName);

} // namespace
