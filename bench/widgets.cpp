// Drawing each stock widget once, whole, at the editor's sizes: the 61 x 61 knobs, the
// 24 x 109 slider, the 22 x 30 switch and the 60 x 45 logo (and a 60 x 100 bar graph).

#include "support/testclient.h"
#include "vexal/gui/bargraph.h"
#include "vexal/gui/context.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/gui/slider.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using ivra::Image;
using ivra::L16;
using ivra::RGBA;
using nxm::box2i;

// Owns a two-parameter test client and three 666 x 412 layers that every widget renders into.
struct Editor
{
    Editor()
    {
        testsupport::ClientSetup setup;
        // Parameter 0 is a linear float from 0 to 1 starting at 0.63, and parameter 1 a bool that
        // starts on. amount() and on() cast back by index, so this order must be kept.
        setup.parameters = [](vexal::Client& c) {
            std::vector<std::unique_ptr<vexal::Parameter>> ps;
            ps.push_back(std::make_unique<vexal::LinearFloatParameter>(c, 0, "Amount", "", 0.0f, 1.0f, 0.63f));
            ps.push_back(std::make_unique<vexal::BoolParameter>(c, 1, "On", "", true));
            return ps;
        };
        client = vexal::makeClient<testsupport::TestClient>(std::move(setup));
        // Diffuse gets one colour with zero alpha and depth a constant 20000, so each widget
        // renders over the same background.
        for (RGBA& p : diffuse.pixelSpan())
            p = RGBA{90, 80, 70, 0};
        for (L16& p : depth.pixelSpan())
            p = L16{20000};
    }

    // Takes ownership of the widget, places it at pos and renders it once per iteration, with pos
    // as its only area, into the same layers each time.
    template <typename W>
    void run(benchmark::State& state, std::unique_ptr<W> widget, box2i pos)
    {
        widget->position = pos;
        for (auto _ : state) {
            widget->render(diffuse, depth, material, std::span<const box2i>(&pos, 1));
            benchmark::ClobberMemory();
        }
        // Items are pixels of the widget's box: the 61 x 61 knob gives 3721 per iteration, which
        // the px counter also reports.
        state.SetItemsProcessed(int64_t(state.iterations()) * pos.width() * pos.height());
        state.counters["px"] = double(pos.width() * pos.height());
    }

    // A static_cast by index, which is valid only while the setup above puts a float parameter at
    // 0 and a bool at 1.
    vexal::FloatParameter& amount() { return static_cast<vexal::FloatParameter&>(client->param(0)); }
    vexal::BoolParameter& on() { return static_cast<vexal::BoolParameter&>(client->param(1)); }

    std::unique_ptr<testsupport::TestClient> client;
    vexal::UIContext ctx;
    Image<RGBA> diffuse{666, 412};
    Image<L16> depth{666, 412};
    Image<RGBA> material{666, 412};
};

void BM_Knob61(benchmark::State& state)
{
    Editor e;
    e.run(state, std::make_unique<vexal::UIKnob>(e.ctx, e.amount()), box2i(100, 100, 161, 161));
}
BENCHMARK(BM_Knob61);

void BM_Slider24x109(benchmark::State& state)
{
    Editor e;
    e.run(state, std::make_unique<vexal::UISlider>(e.ctx, e.amount()), box2i(200, 100, 224, 209));
}
BENCHMARK(BM_Slider24x109);

void BM_Switch22x30(benchmark::State& state)
{
    Editor e;
    e.run(state, std::make_unique<vexal::UIOnOffSwitch>(e.ctx, e.on()), box2i(300, 100, 322, 130));
}
BENCHMARK(BM_Switch22x30);

void BM_Logo60x45(benchmark::State& state)
{
    Editor e;
    Image<RGBA> art(60, 45);
    // Gradient art with varying alpha: x * 4 reaches 236, y * 5 reaches 220 and (x + y) * 2
    // reaches 206, all within a byte.
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 60; ++x)
            art.pixel(x, y) = RGBA{uint8_t(x * 4), uint8_t(y * 5), 128, uint8_t((x + y) * 2)};
    e.run(state, std::make_unique<vexal::UILogo>(e.ctx, std::move(art)), box2i(400, 100, 460, 145));
}
BENCHMARK(BM_Logo60x45);

void BM_Bargraph60x100(benchmark::State& state)
{
    Editor e;
    const std::vector<RGBA> leds(10, RGBA{255, 200, 100, 255});
    auto g = std::make_unique<vexal::UIBargraph>(e.ctx, leds, 4, 0.0f, 1.0f);
    const float v[4] = {0.1f, 0.5f, 0.75f, 1.0f};
    // Values are set before run, so every timed render draws the same state.
    g->setValues(v);
    e.run(state, std::move(g), box2i(500, 100, 560, 200));
}
BENCHMARK(BM_Bargraph60x100);

} // namespace

BENCHMARK_MAIN();
