// The editor's own panels: what the audio thread pays per waveform block, and what a paint of
// the waveform display and of the puzzle costs at their editor sizes.

#include "source/bowgame.h"
#include "source/waveformpanel.h"
#include "support/layers.h"
#include "vexal/gui/context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<float> sine(int phase)
{
    std::vector<float> b(295);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = 0.7f * std::sin(0.05f * float(i + size_t(phase)));
    return b;
}

// Silence or a steady signal: the whole block compared, nothing copied or marked.
void BM_WaveformPushUnchanged(benchmark::State& state)
{
    kestrune::WaveformFeed feed;
    const std::vector<float> block = sine(0);
    feed.pushSamples(block);
    for (auto _ : state) {
        feed.pushSamples(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaveformPushUnchanged);

// A new block each time: compared up to its first difference, copied and handed over.
void BM_WaveformPushChanged(benchmark::State& state)
{
    kestrune::WaveformFeed feed;
    const std::vector<float> a = sine(0), b = sine(1);
    bool odd = false;
    for (auto _ : state) {
        feed.pushSamples(odd ? a : b);
        odd = !odd;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaveformPushChanged);

void BM_WaveformDraw(benchmark::State& state)
{
    vexal::UIContext ctx;
    kestrune::WaveformFeed feed;
    kestrune::WaveformPanel panel(ctx, feed);
    panel.position = nxm::box2i(164, 99, 500, 218);
    feed.pushSamples(sine(3));
    testsupport::Layers layers(666, 412);
    for (auto _ : state) {
        layers.render(panel);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaveformDraw);

void BM_PuzzleDraw(benchmark::State& state)
{
    vexal::UIContext ctx;
    kestrune::BowGame game(ctx);
    game.position = nxm::box2i(38, 347, 142, 404);
    game.mouseClick(60, 370, vexal::MouseButton::left, false, {});
    testsupport::Layers layers(666, 412);
    for (auto _ : state) {
        layers.render(game);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PuzzleDraw);

} // namespace

BENCHMARK_MAIN();
