// The voice effect's signal blocks on 512-sample blocks at 44.1 kHz, alone and together
// as the voice processing runs them. items_per_second is samples per second; the
// x_realtime counter is seconds of audio processed per second of CPU time.
#include "tormel/dsp/freq_shift.h"
#include "tormel/dsp/goldrabiner.h"
#include "vexal/dsp/iir.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 44100;
constexpr int kBlock = 512;
constexpr double kQ = 0.7071067811865476;
constexpr double kPi = 3.14159265358979323846;

// Four seconds of a voice-like signal: a bright harmonic source gliding between 90 and
// 160 Hz with vibrato, in syllables of 220 ms with 60 ms gaps, plus a little breath.
const std::vector<float>& voiceLike()
{
    static const std::vector<float> signal = [] {
        std::vector<float> x(size_t(4 * kRate));
        std::mt19937 rng(1);
        std::normal_distribution<float> breath(0.0f, 0.01f);
        double phase = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = double(i) / kRate;
            const double f0 = 125 + 35 * std::sin(2 * kPi * 0.4 * t) + 3 * std::sin(2 * kPi * 5.5 * t);
            phase += 2 * kPi * f0 / kRate;
            double v = 0;
            for (int k = 1; k <= 24; ++k)
                v += std::sin(k * phase) / k;
            const double s = std::fmod(t, 0.28);
            const double envelope = s < 0.22 ? std::sin(kPi * s / 0.22) : 0.0;
            x[i] = float(0.25 * envelope * v) + breath(rng);
        }
        return x;
    }();
    return signal;
}

// Walks the signal block by block, wrapping at its end.
struct Cursor
{
    size_t position = 0;
    const float* next()
    {
        const std::vector<float>& x = voiceLike();
        if (position + kBlock > x.size())
            position = 0;
        const float* p = x.data() + position;
        position += kBlock;
        return p;
    }
};

void perSample(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_Biquad(benchmark::State& state)
{
    const vexal::BiquadCoeffs c = vexal::makeBiquad(vexal::BiquadType::highPass, 200, kRate, 0, kQ);
    vexal::BiquadState st;
    std::vector<float> out(kBlock);
    Cursor in;
    for (auto _ : state) {
        st.nextBuffer(in.next(), out.data(), kBlock, c);
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_Biquad);

void BM_FrequencyShifter(benchmark::State& state)
{
    tormel::FrequencyShifter fs;
    fs.prepare(kRate, kBlock);
    std::vector<float> out(kBlock, 0.0f), pitch(kBlock, 118.0f);
    Cursor in;
    for (auto _ : state) {
        fs.nextBuffer(in.next(), out.data(), pitch.data(), kBlock, 0.5f, 0.5f);
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_FrequencyShifter);

void BM_GoldRabinerDetector(benchmark::State& state)
{
    tormel::GoldRabinerDetector d;
    d.initialize(kRate, kBlock);
    std::vector<uint8_t> voiced(kBlock);
    std::vector<float> period(kBlock), confidence(kBlock);
    Cursor in;
    for (auto _ : state) {
        d.nextBuffer(in.next(), voiced.data(), period.data(), confidence.data(), kBlock);
        benchmark::DoNotOptimize(period.data());
    }
    perSample(state);
}
BENCHMARK(BM_GoldRabinerDetector);

// The four sub-voices' allpass chains over one block, as the voice processing runs them:
// the same low-cut voice through the four shifters.
void BM_ShifterChains(benchmark::State& state)
{
    tormel::FrequencyShifter shifters[4];
    for (tormel::FrequencyShifter& s : shifters)
        s.prepare(kRate, kBlock);
    const bool run[4] = {true, true, true, true};
    Cursor in;
    for (auto _ : state) {
        tormel::FrequencyShifter::filterChainsOfFour(shifters, in.next(), kBlock, run);
        benchmark::DoNotOptimize(shifters[3].chainBOutput().data());
    }
    perSample(state);
}
BENCHMARK(BM_ShifterChains);

// The four sub-voices' oscillators over one block, on a gliding control.
void BM_ShifterOscillators(benchmark::State& state)
{
    tormel::FrequencyShifter shifters[4];
    const float ratios[4] = {0.25f, 1.0f / 3, 0.5f, 2.0f / 3};
    for (tormel::FrequencyShifter& s : shifters)
        s.prepare(kRate, kBlock);
    std::vector<float> pitch(kBlock), sine(kBlock), cosine(kBlock);
    for (int i = 0; i < kBlock; ++i)
        pitch[size_t(i)] = 110.0f + 0.05f * float(i);
    for (auto _ : state) {
        for (int s = 0; s < 4; ++s)
            shifters[s].renderOscillator(pitch.data(), ratios[s], sine.data(), cosine.data(), kBlock);
        benchmark::DoNotOptimize(sine.data());
        benchmark::DoNotOptimize(cosine.data());
    }
    perSample(state);
}
BENCHMARK(BM_ShifterOscillators);

// The four sub-voices whole (chains, oscillators and the mix into one sum).
void BM_FourShifters(benchmark::State& state)
{
    tormel::FrequencyShifter shifters[4];
    const float ratios[4] = {0.25f, 1.0f / 3, 0.5f, 2.0f / 3};
    const float gains[4] = {0.3f, 1.0f, 1.0f, 1.0f};
    for (tormel::FrequencyShifter& s : shifters)
        s.prepare(kRate, kBlock);
    std::vector<float> pitch(kBlock), sum(kBlock);
    for (int i = 0; i < kBlock; ++i)
        pitch[size_t(i)] = 110.0f + 0.05f * float(i);
    Cursor in;
    for (auto _ : state) {
        const float* x = in.next();
        std::fill(sum.begin(), sum.end(), 0.0f);
        tormel::FrequencyShifter::nextBufferOfFour(shifters, x, sum.data(), pitch.data(), kBlock, ratios, gains);
        benchmark::DoNotOptimize(sum.data());
    }
    perSample(state);
}
BENCHMARK(BM_FourShifters);

// The detector's band limiting: two high-passes and three low-passes over one block.
void BM_BandFilters(benchmark::State& state)
{
    const vexal::BiquadCoeffs hp = vexal::makeBiquad(vexal::BiquadType::highPass, 103.6, kRate, 0, kQ);
    const vexal::BiquadCoeffs lp = vexal::makeBiquad(vexal::BiquadType::lowPass, 750, kRate, 0, kQ);
    vexal::BiquadState st[5];
    vexal::BiquadState* const stages[5] = {&st[0], &st[1], &st[2], &st[3], &st[4]};
    const vexal::BiquadCoeffs coeffs[5] = {hp, hp, lp, lp, lp};
    std::vector<float> out(kBlock);
    Cursor in;
    for (auto _ : state) {
        vexal::nextBufferCascade(stages, coeffs, 5, in.next(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_BandFilters);

// One processing call's DSP: the detector on the voice, the held pitch, the low cut
// redesigned and run, and four sub-voice shifters summed.
void BM_VoiceCombination(benchmark::State& state)
{
    tormel::GoldRabinerDetector detector;
    detector.initialize(kRate, kBlock);
    tormel::FrequencyShifter shifters[4];
    const float ratios[4] = {0.25f, 1.0f / 3, 0.5f, 2.0f / 3};
    const float gains[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (tormel::FrequencyShifter& s : shifters)
        s.prepare(kRate, kBlock);
    vexal::BiquadState lowCutState;
    std::vector<uint8_t> voiced(kBlock);
    std::vector<float> periods(kBlock), confidence(kBlock), pitch(kBlock), lowCut(kBlock), sum(kBlock);
    float heldPitch = 300;
    Cursor in;
    for (auto _ : state) {
        const float* mid = in.next();
        const vexal::BiquadCoeffs lowCutCoeffs = vexal::makeBiquad(vexal::BiquadType::highPass, 120, kRate, 0, kQ);
        detector.nextBuffer(mid, voiced.data(), periods.data(), confidence.data(), kBlock);
        for (int i = 0; i < kBlock; ++i) {
            if (voiced[size_t(i)] && double(confidence[size_t(i)]) > 0.2)
                heldPitch = 1.0f / periods[size_t(i)];
            pitch[size_t(i)] = heldPitch;
        }
        lowCutState.nextBuffer(mid, lowCut.data(), kBlock, lowCutCoeffs);
        std::fill(sum.begin(), sum.end(), 0.0f);
        tormel::FrequencyShifter::nextBufferOfFour(shifters, lowCut.data(), sum.data(), pitch.data(), kBlock, ratios,
                                                   gains);
        benchmark::DoNotOptimize(sum.data());
    }
    perSample(state);
}
BENCHMARK(BM_VoiceCombination);

} // namespace

BENCHMARK_MAIN();
