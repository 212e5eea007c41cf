// A test plug-in whose editor holds one of each of the editor's own widgets (the slider, the
// value-hint bubble, the waveform display and the puzzle) on a plain panel, built into its
// own DLL so that a host can open it in a real window. It passes its audio through and feeds
// the waveform display one block of the output every 295 samples.

#include "editorroot.h"
#include "passthrough.h"
#include "kestrune_resources.h"
#include "nxm/image/image.h"
#include "source/bowgame.h"
#include "source/waveformpanel.h"
#include "tormel/gui/paramhint.h"
#include "tormel/gui/slider.h"
#include "vexal/client/params.h"
#include "vexal/gui/font.h"
#include "vexal/gui/graphics.h"

#include <cmath>
#include <memory>
#include <vector>

namespace widgetsplugin {

using namespace vexal;
using namespace ivra;
using fakeplugin::Placed;

constexpr int kWidth = 500;
constexpr int kHeight = 240;
constexpr size_t kBlock = 295;

class Editor : public fakeplugin::EditorRoot
{
public:
    // Host GUI thread.
    Editor(FloatParameter& lead, kestrune::WaveformFeed& feed) : EditorRoot(kWidth, kHeight), font_(kestrune::fontData)
    {
        PBRCompositor& c = compositor();
        c.settings.light1Color = {{0.25f, 0.23f, 0.21f}};
        c.settings.light2Color = {{0.32f, 0.30f, 0.27f}};
        c.settings.light3Color = {{0.38f, 0.35f, 0.32f}};
        c.settings.ambientLight = 0.12f;
        uiContext().setSkybox(nxm::loadImage(kestrune::skyboxJpeg));

        auto slider = std::make_unique<Placed<TormelSlider>>(box2i(30, 40, 54, 149), uiContext(), lead);
        slider->handleWidthRatio = 0.65f;
        add(std::move(slider));
        auto hint = std::make_unique<Placed<UIParamHint>>(box2i(62, 84, 110, 102), uiContext(), lead, font_);
        hint->textSize = 9.5f;
        add(std::move(hint));
        add(std::make_unique<Placed<kestrune::WaveformPanel>>(box2i(134, 30, 470, 149), uiContext(), feed));
        add(std::make_unique<Placed<kestrune::BowGame>>(box2i(30, 165, 134, 222), uiContext()));
    }

    ~Editor() override { destroyElement(); } // the widgets go before the font they draw with

    // The root's own surface: a flat, slightly rough dark panel.
    void onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                std::span<const box2i> rects) override
    {
        fillFlat(diffuse, depth, material, rects, RGBA{70, 66, 62, 0}, L16{8000}, RGBA{180, 0, 30, 255});
    }

private:
    Font font_;
};

class WidgetsClient : public fakeplugin::PassThroughClient
{
public:
    ~WidgetsClient() override { destroy(); } // the editor goes before the feed it reads

    // Host GUI thread, at effEditGetRect or effEditOpen.
    std::unique_ptr<IGraphics> createGraphics() override
    {
        return std::make_unique<Editor>(static_cast<FloatParameter&>(param(0)), feed_);
    }
    // Audio thread.
    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) override
    {
        PassThroughClient::reset(sampleRate, maxFrames, numInputs, numOutputs);
        block_.assign(kBlock, 0.0f);
        filled_ = 0;
    }
    // Audio thread: each output copies the input of its number, or the first one; every 8th
    // sample of output 0 goes to the waveform display.
    void processAudio(const float* const* inputs, float* const* outputs, int frames) override
    {
        PassThroughClient::processAudio(inputs, outputs, frames);
        if (!graphics() || outputCount() == 0 || block_.size() != kBlock)
            return;
        for (int i = 0; i < frames; ++i) {
            if ((counter_++ & 7) != 0)
                continue;
            block_[filled_++] = outputs[0][i];
            if (filled_ == kBlock) {
                feed_.pushSamples(block_);
                filled_ = 0;
            }
        }
    }

protected:
    PluginInfo buildInfo() override
    {
        return testInfo("Editor Widgets Test", ('k' << 24) | ('e' << 16) | ('d' << 8) | 'w');
    }
    std::vector<std::unique_ptr<Parameter>> buildParameters() override
    {
        std::vector<std::unique_ptr<Parameter>> params;
        params.push_back(std::make_unique<LinearFloatParameter>(*this, 0, "Lead", "dB", -24.0f, 12.0f, 0.0f));
        return params;
    }

private:
    kestrune::WaveformFeed feed_;
    std::vector<float> block_;
    size_t filled_ = 0;
    uint32_t counter_ = 0;
};

} // namespace widgetsplugin

extern "C" __declspec(dllexport) vexal::AEffect* VSTPluginMain(vexal::HostCallbackFunction hostCallback)
{
    return fakeplugin::createEffect<widgetsplugin::WidgetsClient>(hostCallback);
}
