// The switch, logo, label, panel and bar graph, drawn into the three layers and driven through
// the element dispatch.

#include "support/files.h"
#include "vexal/gui/bargraph.h"
#include "vexal/gui/label.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/gui/panel.h"
#include "platform/browser.h"
#include "widget_fixture.h"

#include <cmath>

namespace {

using namespace widgettest;
using vexal::MouseButton;
using vexal::MouseState;
using vexal::UIBargraph;
using vexal::UILabel;
using vexal::UILogo;
using vexal::UIOnOffSwitch;
using vexal::UIPanel;

// ---- on/off switch

class Switch : public WidgetTest
{
protected:
    // The switch sits at (30, 40)-(52, 70), 22 x 30 pixels, bound to parameter 1, the bool that
    // starts false.
    UIOnOffSwitch* sw = nullptr;
    void SetUp() override { sw = root->add(std::make_unique<UIOnOffSwitch>(ctx, boolParam()), box2i(30, 40, 52, 70)); }
    // Clicks at (40, 50), inside the switch, through the root's dispatch; stopDragging then ends
    // any drag the click started, so each call stands for a whole click.
    void click(MouseButton b, bool dbl = false)
    {
        root->mouseClick(40, 50, b, dbl, MouseState{});
        ctx.stopDragging();
    }
    // Ticks of 15 ms until the switch stops asking to be redrawn.
    int settle()
    {
        int ticks = 0;
        for (; ticks < 1000; ++ticks) {
            pullDirty();
            root->animate(0.015, 0);
            if (pullDirty().empty())
                break;
        }
        return ticks;
    }
};

TEST_F(Switch, EveryButtonTogglesInsideOneEditBracket)
{
    // Left, right and middle all toggle, each sending one begin, automate, end set for parameter 1
    // with the new value: on 1, off 0, on 1.
    click(MouseButton::left);
    EXPECT_TRUE(boolParam().value());
    EXPECT_EQ(hostLog(), (std::vector<std::string>{"host.begin 1", "host.automate 1", "host.end 1"}));
    EXPECT_EQ(host.automated, std::vector<float>{1.0f});
    click(MouseButton::right);
    EXPECT_FALSE(boolParam().value());
    click(MouseButton::middle);
    EXPECT_TRUE(boolParam().value());
    EXPECT_EQ(host.automated, (std::vector<float>{1.0f, 0.0f, 1.0f}));
}

TEST_F(Switch, DoubleClickTogglesTwice)
{
    // The window delivers a click and then a double click.
    click(MouseButton::left);
    // The second call is the double click; it toggles again, back to off, with a second full
    // bracket.
    click(MouseButton::left, true);
    EXPECT_FALSE(boolParam().value());
    EXPECT_EQ(hostLog(), (std::vector<std::string>{"host.begin 1", "host.automate 1", "host.end 1", "host.begin 1",
                                                    "host.automate 1", "host.end 1"}));
}

TEST_F(Switch, OnStateEasesToRestAndStops)
{
    // A value set by the host reaches the switch without any host message going back.
    boolParam().setFromHost(1.0); // the host moves it as a click would
    EXPECT_TRUE(hostLog().empty());
    pullDirty();
    // One 0.1 s step from 0 gives 1 - e^-1 ≈ 0.632: the on state eases exponentially toward its
    // target with a 0.1 s time constant.
    root->animate(0.1, 0); // one time constant
    EXPECT_NEAR(sw->onState(), 1.0 - std::exp(-1.0), 1e-6);
    // Fewer than 200 ticks of 15 ms, 3 s, until a tick marks nothing dirty.
    const int ticks = settle();
    EXPECT_LT(ticks, 200);
    // At rest on the target itself, whatever the steps: a long pause then moves nothing.
    EXPECT_EQ(sw->onState(), 1.0f);
    // A short tick and then a one-second tick both leave the switch where it is, so neither marks
    // anything dirty.
    root->animate(0.015, 0);
    root->animate(1.0, 0);
    EXPECT_TRUE(pullDirty().empty());
    boolParam().setFromHost(0.0);
    // Easing back in 1 ms steps must land on 0 exactly within 2000 steps, 2 s, not just approach
    // it.
    for (int i = 0; i < 2000 && sw->onState() != 0.0f; ++i)
        root->animate(0.001, 0);
    EXPECT_EQ(sw->onState(), 0.0f);
}

// One drawing case: whether the switch is on at rest, whether the mouse hovers it, the glow the
// hover adds and a floor the computed glow must reach.
struct SwitchDrawCase
{
    const char* name;
    bool on, hover;
    int hoverAdd; // 0 or 60
    int emissiveAtLeast;
};

class SwitchDraw : public Switch, public ::testing::WithParamInterface<SwitchDrawCase>
{
};

// The switch draws only its inner 18 x 24 pixels, x 2 to 19 and y 3 to 26 of the element; the
// border keeps the background diffuse and material but has its depth set to 0.
TEST_P(SwitchDraw, InnerAreaAndZeroBorder)
{
    const SwitchDrawCase& c = GetParam();
    if (!c.on) {
        EXPECT_EQ(sw->onState(), 0.0f);
    } else {
        // 400 ticks of 15 ms, 6 s, bring the on state to rest at 1.
        boolParam().setFromHost(1.0);
        for (int i = 0; i < 400; ++i)
            root->animate(0.015, 0);
    }
    if (c.hover)
        root->mouseMove(40, 50, 0, 0, MouseState{});
    layers.render(*sw);
    const float s = sw->onState();
    // The glow expected in the diffuse alpha: off, s 0 gives int(1.5) = 1; on, s 1 gives
    // int(195.5) = 195; hovering adds 60, so on and hovered reaches 255.
    const int emissive = int(s * 194.0f + 1.5f) + c.hoverAdd;
    EXPECT_GE(emissive, c.emissiveAtLeast);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 22; ++x) {
            const bool inner = x >= 2 && x < 20 && y >= 3 && y < 27;
            const RGBA d = layers.diffuse.pixel(30 + x, 40 + y), m = layers.material.pixel(30 + x, 40 + y);
            const uint16_t z = layers.depth.pixel(30 + x, 40 + y).l;
            if (inner) {
                // Every inner pixel has the same colour and material; only its alpha follows the
                // glow.
                ASSERT_EQ(d, (RGBA{230, 80, 43, uint8_t(emissive)})) << x << "," << y;
                ASSERT_EQ(m, (RGBA{192, 10, 128, 255})) << x << "," << y;
            } else {
                ASSERT_EQ(d, kDiffuseBg) << x << "," << y;
                ASSERT_EQ(m, kMaterialBg) << x << "," << y;
                ASSERT_EQ(z, 0) << x << "," << y;
            }
        }
    // The tilt: the top row at the top height, the last row one step short of the bottom one.
    const uint16_t top = uint16_t(int((1.0f - s) * 30000.0f)), bottom = uint16_t(int(s * 30000.0f));
    EXPECT_EQ(layers.depth.pixel(32, 43).l, top);
    // 65535 × 23 / 24 = 62804.375, rounded to 62804, for the last inner row, y 66, the 24th of 24
    // rows.
    const uint16_t alpha = uint16_t(int(65535.0 * 23.0 / 24.0 + 0.5));
    EXPECT_EQ(layers.depth.pixel(32, 66), ivra::blendColor(L16{bottom}, L16{top}, alpha));
    // (29, 50) is the column just left of the switch.
    EXPECT_EQ(layers.diffuse.pixel(29, 50), kDiffuseBg); // nothing outside the element
}

// Off: glow 1 and 30000 at the top sloping to 0; on at rest: nearly 195 and the reverse slope.
INSTANTIATE_TEST_SUITE_P(Switch, SwitchDraw,
                         ::testing::Values(SwitchDrawCase{"off", false, false, 0, 1},
                                           SwitchDrawCase{"off_hovered", false, true, 60, 61},
                                           SwitchDrawCase{"on", true, false, 0, 193},
                                           SwitchDrawCase{"on_hovered", true, true, 60, 253}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- logo

Image<RGBA> logoImage()
{
    // Columns 0 to 29 opaque orange, 30 to 59 clear with rgb 9, so one image holds both kinds of
    // pixel the logo draws.
    Image<RGBA> img(60, 45);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 60; ++x)
            img.pixel(x, y) = x < 30 ? RGBA{200, 100, 50, 255} : RGBA{9, 9, 9, 0}; // opaque left, clear right
    return img;
}

class Logo : public WidgetTest
{
protected:
    UILogo* logo = nullptr;
    // The logo's box (100, 100)-(160, 145) is exactly the 60 x 45 image, one layer pixel per image
    // pixel.
    void SetUp() override { logo = root->add(std::make_unique<UILogo>(ctx, logoImage()), box2i(100, 100, 160, 145)); }
};

struct LogoCase
{
    const char* name;
    bool hovered;
    uint8_t opaqueAlpha, clearAlpha; // clear pixels scale the background alpha 44
};

class LogoDraw : public Logo, public ::testing::WithParamInterface<LogoCase>
{
};

// Only the diffuse layer changes: an opaque image pixel takes the image colour with a glow alpha,
// a clear one keeps the background colour and gets a new alpha; depth and material keep their
// markers.
TEST_P(LogoDraw, GlowAlphaOverTheDiffuseOnly)
{
    const LogoCase& c = GetParam();
    if (c.hovered) {
        // Hovered and eased for 6 s, the hover reaches 1 and its glow term, hover × 40 rounded, is
        // 40.
        root->mouseMove(110, 110, 0, 0, MouseState{});
        for (int i = 0; i < 400; ++i)
            root->animate(0.015, 0);
        ASSERT_EQ(uint8_t(int32_t(logo->hover() * 40.0f + 0.5f)), 40);
    }
    layers.render(*logo);
    // The opaque top-left pixel: alpha 13 at rest and 53 hovered, 40 more.
    EXPECT_EQ(layers.diffuse.pixel(100, 100), (RGBA{200, 100, 50, c.opaqueAlpha}));
    EXPECT_EQ(layers.diffuse.pixel(159, 144), (RGBA{11, 22, 33, c.clearAlpha}));
    for (int y = 100; y < 145; ++y)
        for (int x = 100; x < 160; ++x) {
            ASSERT_EQ(layers.depth.pixel(x, y), kDepthBg);
            ASSERT_EQ(layers.material.pixel(x, y), kMaterialBg);
        }
    EXPECT_EQ(layers.diffuse.pixel(99, 100), kDiffuseBg);
    EXPECT_EQ(layers.diffuse.pixel(160, 144), kDiffuseBg);
}

// Clear pixels: at rest (44 × 0 + 3456) >> 8 = 3456 / 256 = 13; hovered (1760 + 3456) >> 8 = 5216
// / 256 = 20.
INSTANTIATE_TEST_SUITE_P(Logo, LogoDraw,
                         ::testing::Values(LogoCase{"at_rest", false, 13, (44 * 0 + 3456) >> 8},
                                           LogoCase{"hovered", true, 53, (44 * 40 + 3456) >> 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Logo, RedrawsOnlyItsDirtyRectangles)
{
    // Only (100, 100)-(110, 105) is redrawn: (109, 104) is its last pixel and gets the opaque glow
    // alpha 13, while one step right or down is outside and untouched.
    layers.render(*logo, {box2i(100, 100, 110, 105)});
    EXPECT_EQ(layers.diffuse.pixel(109, 104).a, 13);
    EXPECT_EQ(layers.diffuse.pixel(110, 104), kDiffuseBg);
    EXPECT_EQ(layers.diffuse.pixel(109, 105), kDiffuseBg);
}

// A press keeps the logo glowing after the mouse leaves while the button is down; the glow fades
// only once the drag ends, and after it has faded a further tick marks nothing dirty.
TEST_F(Logo, PressedGlowHoldsUntilRelease)
{
    root->mouseMove(110, 110, 0, 0, MouseState{});
    root->mouseClick(110, 110, MouseButton::left, false, MouseState{});
    root->mouseMove(300, 250, 0, 0, MouseState{}); // away, button still down
    for (int i = 0; i < 400; ++i)
        root->animate(0.015, 0);
    EXPECT_GT(logo->hover(), 0.99f);
    ctx.stopDragging();
    for (int i = 0; i < 400; ++i)
        root->animate(0.015, 0);
    EXPECT_LT(logo->hover(), 0.01f);
    pullDirty();
    root->animate(0.015, 0);
    EXPECT_TRUE(pullDirty().empty());
}

// ---- what the browser may be given

struct AddressCase
{
    const char* address;
    bool accepted;
};

class WebAddress : public ::testing::TestWithParam<AddressCase>
{
};

// Each address goes through platform::isWebAddress and must be accepted or refused as its case
// says.
TEST_P(WebAddress, OnlyPlainHttpAndHttps)
{
    EXPECT_EQ(platform::isWebAddress(GetParam().address), GetParam().accepted) << GetParam().address;
}

// Accepted: http or https in any letter case, with a host. Refused: empty, no host or an empty
// one, any other scheme, a bare path, and any address with a space, tab, double quote, pipe, byte
// above ASCII or a leading space.
INSTANTIATE_TEST_SUITE_P(Browser, WebAddress,
                         ::testing::Values(AddressCase{"https://example.com/", true},
                                           AddressCase{"http://example.com/a?b=c&d=%20e#f", true},
                                           AddressCase{"HTTPS://EXAMPLE.COM", true},
                                           AddressCase{"", false},
                                           AddressCase{"https://", false},
                                           AddressCase{"https:///etc/passwd", false},
                                           AddressCase{"file:///C:/Windows/System32/calc.exe", false},
                                           AddressCase{"C:\\Windows\\System32\\calc.exe", false},
                                           AddressCase{"javascript:alert(1)", false},
                                           AddressCase{"mailto:a@example.com", false},
                                           AddressCase{"ftp://example.com", false},
                                           AddressCase{"https://example.com/\" --new-window \"x", false},
                                           AddressCase{"https://example.com/ calc", false},
                                           AddressCase{"https://example.com/\tx", false},
                                           AddressCase{"https://example.com/|calc", false},
                                           AddressCase{"https://ex\xC3\xA4mple.com/", false},
                                           AddressCase{" https://example.com", false}));

TEST(WebAddressLength, LongAddressesAreRefused)
{
    // The prefix is 20 characters, so the first address is 2048 characters long and accepted, and
    // the second, at 2049, refused.
    EXPECT_TRUE(platform::isWebAddress("https://example.com/" + std::string(2048 - 20, 'a')));
    EXPECT_FALSE(platform::isWebAddress("https://example.com/" + std::string(2048 - 19, 'a')));
}

// ---- label

class Label : public WidgetTest
{
protected:
    // fontBytes is declared before font, so it is filled before the font is built from it and
    // lives as long as the fixture.
    Label() : fontBytes(testsupport::readFileBytes("/usr/share/fonts/truetype/lato/Lato-Semibold.ttf")), font(fontBytes) {}
    std::vector<uint8_t> fontBytes;
    vexal::Font font;
};

TEST_F(Label, HalfRedrawDrawsTheSameHalfOfTheCentredText)
{
    UILabel* label = root->add(std::make_unique<UILabel>(ctx, font, "Kestrune 42", 20.0f, RGBA{250, 240, 230, 200}),
                               box2i(40, 60, 160, 90));
    layers.render(*label);
    // A copy of the diffuse layer after a whole draw, kept as the reference for the half draw.
    const Layers whole = [&] {
        Layers copy(400, 300, kBackground);
        copy.diffuse = layers.diffuse;
        return copy;
    }();
    // Back to the background markers, which the left-half check relies on.
    layers.clear();
    layers.render(*label, {box2i(100, 60, 160, 90)}); // the right half only
    // Counts right-half pixels the text changed; more than 20 shows the half that was redrawn
    // holds ink, so the equality check compares something.
    int inked = 0;
    for (int y = 60; y < 90; ++y)
        for (int x = 40; x < 160; ++x) {
            const RGBA want = x >= 100 ? whole.diffuse.pixel(x, y) : kDiffuseBg;
            ASSERT_EQ(layers.diffuse.pixel(x, y), want) << x << "," << y;
            inked += x >= 100 && !(want == kDiffuseBg);
        }
    EXPECT_GT(inked, 20);
    // The label leaves depth untouched everywhere in its box.
    for (int y = 60; y < 90; ++y)
        for (int x = 40; x < 160; ++x)
            ASSERT_EQ(layers.depth.pixel(x, y), kDepthBg);
}

TEST_F(Label, SettersMarkTheOldRectangleAndPlaceAroundDoesNot)
{
    UILabel* label = root->add(std::make_unique<UILabel>(ctx), box2i(10, 10, 50, 30));
    pullDirty();
    label->setFont(&font);
    label->setText("Mix");
    label->setTextSize(12);
    label->setTextColor(RGBA{1, 2, 3, 4});
    // Four setters in a row leave a single rectangle in the dirty list, the label's box before any
    // move.
    EXPECT_EQ(pullDirty(), std::vector<box2i>{box2i(10, 10, 50, 30)});
    // placeAround moves the label without marking anything.
    label->placeAround(100, 50);
    EXPECT_TRUE(pullDirty().empty());
    const box2i m = font.measureText("Mix", 12);
    const int hw = m.width() / 2, hh = m.height() / 2;
    // Centred on (100, 50): the measured width and height halved with integer division, plus one
    // pixel either side of the centre; text 21 wide gives hw 10 and x from 89 to 111.
    EXPECT_EQ(label->position, box2i(99 - hw, 49 - hh, 101 + hw, 51 + hh));
    EXPECT_EQ(label->text(), "Mix");
    EXPECT_EQ(label->textSize(), 12.0f);
}

TEST_F(Label, WithoutAFontDrawsNothing)
{
    UILabel* label = root->add(std::make_unique<UILabel>(ctx), box2i(10, 10, 50, 30));
    label->setText("x");
    layers.render(*label);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 50; ++x)
            ASSERT_EQ(layers.diffuse.pixel(x, y), kDiffuseBg);
}

// ---- panel

TEST_F(WidgetTest, PanelFillsItsDirtyRectanglesOnly)
{
    // The panel covers (20, 20)-(60, 50); drawn for two rectangles that each overlap one corner of
    // it, it fills exactly the overlaps, (20, 20)-(30, 30) and (50, 40)-(60, 50), in all three
    // layers.
    UIPanel* panel = root->add(std::make_unique<UIPanel>(ctx, L16{777}, RGBA{1, 2, 3, 4}, RGBA{5, 6, 7, 8}),
                               box2i(20, 20, 60, 50));
    layers.render(*panel, {box2i(0, 0, 30, 30), box2i(50, 40, 100, 100)});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool in = (x >= 20 && x < 30 && y >= 20 && y < 30) || (x >= 50 && x < 60 && y >= 40 && y < 50);
            ASSERT_EQ(layers.diffuse.pixel(x, y), (in ? RGBA{1, 2, 3, 4} : kDiffuseBg)) << x << "," << y;
            ASSERT_EQ(layers.depth.pixel(x, y), (in ? L16{777} : kDepthBg)) << x << "," << y;
            ASSERT_EQ(layers.material.pixel(x, y), (in ? RGBA{5, 6, 7, 8} : kMaterialBg)) << x << "," << y;
        }
}

// ---- bar graph

std::vector<RGBA> whiteLeds(int n) { return std::vector<RGBA>(size_t(n), RGBA{255, 255, 255, 255}); }

// One LED to check: its index, the diffuse alpha it glows with and the grey value of its r, g and
// b.
struct LedCase
{
    int led;
    uint8_t glow, channel;
};

TEST_F(WidgetTest, BargraphGlowRowsAtHalf)
{
    const std::vector<RGBA> leds = whiteLeds(10);
    UIBargraph* g = root->add(std::make_unique<UIBargraph>(ctx, leds, 1, 0.0f, 1.0f), box2i(0, 0, 50, 200));
    const float half = 0.5f;
    // One bar at 0.5 in a 0 to 1 range.
    ASSERT_TRUE(g->setValues({&half, 1}));
    layers.render(*g);
    // Margin 3, LED pitch 19.4: LED j's rows span (j + 0.1) * 19.4 + 3 to + 15.52; the bar's
    // columns 8.1 to 37.9, so column 20 is inside every LED.
    const LedCase cases[] = {{0, 0, 128}, {4, 0, 128}, {5, 93, 174}, {6, 160, 208}, {9, 160, 208}};
    for (const LedCase& c : cases) {
        // The centre row of LED j: for LED 5, 5.5 × 19.4 + 3 = 109.7, row 109.
        const int y = int((float(c.led) + 0.5f) * 19.4f + 3.0f);
        EXPECT_EQ(layers.diffuse.pixel(20, y), (RGBA{c.channel, c.channel, c.channel, c.glow})) << "LED " << c.led;
        // Lit or dark, every LED pixel gets depth 16000 and the same material.
        EXPECT_EQ(layers.depth.pixel(20, y).l, 16000);
        EXPECT_EQ(layers.material.pixel(20, y), (RGBA{0, 128, 255, 255}));
    }
    // Between LEDs and in the margin nothing is drawn.
    EXPECT_EQ(layers.diffuse.pixel(20, 1), kDiffuseBg);
    // Column 2 is inside the 3-pixel margin.
    EXPECT_EQ(layers.diffuse.pixel(2, 100), kDiffuseBg);
    // Row int(3 + 18.43) = 21 falls between LED 0, rows 4.94 to 20.46, and LED 1, from 24.34.
    EXPECT_EQ(layers.depth.pixel(20, int(3 + 19.4f * 0.95f)), kDepthBg);
}

TEST_F(WidgetTest, BargraphMapsClampsAndRefusesWhatDoesNotFit)
{
    // Three bars over a 0 to 10 range.
    UIBargraph* g = root->add(std::make_unique<UIBargraph>(ctx, whiteLeds(4), 3, 0.0f, 10.0f), box2i(0, 0, 40, 40));
    pullDirty();
    const float in[] = {-5, 5, 15};
    // Values are mapped to 0..1 and clamped: -5 to 0, 5 to 0.5, 15 to 1; the stored change marks
    // the whole graph dirty.
    EXPECT_TRUE(g->setValues(in));
    EXPECT_EQ(pullDirty(), std::vector<box2i>{g->position});
    EXPECT_EQ(g->getValue(0), 0.0f);
    EXPECT_EQ(g->getValue(1), 0.5f);
    EXPECT_EQ(g->getValue(2), 1.0f);

    const float tooMany[] = {1, 1, 1, 1};
    // Four values for three bars are refused as a whole: false, nothing stored, nothing marked.
    EXPECT_FALSE(g->setValues(tooMany));
    EXPECT_EQ(g->getValue(0), 0.0f); // nothing stored
    EXPECT_TRUE(pullDirty().empty());
    // An index outside 0 to 2 reads as 0.
    EXPECT_EQ(g->getValue(3), 0.0f);
    EXPECT_EQ(g->getValue(-1), 0.0f);

    const float fewer[] = {2.5f, std::nanf("")};
    // Fewer values than bars update only the leading bars: 2.5 maps to 0.25 and NaN is stored as
    // 0.
    EXPECT_TRUE(g->setValues(fewer));
    EXPECT_EQ(g->getValue(0), 0.25f);
    EXPECT_EQ(g->getValue(1), 0.0f);
    EXPECT_EQ(g->getValue(2), 1.0f); // untouched
}

TEST_F(WidgetTest, BargraphTooSmallToDrawStaysInside)
{
    // One LED, a bar per pixel and a graph with no room: drawn or not, never outside (ASan).
    UIBargraph* a = root->add(std::make_unique<UIBargraph>(ctx, whiteLeds(1), 40, 0.0f, 1.0f), box2i(0, 0, 20, 20));
    // b is a single column one pixel wide and five high; c has no LEDs at all.
    UIBargraph* b = root->add(std::make_unique<UIBargraph>(ctx, whiteLeds(3), 2, 0.0f, 1.0f), box2i(30, 0, 31, 5));
    UIBargraph* c = root->add(std::make_unique<UIBargraph>(ctx, whiteLeds(0), 2, 0.0f, 1.0f), box2i(40, 0, 60, 20));
    layers.render(*a);
    layers.render(*b);
    layers.render(*c);
    // (20, 5) is the first column right of a; (30, 2) is b's only column and (50, 10) lies in the
    // middle of c, both still background.
    EXPECT_EQ(layers.diffuse.pixel(20, 5), kDiffuseBg);
    EXPECT_EQ(layers.diffuse.pixel(30, 2), kDiffuseBg);
    EXPECT_EQ(layers.diffuse.pixel(50, 10), kDiffuseBg);
}

} // namespace

namespace {

using namespace widgettest;
using vexal::UIBargraph;

// ---- bar graph sizes: whatever the shape, nothing outside the element changes

struct BargraphSize
{
    const char* name;
    int w, h, bars, leds;
    int border; // layer pixels around the element; 0 puts it at the layers' edges
    bool draws; // LEDs fit: something inside changes
};

class BargraphSizes : public WidgetTest, public ::testing::WithParamInterface<BargraphSize>
{
};

TEST_P(BargraphSizes, NoPixelOutsideTheRectangleChanges)
{
    const BargraphSize& c = GetParam();
    // The layers add border pixels on every side; with border 0 the element fills them exactly, so
    // any write outside it would leave the buffers.
    const int lw = c.w + 2 * c.border, lh = c.h + 2 * c.border;
    Layers l(lw, lh, kBackground);
    const box2i pos(c.border, c.border, c.border + c.w, c.border + c.h);
    const std::vector<RGBA> leds(size_t(c.leds), RGBA{255, 200, 100, 255});
    UIBargraph* g = root->add(std::make_unique<UIBargraph>(ctx, leds, c.bars, 0.0f, 1.0f), pos);
    // Bar i gets (i + 1) / n, so the last bar is always full: with 3 bars, 1/3, 2/3 and 1.
    std::vector<float> values(size_t(c.bars));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i + 1) / float(values.size());
    ASSERT_TRUE(g->setValues(values));
    l.render(*g);

    int outside = 0, inside = 0;
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x) {
            // A pixel counts as changed when any of its three layers differs from the background
            // marker.
            const bool changed = l.diffuse.pixel(x, y) != kDiffuseBg || l.depth.pixel(x, y) != kDepthBg ||
                                 l.material.pixel(x, y) != kMaterialBg;
            const bool in = x >= pos.min.x() && x < pos.max.x() && y >= pos.min.y() && y < pos.max.y();
            (in ? inside : outside) += changed;
        }
    EXPECT_EQ(outside, 0);
    // Where the LEDs fit something inside must change; where they do not, nothing at all may.
    if (c.draws) {
        EXPECT_GT(inside, 0);
    } else {
        EXPECT_EQ(inside, 0);
    }
}

// Shapes around the limits: 100 x 12 draws nothing while 100 x 13 draws, plus very wide, very
// tall, sub-pixel bars, a single LED, and three shapes repeated with border 0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BargraphSizes,
    ::testing::Values(BargraphSize{"onePixel", 1, 1, 1, 10, 4, false}, BargraphSize{"twoByTwo", 2, 2, 1, 2, 4, true},
                      BargraphSize{"oneRow", 30, 1, 2, 10, 4, false}, BargraphSize{"oneColumn", 1, 30, 2, 10, 4, false},
                      // short and wide: the margin alone is taller than the graph
                      BargraphSize{"short100x5", 100, 5, 1, 10, 4, false},
                      BargraphSize{"short100x3", 100, 3, 4, 10, 4, false},
                      BargraphSize{"short200x10", 200, 10, 3, 10, 4, false},
                      BargraphSize{"marginsOnly100x12", 100, 12, 2, 10, 4, false},
                      BargraphSize{"justRoom100x13", 100, 13, 2, 10, 4, true},
                      BargraphSize{"veryWide", 4000, 600, 7, 10, 4, true},
                      BargraphSize{"veryWideAndShort", 4000, 40, 7, 10, 4, false},
                      BargraphSize{"veryTall", 3, 3000, 1, 10, 4, true},
                      BargraphSize{"veryTallManyLeds", 5, 2000, 2, 1000, 4, true},
                      BargraphSize{"barsNarrowerThanAPixel", 50, 50, 200, 10, 4, true},
                      BargraphSize{"oneLed", 20, 20, 3, 1, 4, true},
                      BargraphSize{"meter", 40, 120, 2, 12, 4, true},
                      // at the layers' edges, outside writes leave the buffers (AddressSanitizer)
                      BargraphSize{"short100x5AtTheEdges", 100, 5, 1, 10, 0, false},
                      BargraphSize{"short200x10AtTheEdges", 200, 10, 3, 10, 0, false},
                      BargraphSize{"meterAtTheEdges", 40, 120, 2, 12, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
