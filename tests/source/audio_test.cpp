// The voice processing of the built plug-in, driven block by block like a DAW.
#include "source/plugin_fixture.h"

#include "source/kestrune.h"

#include "tormel/dsp/roughpitch.h"
#include "vexal/dsp/iir.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace kestrunetest;
using namespace vexal;
using namespace kestrune;

namespace {

PluginLibrary& library()
{
    static PluginLibrary lib;
    return lib;
}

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

TEST(PluginAudio, FirstSubOctaveAddsHalfHarmonics)
{
    Plugin p(library());
    p.host.setSpeakerArrangement(1, 1);
    for (Param i : {paramSecondSubOctave, paramSecondSubFifth, paramFirstSubFifth})
        p.host.setParameter(i, 0.0f);
    p.host.setParameter(paramFirstSubOctave, 1.0f); // 0 dB
    const double f0 = 200;
    size_t frames = 44100 * 2;
    Channels out = p.run({harmonicTone(f0, frames)}, 1);

    size_t from = 44100, n = 32768; // after the detector has locked and the gains have risen
    double fundamental = dftMagnitude(out[0], from, n, f0);

    for (double k : {1.5, 2.5}) {
        double at = dftMagnitude(out[0], from, n, f0 * k);
        EXPECT_GT(at, 0.1 * fundamental / k) << "no component at " << k << " f0";
    }
    // Nothing appears where the other sub-voices would put theirs.
    for (double k : {1.25, 1.75, 2.25})
        EXPECT_LT(dftMagnitude(out[0], from, n, f0 * k), 0.01 * fundamental) << k << " f0";
}
