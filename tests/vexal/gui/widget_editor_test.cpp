// One of each stock widget in a small editor, driven through the editor root's window
// listener the way a window drives it: ticks, clicks, drags, paints through the layers, the
// pyramids and the lighting. KES_WIDGET_SHOT=<file.png> also writes the lit window.

#include "imgfile/png.h"
#include "support/files.h"
#include "vexal/gui/bargraph.h"
#include "vexal/gui/compositor_scene.h"
#include "vexal/gui/graphics.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/label.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/gui/panel.h"
#include "vexal/gui/slider.h"
#include "vexal/gui/widget_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace widgettest;
using vexal::MouseButton;
using vexal::MouseState;

// The window's size: the editor, the window image and the onResized call below all use it, so the
// lit frame and the layers line up pixel for pixel.
constexpr int kW = 360, kH = 150;

// A GUIGraphics root built for the test: it owns the widgets added to it, leaves them where add
// put them and paints its own background into every rectangle it is asked to draw.
class WidgetEditor : public vexal::GUIGraphics
{
public:
    WidgetEditor() : GUIGraphics(kW, kH) {}

    // Sets parent and position before moving the widget into children; the returned pointer stays
    // usable for as long as the editor keeps that child.
    template <typename W>
    W* add(std::unique_ptr<W> w, box2i pos)
    {
        W* raw = w.get();
        w->parent = this;
        w->position = pos;
        children.push_back(std::move(w));
        return raw;
    }

    // The widgets keep the places they were given.
    void reflow(box2i area) override { position = area; }

    // A flat, lit background.
    void onDraw(ivra::ImageRef<RGBA> diffuse, ivra::ImageRef<L16> depth, ivra::ImageRef<RGBA> material,
                std::span<const box2i> rects) override
    {
        // Only the given rectangles are filled, in all three layers at once: diffuse with alpha 0,
        // the channel other tests treat as glow, so the background adds none; depth 8000; material
        // with full alpha.
        for (const box2i& r : rects)
            for (int y = r.min.y(); y < r.max.y(); ++y)
                for (int x = r.min.x(); x < r.max.x(); ++x) {
                    diffuse.pixel(x, y) = RGBA{70, 74, 80, 0};
                    depth.pixel(x, y) = L16{8000};
                    material.pixel(x, y) = RGBA{140, 20, 100, 255};
                }
    }
};

class WidgetEditorTest : public WidgetTest
{
protected:
    // One frame as a window runs it: animate 15 ms, gather the dirty areas, then draw into window
    // only when something is dirty; on a frame with nothing dirty the image keeps the previous
    // frame.
    void paint()
    {
        vexal::IWindowListener& l = editor.windowListener();
        l.onAnimate(0.015, 0.015);
        l.recomputeDirtyAreas();
        if (!l.getDirtyRectangle().empty())
            l.onDraw(window.toRef(), vexal::WindowPixelFormat::RGBA);
    }

    WidgetEditor editor;
    Image<RGBA> window{kW, kH};
};

// A 60 x 45 ring: pixels whose squared distance from (30, 22) lies strictly between 144 and 400
// are opaque gold, all others fully clear; (45, 22) has 225 and is gold, the centre has 0 and is
// clear.
Image<RGBA> logoArt()
{
    Image<RGBA> img(60, 45);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 60; ++x) {
            const int dx = x - 30, dy = y - 22;
            const bool ring = dx * dx + dy * dy < 20 * 20 && dx * dx + dy * dy > 12 * 12;
            img.pixel(x, y) = ring ? RGBA{240, 200, 90, 255} : RGBA{0, 0, 0, 0};
        }
    return img;
}

TEST_F(WidgetEditorTest, OneOfEachThroughTheWholePipeline)
{
    client->setHostCommand(&host);
    compositortest::editorLighting(editor.compositor());
    vexal::UIContext& c = editor.uiContext();
    const std::vector<uint8_t> fontBytes = testsupport::readFileBytes("/usr/share/fonts/truetype/lato/Lato-Semibold.ttf");
    vexal::Font font(fontBytes);
    const std::vector<RGBA> leds{{255, 80, 60, 255}, {255, 160, 60, 255}, {255, 220, 60, 255}, {120, 255, 80, 255},
                                 {80, 255, 80, 255}, {80, 255, 80, 255}, {80, 255, 80, 255}, {80, 255, 80, 255}};

    // The panel covers most of the window and is given zOrder -1; the later check that each widget
    // changes its own area needs the widgets drawn over it.
    editor.add(std::make_unique<vexal::UIPanel>(c, L16{14000}, RGBA{50, 52, 58, 0}, RGBA{60, 0, 90, 255}),
               box2i(5, 5, 355, 145))->zOrder = -1;
    auto* knob = editor.add(std::make_unique<vexal::UIKnob>(c, floatParam()), box2i(15, 20, 76, 81));
    auto* slider = editor.add(std::make_unique<vexal::UISlider>(c, floatParam(2)), box2i(95, 15, 119, 124));
    auto* sw = editor.add(std::make_unique<vexal::UIOnOffSwitch>(c, boolParam()), box2i(140, 35, 162, 65));
    auto* logo = editor.add(std::make_unique<vexal::UILogo>(c, logoArt()), box2i(180, 25, 240, 70));
    auto* graph = editor.add(std::make_unique<vexal::UIBargraph>(c, leds, 3, 0.0f, 1.0f), box2i(260, 15, 340, 125));
    // Added with an empty box, then centred on (90, 132) by placeAround, which sizes it from the
    // measured text.
    auto* label = editor.add(std::make_unique<vexal::UILabel>(c, font, "Kestrune widgets", 16.0f, RGBA{240, 240, 230, 90}),
                             box2i(0, 0, 0, 0));
    label->placeAround(90, 132);
    const float meter[3] = {0.3f, 0.65f, 0.95f};
    graph->setValues(meter);

    // paint() draws only when the dirty rectangle is not empty; marking the whole editor dirty
    // makes the first frame a full draw, so before holds a complete lit window.
    editor.windowListener().onResized(kW, kH);
    editor.setDirty(); // as opening the window does
    paint();
    const Image<RGBA> before = window;

    // Drag the knob up by a third of its height, toggle the switch, hover the logo.
    vexal::IWindowListener& l = editor.windowListener();
    // (45, 50) is inside the knob's box (15, 20)-(76, 81); the move of dy -20 with the left button
    // held drags it up, and the paint before the release runs a frame mid-drag.
    EXPECT_TRUE(l.onMouseClick(45, 50, MouseButton::left, false, MouseState{}));
    l.onMouseMove(45, 30, 0, -20, MouseState{.leftButtonDown = true});
    paint();
    l.onMouseRelease(45, 30, MouseButton::left, MouseState{});
    // 20 of the knob's 61 pixels of height at a quarter of the range per full height: 0.7 + 20 /
    // 61 × 0.25 ≈ 0.782.
    EXPECT_NEAR(floatParam().getNormalized(), 0.7 + 20.0 / 61 * 0.25, 1e-6);
    EXPECT_TRUE(l.onMouseClick(150, 50, MouseButton::left, false, MouseState{}));
    l.onMouseRelease(150, 50, MouseButton::left, MouseState{});
    EXPECT_TRUE(boolParam().value());
    // A buttonless move to (200, 40), inside the logo's box, starts its hover; the 60 frames that
    // follow, 0.9 s, give the switch and the hover time to ease past 0.99.
    l.onMouseMove(200, 40, 0, 0, MouseState{});
    for (int i = 0; i < 60; ++i)
        paint();
    // Each widget edit is one bracket on its own parameter: the knob drag on 0, then the switch
    // click on 1.
    EXPECT_EQ(hostLog(), (std::vector<std::string>{"host.begin 0", "host.automate 0", "host.end 0", "host.begin 1",
                                                    "host.automate 1", "host.end 1"}));
    EXPECT_GT(sw->onState(), 0.99f);
    EXPECT_GT(logo->hover(), 0.99f);

    // Every widget changed the lit window where it stands, and the switch now glows brighter.
    // (The panel is flat and evenly lit: its corner pixel is what a widget-free pixel shows.)
    const RGBA plain = window.pixel(8, 140);
    // True when more than a tenth of the box differs from the plain panel pixel; for the 61 x 61
    // knob that is over 372 of its 3721 pixels.
    auto differs = [&](const Image<RGBA>& img, box2i r) {
        int n = 0;
        for (int y = r.min.y(); y < r.max.y(); ++y)
            for (int x = r.min.x(); x < r.max.x(); ++x)
                n += !(img.pixel(x, y) == plain);
        return n > r.width() * r.height() / 10;
    };
    for (vexal::UIElement* w : std::initializer_list<vexal::UIElement*>{knob, slider, sw, logo, graph, label})
        EXPECT_TRUE(differs(window, w->position));
    auto brightness = [](const Image<RGBA>& img, box2i r) {
        long sum = 0;
        for (int y = r.min.y(); y < r.max.y(); ++y)
            for (int x = r.min.x(); x < r.max.x(); ++x)
                sum += img.pixel(x, y).r + img.pixel(x, y).g + img.pixel(x, y).b;
        return sum;
    };
    // Summing r + g + b over the switch's box compares the frame after it turned on with the first
    // frame.
    EXPECT_GT(brightness(window, sw->position), brightness(before, sw->position));

    // Only when a picture is asked for: the pixel span is read as bytes, four per pixel starting
    // at r, encoded as PNG and written; if the file cannot be opened nothing is written and the
    // test result is unchanged.
    if (const char* shot = std::getenv("KES_WIDGET_SHOT")) {
        const auto px = window.pixelSpan();
        const std::vector<uint8_t> png = imgfile::writePngToMemory(kW, kH, std::span<const uint8_t>(&px[0].r, px.size() * 4), 4);
        if (std::FILE* f = std::fopen(shot, "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace
