// Regenerating the editor's layer pyramids over the whole 666 x 412 window, as one paint
// does when everything is dirty: diffuse levels 1-5 and depth levels 1-4.

#include "vexal/gui/mipmap.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using vexal::Mipmap;
using vexal::MipmapQuality;

constexpr int kWidth = 666, kHeight = 412;

// Level 0 gets random colours from a fixed seed, so every run sees the same data. Alpha is masked
// with 0xC0 to one of 0, 64, 128 or 192.
Mipmap<ivra::RGBA> makeDiffuse()
{
    Mipmap<ivra::RGBA> m;
    m.size(5, kWidth, kHeight);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (ivra::RGBA& p : m.level(0).pixelSpan())
        p = ivra::RGBA{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng) & 0xC0)};
    return m;
}

// Depth level 0 gets uniform 16-bit values from its own fixed seed.
Mipmap<ivra::L16> makeDepth()
{
    Mipmap<ivra::L16> m;
    m.size(4, kWidth, kHeight);
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> v(0, 65535);
    for (ivra::L16& p : m.level(0).pixelSpan())
        p.l = uint16_t(v(rng));
    return m;
}

void regenerateDiffuse(Mipmap<ivra::RGBA>& m)
{
    // Starts from the whole window. Each generateNextLevel call returns a box, and that box
    // becomes the area passed for the next level.
    nxm::box2i area(0, 0, kWidth, kHeight);
    // Level 1 alone takes box filtering with alpha coverage (l < 2); every later level takes
    // cubic.
    for (int l = 1; l < m.numLevels(); ++l)
        area = m.generateNextLevel(l < 2 ? MipmapQuality::boxAlphaCov : MipmapQuality::cubicAlphaCov, area, l);
}

void regenerateDepth(Mipmap<ivra::L16>& m)
{
    // Depth levels 1 and 2 take box filtering (l <= 2), and later levels take cubic.
    nxm::box2i area(0, 0, kWidth, kHeight);
    for (int l = 1; l < m.numLevels(); ++l)
        area = m.generateNextLevel(l <= 2 ? MipmapQuality::box : MipmapQuality::cubic, area, l);
}

void BM_DiffuseLevels1To5(benchmark::State& state)
{
    Mipmap<ivra::RGBA> m = makeDiffuse();
    for (auto _ : state) {
        regenerateDiffuse(m);
        // Reading the top level's pixels keeps the regeneration from being treated as unused work.
        benchmark::DoNotOptimize(m.level(5).pixels());
    }
}
BENCHMARK(BM_DiffuseLevels1To5)->Unit(benchmark::kMicrosecond);

void BM_DepthLevels1To4(benchmark::State& state)
{
    Mipmap<ivra::L16> m = makeDepth();
    for (auto _ : state) {
        regenerateDepth(m);
        benchmark::DoNotOptimize(m.level(4).pixels());
    }
}
BENCHMARK(BM_DepthLevels1To4)->Unit(benchmark::kMicrosecond);

// Both pyramids one after the other: the work of one full-window paint on one thread.
void BM_WholeWindowBothPyramids(benchmark::State& state)
{
    // Both pyramids are built outside the timed loop, so only regeneration is measured.
    Mipmap<ivra::RGBA> diffuse = makeDiffuse();
    Mipmap<ivra::L16> depth = makeDepth();
    for (auto _ : state) {
        regenerateDiffuse(diffuse);
        regenerateDepth(depth);
        benchmark::DoNotOptimize(diffuse.level(5).pixels());
        benchmark::DoNotOptimize(depth.level(4).pixels());
    }
}
BENCHMARK(BM_WholeWindowBothPyramids)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
