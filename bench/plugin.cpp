// The whole plug-in as a host runs it: processReplacing, stereo at 44.1 kHz, a voiced signal
// so the detector and the shifters do real work; by factory program and host block size
// ("All In", program 5, has every sub-voice on), from the one-frame blocks some hosts send
// to host blocks of 4096 frames, which the binding slices. bench/instructions-per-frame counts
// the same work in instructions.
#include "source/kestrune.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

intptr_t hostCallback(vexal::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vexal::audioMasterVersion ? 2400 : 0;
}

void BM_PluginProcessReplacing(benchmark::State& state)
{
    using namespace vexal;
    AEffect* e = kestrune::VSTEntryPoint(&hostCallback);
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    const int program = int(state.range(0)), frames = int(state.range(1));
    e->dispatcher(e, effSetBlockSize, 0, frames, nullptr, 0);
    e->dispatcher(e, effSetProgram, 0, program, nullptr, 0);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);

    // About a second of a gliding two-harmonic voice, looped.
    const int blocks = (44100 + frames - 1) / frames;
    std::vector<float> left(size_t(blocks * frames)), right(left.size());
    double phase = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        double f0 = 150 + 50 * std::sin(2 * std::numbers::pi * 0.5 * double(i) / 44100);
        phase += 2 * std::numbers::pi * f0 / 44100;
        left[i] = float(0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase));
        right[i] = 0.9f * left[i];
    }
    std::vector<float> outL(frames), outR(frames);
    float* outs[2] = {outL.data(), outR.data()};
    int block = 0;
    for (auto _ : state) {
        float* ins[2] = {left.data() + block * frames, right.data() + block * frames};
        e->processReplacing(e, ins, outs, frames);
        benchmark::DoNotOptimize(outL.data());
        block = (block + 1) % blocks;
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    state.SetItemsProcessed(state.iterations() * frames);
    // Seconds of audio per second of processing.
    state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()) * frames / 44100.0,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PluginProcessReplacing)
    ->ArgNames({"program", "block"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 2, 4, 16, 64, 512, 4096}});

} // namespace

BENCHMARK_MAIN();
