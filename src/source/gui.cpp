/*
 * Builds the editor window and repaints its background. The constructor sets the compositor's
 * lights and colour correction, then loads the font and the three background layers from
 * EditorResources. Each layer is checked against the window size, and the depth layer is derived
 * from a picture with noise added. It then visits each kControls row with ControlBuilder, which
 * adds one child and stores a pointer to it in the editor's fields, and adds the value bubbles
 * last. onDraw copies the backgrounds into each dirty rectangle so the children can draw over
 * them.
 */
#include "source/gui.h"

#include "imgfile/imgfile.h"
#include "kestrune_resources.h"
#include "nxm/image/image.h"
#include "source/bowgame.h"
#include "source/controls.h"
#include "source/kestrune.h"
#include "source/waveformpanel.h"
#include "tormel/gui/paramhint.h"
#include "tormel/gui/slider.h"
#include "vexal/client/params.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <utility>
#include <variant>

namespace kestrune {

using ivra::L16;
using ivra::RGBA;
using nxm::box2i;
using namespace vexal;

namespace {

constexpr const char* kMakerAddress = "https://tormelsounds.example/kestrune";

// The calling thread's generator, seeded once from the system's entropy.
std::mt19937& threadGenerator()
{
    // thread_local gives each thread its own generator, so draws need no locking.
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

// Uniform in [a, b): a + (b' - a) * u / (2^32 - 1) in float, b' the float below b. The span
// is worked out once, not per draw.
struct UniformFloat
{
    float a, span;

    // Using nextafter(b, a) means the largest draw, with u at 2^32 - 1, lands on the float just
    // below b instead of b.
    UniformFloat(float a, float b) : a(a), span(std::nextafter(b, a) - a) {}
    // The generator's outputs fit 32 bits; converting them as such is cheaper and exact.
    float operator()(std::mt19937& g) const { return a + span * float(uint32_t(g())) / 4294967295.0f; }
};

nxm::vec3f unit(float x, float y, float z)
{
    const float n = std::sqrt(x * x + y * y + z * z);
    // Example: (0, 1, 0.1) has length about 1.005 and becomes about (0, 0.995, 0.0995).
    return nxm::vec3f{{x / n, y / n, z / n}};
}

void requireWindowSize(int w, int h)
{
    // copyRows in onDraw reads the backgrounds at any point of the window, so each layer must be
    // exactly kWidth by kHeight.
    if (w != KestruneGUI::kWidth || h != KestruneGUI::kHeight)
        throw imgfile::ImageIOException("Image size mismatch");
}

template <typename T, typename... Args>
T& addChild(KestruneGUI& root, box2i position, Args&&... args)
{
    // The child is owned by root.children, so the returned reference holds only as long as root
    // keeps it.
    auto child = std::make_unique<T>(root.uiContext(), std::forward<Args>(args)...);
    T& ref = *child;
    ref.parent = &root;
    root.children.push_back(std::move(child));
    ref.position = position;
    // On the constructing thread this publishes the position, so that a change from the
    // audio or a host thread before the first paint marks the right area.
    ref.setDirty();
    return ref;
}

// Builds one row's child and keeps it in its field of the editor.
struct ControlBuilder
{
    // All three members are references, so the builder is made for a single visit and does not
    // outlive the row.
    KestruneGUI& gui;
    const EditorResources& res;
    const ControlRow& row;

    void operator()(const SliderLook& look) const
    {
        // The static_asserts in controls.h ensure that a slider row names a float parameter, so
        // *row.param holds a value here.
        TormelSlider& s = addChild<TormelSlider>(gui, row.position.box(), gui.client.floatParam(*row.param));
        s.setSensitivity(look.sensitivity);
        s.trackDepth = L16{30000};
        s.trackUnlitColor = RGBA{130, 90, 45, 5};
        s.trackLitColor = RGBA{240, 165, 102, 130};
        s.handleStyle = look.handleStyle;
        s.handleHeightRatio = look.handleHeightRatio;
        s.handleWidthRatio = look.handleWidthRatio;
        // The sliders and knobs are appended in table order, so their index in these vectors
        // follows kControls.
        gui.sliders.push_back(&s);
    }

    void operator()(const KnobLook& look) const
    {
        UIKnob& k = addChild<UIKnob>(gui, row.position.box(), gui.client.floatParam(*row.param));
        k.discRadius = look.discRadius;
        k.style = look.style;
        k.ledCount = look.ledCount;
        k.ledSizeMin = look.ledSizeMin;
        k.ledSizeMax = look.ledSizeMax;
        k.ledColor = look.ledColor;
        k.ledOrbit = look.ledOrbit;
        k.ledOrbitDragged = look.ledOrbitDragged;
        k.trailLitColor = RGBA{240, 165, 102, 90};
        k.trailUnlitColor = RGBA{130, 90, 45, 0};
        k.trailInner = look.trailInner;
        k.trailOuter = look.trailOuter;
        gui.knobs.push_back(&k);
    }

    void operator()(controls::Switch) const
    {
        UIOnOffSwitch& sw = addChild<UIOnOffSwitch>(gui, row.position.box(), gui.client.boolParam(*row.param));
        sw.diffuse = RGBA{240, 165, 102, 0};
        // If the table held several switch rows, this would keep the last one.
        gui.placeboSwitch = &sw;
    }

    void operator()(controls::Display) const
    {
        gui.waveform = &addChild<WaveformPanel>(gui, row.position.box(), gui.client.waveformFeed());
    }

    void operator()(controls::Logo) const
    {
        UILogo& lg = addChild<UILogo>(gui, row.position.box(), nxm::loadImage(res.logo));
        lg.targetAddress = kMakerAddress;
        gui.logo = &lg;
    }

    void operator()(controls::Game) const { gui.bowGame = &addChild<BowGame>(gui, row.position.box()); }
};

template <typename C>
void copyRows(ivra::ImageRef<C> target, const ivra::Image<C>& source, const box2i& r)
{
    // r must lie inside both images; onDraw ensures this by intersecting each rect with the window
    // bounds first.
    const size_t bytes = size_t(r.width()) * sizeof(C);
    for (int y = r.min.y(); y < r.max.y(); ++y)
        ivra::copyBytes(target.scanline(y) + r.min.x(), source.scanline(y) + r.min.x(), bytes);
}

} // namespace

EditorResources EditorResources::embedded()
{
    EditorResources r;
    // Each field is taken from the data declared in kestrune_resources.h.
    r.font = kestrune::fontData;
    r.diffuseColor = kestrune::diffuseColorJpeg;
    r.diffuseAlpha = kestrune::diffuseAlphaPng;
    r.materialColor = kestrune::materialColorJpeg;
    r.materialAlpha = kestrune::materialAlphaPng;
    r.depth = kestrune::depthPng;
    r.skybox = kestrune::skyboxJpeg;
    r.logo = kestrune::logoPng;
    return r;
}

ivra::Image<L16> depthFromPicture(const ivra::Image<RGBA>& picture)
{
    const int w = picture.width(), h = picture.height();
    // Every pixel is written below, so the uninitialised contents are never read.
    auto depth = ivra::Image<L16>::uninitialized(w, h);
    std::mt19937& g = threadGenerator();
    const UniformFloat noise(-15.0f, 15.0f);
    for (int y = 0; y < h; ++y) {
        const RGBA* in = picture.scanline(y);
        L16* out = depth.scanline(y);
        for (int x = 0; x < w; ++x) {
            const RGBA p = in[x];
            // Multiplying by 257 maps 8 bits onto 16: 255 * 257 = 65535. Example: grey (128, 128,
            // 128) gives 384 * 257 / 3 = 32896.
            const int base = ((int(p.r) + int(p.g) + int(p.b)) * 257) / 3;
            const float n = noise(g);
            // Adding 0.5 before the truncating conversion to uint16_t rounds to nearest. With
            // noise in [-15, 15), the grey above ends between 32881 and 32911.
            float v = float(double(n) + double(base) + 0.5);
            // The clamp keeps noise near black or white from leaving the uint16_t range.
            v = std::clamp(v, 0.0f, 65535.0f);
            out[x] = L16{uint16_t(v)};
        }
    }
    return depth;
}

KestruneGUI::KestruneGUI(KestruneClient& c, const EditorResources& res) : GUIGraphics(kWidth, kHeight), client(c)
{
    PBRCompositor& comp = compositor();
    comp.settings.light1Color = nxm::vec3f{{0.216f * 1.15f, 0.2f * 1.15f, 0.184f * 1.15f}};
    comp.settings.light2Dir = unit(0.0f, 1.0f, 0.1f);
    comp.settings.light2Color = nxm::vec3f{{0.378f * 0.85f, 0.35f * 0.85f, 0.322f * 0.85f}};
    comp.settings.light3Dir = unit(0.0f, 1.0f, 0.1f);
    comp.settings.light3Color = nxm::vec3f{{0.378f, 0.35f, 0.322f}};
    comp.settings.ambientLight = 0.1f;
    // Window bytes are B, G, R: blue and green get gamma 0.82, red 0.75.
    comp.setColorCorrection(0.0f, 0.82f, 1.11f, 0.0f, 0.82f, 1.11f, 0.0f, 0.75f, 1.11f);

    setUpdateMargin(14);

    font = std::make_unique<Font>(res.font);

    diffuseBackground_ = nxm::loadImageSeparateAlpha(res.diffuseColor, res.diffuseAlpha);
    requireWindowSize(diffuseBackground_.width(), diffuseBackground_.height());
    materialBackground_ = nxm::loadImageSeparateAlpha(res.materialColor, res.materialAlpha);
    requireWindowSize(materialBackground_.width(), materialBackground_.height());
    // The depth layer is read as a picture and turned into L16 values here, with fresh noise on
    // each construction.
    depthBackground_ = depthFromPicture(nxm::loadImage(res.depth));
    requireWindowSize(depthBackground_.width(), depthBackground_.height());

    uiContext().setSkybox(nxm::loadImage(res.skybox));

    // Children are added in row order, which is the order editorChildCount and the editor's tests
    // expect.
    for (const ControlRow& row : kControls)
        std::visit(ControlBuilder{*this, res, row}, row.kind);

    // The bubbles go over every control.
    for (const ControlRow& row : kControls) {
        if (!row.hint)
            continue;
        // The static_assert in controls.h allows a bubble only on a row with a parameter, so
        // *row.param is present here.
        UIParamHint& h = addChild<UIParamHint>(*this, row.hint->box(), client.param(*row.param), *font);
        h.textSize = 9.5f;
        hints.push_back(&h);
    }

    // Set only at the end of the constructor, once every bubble holding the font exists.
    ownsFont_ = true;
}

KestruneGUI::~KestruneGUI()
{
    // The bubbles keep a reference to the font but do not use it while they are destroyed.
    if (ownsFont_) {
        font.reset();
        ownsFont_ = false;
    }
}

// The editor takes the whole area offered, with no scaling of its fixed-size layout.
void KestruneGUI::reflow(box2i availableArea) { position = availableArea; }

void KestruneGUI::onDraw(ivra::ImageRef<RGBA> diffuse, ivra::ImageRef<L16> depth, ivra::ImageRef<RGBA> material,
                         std::span<const box2i> dirtyRects)
{
    // The bounds take the smaller of the target and the window size, so copyRows stays inside both
    // the target and the backgrounds.
    const box2i bounds(0, 0, std::min(diffuse.w, kWidth), std::min(diffuse.h, kHeight));
    for (const box2i& rect : dirtyRects) {
        const box2i r = rect.intersection(bounds);
        if (r.empty())
            continue;
        // All three layers are restored for the same rectangle, so the children redraw over a
        // consistent background.
        copyRows(diffuse, diffuseBackground_, r);
        copyRows(depth, depthBackground_, r);
        copyRows(material, materialBackground_, r);
    }
}

} // namespace kestrune
