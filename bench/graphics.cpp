// The editor root's frame through the whole pipeline (element drawing, disjoint areas,
// mipmaps, lighting in tiles) on a 666 x 412 test editor: a full repaint with 2 threads
// and with the machine's full pool, and a steady frame in which one 24 x 109 slider is
// dirty; one thread alone for reference.

#include "platform/workerpool.h"
#include "vexal/gui/compositor_scene.h"
#include "vexal/gui/graphics.h"
#include "vexal/gui/graphics_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vexal;
using namespace vexal::graphicstest;

constexpr int kWidth = 666;
constexpr int kHeight = 412;

// Something like the plug-in's editor: four raised panels, eight metallic knobs, eight
// 24 x 109 sliders, an unlit display and a few emissive lights over the root's
// checkerboard.
struct Editor
{
    explicit Editor(int workers) : editor(kWidth, kHeight, workers)
    {
        compositortest::editorLighting(editor.compositor());
        for (int p = 0; p < 4; ++p)
            editor.add(box2i(20 + p * 160, 40, 160 + p * 160, 380), RGBA{150, 140, 130, 0}, 18000,
                       RGBA{110, 0, 80, 255});
        for (int k = 0; k < 8; ++k) {
            const int cx = 90 + (k / 2) * 160, cy = 110 + (k % 2) * 170;
            editor.add(box2i(cx - 38, cy - 38, cx + 38, cy + 38), RGBA{210, 210, 215, 0}, 27000,
                       RGBA{uint8_t(30 + k * 10), 255, 180, 255});
        }
        for (int s = 0; s < 8; ++s) {
            const int x = 35 + (s / 2) * 160 + (s % 2) * 80;
            Plate& slider = editor.add(box2i(x, 250, x + 24, 359), RGBA{120, 120, 125, 0}, 24000,
                                       RGBA{60, 128, 120, 255});
            if (s == 5)
                steady = &slider;
        }
        editor.add(box2i(250, 8, 420, 32), RGBA{20, 60, 30, 0}, 9000, RGBA{0, 0, 0, 0});
        for (int l = 0; l < 4; ++l)
            editor.add(box2i(60 + l * 160, 20, 68 + l * 160, 28), RGBA{255, 90, 40, 255}, 20000);

        IWindowListener& listener = editor.windowListener();
        listener.onResized(kWidth, kHeight);
        editor.setDirty();
        frame();
    }

    // A timer tick's collection and the paint that follows it.
    void frame()
    {
        IWindowListener& listener = editor.windowListener();
        listener.recomputeDirtyAreas();
        if (!listener.getDirtyRectangle().empty())
            listener.onDraw(window.toRef(), WindowPixelFormat::BGRA);
    }

    TestEditor editor;
    Plate* steady = nullptr;
    ivra::Image<RGBA> window{kWidth, kHeight};
};

int fullPool() { return platform::processorCount() - 1; }

void BM_FullRepaint(benchmark::State& state)
{
    Editor e(int(state.range(0)));
    for (auto _ : state) {
        e.editor.setDirty();
        e.frame();
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = double(state.range(0) + 1);
}
BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1)->Arg(fullPool())->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SteadyFrameOneSlider(benchmark::State& state)
{
    Editor e(int(state.range(0)));
    for (auto _ : state) {
        e.steady->on = !e.steady->on;
        e.steady->setDirty();
        e.frame();
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = double(state.range(0) + 1);
}
BENCHMARK(BM_SteadyFrameOneSlider)->Arg(0)->Arg(1)->Arg(fullPool())->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
