#pragma once
// gui: Kestrune's editor. A 666 x 412 GUIGraphics with the artwork compiled into the
// plug-in, the compositor's lighting for it and the widgets of kControls (controls.h) at
// their places. Every paint first restores the background maps under the dirty areas; the
// widgets draw over them.

#include "ivra/graphics/image.h"
#include "vexal/gui/font.h"
#include "vexal/gui/graphics.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vexal {
class TormelSlider;
class UIParamHint;
class UIKnob;
class UILogo;
class UIOnOffSwitch;
} // namespace vexal

namespace kestrune {

class KestruneClient;
class WaveformPanel;
class BowGame;

// The encoded artwork and font the editor decodes when it is built.
struct EditorResources
{
    std::span<const uint8_t> font;                         // TrueType
    std::span<const uint8_t> diffuseColor, diffuseAlpha;   // JPEG, PNG (gray = emissive)
    std::span<const uint8_t> materialColor, materialAlpha; // JPEG, PNG (gray = physical amount)
    std::span<const uint8_t> depth;                        // PNG, (r + g + b) x 257 / 3 = height
    std::span<const uint8_t> skybox;                       // JPEG
    std::span<const uint8_t> logo;                         // PNG with alpha

    // The files compiled into the plug-in.
    static EditorResources embedded();
};

class KestruneGUI : public vexal::GUIGraphics
{
public:
    static constexpr int kWidth = 666;
    static constexpr int kHeight = 412;

    // Host GUI thread, from KestruneClient::createGraphics. Decodes every resource; a
    // resource that does not decode throws the decoder's error and no editor is made.
    explicit KestruneGUI(KestruneClient& client, const EditorResources& resources = EditorResources::embedded());
    // Host GUI thread: the font, then the window, the pool and the widgets.
    ~KestruneGUI() override;

    // Window thread: only the editor's own rectangle; the widgets keep their places.
    void reflow(nxm::box2i availableArea) override;
    // Renderer worker: copies the three background maps into the layers over the rects.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const nxm::box2i> dirtyRects) override;

    KestruneClient& client;
    WaveformPanel* waveform = nullptr; // reads the client's waveformFeed()
    // In the order of the editor's tables, set once in the constructor.
    std::vector<vexal::TormelSlider*> sliders;
    std::vector<vexal::UIParamHint*> hints; // the sliders' bubbles, then the knobs'
    std::vector<vexal::UIKnob*> knobs;
    vexal::UILogo* logo = nullptr;
    BowGame* bowGame = nullptr;
    vexal::UIOnOffSwitch* placeboSwitch = nullptr; // parameter 8
    std::unique_ptr<vexal::Font> font;             // shared by the value bubbles

    const ivra::Image<ivra::RGBA>& diffuseBackground() const { return diffuseBackground_; }
    const ivra::Image<ivra::RGBA>& materialBackground() const { return materialBackground_; }
    const ivra::Image<ivra::L16>& depthBackground() const { return depthBackground_; }
    bool ownsFont() const { return ownsFont_; }

private:
    ivra::Image<ivra::RGBA> diffuseBackground_; // alpha = emissive amount
    ivra::Image<ivra::RGBA> materialBackground_; // roughness, metalness, specular, physical
    ivra::Image<ivra::L16> depthBackground_;     // height, larger is nearer
    bool ownsFont_ = false;
};

// The height map from a decoded RGB(A) picture: (r + g + b) x 257 / 3 per pixel, plus
// uniform noise in [-15, 15) from the calling thread's generator, clamped to 16 bits. The
// noise keeps wide flat areas from lighting as visible bands.
ivra::Image<ivra::L16> depthFromPicture(const ivra::Image<ivra::RGBA>& picture);

} // namespace kestrune
