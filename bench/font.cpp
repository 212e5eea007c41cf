// The value-hint bubble's text: "-12.5" at 9.5 px with every glyph already cached.

#include "vexal/gui/font.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Reads the whole file in 64 KiB chunks. A missing or empty file ends the process with status 1,
// because no run can proceed without it.
std::vector<uint8_t> readFont()
{
    const char* path = "/usr/share/fonts/truetype/lato/Lato-Semibold.ttf";
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return bytes;
}

void BM_HintTextWarmCache(benchmark::State& state)
{
    // Static, so the file is read once per process rather than once per run.
    static const std::vector<uint8_t> bytes = readFont();
    vexal::Font font(bytes);
    ivra::Image<ivra::RGBA> bubble(48, 20);
    const ivra::RGBA colour{230, 230, 230, 255};
    font.fillText(bubble, "-12.5", 9.5f, colour, 24.25f, 10.5f); // warms the cache
    // Glyph renders so far, taken after the warm-up call. If the timed loop renders any glyph, the
    // count differs afterwards and the run is reported as an error.
    const size_t rendered = font.glyphRenderCount();
    for (auto _ : state) {
        font.fillText(bubble, "-12.5", 9.5f, colour, 24.25f, 10.5f);
        benchmark::ClobberMemory();
    }
    if (font.glyphRenderCount() != rendered)
        state.SkipWithError("the cache was not warm");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HintTextWarmCache);

} // namespace

BENCHMARK_MAIN();
