// Lighting the whole 666 x 412 editor window as 64 x 32 tiles on one thread: a realistic
// frame, and one frame per path (unlit, lit, lit with specular, metallic) for ns/pixel;
// and the layers of Kestrune's own editor after its first paint, whole and over the area
// that a waveform frame relights.

#include "source/gui.h"
#include "source/kestrune.h"
#include "vexal/gui/compositor.h"
#include "vexal/gui/compositor_scene.h"
#include "vexal/window/window_headless.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using compositortest::Layers;
using ivra::RGBA;

constexpr int kWidth = 666;
constexpr int kHeight = 412;

enum class Mix
{
    editor,   // the frame below
    unlit,    // physical amount 0 everywhere
    lit,      // no specular, no metal
    specular, // lit with a highlight
    metallic, // specular and the sky-box
};

// Something like the editor: a textured, lit background; raised panels with bevels;
// metallic knobs and slider caps; an unlit display and logo; a few emissive lights.
void paintFrame(Layers& s, Mix mix)
{
    uint32_t noise = 12345;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            int height = 9000 + int(noise >> 28) * 30;
            RGBA dif{uint8_t(70 + x / 8), uint8_t(80 + y / 8), 100, 0};
            RGBA mat{150, 0, 30, 255};

            // Four raised panels.
            for (int p = 0; p < 4; ++p) {
                int px0 = 20 + p * 160, px1 = px0 + 140, py0 = 40, py1 = 380;
                if (x >= px0 && x < px1 && y >= py0 && y < py1) {
                    int edge = std::min(std::min(x - px0, px1 - 1 - x), std::min(y - py0, py1 - 1 - y));
                    height = 9000 + std::min(edge + 1, 6) * 3000;
                    dif = RGBA{150, 140, 130, 0};
                    mat = RGBA{110, 0, 80, 255};
                }
            }
            // Metallic knobs, two per panel.
            for (int k = 0; k < 8; ++k) {
                int cx = 90 + (k / 2) * 160, cy = 110 + (k % 2) * 170;
                int dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy < 38 * 38) {
                    height = 27000 + (38 * 38 - dx * dx - dy * dy) * 10;
                    dif = RGBA{210, 210, 215, 0};
                    mat = RGBA{uint8_t(30 + k * 10), 255, 180, 255};
                }
            }
            // An unlit waveform display and logo.
            if ((y >= 388 && x >= 200 && x < 520) || (x >= 600 && y < 45))
                mat = RGBA{0, 0, 0, 0};
            // Emissive lights along the top.
            int ex = (x % 80) - 40, ey = y - 20;
            if (ex * ex + ey * ey < 16)
                dif = RGBA{255, 120, 40, 255};

            switch (mix) {
            case Mix::editor: break;
            case Mix::unlit: mat.a = 0; break;
            case Mix::lit: mat = RGBA{mat.r, 0, 0, 255}; break;
            case Mix::specular: mat = RGBA{mat.r, 0, uint8_t(std::max<int>(mat.b, 40)), 255}; break;
            case Mix::metallic: mat = RGBA{mat.r, 255, uint8_t(std::max<int>(mat.b, 40)), 255}; break;
            }
            s.diffuseAt(x, y) = dif;
            s.materialAt(x, y) = mat;
            s.depthAt(x, y) = uint16_t(height);
        }
    s.regenerate();
    compositortest::paintSkybox(s.skybox, 1024, 640);
}

void compositeFrame(benchmark::State& state, Mix mix)
{
    Layers s(kWidth, kHeight);
    paintFrame(s, mix);
    vexal::PBRCompositor c;
    compositortest::editorLighting(c);
    std::vector<nxm::box2i> tiles;
    for (int y = 0; y < kHeight; y += 32)
        for (int x = 0; x < kWidth; x += 64)
            tiles.push_back(nxm::box2i(x, y, std::min(x + 64, kWidth), std::min(y + 32, kHeight)));

    for (auto _ : state) {
        for (const nxm::box2i& t : tiles)
            s.composite(c, vexal::WindowPixelFormat::BGRA, t);
        benchmark::DoNotOptimize(s.window.pixels());
        benchmark::ClobberMemory();
    }
    // Seconds per pixel, shown with an SI prefix (n for nanoseconds).
    state.counters["per_pixel"] = benchmark::Counter(double(kWidth) * kHeight,
                                                     benchmark::Counter::kIsIterationInvariantRate
                                                         | benchmark::Counter::kInvert);
}

void BM_CompositeEditorFrame(benchmark::State& s) { compositeFrame(s, Mix::editor); }
void BM_CompositeUnlit(benchmark::State& s) { compositeFrame(s, Mix::unlit); }
void BM_CompositeLit(benchmark::State& s) { compositeFrame(s, Mix::lit); }
void BM_CompositeSpecular(benchmark::State& s) { compositeFrame(s, Mix::specular); }
void BM_CompositeMetallic(benchmark::State& s) { compositeFrame(s, Mix::metallic); }

// The layers of the real editor, painted once; the tiles are those the renderer cuts.
void compositeKestrune(benchmark::State& state, nxm::box2i area)
{
    auto client = vexal::makeClient<kestrune::KestruneClient>();
    auto* gui = static_cast<kestrune::KestruneGUI*>(client->ensureGraphics());
    vexal::HeadlessWindows windows;
    gui->setWindowFactory(windows.factory());
    gui->openUI(nullptr, vexal::DAW(0));
    windows.last().tick(15);
    ivra::Image<RGBA> window(kWidth, kHeight);
    std::vector<nxm::box2i> tiles;
    for (int y = area.min.y(); y < area.max.y(); y += 32)
        for (int x = area.min.x(); x < area.max.x(); x += 64)
            tiles.push_back(nxm::box2i(x, y, std::min(x + 64, area.max.x()), std::min(y + 32, area.max.y())));
    for (auto _ : state) {
        for (const nxm::box2i& t : tiles)
            gui->compositor().compositeTile(window.toRef(), vexal::WindowPixelFormat::BGRA, t, gui->diffuseMap(),
                                            gui->materialMap(), gui->depthMap(), gui->uiContext().skybox());
        benchmark::DoNotOptimize(window.pixels());
        benchmark::ClobberMemory();
    }
    state.counters["per_pixel"] = benchmark::Counter(double(area.width()) * area.height(),
                                                     benchmark::Counter::kIsIterationInvariantRate
                                                         | benchmark::Counter::kInvert);
    gui->closeUI();
}

void BM_CompositeKestruneWindow(benchmark::State& s) { compositeKestrune(s, nxm::box2i(0, 0, kWidth, kHeight)); }
// The display (164, 99)-(500, 218) with the 14-pixel update margin.
void BM_CompositeKestruneWaveformArea(benchmark::State& s) { compositeKestrune(s, nxm::box2i(150, 85, 514, 232)); }

} // namespace

BENCHMARK(BM_CompositeKestruneWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeKestruneWaveformArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeEditorFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeUnlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeLit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeSpecular)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeMetallic)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
