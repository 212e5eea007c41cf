// The voice processing of the built plug-in, driven block by block like a DAW.
#include "support/plugin_fixture.h"

#include "source/kestrune.h"

#include "tormel/dsp/analysis.h"
#include "tormel/dsp/roughpitch.h"
#include "vexal/dsp/iir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

using namespace kestrunetest;
using namespace vexal;
using namespace kestrune;

namespace {

// A harmonic tone: harmonics 1 to count of f0 with falling amplitudes.
std::vector<float> harmonicTone(double f0, size_t frames, int count = 2, double amplitude = 0.4)
{
    std::vector<float> s(frames, 0.0f);
    for (int k = 1; k <= count; ++k) {
        auto h = sine(f0 * k, amplitude / k, frames);
        for (size_t i = 0; i < frames; ++i)
            s[i] += h[i];
    }
    return s;
}

std::vector<float> noise(size_t frames, unsigned seed, float amplitude = 0.3f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> s(frames);
    for (float& x : s)
        x = d(rng);
    return s;
}

// Sub gains at -inf, lead and output at 0 dB, fully wet: the output is the low-cut mid.
void leadOnly(Plugin& p)
{
    for (Param i : {paramSecondSubOctave, paramSecondSubFifth, paramFirstSubOctave, paramFirstSubFifth})
        p.host.setParameter(i, 0.0f);
}

constexpr size_t kSettle = 512 * 800; // long enough for every block smoother to reach its target

} // namespace

struct Layout
{
    int ins, outs;
};

class PluginLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(PluginLayouts, MidAndSideFollowTheLayout)
{
    const Layout l = GetParam();
    Plugin p(library());
    ASSERT_EQ(p.host.setSpeakerArrangement(l.ins, l.outs), 0);
    p.host.setParameter(paramDryWet, 0.0f); // dry: outputs are mid + side and mid - side
    size_t frames = kSettle + 4096;
    Channels in{noise(frames, 1), noise(frames, 2)};
    Channels feed(in.begin(), in.begin() + l.ins);
    Channels out = p.run(feed, l.outs);
    const float* left = in[0].data();
    const float* right = l.ins == 2 ? in[1].data() : in[0].data();
    for (size_t i = kSettle; i < frames; ++i) {
        float mid = (left[i] + right[i]) * 0.5f, side = (left[i] - right[i]) * 0.5f;
        if (l.outs == 2) {
            ASSERT_FLOAT_EQ(out[0][i], mid + side) << i;
            ASSERT_FLOAT_EQ(out[1][i], mid - side) << i;
            // With two inputs the inputs come back, up to rounding.
            ASSERT_NEAR(out[0][i], left[i], 1e-6f);
            ASSERT_NEAR(out[1][i], right[i], 1e-6f);
        } else {
            ASSERT_FLOAT_EQ(out[0][i], mid) << i; // the side is dropped
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PluginLayouts, ::testing::Values(Layout{1, 1}, Layout{2, 1}, Layout{1, 2}, Layout{2, 2}));

TEST(PluginAudio, OneInputTwoOutputsCarryTheSameProcessedMid)
{
    Plugin p(library());
    p.host.setSpeakerArrangement(1, 2);
    p.host.dispatch(effSetProgram, 0, 2); // "Serious Male": sub-voices on
    size_t frames = 44100;
    Channels out = p.run({harmonicTone(150, frames)}, 2);
    EXPECT_EQ(out[0], out[1]);
    double energy = 0;
    for (float x : out[0])
        energy += double(x) * x;
    EXPECT_GT(energy, 1.0);
}

TEST(PluginAudio, SilenceInSilenceOut)
{
    Plugin p(library());
    p.host.dispatch(effSetProgram, 0, 5); // "All In"
    Channels out = p.run({std::vector<float>(44100, 0.0f), std::vector<float>(44100, 0.0f)}, 2);
    for (const auto& c : out)
        for (float x : c)
            ASSERT_EQ(x, 0.0f);
}

TEST(PluginAudio, WithoutSubVoicesTheOutputIsTheLowCutMid)
{
    Plugin p(library());
    leadOnly(p);
    size_t frames = kSettle + 8192;
    std::vector<float> x = noise(frames, 7);
    Channels out = p.run({x, x}, 1);

    // The same low cut on the side of the test: the cut-off glides from 200 Hz to 120 Hz one
    // step per 512-frame call, and the filter is redesigned at every call.
    tormel::Smoother cutoff;
    cutoff.value = 200;
    cutoff.riseCoef = cutoff.fallCoef = tormel::Smoother::coefficient(double(0.05f), double(float(44100 / 512.0)));
    BiquadState state;
    std::vector<float> expected(frames);
    for (size_t pos = 0; pos < frames; pos += 512) {
        float fc = cutoff.step(120.0f);
        BiquadCoeffs c = makeBiquad(BiquadType::highPass, double(fc), 44100.0, 0.0, 0.7071067811865476);
        state.nextBuffer(x.data() + pos, expected.data() + pos, 512, c);
    }
    for (size_t i = 0; i < frames; ++i)
        ASSERT_NEAR(out[0][i], expected[i], 2e-7f) << i;
}

TEST(PluginAudio, ZeroFrameCallWritesNothingAndChangesNothing)
{
    Plugin a(library()), b(library());
    size_t frames = kSettle;
    std::vector<float> x = harmonicTone(180, frames + 8192);
    Channels warm{std::vector<float>(x.begin(), x.begin() + long(frames))};
    a.run(warm, 2);
    b.run(warm, 2);

    Channels none(2), sentinel(2, std::vector<float>(4, 7.0f));
    a.host.processReplacing(none, sentinel, 0);
    EXPECT_EQ(sentinel[0], std::vector<float>(4, 7.0f));
    EXPECT_EQ(sentinel[1], std::vector<float>(4, 7.0f));

    Channels rest{std::vector<float>(x.begin() + long(frames), x.end())};
    EXPECT_EQ(a.run(rest, 2), b.run(rest, 2));
}

namespace {

struct SubVoiceCase
{
    Param parameter;  // the one sub-voice that is on
    double ratio;     // of the tracked pitch, by which it moves every component up
    double subNormal; // its normalised gain
    double outNormal; // normalised "Output Level"
    float sampleRate;
    double f0 = 180;
    double second = 0.2; // amplitude of the second harmonic; the first is at 0.4
};

void PrintTo(const SubVoiceCase& k, std::ostream* os)
{
    *os << "parameter " << k.parameter << " at " << k.subNormal << ", output " << k.outNormal << ", " << k.sampleRate
        << " Hz, " << k.f0 << " Hz tone";
}

// A gain parameter's normalised n on the shape-2 curve below max dB: n² · 10^(max/20).
double curveGain(double n, double maxDecibels)
{
    return n * n * std::pow(10.0, maxDecibels / 20);
}

// |H| of the 2nd-order Butterworth high-pass at fc.
double highPassGain(double f, double fc)
{
    return 1 / std::sqrt(1 + std::pow(fc / f, 4));
}

class SubVoice : public ::testing::TestWithParam<SubVoiceCase>
{
};

} // namespace

// One sub-voice alone, with the lead off and the tone tracked with full confidence: each
// harmonic k·f0 of the low-cut voice reappears at (k + ratio)·f0 at its own level times
// the sub-voice gain and the output level, and nothing is left at k·f0, at the other
// sub-voices' places or in the mirror sideband (k − ratio)·f0.
TEST_P(SubVoice, MovesEveryHarmonicUpByItsShareOfThePitch)
{
    const SubVoiceCase k = GetParam();
    const double sr = k.sampleRate, f0 = k.f0, lowCut = 30;
    Plugin p(library(), k.sampleRate);
    p.host.setSpeakerArrangement(1, 1);
    p.host.setParameter(paramLeadGain, 0.0f); // -inf dB
    for (Param i : {paramSecondSubOctave, paramSecondSubFifth, paramFirstSubOctave, paramFirstSubFifth})
        p.host.setParameter(i, i == k.parameter ? float(k.subNormal) : 0.0f);
    p.host.setParameter(paramLowCut, 0.0f); // 30 Hz
    p.host.setParameter(paramOutputLevel, float(k.outNormal));

    const size_t frames = size_t(2 * sr);
    std::vector<float> x(frames);
    const double amplitude[2] = {0.4, k.second};
    for (size_t i = 0; i < frames; ++i) {
        const double ph = 2 * std::numbers::pi * f0 * double(i) / sr;
        x[i] = float(amplitude[0] * std::sin(ph) + amplitude[1] * std::sin(2 * ph));
    }
    const Channels out = p.run({x}, 1);

    const size_t from = size_t(sr), n = size_t(0.75 * sr); // tracked, and every smoother settled
    auto level = [&](double f) { return dftMagnitude(out[0], from, n, f, sr); };
    const double gain = curveGain(k.subNormal, 0) * curveGain(k.outNormal, 6);
    const double ratios[4] = {0.25, 1.0 / 3, 0.5, 2.0 / 3};
    // Where a wanted component lands (in harmonics of f0); with ratio 1/2 the mirror of
    // the second harmonic falls on the first one's place.
    auto wanted = [&](double at) { return std::fabs(at - (1 + k.ratio)) < 1e-9 || std::fabs(at - (2 + k.ratio)) < 1e-9; };
    const double quiet = 0.01 * 0.2 * gain;
    for (int h = 1; h <= (k.second > 0 ? 2 : 1); ++h) {
        const double expected = amplitude[h - 1] * highPassGain(h * f0, lowCut) * gain;
        EXPECT_NEAR(level((h + k.ratio) * f0), expected, 0.02 * expected) << "harmonic " << h;
        EXPECT_LT(level(h * f0), quiet) << "harmonic " << h << " left in place";
        if (!wanted(h - k.ratio)) {
            EXPECT_LT(level((h - k.ratio) * f0), quiet) << "mirror of harmonic " << h;
        }
        for (double other : ratios)
            if (other != k.ratio) {
                EXPECT_LT(level((h + other) * f0), quiet) << "harmonic " << h << " at ratio " << other;
            }
    }
}

// Normalised 0.5 of "Output Level" is 0.25 · 10^(6/20), about -6 dB; 0.8 of a sub-voice
// is 0.64, about -3.9 dB. A pure 200 Hz sine at 44.1 kHz has a period of 220.5 samples,
// where a detector that takes sampling-grid differences for pulses tracks 100 Hz and
// puts the octave sub-voice at 250 Hz instead of 300 Hz.
INSTANTIATE_TEST_SUITE_P(
    EachAlone, SubVoice,
    ::testing::Values(SubVoiceCase{paramSecondSubOctave, 0.25, 1, 0.70794578, 44100},
                      SubVoiceCase{paramSecondSubFifth, 1.0 / 3, 1, 0.70794578, 44100},
                      SubVoiceCase{paramFirstSubOctave, 0.5, 1, 0.70794578, 44100},
                      SubVoiceCase{paramFirstSubFifth, 2.0 / 3, 1, 0.70794578, 44100},
                      SubVoiceCase{paramSecondSubOctave, 0.25, 0.8, 0.5, 96000},
                      SubVoiceCase{paramSecondSubFifth, 1.0 / 3, 1, 1, 96000},
                      SubVoiceCase{paramFirstSubOctave, 0.5, 1, 0.5, 48000},
                      SubVoiceCase{paramFirstSubFifth, 2.0 / 3, 0.8, 1, 48000},
                      SubVoiceCase{paramFirstSubOctave, 0.5, 1, 0.70794578, 44100, 200, 0}));

namespace {

struct OctaveSweepCase
{
    dsptest::Wave wave;
    float sampleRate;
};

void PrintTo(const OctaveSweepCase& k, std::ostream* os)
{
    *os << dsptest::waveName(k.wave) << " at " << k.sampleRate;
}

std::string octaveSweepName(const ::testing::TestParamInfo<OctaveSweepCase>& info)
{
    static const char* const names[] = {"Sine", "ThreeHarmonics", "Sawtooth"};
    return names[int(info.param.wave)] + std::to_string(int(info.param.sampleRate));
}

class JustOctaveSweep : public ::testing::TestWithParam<OctaveSweepCase>
{
};

// The largest Hann-windowed line (normalised like dftMagnitude) of x[from, from + n) at
// f · (1 + 0.001 j), j = -5 to 5: the window is applied once and each line is summed with
// a rotating phasor instead of a sine and a cosine per sample.
double strongestLineNear(const std::vector<float>& x, size_t from, size_t n, double f, double sampleRate)
{
    std::vector<double> w(n);
    double wsum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double h = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        w[i] = h * x[from + i];
        wsum += h;
    }
    double best = 0;
    for (int j = -5; j <= 5; ++j) {
        const double step = 2 * std::numbers::pi * f * (1 + 0.001 * j) / sampleRate;
        const double c = std::cos(step), s = std::sin(step);
        double re = 0, im = 0, pr = 1, pi = 0;
        for (size_t i = 0; i < n; ++i) {
            re += w[i] * pr;
            im += w[i] * pi;
            const double next = pr * c - pi * s;
            pi = pr * s + pi * c;
            pr = next;
        }
        best = std::max(best, 2 * std::sqrt(re * re + im * im) / wsum);
    }
    return best;
}

} // namespace

// "Just Octave I" on steady tones from 40 to 1000 Hz (every eleventh hertz above 60 Hz by
// default, KES_SWEEP_STEP=1 for all): the 1st sub octave, alone at 0 dB, puts the
// fundamental f at 1.5 f, at its low-cut level times the output level and the 50 % wet
// share (within 0.9 to 1.1 of that). A tone left unvoiced keeps the held 300 Hz and its
// sub-voice lands at f + 150 Hz instead; one tracked an octave low at 1.25 f.
TEST_P(JustOctaveSweep, SubVoiceOfEveryToneLandsAtOneAndAHalfTimesIt)
{
    const OctaveSweepCase k = GetParam();
    const double sr = k.sampleRate;
    const size_t frames = size_t(0.6 * sr), from = size_t(0.3 * sr), n = size_t(0.3 * sr);
    const double outputLevel = curveGain(0.6, 6), wet = 0.5, lowCut = 30; // the program's values
    int tones = 0;
    std::vector<int> misplaced;
    double lowest = 1e9, highest = 0;
    for (int f : dsptest::sweepTones(11)) {
        ++tones;
        Plugin p(library(), k.sampleRate);
        p.host.setSpeakerArrangement(1, 1);
        ASSERT_EQ(p.host.findProgram("Just Octave I"), 1);
        p.host.dispatch(effSetProgram, 0, 1);
        const Channels out = p.run({dsptest::steadyTone(k.wave, frames, f, sr)}, 1);
        const double expected = dsptest::fundamentalAmplitude(k.wave) * highPassGain(f, lowCut) * outputLevel * wet;
        // The tracked period is a blend of whole-sample pulse intervals, up to about 1 % off
        // at 1 kHz, which moves the sub-voice by half that: the strongest line within 0.5 %
        // of 1.5 f.
        const double ratio = strongestLineNear(out[0], from, n, 1.5 * f, sr) / expected;
        lowest = std::min(lowest, ratio);
        highest = std::max(highest, ratio);
        if (ratio < 0.9 || ratio > 1.1)
            misplaced.push_back(f);
    }
    std::string list;
    for (size_t i = 0; i < misplaced.size() && i < 12; ++i)
        list += " " + std::to_string(misplaced[i]);
    std::printf("[ octave ] %-15s %6.0f Hz: %d tones, %zu without their sub-voice at 1.5 f; level there %.3f to %.3f "
                "of the expected\n",
                dsptest::waveName(k.wave), sr, tones, misplaced.size(), lowest, highest);
    EXPECT_TRUE(misplaced.empty()) << misplaced.size() << " tones:" << list;
}

INSTANTIATE_TEST_SUITE_P(Tones, JustOctaveSweep,
                         ::testing::Values(OctaveSweepCase{dsptest::Wave::sine, 44100},
                                           OctaveSweepCase{dsptest::Wave::sine, 48000},
                                           OctaveSweepCase{dsptest::Wave::sine, 96000},
                                           OctaveSweepCase{dsptest::Wave::threeHarmonics, 44100},
                                           OctaveSweepCase{dsptest::Wave::threeHarmonics, 48000},
                                           OctaveSweepCase{dsptest::Wave::threeHarmonics, 96000},
                                           OctaveSweepCase{dsptest::Wave::sawtooth, 44100},
                                           OctaveSweepCase{dsptest::Wave::sawtooth, 48000},
                                           OctaveSweepCase{dsptest::Wave::sawtooth, 96000}),
                         octaveSweepName);
