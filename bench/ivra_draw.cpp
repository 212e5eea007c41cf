// Inner loops of the widgets: spans at full and partial coverage, rectangles, points.
#include "ivra/graphics/draw.h"

#include <benchmark/benchmark.h>

namespace {

using ivra::Image;
using ivra::L16;
using ivra::RGBA;

// A power of two, so & (kSize - 1) wraps a row or column index to 0 without a division: 511 + 1 =
// 512, and 512 & 511 = 0.
constexpr int kSize = 512;

void BM_HlineRgba(benchmark::State& state)
{
    Image<RGBA> img(kSize, kSize);
    // The argument is the span's coverage: 255 full, 128 partial, 0 none, each timed in its own
    // run.
    const auto alpha = uint8_t(state.range(0));
    int y = 0;
    for (auto _ : state) {
        ivra::hline(img, 0, kSize, y, RGBA{200, 100, 50, 255}, alpha);
        // Each iteration moves to the next row, so successive spans write different memory.
        y = (y + 1) & (kSize - 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_HlineRgba)->Arg(255)->Arg(128)->Arg(0);

void BM_HlineL16(benchmark::State& state)
{
    Image<L16> img(kSize, kSize);
    // Coverage here is 16-bit: 65535 is full and 30000 partial.
    const auto alpha = uint16_t(state.range(0));
    int y = 0;
    for (auto _ : state) {
        ivra::hline(img, 0, kSize, y, L16{40000}, alpha);
        y = (y + 1) & (kSize - 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_HlineL16)->Arg(65535)->Arg(30000);

void BM_VlineRgba(benchmark::State& state)
{
    Image<RGBA> img(kSize, kSize);
    const auto alpha = uint8_t(state.range(0));
    int x = 0;
    for (auto _ : state) {
        ivra::vline(img, x, 0, kSize, RGBA{200, 100, 50, 255}, alpha);
        // Each iteration moves one column right, wrapping at 512.
        x = (x + 1) & (kSize - 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_VlineRgba)->Arg(255)->Arg(128);

void BM_FillRectRgba(benchmark::State& state)
{
    Image<RGBA> img(kSize, kSize);
    for (auto _ : state) {
        ivra::fillRect(img, 300, 200, 44, 8, RGBA{1, 2, 3, 4});
        benchmark::ClobberMemory();
    }
    // Items are counted as a constant 256 * 192 = 49152 pixels per call; the figure is not
    // computed from the arguments passed to fillRect.
    state.SetItemsProcessed(state.iterations() * 256 * 192);
}
BENCHMARK(BM_FillRectRgba);

void BM_AaPutPixel(benchmark::State& state)
{
    Image<RGBA> img(kSize, kSize);
    float t = 0.0f;
    for (auto _ : state) {
        // The point moves 0.37 px in x and 0.185 px in y per step, so its sub-pixel offsets keep
        // changing. t restarts after passing 400, which keeps x below about 410 and y below about
        // 220, inside the 512 image.
        ivra::aaPutPixel(img, 10.0f + t, 20.0f + 0.5f * t, RGBA{255, 255, 255, 255}, 200);
        t += 0.37f;
        if (t > 400.0f)
            t = 0.0f;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AaPutPixel);

} // namespace

BENCHMARK_MAIN();
