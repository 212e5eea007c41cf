#include "tormel/dsp/analysis.h"
#include "tormel/dsp/freq_shift.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace tormel;
using dsptest::kPi;

namespace {

constexpr int kBlock = 512;

struct ShiftRun
{
    std::vector<float> out, chainA, chainB;
};

// Feeds x through the shifter in blocks, with a constant control frequency.
ShiftRun shift(FrequencyShifter& fs, const std::vector<float>& x, float freq, float ratio, float gain)
{
    ShiftRun r;
    r.out.assign(x.size(), 0.0f);
    r.chainA.resize(x.size());
    r.chainB.resize(x.size());
    std::vector<float> control(kBlock, freq);
    for (size_t i = 0; i < x.size(); i += kBlock) {
        const int n = int(std::min<size_t>(kBlock, x.size() - i));
        fs.nextBuffer(x.data() + i, r.out.data() + i, control.data(), n, ratio, gain);
        std::memcpy(r.chainA.data() + i, fs.chainAOutput().data(), size_t(n) * sizeof(float));
        std::memcpy(r.chainB.data() + i, fs.chainBOutput().data(), size_t(n) * sizeof(float));
    }
    return r;
}

// The section memory and the phase, the part of the record that a call may move.
struct Snapshot
{
    float coeffs[12], in[12], out[12];
    float phaseScale;
    double phase;
};

Snapshot snapshot(const FrequencyShifter& fs)
{
    Snapshot s;
    std::memset(&s, 0, sizeof s); // the padding too, for the byte comparison
    std::memcpy(s.coeffs, fs.allpassCoeffs().data(), sizeof s.coeffs);
    std::memcpy(s.in, fs.allpassLastInput().data(), sizeof s.in);
    std::memcpy(s.out, fs.allpassLastOutput().data(), sizeof s.out);
    s.phaseScale = fs.phaseScale();
    s.phase = fs.phase();
    return s;
}

bool same(const Snapshot& a, const Snapshot& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// True when the float rounding of v is not decided by the double-precision error of a
// careful evaluation: v lies within 2^-50 (relative) of a midpoint between two floats.
bool tooCloseToCall(long double v)
{
    const float f = float(v);
    const float up = std::nextafter(f, std::numeric_limits<float>::infinity());
    const float down = std::nextafter(f, -std::numeric_limits<float>::infinity());
    const long double midUp = ((long double)f + up) / 2, midDown = ((long double)f + down) / 2;
    const long double tol = std::fabs(v) * 0x1p-50L + 0x1p-1000L;
    return std::fabs(v - midUp) < tol || std::fabs(v - midDown) < tol;
}

} // namespace

struct AngleRange
{
    double lo, hi;
};

class SinCosFloat : public ::testing::TestWithParam<AngleRange>
{
};

// Each sine and cosine is the correctly rounded float of the angle's exact value.
TEST_P(SinCosFloat, MatchesTheExtendedPrecisionRounding)
{
    const auto [lo, hi] = GetParam();
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(lo, hi);
    int mismatches = 0, undecided = 0;
    for (int i = 0; i < 200000; ++i) {
        const double x = u(rng);
        float s, c;
        sinCosFloat(x, s, c);
        const long double es = std::sin((long double)x), ec = std::cos((long double)x);
        for (auto [got, exact] : {std::pair{s, es}, std::pair{c, ec}}) {
            if (got == float(exact))
                continue;
            if (tooCloseToCall(exact))
                ++undecided;
            else if (++mismatches < 5)
                ADD_FAILURE() << "angle " << x << " gives " << got << ", expected " << float(exact);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LT(undecided, 3);
}

INSTANTIATE_TEST_SUITE_P(Ranges, SinCosFloat,
                         ::testing::Values(AngleRange{-kPi, kPi}, AngleRange{-1e-3, 1e-3}, AngleRange{-100, 100},
                                           AngleRange{3000, 90000}, AngleRange{-4e5, 4e5}));

TEST(SinCosFloatAngles, QuadrantBoundariesAndSpecialValues)
{
    struct Case
    {
        double angle;
        float sine, cosine;
    } cases[] = {
        {0.0, 0.0f, 1.0f},
        {kPi / 2, 1.0f, float(std::cos((long double)(kPi / 2)))},
        {-kPi / 2, -1.0f, float(std::cos((long double)(-kPi / 2)))},
        {kPi, float(std::sin((long double)kPi)), -1.0f},
        {-kPi, float(std::sin((long double)-kPi)), -1.0f},
        {1.5 * kPi, -1.0f, float(std::cos((long double)(1.5 * kPi)))},
    };
    for (const Case& k : cases) {
        float s, c;
        sinCosFloat(k.angle, s, c);
        EXPECT_EQ(s, k.sine) << k.angle;
        EXPECT_EQ(c, k.cosine) << k.angle;
    }
    float s, c;
    sinCosFloat(std::numeric_limits<double>::quiet_NaN(), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
    sinCosFloat(std::numeric_limits<double>::infinity(), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

class Quadrature : public ::testing::TestWithParam<float>
{
};

// Chain A lags chain B by 90° across the voice band; above it the pair drifts apart.
TEST_P(Quadrature, ChainALagsChainBByNinetyDegrees)
{
    const float sr = GetParam();
    struct Probe
    {
        double f, minDegrees, maxDegrees;
    };
    std::vector<Probe> probes;
    for (int j = 0; j <= 24; ++j) // 20 Hz to 10 kHz, log spaced, whole hertz
        probes.push_back({std::round(20 * std::pow(500.0, j / 24.0)), 89.8, 90.2});
    probes.push_back({15000, 82.0, 86.0});

    double worst = 0;
    for (const Probe& p : probes) {
        FrequencyShifter fs;
        fs.prepare(sr, kBlock);
        const size_t settle = size_t(sr) / 2, window = size_t(sr); // 1 s: whole cycles of whole hertz
        const std::vector<float> x = dsptest::sine(settle + window, p.f, sr, 0.5);
        const ShiftRun r = shift(fs, x, 0.0f, 0.0f, 1.0f);
        const dsptest::Tone a = dsptest::measureTone(r.chainA, settle, window, p.f, sr);
        const dsptest::Tone b = dsptest::measureTone(r.chainB, settle, window, p.f, sr);
        const double lagDegrees = dsptest::angleDifference(b.phase, a.phase) * 180 / kPi;
        EXPECT_GE(lagDegrees, p.minDegrees) << p.f << " Hz at " << sr;
        EXPECT_LE(lagDegrees, p.maxDegrees) << p.f << " Hz at " << sr;
        EXPECT_NEAR(a.amplitude, 0.5, 5e-5) << "chain A is an allpass, " << p.f << " Hz";
        EXPECT_NEAR(b.amplitude, 0.5, 5e-5) << "chain B is an allpass, " << p.f << " Hz";
        if (p.f <= 10000)
            worst = std::fmax(worst, std::fabs(lagDegrees - 90));
    }
    std::printf("[ quadrature ] %.0f Hz: worst error 20 Hz-10 kHz %.4f degrees\n", double(sr), worst);
}

INSTANTIATE_TEST_SUITE_P(Rates, Quadrature, ::testing::Values(44100.0f, 48000.0f));

struct ShiftCase
{
    double input; // hertz
    float freq;
    float ratio;
    float gain;
};

class Shift : public ::testing::TestWithParam<ShiftCase>
{
};

// The input moves up by ratio × freq; its mirror image (down by as much) and the input
// itself stay far below.
TEST_P(Shift, MovesTheToneUpAndRejectsTheOtherSideband)
{
    const ShiftCase k = GetParam();
    const float sr = 44100;
    FrequencyShifter fs;
    fs.prepare(sr, kBlock);
    const double amplitude = 0.5;
    const size_t settle = 22050, window = 44100; // whole cycles of every whole-hertz tone
    const std::vector<float> x = dsptest::sine(settle + window, k.input, sr, amplitude);
    const ShiftRun r = shift(fs, x, k.freq, k.ratio, k.gain);

    const double up = k.input + double(k.ratio) * k.freq, down = k.input - double(k.ratio) * k.freq;
    const double wanted = dsptest::measureTone(r.out, settle, window, up, sr).amplitude;
    const double mirror = dsptest::measureTone(r.out, settle, window, down, sr).amplitude;
    const double leak = dsptest::measureTone(r.out, settle, window, k.input, sr).amplitude;
    EXPECT_NEAR(wanted, amplitude * k.gain, 0.002 * amplitude * k.gain);
    const double rejection = 20 * std::log10(wanted / mirror);
    EXPECT_GT(rejection, 45.0);
    EXPECT_LT(leak, 1e-4 * amplitude);
    std::printf("[ sideband ] %.0f Hz -> %.0f Hz: rejection %.1f dB\n", k.input, up, rejection);
}

INSTANTIATE_TEST_SUITE_P(Tones, Shift,
                         ::testing::Values(ShiftCase{200, 100, 0.5f, 1.0f}, ShiftCase{200, 100, 0.5f, 0.25f},
                                           ShiftCase{440, 220, 0.25f, 1.0f}, ShiftCase{900, 150, 2.0f / 3, 0.5f},
                                           ShiftCase{3000, 300, 1.0f / 3, 2.0f}));

TEST(FrequencyShifter, ZeroOrNaNGainAddsNothingAndFreezesEverything)
{
    FrequencyShifter moving, frozen;
    moving.prepare(44100, kBlock);
    frozen.prepare(44100, kBlock);
    const std::vector<float> x = dsptest::sine(3 * kBlock, 310, 44100, 0.7);
    std::vector<float> control(kBlock, 180.0f), outMoving(3 * kBlock, 0.0f), outFrozen(3 * kBlock, 0.0f);

    moving.nextBuffer(x.data(), outMoving.data(), control.data(), kBlock, 0.5f, 1.0f);
    frozen.nextBuffer(x.data(), outFrozen.data(), control.data(), kBlock, 0.5f, 1.0f);

    for (float gain : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const Snapshot before = snapshot(frozen);
        std::vector<float> sentinel(kBlock, 3.5f);
        frozen.nextBuffer(x.data() + kBlock, sentinel.data(), control.data(), kBlock, 0.5f, gain);
        EXPECT_TRUE(same(before, snapshot(frozen))) << "gain " << gain;
        for (float v : sentinel)
            ASSERT_EQ(v, 3.5f) << "gain " << gain;
    }
    // Resumes exactly where it stopped: the same as a shifter that never paused.
    moving.nextBuffer(x.data() + 2 * kBlock, outMoving.data() + 2 * kBlock, control.data(), kBlock, 0.5f, 1.0f);
    frozen.nextBuffer(x.data() + 2 * kBlock, outFrozen.data() + 2 * kBlock, control.data(), kBlock, 0.5f, 1.0f);
    EXPECT_EQ(std::memcmp(outMoving.data(), outFrozen.data(), outMoving.size() * sizeof(float)), 0);
}

TEST(FrequencyShifter, ZeroFramesWriteNothing)
{
    FrequencyShifter fs;
    fs.prepare(48000, kBlock);
    const std::vector<float> x = dsptest::sine(kBlock, 500, 48000, 0.5);
    std::vector<float> control(kBlock, 200.0f), out(kBlock, 0.0f);
    fs.nextBuffer(x.data(), out.data(), control.data(), kBlock, 0.25f, 1.0f);
    const Snapshot before = snapshot(fs);
    float sentinel = 9.0f;
    fs.nextBuffer(x.data(), &sentinel, control.data(), 0, 0.25f, 1.0f);
    EXPECT_EQ(sentinel, 9.0f);
    EXPECT_TRUE(same(before, snapshot(fs)));
}

// freq 0 holds the oscillator: the output is the input turned by the stored phase,
// cos(p)·A + sin(p)·B, of the input's amplitude.
TEST(FrequencyShifter, StandingOscillatorTurnsThePhase)
{
    for (double p : {0.0, 0.7, -2.0, kPi}) {
        FrequencyShifter fs;
        fs.prepare(44100, kBlock);
        fs.reset(p);
        const size_t settle = 22050, window = 44100;
        const std::vector<float> x = dsptest::sine(settle + window, 1000, 44100, 0.5);
        const ShiftRun r = shift(fs, x, 0.0f, 0.5f, 1.5f);
        EXPECT_EQ(fs.phase(), p);
        const dsptest::Tone out = dsptest::measureTone(r.out, settle, window, 1000, 44100);
        const dsptest::Tone a = dsptest::measureTone(r.chainA, settle, window, 1000, 44100);
        // Equal to the input's times the gain, up to the chains' quadrature error.
        EXPECT_NEAR(out.amplitude, 0.75, 0.75 * 0.004) << p;
        EXPECT_NEAR(dsptest::angleDifference(out.phase, a.phase + p), 0.0, 0.004) << p;
    }
}

struct PhaseCase
{
    float freq;
    float ratio;
    float sampleRate;
};

class Phase : public ::testing::TestWithParam<PhaseCase>
{
};

// The stored phase stays in [−π, π] and is the accumulated phase, not a restart.
TEST_P(Phase, WrapsIntoPiWithoutLosingTheAngle)
{
    const PhaseCase k = GetParam();
    FrequencyShifter fs;
    fs.prepare(k.sampleRate, kBlock);
    std::vector<float> x(kBlock, 0.25f), out(kBlock), control(kBlock);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> wobble(0.5f, 1.5f);
    long double expected = 0;
    const long double step = (long double)k.ratio * fs.phaseScale();
    for (int block = 0; block < 2000; ++block) {
        for (float& c : control)
            c = k.freq * wobble(rng);
        const int frames = 1 + block % kBlock;
        fs.nextBuffer(x.data(), out.data(), control.data(), frames, k.ratio, 1.0f);
        for (int i = 0; i < frames; ++i)
            expected += (long double)control[size_t(i)] * step;
        expected = std::remainder(expected, 6.283185307179586476925286766559005768L);
        ASSERT_LE(std::fabs(fs.phase()), kPi) << "block " << block;
        ASSERT_NEAR(dsptest::angleDifference(fs.phase(), double(expected)), 0.0, 1e-8) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, Phase,
                         ::testing::Values(PhaseCase{100, 0.5f, 44100}, PhaseCase{440, 2.0f / 3, 48000},
                                           PhaseCase{1568, 1.0f / 3, 44100}, PhaseCase{20000, 1.0f, 44100},
                                           PhaseCase{-300, 0.25f, 96000}));

// The phase advances before the first sample's sine and cosine are taken.
TEST(FrequencyShifter, OscillatorAdvancesBeforeTheFirstSample)
{
    FrequencyShifter fs;
    fs.prepare(44100, kBlock);
    fs.reset(0.3);
    std::vector<float> control = {1000.0f, 500.0f, 0.0f, 2000.0f}, s(4), c(4);
    fs.renderOscillator(control.data(), 0.5f, s.data(), c.data(), 4);
    double expected = 0.3;
    for (size_t i = 0; i < 4; ++i) {
        expected += double(control[i]) * 0.5 * double(fs.phaseScale());
        EXPECT_NEAR(s[i], std::sin(expected), 1e-7) << i;
        EXPECT_NEAR(c[i], std::cos(expected), 1e-7) << i;
    }
}

// The block oscillator computes its sines two at a time; each must be exactly the
// scalar sinCosFloat of the running phase, whatever the block length.
TEST(FrequencyShifter, BlockOscillatorIsTheScalarSineOfTheRunningPhase)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> hertz(40.0f, 1600.0f);
    for (int frames : {1, 2, 3, 63, 64, 65, 129, 511, 512}) {
        for (float scale : {1.0f, 20000.0f}) { // the second leaves the fast range within a block
            FrequencyShifter fs;
            fs.prepare(44100, kBlock);
            fs.reset(-2.5);
            const size_t n = size_t(frames);
            std::vector<float> control(n), s(n), c(n);
            for (float& f : control)
                f = hertz(rng) * scale;
            fs.renderOscillator(control.data(), 2.0f / 3, s.data(), c.data(), frames);
            double running = -2.5;
            const double step = double(2.0f / 3) * double(fs.phaseScale());
            for (int i = 0; i < frames; ++i) {
                running += double(control[size_t(i)]) * step;
                float es, ec;
                sinCosFloat(running, es, ec);
                ASSERT_EQ(s[size_t(i)], es) << frames << " frames, sample " << i;
                ASSERT_EQ(c[size_t(i)], ec) << frames << " frames, sample " << i;
            }
        }
    }
}

TEST(FrequencyShifter, NonFiniteControlOrInputRecoversNextBlock)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (bool inControl : {true, false}) {
            FrequencyShifter fs;
            fs.prepare(44100, kBlock);
            std::vector<float> x = dsptest::sine(kBlock, 300, 44100, 0.5), out(kBlock, 0.0f),
                               control(kBlock, 150.0f);
            (inControl ? control : x)[17] = bad;
            fs.nextBuffer(x.data(), out.data(), control.data(), kBlock, 0.5f, 1.0f);
            EXPECT_TRUE(std::isfinite(fs.phase()));
            for (int k = 0; k < 12; ++k)
                EXPECT_TRUE(std::isfinite(fs.allpassLastInput()[k]) && std::isfinite(fs.allpassLastOutput()[k]));

            const std::vector<float> clean = dsptest::sine(kBlock, 300, 44100, 0.5);
            std::vector<float> next(kBlock, 0.0f), fine(kBlock, 150.0f);
            fs.nextBuffer(clean.data(), next.data(), fine.data(), kBlock, 0.5f, 1.0f);
            for (float v : next)
                ASSERT_TRUE(std::isfinite(v)) << bad << (inControl ? " in control" : " in input");
        }
    }
}

// reset goes back to silence at a given phase and keeps the design and the work arrays.
TEST(FrequencyShifter, ResetClearsSectionsAndRestartsThePhase)
{
    FrequencyShifter fs;
    fs.prepare(44100, kBlock);
    const std::vector<float> x = dsptest::sine(kBlock, 300, 44100, 0.5);
    std::vector<float> out(kBlock, 0.0f), control(kBlock, 150.0f);
    fs.nextBuffer(x.data(), out.data(), control.data(), kBlock, 0.5f, 1.0f);
    const Snapshot designed = snapshot(fs);
    const float* chainA = fs.chainAOutput().data();
    const float firstA = fs.chainAOutput()[0];
    ASSERT_NE(fs.phase(), 0.0);

    fs.reset(1.25);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(fs.allpassLastInput()[k], 0.0f);
        EXPECT_EQ(fs.allpassLastOutput()[k], 0.0f);
    }
    EXPECT_EQ(fs.phase(), 1.25);
    EXPECT_EQ(std::memcmp(fs.allpassCoeffs().data(), designed.coeffs, sizeof designed.coeffs), 0);
    EXPECT_EQ(fs.phaseScale(), designed.phaseScale);
    EXPECT_EQ(fs.chainAOutput().data(), chainA);
    EXPECT_EQ(fs.chainAOutput()[0], firstA);
}

// prepare designs for the rate and leaves nothing of the past: a used shifter prepared
// again runs exactly like a new one.
TEST(FrequencyShifter, PrepareRestartsAsANewShifter)
{
    FrequencyShifter used, fresh;
    used.prepare(44100, 128);
    const std::vector<float> x = dsptest::sine(4 * kBlock, 230, 48000, 0.5);
    std::vector<float> out(4 * kBlock, 0.0f), control(kBlock, 170.0f);
    used.nextBuffer(x.data(), out.data(), control.data(), 128, 0.25f, 1.0f);

    used.prepare(48000, kBlock);
    fresh.prepare(48000, kBlock);
    EXPECT_TRUE(same(snapshot(used), snapshot(fresh)));
    EXPECT_EQ(used.phase(), 0.0);
    EXPECT_EQ(used.phaseScale(), float(double(6.283185307179586476925286766559005768L / 48000.0L)));
    for (int k = 0; k < 12; ++k)
        EXPECT_LT(std::fabs(used.allpassCoeffs()[k]), 1.0f) << "section " << k << " must be stable";
    // Sections ordered by pole: the higher the pole, the further the coefficient from −1.
    for (int k = 1; k < 6; ++k)
        EXPECT_GT(used.allpassCoeffs()[k], used.allpassCoeffs()[k - 1]);
    for (int k = 7; k < 12; ++k)
        EXPECT_GT(used.allpassCoeffs()[k], used.allpassCoeffs()[k - 1]);

    std::vector<float> a(4 * kBlock, 0.0f), b(4 * kBlock, 0.0f);
    for (int block = 0; block < 4; ++block) {
        const size_t at = size_t(block) * kBlock;
        used.nextBuffer(x.data() + at, a.data() + at, control.data(), kBlock, 2.0f / 3, 0.5f);
        fresh.nextBuffer(x.data() + at, b.data() + at, control.data(), kBlock, 2.0f / 3, 0.5f);
    }
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

TEST(FrequencyShifter, WorkArraysAreAlignedAndFollowPrepare)
{
    FrequencyShifter fs;
    EXPECT_EQ(fs.maxFrames(), 0);
    fs.prepare(44100, 300);
    EXPECT_EQ(fs.maxFrames(), 300);
    for (std::span<const float> a : {fs.chainAOutput(), fs.chainBOutput()}) {
        ASSERT_NE(a.data(), nullptr);
        EXPECT_EQ(a.size(), 300u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 16, 0u);
    }
    // A larger block after a larger prepare: the sanitizer build checks every array's size.
    fs.prepare(44100, 4096);
    const std::vector<float> x = dsptest::sine(4096, 300, 44100, 0.5);
    std::vector<float> out(4096, 0.0f), control(4096, 150.0f);
    fs.nextBuffer(x.data(), out.data(), control.data(), 4096, 0.5f, 1.0f);
    EXPECT_EQ(fs.chainAOutput().size(), 4096u);
    EXPECT_NE(out[4095], 0.0f);
}

namespace {

// A sung line: short vowels with vibrato and pauses between them, a little breath
// throughout, and the pitch a tracker would give for it (a pause keeps its note's last).
struct SungLine
{
    std::vector<float> voice, pitch;
};

SungLine sungLine(size_t n, double sampleRate)
{
    using dsptest::SungNote;
    using dsptest::Vowel;
    const std::vector<SungNote> notes = {{98, 0.04, Vowel::a, 0.01}, {220, 0.04, Vowel::o, 0.01},
                                         {147, 0.04, Vowel::i, 0.01}, {392, 0.04, Vowel::a, 0.01},
                                         {131, 0.04, Vowel::u, 0.01}};
    const dsptest::Phrase p = dsptest::singFor(n, notes, sampleRate, {.vibratoCents = 17, .level = 0.4});
    SungLine s{p.x, std::vector<float>(n)};
    std::mt19937 rng(7);
    std::normal_distribution<float> breath(0.0f, 0.003f);
    for (float& v : s.voice)
        v += breath(rng);
    float held = float(notes[0].hz);
    size_t i = 0;
    for (const dsptest::SungSpan& span : p.notes) {
        for (; i < span.start && i < n; ++i)
            s.pitch[i] = held;
        for (; i < span.end && i < n; ++i)
            s.pitch[i] = held = float(span.f0[i - span.start]);
    }
    for (; i < n; ++i)
        s.pitch[i] = held;
    return s;
}

struct LockstepCase
{
    const char* name;
    float rates[4];         // each shifter's prepare rate
    std::vector<int> blocks; // successive block sizes
    // Gain of shifter s in block b: gains[b % size][s]; 0 and NaN freeze that shifter.
    std::vector<std::array<float, 4>> gains;
    int nanAt = -1; // a non-finite input sample at this index, or none
};

void PrintTo(const LockstepCase& k, std::ostream* os)
{
    *os << k.name;
}

class FourInLockstep : public ::testing::TestWithParam<LockstepCase>
{
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

// The four shifters of one call equal four separate calls bit for bit: the sum, and each
// shifter's states, phase and work arrays after every block.
TEST_P(FourInLockstep, EqualsFourSeparateShiftersBitForBit)
{
    const LockstepCase& k = GetParam();
    const float ratios[4] = {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f};
    size_t total = 0;
    for (int b : k.blocks)
        total += size_t(b);
    SungLine line = sungLine(total, k.rates[0]);
    if (k.nanAt >= 0)
        line.voice[size_t(k.nanAt)] = kNaN;

    FrequencyShifter together[4], alone[4];
    for (int s = 0; s < 4; ++s) {
        together[s].prepare(k.rates[s], kBlock);
        alone[s].prepare(k.rates[s], kBlock);
    }
    // The sum is added into a signal already there.
    std::vector<float> sumTogether(line.voice), sumAlone(line.voice);
    size_t at = 0;
    for (size_t b = 0; b < k.blocks.size(); ++b) {
        const int n = k.blocks[b];
        const std::array<float, 4>& g = k.gains[b % k.gains.size()];
        const float gains[4] = {g[0], g[1], g[2], g[3]};
        std::vector<float> held[4];
        for (int s = 0; s < 4; ++s) {
            held[s].assign(together[s].chainAOutput().begin(), together[s].chainAOutput().end());
            held[s].insert(held[s].end(), together[s].chainBOutput().begin(), together[s].chainBOutput().end());
        }
        FrequencyShifter::nextBufferOfFour(together, line.voice.data() + at, sumTogether.data() + at,
                                           line.pitch.data() + at, n, ratios, gains);
        for (int s = 0; s < 4; ++s)
            alone[s].nextBuffer(line.voice.data() + at, sumAlone.data() + at, line.pitch.data() + at, n, ratios[s],
                                gains[s]);
        ASSERT_EQ(std::memcmp(sumTogether.data() + at, sumAlone.data() + at, size_t(n) * sizeof(float)), 0)
            << "block " << b;
        for (int s = 0; s < 4; ++s) {
            ASSERT_TRUE(same(snapshot(together[s]), snapshot(alone[s]))) << "block " << b << ", shifter " << s;
            if (!(gains[s] != 0.0f && gains[s] == gains[s])) {
                // A frozen shifter's work arrays hold what they held (never written, at first).
                std::vector<float> now(together[s].chainAOutput().begin(), together[s].chainAOutput().end());
                now.insert(now.end(), together[s].chainBOutput().begin(), together[s].chainBOutput().end());
                ASSERT_EQ(std::memcmp(now.data(), held[s].data(), now.size() * sizeof(float)), 0)
                    << "block " << b << ", shifter " << s;
                continue;
            }
            for (auto array : {&FrequencyShifter::chainAOutput, &FrequencyShifter::chainBOutput}) {
                const std::span<const float> x = (together[s].*array)(), y = (alone[s].*array)();
                ASSERT_EQ(std::memcmp(x.data(), y.data(), size_t(n) * sizeof(float)), 0)
                    << "block " << b << ", shifter " << s;
            }
        }
        at += size_t(n);
    }
    // The line reached the sum: a case whose shifters never moved would prove nothing.
    EXPECT_NE(std::memcmp(sumTogether.data(), line.voice.data(), total * sizeof(float)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FourInLockstep,
    ::testing::Values(
        LockstepCase{"all_moving_44k", {44100, 44100, 44100, 44100}, std::vector<int>(12, 512),
                     {{0.3f, 1.0f, 0.7f, 1.9f}}},
        // Shifters paused and resumed in turn, so that every lane carries its own state;
        // blocks of every length modulo 4, one of a single sample, and one with all four frozen.
        LockstepCase{"paused_in_turn_48k",
                     {48000, 48000, 48000, 48000},
                     {512, 301, 1, 66, 512, 127, 4, 3, 512, 257, 2, 510},
                     {{1.0f, 0.0f, 0.5f, kNaN},
                      {0.0f, 1.0f, 0.0f, 0.8f},
                      {0.9f, 0.4f, -0.0f, 0.0f},
                      {0.0f, 0.0f, 0.0f, 0.0f},
                      {0.0f, 0.0f, 0.6f, 0.0f},
                      {1.2f, 0.7f, 0.3f, 2.0f}}},
        LockstepCase{"nan_input_96k", {96000, 96000, 96000, 96000}, {512, 512, 200, 512, 512},
                     {{0.5f, 0.5f, 0.0f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}}, 700},
        LockstepCase{"rates_per_lane", {44100, 48000, 96000, 22050}, {512, 129, 512, 383},
                     {{0.25f, 0.5f, 1.0f, 2.0f}}},
        // Hosts' smallest blocks with four, three, two and one shifter moving.
        LockstepCase{"blocks_of_1_2_3_44k",
                     {44100, 44100, 44100, 44100},
                     {1, 2, 3, 1, 1, 2, 3, 3, 2, 1, 2, 3, 1, 3, 2, 1, 1, 2, 3, 64, 1, 2, 3, 2, 1, 3},
                     {{0.3f, 1.0f, 0.7f, 1.9f},
                      {0.3f, 1.0f, 0.7f, 1.9f},
                      {0.3f, 1.0f, 0.7f, 1.9f},
                      {0.0f, 1.0f, 0.7f, 1.9f},
                      {0.3f, 0.0f, 0.7f, 0.0f},
                      {0.0f, 0.0f, 0.7f, 0.0f}}}),
    [](const ::testing::TestParamInfo<LockstepCase>& info) { return std::string(info.param.name); });
