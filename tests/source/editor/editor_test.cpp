// Kestrune's editor object: its widgets (one per row of kControls, then the value bubbles)
// and their settings, the lighting, the
// background it restores, the depth noise, failures while building, and the waveform feed
// from the audio processing.

#include "editor_widgets.h"
#include "imgfile/imgfile.h"
#include "imgfile/png.h"
#include "nxm/image/image.h"
#include "source/bowgame.h"
#include "source/controls.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "source/waveformpanel.h"
#include "support/layers.h"
#include "tormel/gui/paramhint.h"
#include "tormel/gui/slider.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <typeinfo>
#include <variant>
#include <vector>

namespace {

using kestrune::KestruneClient;
using kestrune::KestruneGUI;
using nxm::box2i;
using namespace vexal;

struct Editor
{
    // Built before the editor is asked for, so gui() always has a client to ask; every test gets
    // its own client with its own parameters.
    std::unique_ptr<KestruneClient> client = makeClient<KestruneClient>();
    KestruneGUI& gui()
    {
        // Only the first call asks the client; later calls return the cached pointer, so one
        // Editor always hands out the same KestruneGUI. The static_cast assumes the client's
        // graphics object is a KestruneGUI.
        if (!editor)
            editor = static_cast<KestruneGUI*>(client->ensureGraphics());
        return *editor;
    }
    // Stays null until gui() is first called, so a test that never calls gui() builds no editor.
    KestruneGUI* editor = nullptr;
};

// Which widget sits where, for which parameter (-1: none), in children order.
struct Child
{
    // Compared with typeid of the live child, which for a polymorphic reference is its dynamic
    // type, so a subclass of the expected widget would not match.
    const std::type_info& type;
    // Index into the client's parameters, or -1 for widgets that take none (the display, the logo
    // and the game).
    int param;
    box2i position;
};

// The widget a row of the controls table builds.
struct WidgetType
{
    // std::visit needs one overload for every alternative a row's kind can hold, so a new kind
    // without an entry here stops this file from compiling rather than slipping through.
    const std::type_info& operator()(const kestrune::SliderLook&) const { return typeid(TormelSlider); }
    const std::type_info& operator()(const kestrune::KnobLook&) const { return typeid(UIKnob); }
    const std::type_info& operator()(kestrune::controls::Switch) const { return typeid(UIOnOffSwitch); }
    const std::type_info& operator()(kestrune::controls::Display) const { return typeid(kestrune::WaveformPanel); }
    const std::type_info& operator()(kestrune::controls::Logo) const { return typeid(UILogo); }
    const std::type_info& operator()(kestrune::controls::Game) const { return typeid(kestrune::BowGame); }
};

// Every row's widget, then a bubble for each row that has one.
const std::vector<Child> kLayout = [] {
    // Two passes keep the editor's order: every row's widget in table order, then the bubbles,
    // also in table order, all after the last widget.
    std::vector<Child> children;
    for (const kestrune::ControlRow& row : kestrune::kControls)
        children.push_back({std::visit(WidgetType{}, row.kind), row.param ? int(*row.param) : -1,
                            row.position.box()});
    // Bubble rows dereference row.param, so a row with a hint must also have a parameter.
    for (const kestrune::ControlRow& row : kestrune::kControls)
        if (row.hint)
            children.push_back({typeid(UIParamHint), int(*row.param), row.hint->box()});
    return children;
}();

// Compares most-derived addresses: dynamic_cast to const void* turns both the listener interface
// and the widget into the start of the whole object, which can differ from the address of either
// base under multiple inheritance.
bool listensTo(Parameter& p, const void* element)
{
    for (IParameterListener* l : p.listeners())
        if (dynamic_cast<const void*>(l) == element)
            return true;
    return false;
}

TEST(EditorLayout, EveryChildInOrderAtItsPlace)
{
    Editor e;
    KestruneGUI& gui = e.gui();
    int w = 0, h = 0;
    gui.getGUISize(w, h);
    EXPECT_EQ(w, 666);
    EXPECT_EQ(h, 412);
    ASSERT_EQ(gui.children.size(), kLayout.size());
    // Ties the hand-built table to the count the editor itself reports, so the two can't drift
    // apart silently.
    ASSERT_EQ(kLayout.size(), size_t(kestrune::editorChildCount()));
    for (size_t i = 0; i < kLayout.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "child " << i + 1);
        UIElement& c = *gui.children[i];
        EXPECT_EQ(typeid(c), kLayout[i].type);
        EXPECT_EQ(c.position, kLayout[i].position);
        EXPECT_EQ(c.parent, &gui);
        // Every child sits at z-order 0; drawing order then comes from their order in children.
        EXPECT_EQ(c.zOrder, 0);
        if (kLayout[i].param >= 0) {
            // Each widget bound to a parameter must be registered as one of that parameter's
            // listeners, otherwise host changes would never reach it.
            EXPECT_TRUE(listensTo(e.client->param(kLayout[i].param), dynamic_cast<const void*>(&c)));
        }
    }
    // The named fields are the same widgets, found by the parameter of each row.
    for (size_t i = 0; i < kLayout.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "child " << i + 1);
        const Child& row = kLayout[i];
        // Rows without a parameter give Param(-1) here, but only the slider, knob and bubble
        // branches use p, and those rows always have one.
        const auto p = kestrune::Param(row.param);
        const UIElement* named = nullptr;
        if (row.type == typeid(TormelSlider))
            named = &editortest::sliderFor(gui, p);
        else if (row.type == typeid(UIKnob))
            named = &editortest::knobFor(gui, p);
        else if (row.type == typeid(UIParamHint))
            named = &editortest::hintFor(gui, p);
        else if (row.type == typeid(UIOnOffSwitch))
            named = gui.placeboSwitch;
        else if (row.type == typeid(kestrune::WaveformPanel))
            named = gui.waveform;
        else if (row.type == typeid(UILogo))
            named = gui.logo;
        else if (row.type == typeid(kestrune::BowGame))
            named = gui.bowGame;
        // Rows of any type not listed above leave named null and fail here, as do named fields
        // that point at some other widget than the child at this place.
        EXPECT_EQ(named, gui.children[i].get());
    }
    EXPECT_EQ(gui.sliders.size(), size_t(kestrune::controlCount<kestrune::SliderLook>()));
    EXPECT_EQ(gui.knobs.size(), size_t(kestrune::controlCount<kestrune::KnobLook>()));
    EXPECT_EQ(gui.hints.size(), size_t(kestrune::hintCount()));
    // The switch must be bound to the very parameter object at index 8 of this client, not a copy.
    EXPECT_EQ(&gui.placeboSwitch->param, &e.client->param(8));
}

TEST(EditorLayout, SliderSettings)
{
    Editor e;
    for (kestrune::Param p : {kestrune::paramLeadGain, kestrune::paramOutputLevel, kestrune::paramSecondSubOctave,
                              kestrune::paramSecondSubFifth, kestrune::paramFirstSubOctave,
                              kestrune::paramFirstSubFifth}) {
        SCOPED_TRACE(int(p));
        TormelSlider& s = editortest::sliderFor(e.gui(), p);
        // Lead gain and output level are the two tall sliders; the four sub sliders share the
        // other handle style, ratios and sensitivity.
        const bool tall = p == kestrune::paramLeadGain || p == kestrune::paramOutputLevel;
        EXPECT_FLOAT_EQ(s.sensitivity(), tall ? 0.6f : 0.7f);
        EXPECT_EQ(s.trackDepth.l, 30000);
        EXPECT_EQ(s.trackUnlitColor, (ivra::RGBA{130, 90, 45, 5}));
        EXPECT_EQ(s.trackLitColor, (ivra::RGBA{240, 165, 102, 130}));
        EXPECT_EQ(s.handleStyle, tall ? 0 : 1);
        EXPECT_FLOAT_EQ(s.handleHeightRatio, tall ? 0.25f : 0.2f);
        EXPECT_FLOAT_EQ(s.handleWidthRatio, tall ? 0.65f : 0.9f);
        EXPECT_FLOAT_EQ(s.trackWidthRatio, 0.2f);
    }
}

// The values that differ between the two knobs; the trail colours and sensitivity are checked as
// shared constants below.
struct KnobSettings
{
    kestrune::Param param;
    float discRadius;
    KnobStyle style;
    int ledCount;
    float ledSizeMin, ledSizeMax;
    ivra::RGBA ledColor;
    float ledOrbit, ledOrbitDragged, trailInner, trailOuter;
};

TEST(EditorLayout, KnobSwitchLogoAndBubbleSettings)
{
    Editor e;
    KestruneGUI& gui = e.gui();
    const KnobSettings want[2] = {
        {kestrune::paramDryWet, 0.8f, KnobStyle::thumb, 7, 0.06f, 0.1f, {32, 32, 32, 8}, 0.95f, 0.9f, 0.83f, 0.97f},
        {kestrune::paramLowCut, 0.5f, KnobStyle::cylinder, 11, 0.2f, 0.2f, {128, 64, 32, 8}, 0.9f, 0.7f, 0.73f,
         0.87f},
    };
    // A freshly built knob with nothing set holds the widget's defaults, so comparing against it
    // shows the editor left the disc colour, material and easing untouched. It assumes parameter 9
    // is a FloatParameter.
    const UIKnob defaults(gui.uiContext(), static_cast<FloatParameter&>(e.client->param(9)));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        UIKnob& k = editortest::knobFor(gui, want[i].param);
        EXPECT_FLOAT_EQ(k.discRadius, want[i].discRadius);
        EXPECT_EQ(k.style, want[i].style);
        EXPECT_EQ(k.ledCount, want[i].ledCount);
        EXPECT_FLOAT_EQ(k.ledSizeMin, want[i].ledSizeMin);
        EXPECT_FLOAT_EQ(k.ledSizeMax, want[i].ledSizeMax);
        EXPECT_EQ(k.ledColor, want[i].ledColor);
        EXPECT_FLOAT_EQ(k.ledOrbit, want[i].ledOrbit);
        EXPECT_FLOAT_EQ(k.ledOrbitDragged, want[i].ledOrbitDragged);
        EXPECT_EQ(k.trailLitColor, (ivra::RGBA{240, 165, 102, 90}));
        EXPECT_EQ(k.trailUnlitColor, (ivra::RGBA{130, 90, 45, 0}));
        EXPECT_FLOAT_EQ(k.trailInner, want[i].trailInner);
        EXPECT_FLOAT_EQ(k.trailOuter, want[i].trailOuter);
        EXPECT_EQ(k.discDiffuse, defaults.discDiffuse);
        EXPECT_EQ(k.discMaterial, defaults.discMaterial);
        EXPECT_EQ(k.easeSpeed, defaults.easeSpeed);
        // An exact float comparison: the sensitivity must be set to 0.25 itself, not something
        // close.
        EXPECT_EQ(k.sensitivity(), 0.25f);
    }
    // Only the switch colour is set; its alpha is 0.
    EXPECT_EQ(gui.placeboSwitch->diffuse, (ivra::RGBA{240, 165, 102, 0}));
    EXPECT_FALSE(gui.logo->targetAddress.empty());
    for (UIParamHint* h : gui.hints)
        EXPECT_FLOAT_EQ(h->textSize, 9.5f);
    EXPECT_TRUE(gui.ownsFont());
    ASSERT_TRUE(gui.font);
}

TEST(EditorLayout, LightingAndUpdateMargin)
{
    Editor e;
    KestruneGUI& gui = e.gui();
    const PBRCompositor& c = gui.compositor();
    auto expectVec = [](const nxm::vec3f& v, float x, float y, float z) {
        EXPECT_NEAR(v.v[0], x, 1e-5);
        EXPECT_NEAR(v.v[1], y, 1e-5);
        EXPECT_NEAR(v.v[2], z, 1e-5);
    };
    expectVec(c.settings.light1Color, 0.2484f, 0.23f, 0.2116f);
    expectVec(c.settings.light2Dir, 0.0f, 0.99504f, 0.09950f);
    expectVec(c.settings.light2Color, 0.3213f, 0.2975f, 0.2737f);
    expectVec(c.settings.light3Dir, 0.0f, 0.99504f, 0.09950f);
    expectVec(c.settings.light3Color, 0.378f, 0.35f, 0.322f);
    EXPECT_FLOAT_EQ(c.settings.ambientLight, 0.1f);
    // The sky box amount stays at what a default compositor holds.
    EXPECT_FLOAT_EQ(c.settings.skyboxAmount, PBRCompositor().settings.skyboxAmount);
    ASSERT_TRUE(c.settings.useColorCorrection);
    // Bytes 0 and 1 (blue and green in the window) through gamma 0.82, byte 2 (red) 0.75.
    EXPECT_EQ(c.settings.colorCorrectionTables[0][128], 125);
    EXPECT_EQ(c.settings.colorCorrectionTables[1][128], 125);
    // Red is corrected harder than the other two bytes, so at the same input its output is lower
    // (117 against 125).
    EXPECT_EQ(c.settings.colorCorrectionTables[2][128], 117);
    EXPECT_EQ(c.settings.colorCorrectionTables[2][230], 255);
    // Dirty rectangles are grown by 14 pixels on redraw.
    EXPECT_EQ(gui.updateMargin(), 14);
    // The sky box is the embedded picture with its pyramid.
    const MipmapRGBA& sky = gui.uiContext().skybox();
    ASSERT_GT(sky.numLevels(), 1);
    EXPECT_EQ(sky.level(0).width(), 1024);
    EXPECT_EQ(sky.level(0).height(), 640);
}

TEST(EditorLayout, ReflowMovesOnlyTheEditor)
{
    Editor e;
    KestruneGUI& gui = e.gui();
    // A tiny rectangle, one larger than the design and one at the design size: the editor takes
    // each as its position while every child keeps its fixed place.
    for (box2i r : {box2i(0, 0, 10, 10), box2i(5, 7, 900, 800), box2i(0, 0, 666, 412)}) {
        gui.reflow(r);
        EXPECT_EQ(gui.position, r);
        ASSERT_EQ(gui.children.size(), kLayout.size());
        for (size_t i = 0; i < kLayout.size(); ++i)
            EXPECT_EQ(gui.children[i]->position, kLayout[i].position) << "child " << i + 1;
    }
}

// The low cut's bubble lies over the lower edge of its knob.
TEST(EditorLayout, KnobTakesTheClickAndBubbleDrawsOverIt)
{
    Editor e;
    KestruneGUI& gui = e.gui();
    UIElement* knob = &editortest::knobFor(gui, kestrune::paramLowCut);
    UIElement* bubble = &editortest::hintFor(gui, kestrune::paramLowCut);
    // Precondition of the rest: if the two stopped overlapping, nothing below would test anything.
    const box2i overlap = knob->position.intersection(bubble->position);
    ASSERT_FALSE(overlap.empty());

    // Clicking the middle of the overlap must be handled and start a drag on the knob, not the
    // bubble on top of it.
    EXPECT_TRUE(gui.mouseClick((overlap.min.x() + overlap.max.x()) / 2, (overlap.min.y() + overlap.max.y()) / 2,
                               MouseButton::left, false, MouseState{}));
    EXPECT_EQ(gui.uiContext().dragged(), knob);
    // Ends the drag so no dragged pointer outlives this test's editor.
    gui.uiContext().stopDragging();

    AlignedBuffer<UIElement*> list{32};
    gui.getDrawList(list);
    std::vector<UIElement*> order(list.elements().begin(), list.elements().end());
    // One entry per child plus the editor itself, which draws the background.
    ASSERT_EQ(order.size(), size_t(kestrune::editorChildCount()) + 1);
    EXPECT_EQ(order[0], &gui); // the background first
    const auto at = [&](UIElement* el) { return std::find(order.begin(), order.end(), el) - order.begin(); };
    // The bubble is drawn after the knob, so it lies on top even though the knob takes the click.
    EXPECT_LT(at(knob), at(bubble));
}

TEST(EditorDrawing, NoRectangleWritesNothing)
{
    Editor e;
    testsupport::Layers m(666, 412);
    // An empty span of rectangles; Layers starts with marker values in each plane, so any write at
    // all would show.
    e.gui().onDraw(m.diffuse, m.depth, m.material, {});
    for (const auto& p : m.diffuse.pixelSpan())
        ASSERT_EQ(p, (ivra::RGBA{1, 2, 3, 4}));
    for (const auto& p : m.material.pixelSpan())
        ASSERT_EQ(p, (ivra::RGBA{5, 6, 7, 8}));
    for (const auto& p : m.depth.pixelSpan())
        ASSERT_EQ(p.l, 777);
}

TEST(EditorDrawing, RestoresTheBackgroundInsideTheRectanglesOnly)
{
    Editor e;
    KestruneGUI& gui = e.gui();
    testsupport::Layers m(666, 412);
    // A corner at the top left, a one-pixel-tall strip and a corner that reaches the right and
    // bottom edges exactly (666 and 412 are the plane sizes).
    const box2i rects[] = {box2i(0, 0, 3, 2), box2i(100, 150, 180, 151), box2i(660, 400, 666, 412)};
    gui.onDraw(m.diffuse, m.depth, m.material, rects);
    for (int y = 0; y < 412; ++y)
        for (int x = 0; x < 666; ++x) {
            bool inside = false;
            for (const box2i& r : rects)
                inside = inside || r.contains(nxm::vec2i{{x, y}});
            if (inside) {
                ASSERT_EQ(m.diffuse.pixel(x, y), gui.diffuseBackground().pixel(x, y));
                ASSERT_EQ(m.material.pixel(x, y), gui.materialBackground().pixel(x, y));
                ASSERT_EQ(m.depth.pixel(x, y).l, gui.depthBackground().pixel(x, y).l);
            } else {
                // Outside the rectangles only diffuse and depth are checked; the material plane is
                // left unchecked there.
                ASSERT_EQ(m.diffuse.pixel(x, y), (ivra::RGBA{1, 2, 3, 4}));
                ASSERT_EQ(m.depth.pixel(x, y).l, 777);
            }
        }
}

TEST(EditorDepth, NoiseStaysWithinFifteenOfTheBaseAndInRange)
{
    ivra::Image<ivra::RGBA> picture(64, 3);
    for (int x = 0; x < 64; ++x) {
        picture.pixel(x, 0) = ivra::RGBA{0, 0, 0, 255};
        // Row 0 is black, row 1 white, row 2 a ramp whose alpha is 0, to show that alpha plays no
        // part in the depth.
        picture.pixel(x, 1) = ivra::RGBA{255, 255, 255, 255};
        picture.pixel(x, 2) = ivra::RGBA{uint8_t(x * 4), uint8_t(255 - x), 7, 0};
    }
    int lowest = 65535, highest = 0;
    // Each call draws fresh noise, so 50 runs of 64 pixels give the clamps many chances to be hit.
    for (int run = 0; run < 50; ++run) {
        const ivra::Image<ivra::L16> d = kestrune::depthFromPicture(picture);
        ASSERT_EQ(d.width(), 64);
        ASSERT_EQ(d.height(), 3);
        for (int x = 0; x < 64; ++x) {
            ASSERT_LE(d.pixel(x, 0).l, 15);
            ASSERT_GE(d.pixel(x, 1).l, 65520);
            lowest = std::min<int>(lowest, d.pixel(x, 0).l);
            highest = std::max<int>(highest, d.pixel(x, 1).l);
            const ivra::RGBA p = picture.pixel(x, 2);
            // Maps the channel sum 0..765 onto 0..65535; white gives 765 * 257 / 3 = 65535, and at
            // x = 10 (40, 245, 7) the sum 292 gives 75044 / 3 = 25014.
            const int base = (p.r + p.g + p.b) * 257 / 3;
            ASSERT_LE(std::abs(int(d.pixel(x, 2).l) - base), 15);
        }
    }
    // The clamps are reached: the noise is not one-sided.
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 65535);
}

TEST(EditorDepth, EmbeddedMapWithNoiseDiffersBetweenEditors)
{
    Editor a, b;
    // Decoded again here so each depth sample can be checked against its own picture pixel.
    const ivra::Image<ivra::RGBA> picture = nxm::loadImage(kestrune::EditorResources::embedded().depth);
    const auto& da = a.gui().depthBackground();
    const auto& db = b.gui().depthBackground();
    ASSERT_EQ(da.width(), 666);
    ASSERT_EQ(da.height(), 412);
    long differing = 0;
    for (int y = 0; y < 412; ++y)
        for (int x = 0; x < 666; ++x) {
            const ivra::RGBA p = picture.pixel(x, y);
            const int base = (p.r + p.g + p.b) * 257 / 3;
            ASSERT_LE(std::abs(int(da.pixel(x, y).l) - base), 15) << x << "," << y;
            // Counts pixels where the two editors' noise differs; b is only compared, not checked
            // against the base.
            differing += da.pixel(x, y).l != db.pixel(x, y).l;
        }
    // More than half of the 274392 pixels, i.e. over 137196, must differ, so the two editors don't
    // draw the same noise.
    EXPECT_GT(differing, 666L * 412 / 2);
}

TEST(EditorFailure, AResourceThatDoesNotDecodeMakesNoEditor)
{
    // A short buffer that no image or font decoder should accept.
    const std::vector<uint8_t> garbage = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // A valid 1 x 1 PNG: it decodes, so the depth map can only be refused for its size.
    const std::vector<uint8_t> tinyPng = [] {
        imgfile::MemWriter w;
        const uint8_t px[4] = {1, 2, 3, 4};
        imgfile::writePng(w, 1, 1, px, 4);
        return w.take();
    }();
    using Field = std::span<const uint8_t> kestrune::EditorResources::*;
    const Field fields[] = {&kestrune::EditorResources::font,          &kestrune::EditorResources::diffuseColor,
                            &kestrune::EditorResources::diffuseAlpha,  &kestrune::EditorResources::materialColor,
                            &kestrune::EditorResources::materialAlpha, &kestrune::EditorResources::depth,
                            &kestrune::EditorResources::skybox,        &kestrune::EditorResources::logo};
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(i);
        auto client = makeClient<KestruneClient>();
        kestrune::EditorResources r = kestrune::EditorResources::embedded();
        // Only this field is replaced; r otherwise keeps every embedded resource, so the failure
        // comes from this one.
        r.*fields[i] = garbage;
        // Builds a temporary editor; the test only needs the constructor to throw.
        EXPECT_ANY_THROW(KestruneGUI(*client, r));
        // A window-sized map of another size is refused too.
        if (fields[i] == &kestrune::EditorResources::depth) {
            r.depth = tinyPng;
            // The size check throws the image library's own exception type, unlike the garbage
            // case where any exception will do.
            EXPECT_THROW(KestruneGUI(*client, r), imgfile::ImageIOException);
        }
        // After a failed build no parameter from 0 to 8 may keep a listener, so widgets built
        // before the throw have unregistered.
        for (int p = 0; p < 9; ++p)
            EXPECT_TRUE(client->param(p).listeners().empty());
    }
}

// A client whose editor cannot be built: the host binding gets no editor and may ask again.
class BrokenEditorClient : public KestruneClient
{
public:
    std::unique_ptr<IGraphics> createGraphics() override
    {
        kestrune::EditorResources r = kestrune::EditorResources::embedded();
        // An empty sky box makes the editor's constructor throw, so ensureGraphics on this client
        // always fails.
        r.skybox = {};
        return std::make_unique<KestruneGUI>(*this, r);
    }
};

TEST(EditorFailure, TheClientKeepsNoHalfBuiltEditor)
{
    auto client = makeClient<BrokenEditorClient>();
    // The exception from the constructor reaches the caller of ensureGraphics.
    EXPECT_ANY_THROW(client->ensureGraphics());
    // Nothing of the failed editor is kept; a later ensureGraphics would try again.
    EXPECT_EQ(client->graphics(), nullptr);
    client->reset(44100, 512, 1, 1);
    std::vector<float> in(512, 0.25f), out(512);
    const float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    // Audio must still run with no editor; no output is checked, the test passes if processing
    // returns.
    client->processAudio(ins, outs, 512);
}

TEST(EditorLifecycle, DestructionReleasesTheFontAndStopsEveryListener)
{
    auto client = makeClient<KestruneClient>();
    auto gui = std::make_unique<KestruneGUI>(*client);
    for (int p = 0; p < 9; ++p)
        EXPECT_FALSE(client->param(p).listeners().empty()) << p;
    gui.reset();
    // Checks a wider range of parameters than were seen listening, so no parameter up to 14 keeps
    // a listener either.
    for (int p = 0; p < 15; ++p)
        EXPECT_TRUE(client->param(p).listeners().empty()) << p;
}

// A host thread automates every parameter while the GUI thread builds editors one after the
// other: a widget is told of a change only once it is whole. The thread sanitizer sees a
// widget called while its constructor still runs; the counts show that the automation did
// reach the widgets of the editors built meanwhile.
TEST(EditorThreads, HostAutomatesWhileEditorsAreBuilt)
{
    auto client = makeClient<KestruneClient>();
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Cycles through parameters 0 to 8 and values 0.00, 0.01 … 1.00; the count is only
            // read to know how many changes have passed.
            client->setParameterFromHost(i % 9, float(i % 101) / 100.0f);
            changes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    int dirtied = 0;
    for (int build = 0; build < 3; ++build) {
        auto gui = std::make_unique<KestruneGUI>(*client);
        AlignedBuffer<box2i> rects{64};
        // Clears the rectangles each widget marked as it was placed, so what is found later comes
        // from the host's changes.
        gui->uiContext().dirtyList().pullAllRectangles(rects);
        // Each widget marked itself once as it was placed; let the host's changes mark more.
        const int seen = changes.load();
        // Waits for 200 host changes after the editor was whole; busy yielding keeps the host
        // thread running meanwhile.
        while (changes.load() < seen + 200)
            std::this_thread::yield();
        rects.clear();
        gui->uiContext().dirtyList().pullAllRectangles(rects);
        // Counts builds whose widgets were dirtied by automation; all three must be.
        dirtied += rects.length() > 0 ? 1 : 0;
    }
    stop = true;
    host.join();
    EXPECT_EQ(dirtied, 3);
}

// Before the first paint, a block pushed by the audio thread marks the display's rows that its
// trace covers at the window thread's next tick.
TEST(EditorLayout, APushFromAnotherThreadMarksTheDisplay)
{
    Editor e;
    KestruneGUI& gui = e.gui();
    AlignedBuffer<box2i> rects{8};
    // Clears the marks from building so only the push's effect is seen below.
    gui.uiContext().dirtyList().pullAllRectangles(rects);
    std::thread audio([&] {
        std::vector<float> block(295, 0.25f);
        gui.client.waveformFeed().pushSamples(block);
    });
    audio.join();
    rects.clear();
    gui.uiContext().dirtyList().pullAllRectangles(rects);
    EXPECT_EQ(rects.length(), 0u); // the audio thread leaves the dirty list alone
    // The window-thread tick takes the pushed block and marks the rows its trace covers.
    gui.waveform->animate(0.015, 0.015);
    gui.uiContext().dirtyList().pullAllRectangles(rects);
    // The display's rows that the block's trace covers: it runs between rows 45 and 74 of 119.
    ASSERT_EQ(rects.length(), 1u);
    const box2i band = rects.elements()[0];
    const box2i display = gui.waveform->position;
    // The band spans the display's full width and only some of its height.
    EXPECT_EQ(band.min.x(), display.min.x());
    EXPECT_EQ(band.max.x(), display.max.x());
    EXPECT_TRUE(display.containsBox(band));
    EXPECT_TRUE(band.containsBox(box2i(display.min.x(), display.min.y() + 45, display.max.x(), display.min.y() + 74)));
}

// ---- the waveform feed ----

TEST(WaveformFeed, MaskBySampleRate)
{
    // Step is mask + 1: below 50000 every 8th sample, up to 100000 every 16th, up to 200000 every
    // 32nd, above that and for NaN every 64th; at 44100 that shows 5512.5 samples a second.
    const struct
    {
        double rate;
        int mask;
    } cases[] = {{44100, 7},      {49999.99, 7},   {50000, 15},  {96000, 15},
                 {100000, 31},    {199999, 31},    {200000, 63}, {384000, 63},
                 {std::numeric_limits<double>::quiet_NaN(), 63}};
    for (const auto& c : cases)
        EXPECT_EQ(kestrune::waveformMaskFor(c.rate), c.mask) << c.rate;
}

struct FeedRun
{
    // Kept per run, so the editor, once built, belongs to this run's client alone.
    std::unique_ptr<KestruneClient> client = makeClient<KestruneClient>();
    // Also the sample index of the next frame: process() uses its size to keep the sine continuous
    // across calls.
    std::vector<float> output; // every processed sample, in order

    // Resets the client at the given rate with 512-frame blocks, one input and one output.
    explicit FeedRun(double rate) { client->reset(rate, 512, 1, 1); }

    void process(int frames, int block = 512)
    {
        std::vector<float> in(static_cast<size_t>(block)), out(static_cast<size_t>(block));
        for (int done = 0; done < frames;) {
            // The last block is shorter when frames is not a multiple of block, so odd block sizes
            // are tested too.
            const int n = std::min(block, frames - done);
            for (int i = 0; i < n; ++i)
                in[size_t(i)] = 0.5f * float(std::sin(0.05 * double(output.size() + size_t(i))));
            const float* ins[1] = {in.data()};
            float* outs[1] = {out.data()};
            client->processAudio(ins, outs, n);
            output.insert(output.end(), out.begin(), out.begin() + n);
            done += n;
        }
    }

    std::vector<float> shown()
    {
        // Requires ensureGraphics to have been called; shown() has no editor otherwise.
        auto* gui = static_cast<KestruneGUI*>(client->graphics());
        gui->waveform->animate(0.015, 0.015); // the tick that takes the audio's block
        // Copies the samples the tick took, so drawSamples reads a fixed block.
        gui->waveform->snapshotSamples();
        auto s = gui->waveform->drawSamples();
        return {s.begin(), s.end()};
    }
};

class WaveformFeedRates : public ::testing::TestWithParam<double>
{
};

// A full block of 295 samples, every (mask + 1)th processed mid sample from the first one
// processed with an editor, reaches the display when the block is full, and not before.
TEST_P(WaveformFeedRates, FullBlocksOfDecimatedOutput)
{
    const double rate = GetParam();
    const int step = kestrune::waveformMaskFor(rate) + 1;
    FeedRun run(rate);
    // 37 frames leave the output non-empty, so start below is not 0 and the decimation's first
    // sample is the editor's first frame.
    run.process(37); // no editor yet: the feed does not even count these
    run.client->ensureGraphics();
    const size_t start = run.output.size();
    // Sample 294 * step completes the block.
    run.process(294 * step, 301);
    // 16 is the size of the block the editor's constructor puts up; the display is unchanged until
    // the block is full.
    EXPECT_EQ(run.shown().size(), 16u); // still the constructor's block
    // Frame 294 * step is the 295th sample, which fills the block.
    run.process(1);
    std::vector<float> shown = run.shown();
    ASSERT_EQ(shown.size(), 295u);
    for (size_t k = 0; k < 295; ++k)
        ASSERT_EQ(shown[k], run.output[start + k * size_t(step)]) << k;
    // The next block starts right after: nothing is kept between blocks.
    run.process(295 * step);
    shown = run.shown();
    for (size_t k = 0; k < 295; ++k)
        ASSERT_EQ(shown[k], run.output[start + (295 + k) * size_t(step)]) << k;
}

INSTANTIATE_TEST_SUITE_P(Rates, WaveformFeedRates, ::testing::Values(44100.0, 96000.0, 100000.0, 199999.0, 200000.0));

TEST(WaveformFeed, NaNRateFeedsEverySixtyFourthSample)
{
    FeedRun run(std::numeric_limits<double>::quiet_NaN());
    // Built before any processing, so the decimation starts at output index 0.
    run.client->ensureGraphics();
    run.process(295 * 64);
    const std::vector<float> shown = run.shown();
    ASSERT_EQ(shown.size(), 295u);
    for (size_t k = 0; k < 295; ++k)
        ASSERT_TRUE(shown[k] == run.output[k * 64] || (std::isnan(shown[k]) && std::isnan(run.output[k * 64])));
}

TEST(WaveformFeed, AResetStartsAnEmptyBlock)
{
    FeedRun run(44100);
    run.client->ensureGraphics();
    // 800 frames at step 8 leave 100 samples in an unfinished block.
    run.process(8 * 100);
    run.client->reset(44100, 512, 1, 1);
    const size_t start = run.output.size();
    // If the reset kept the 100 old samples, the shown block would start at output[0], not
    // output[start].
    run.process(8 * 295);
    const std::vector<float> shown = run.shown();
    ASSERT_EQ(shown.size(), 295u);
    // The counter runs on across the reset (800 is a multiple of 8), the block restarts.
    EXPECT_EQ(shown[0], run.output[start]);
}

} // namespace
