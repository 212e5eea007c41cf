#include "support/files.h"
#include "support/wav.h"
#include "tormel/dsp/analysis.h"
#include "tormel/dsp/goldrabiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace tormel;
using dsptest::kPi;

namespace {

constexpr int kBlock = 512;

struct Track
{
    std::vector<uint8_t> voiced;
    std::vector<float> period, confidence;
    std::vector<float> decided;   // the raw decision after each block
    std::vector<float> decidedAt; // ... or after each sample, with one-sample blocks
};

Track track(GoldRabinerDetector& d, const std::vector<float>& x, int block = kBlock)
{
    Track t;
    t.voiced.resize(x.size());
    t.period.resize(x.size());
    t.confidence.resize(x.size());
    for (size_t i = 0; i < x.size(); i += size_t(block)) {
        const int n = int(std::min(size_t(block), x.size() - i));
        d.nextBuffer(x.data() + i, t.voiced.data() + i, t.period.data() + i, t.confidence.data() + i, n);
        t.decided.push_back(d.period());
    }
    return t;
}

// Harmonic tone: fundamental plus the second harmonic at half its amplitude.
std::vector<float> harmonicTone(size_t n, double f, double sampleRate, double amplitude = 0.4, double phase = 0)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double ph = 2 * kPi * f * double(i) / sampleRate + phase;
        x[i] = float(amplitude * (std::sin(ph) + 0.5 * std::sin(2 * ph)));
    }
    return x;
}

std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Harmonic tone whose frequency jumps at the switch sample with a continuous phase.
std::vector<float> toneStep(size_t n, size_t at, double f1, double f2, double sampleRate)
{
    std::vector<float> x(n);
    double ph = 0;
    for (size_t i = 0; i < n; ++i) {
        ph += 2 * kPi * (i < at ? f1 : f2) / sampleRate;
        x[i] = float(0.4 * (std::sin(ph) + 0.5 * std::sin(2 * ph)));
    }
    return x;
}

// Reference pitch by YIN (cumulative mean normalised difference) on one frame: the
// frequency, or 0 where the frame is not clearly periodic.
double yinPitch(const std::vector<float>& x, size_t start, double sampleRate, double lowHz, double highHz)
{
    const size_t window = 1024;
    const size_t minLag = size_t(sampleRate / highHz), maxLag = size_t(sampleRate / lowHz);
    if (start + window + maxLag + 1 > x.size())
        return 0;
    std::vector<double> d(maxLag + 2, 0.0);
    for (size_t lag = 1; lag <= maxLag + 1; ++lag) {
        double sum = 0;
        for (size_t j = 0; j < window; ++j) {
            const double diff = double(x[start + j]) - x[start + j + lag];
            sum += diff * diff;
        }
        d[lag] = sum;
    }
    std::vector<double> dn(maxLag + 2, 1.0);
    double running = 0;
    for (size_t lag = 1; lag <= maxLag + 1; ++lag) {
        running += d[lag];
        dn[lag] = running > 0 ? d[lag] * double(lag) / running : 1.0;
    }
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        if (dn[lag] < 0.2 && dn[lag] <= dn[lag + 1]) {
            // Parabolic refinement of the dip.
            const double a = dn[lag - 1], b = dn[lag], c = dn[lag + 1];
            const double den = a - 2 * b + c;
            const double shift = den > 0 ? 0.5 * (a - c) / den : 0.0;
            return sampleRate / (double(lag) + shift);
        }
    }
    return 0;
}

// Matrix with every entry far from every other (no coincidences across entries).
std::vector<float> sparseCandidates()
{
    std::vector<float> c(36);
    for (int j = 0; j < 36; ++j)
        c[size_t(j)] = 0.001f * std::pow(1.4f, float(j));
    return c;
}

} // namespace

// ---- decision -------------------------------------------------------------------

TEST(PeriodDecision, FullAgreementIsCertain)
{
    const float P = 0.005f;
    std::vector<float> c(36);
    for (int e = 0; e < 6; ++e) {
        c[size_t(0 * 6 + e)] = c[size_t(1 * 6 + e)] = c[size_t(2 * 6 + e)] = P;
        c[size_t(3 * 6 + e)] = c[size_t(4 * 6 + e)] = 2 * P;
        c[size_t(5 * 6 + e)] = 3 * P;
    }
    const PeriodDecision d = decidePeriod(c.data());
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.hypothesis, 0);
    EXPECT_EQ(d.score, 16.0f); // 18 exact entries at the tightest level, bias −2
    EXPECT_EQ(d.period, P);
    EXPECT_EQ(d.confidence, 1.0f);
}

// A matrix met on a swelling 90 Hz 'i' (periods in ms): estimators 0 and 1 on the third
// harmonic, 3 to 5 firing twice per period and alternating between 4.4 and 6.7 ms, 2 without
// a say. Each part of the period has support, but no alternating column proposes its part:
// no trusted decision is a part of the period.
TEST(PeriodDecision, AlternatingColumnsProposeNoPart)
{
    const float rows[6][3] = {{3.69f, 3.69f, 4.13f}, {3.72f, 3.79f, 4.55f}, {0, 0, 0},
                              {4.43f, 6.71f, 4.44f}, {4.43f, 6.71f, 4.44f}, {4.43f, 6.70f, 4.42f}};
    std::vector<float> c(36);
    for (int e = 0; e < 6; ++e) {
        const float A = rows[e][0] / 1000, B = rows[e][1] / 1000, C = rows[e][2] / 1000;
        c[size_t(0 * 6 + e)] = A;
        c[size_t(1 * 6 + e)] = B;
        c[size_t(2 * 6 + e)] = C;
        c[size_t(3 * 6 + e)] = A + B;
        c[size_t(4 * 6 + e)] = B + C;
        c[size_t(5 * 6 + e)] = (A + B) + C;
    }
    const PeriodDecision d = decidePeriod(c.data());
    ASSERT_TRUE(d.found);
    EXPECT_LT(d.hypothesis, 2) << "period " << d.period;
    EXPECT_EQ(d.confidence, 0.0f) << "period " << d.period;
}

struct ExactMatchCase
{
    int matches;
    float score;
    float confidence;
};

class ExactMatches : public ::testing::TestWithParam<ExactMatchCase>
{
};

// n entries equal to P and the rest far away: the tightest level scores n − 2, and the
// confidence ramps from 0 at a score of 3 to 1 at 5.
TEST_P(ExactMatches, ScoreAndConfidence)
{
    const ExactMatchCase k = GetParam();
    std::vector<float> c = sparseCandidates();
    const float P = 0.0042f;
    const int positions[] = {0, 7, 13, 18, 24, 29, 35, 9}; // over the rows and the four lanes
    for (int j = 0; j < k.matches; ++j)
        c[size_t(positions[j])] = P;
    const PeriodDecision d = decidePeriod(c.data());
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.hypothesis, 0);
    EXPECT_EQ(d.score, k.score);
    EXPECT_EQ(d.confidence, k.confidence);
}

INSTANTIATE_TEST_SUITE_P(Counts, ExactMatches,
                         ::testing::Values(ExactMatchCase{4, 2.0f, 0.0f}, ExactMatchCase{5, 3.0f, 0.0f},
                                           ExactMatchCase{6, 4.0f, 0.5f}, ExactMatchCase{7, 5.0f, 1.0f},
                                           ExactMatchCase{8, 6.0f, 1.0f}));

// The score against the triangular weights evaluated independently in double.
TEST(PeriodDecision, ScoreIsTheBestToleranceLevel)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> spread(0.8f, 1.2f);
    const double factors[4] = {1.0, 0.5, double(0.33333331f), 0.25}, biases[4] = {-2, -3, -6, -8};
    for (int trial = 0; trial < 500; ++trial) {
        const float P = 0.002f + 0.0001f * float(trial % 50);
        std::vector<float> c(36);
        for (float& v : c)
            v = P * spread(rng);
        double expected = -1000;
        for (int level = 0; level < 4; ++level) {
            const double width = double(P) * 0.0375 / factors[level];
            double s = biases[level];
            for (float e : c)
                s += std::max(0.0, 1.0 - std::fabs(double(e) - P) / width);
            expected = std::max(expected, s);
        }
        ASSERT_NEAR(scorePeriodHypothesis(c.data(), P), expected, 1e-4) << "trial " << trial;
    }
}

TEST(PeriodDecision, FirstOfEqualScoresWins)
{
    const float P = 0.004f, Q = 0.006f;
    struct Case
    {
        float row0[6];
        int winner;
    } cases[] = {
        {{Q, P, Q, P, Q, P}, 0}, // three each: the lower index
        {{P, Q, P, Q, P, Q}, 0},
        {{Q, P, P, P, Q, P}, 1}, // four Ps beat two Qs
        {{Q, Q, P, P, P, P}, 2},
    };
    for (const Case& k : cases) {
        std::vector<float> c = sparseCandidates();
        std::copy(k.row0, k.row0 + 6, c.begin());
        const PeriodDecision d = decidePeriod(c.data());
        ASSERT_TRUE(d.found);
        EXPECT_EQ(d.hypothesis, k.winner);
        EXPECT_EQ(d.period, k.row0[k.winner]);
    }
}

TEST(PeriodDecision, WinnerIsClampedToTheVoiceRange)
{
    struct Case
    {
        float P, period;
    } cases[] = {{0.03f, 0.025f}, {0.0005f, 0.0006377551f}, {0.025f, 0.025f}, {0.01f, 0.01f}};
    for (const Case& k : cases) {
        std::vector<float> c(36, k.P);
        const PeriodDecision d = decidePeriod(c.data());
        ASSERT_TRUE(d.found);
        EXPECT_EQ(d.period, k.period) << k.P;
    }
}

// Every hypothesis sums all 36 entries, so one NaN entry leaves no score above −1000.
TEST(PeriodDecision, NaNEntriesLeaveNoHypothesis)
{
    for (int where : {0, 5, 17, 35}) {
        std::vector<float> c(36, 0.005f);
        c[size_t(where)] = std::numeric_limits<float>::quiet_NaN();
        const PeriodDecision d = decidePeriod(c.data());
        EXPECT_FALSE(d.found) << where;
        EXPECT_EQ(d.hypothesis, -1);
    }
}

// ---- detector on steady tones -------------------------------------------------------

struct ToneCase
{
    double f;
    float sampleRate;
};

class ToneLock : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P(ToneLock, LocksOnThePeriodWithFullConfidence)
{
    const auto [f, sr] = GetParam();
    GoldRabinerDetector d;
    d.initialize(sr, kBlock);
    const std::vector<float> x = harmonicTone(size_t(sr), f, sr);
    const Track t = track(d, x);
    const double period = 1.0 / f;

    // Pulse intervals are counted in whole samples, so a period between two sample
    // counts can be reported on the nearer one: 0.2 % or that grid error, if larger.
    const double samples = sr / f;
    const double tolerance = std::max(0.002, std::fabs(std::round(samples) - samples) / samples + 1e-5);
    const size_t settled = size_t(0.25 * sr);
    double worstOut = 0, worstDecision = 0;
    for (size_t i = settled; i < x.size(); ++i) {
        ASSERT_EQ(t.voiced[i], 1) << i;
        worstOut = std::max(worstOut, std::fabs(t.period[i] - period) / period);
        ASSERT_NEAR(t.confidence[i], 1.0f, 1e-3) << i;
    }
    for (size_t b = settled / kBlock + 1; b < t.decided.size(); ++b)
        worstDecision = std::max(worstDecision, std::fabs(t.decided[b] - period) / period);
    EXPECT_LT(worstOut, tolerance) << f << " Hz";
    EXPECT_LT(worstDecision, tolerance) << f << " Hz";
    EXPECT_EQ(d.confidence(), 1.0f);
    std::printf("[ tone ] %.0f Hz at %.0f: worst output error %.3f %%, worst decision %.3f %%\n", f, double(sr),
                100 * worstOut, 100 * worstDecision);
}

INSTANTIATE_TEST_SUITE_P(Pitches, ToneLock,
                         ::testing::Values(ToneCase{100, 44100}, ToneCase{200, 44100}, ToneCase{300, 44100},
                                           ToneCase{440, 44100}, ToneCase{200, 48000}, ToneCase{440, 48000}));

// ---- detector on tones with many harmonics -----------------------------------------

namespace {

enum class Shape { sineOverK, cosineOverKSquared };

// k = 1..harmonics at 0.4/k in sine phase, or at 0.4/k² in cosine phase. Unlike
// harmonicTone, whose band-limited wave has a second, lower peak in every period, these
// mostly keep one peak and one valley per period, so estimators 2 and 5 (peak minus
// previous peak, previous valley minus valley) see only tiny differences.
std::vector<float> richTone(size_t n, double f, double sampleRate, int harmonics, Shape shape)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 1; k <= harmonics; ++k) {
            const double ph = 2 * kPi * f * k * double(i) / sampleRate;
            s += shape == Shape::sineOverK ? 0.4 / k * std::sin(ph) : 0.4 / (k * k) * std::cos(ph);
        }
        x[i] = float(s);
    }
    return x;
}

// Pulse intervals are whole samples and the estimators blend them, so a locked decision
// lies between the whole sample counts around the true period (slack: float time steps).
struct SampleBracket
{
    double low, high;
};

SampleBracket bracketOf(double periodSamples, double sampleRate, double slack)
{
    return {std::floor(periodSamples) / sampleRate * (1 - slack), std::ceil(periodSamples) / sampleRate * (1 + slack)};
}

struct RichPitch
{
    double f;
    float sampleRate;
};

void PrintTo(const RichPitch& p, std::ostream* os)
{
    *os << p.f << " Hz at " << p.sampleRate;
}

using RichToneCase = std::tuple<RichPitch, int, Shape>;

class RichToneLock : public ::testing::TestWithParam<RichToneCase>
{
};

} // namespace

TEST_P(RichToneLock, LocksOnThePeriodNotAnOctave)
{
    const auto [pitch, harmonics, shape] = GetParam();
    const double f = pitch.f, sr = pitch.sampleRate;
    GoldRabinerDetector d;
    d.initialize(pitch.sampleRate, kBlock);
    const std::vector<float> x = richTone(size_t(sr), f, sr, harmonics, shape);
    const Track t = track(d, x);

    const SampleBracket decision = bracketOf(sr / f, sr, 1e-4), output = bracketOf(sr / f, sr, 5e-4);
    const size_t settled = size_t(0.25 * sr);
    for (size_t i = settled; i < x.size(); ++i) {
        ASSERT_EQ(t.voiced[i], 1) << i;
        ASSERT_GE(t.period[i], output.low) << i;
        ASSERT_LE(t.period[i], output.high) << i;
        ASSERT_NEAR(t.confidence[i], 1.0f, 1e-3) << i;
    }
    for (size_t b = settled / kBlock + 1; b < t.decided.size(); ++b) {
        ASSERT_GE(t.decided[b], decision.low) << "block " << b;
        ASSERT_LE(t.decided[b], decision.high) << "block " << b;
    }
    EXPECT_EQ(d.confidence(), 1.0f);
}

// 200 Hz at 44.1 kHz, a period of 220.5 samples, is among the cases below.
INSTANTIATE_TEST_SUITE_P(Harmonics, RichToneLock,
                         ::testing::Combine(::testing::Values(RichPitch{100, 44100}, RichPitch{300, 44100},
                                                              RichPitch{440, 44100}, RichPitch{199, 44100},
                                                              RichPitch{201, 44100}, RichPitch{100, 48000},
                                                              RichPitch{200, 48000}, RichPitch{300, 48000},
                                                              RichPitch{440, 48000}),
                                            ::testing::Values(1, 3, 4, 8, 16),
                                            ::testing::Values(Shape::sineOverK, Shape::cosineOverKSquared)));

namespace {

struct HalfSampleCase
{
    double periodSamples; // N + 0.5 at 44.1 kHz
    int harmonics;
};

void PrintTo(const HalfSampleCase& k, std::ostream* os)
{
    *os << k.periodSamples << " samples, " << k.harmonics << " harmonics";
}

class HalfSamplePeriod : public ::testing::TestWithParam<HalfSampleCase>
{
};

} // namespace

// With a period of N + ½ samples and one peak per period, successive peaks alternate in
// height by a sampling-grid amount (about 1e-4). Taken as pulses, those differences would
// make estimators 2 and 5 (peak minus previous peak, previous valley minus valley) report
// two periods, and that hypothesis, which also gathers the A+B and B+C sums of the other
// four estimators, would outscore the true period: an octave down with full confidence.
// Below the grid floor they are no pulses: after the onset 2 and 5 stay silent and the
// other four decide on one period.
TEST_P(HalfSamplePeriod, GridSizedPeakDifferencesAreNoPulses)
{
    const HalfSampleCase k = GetParam();
    const double sr = 44100, f = sr / k.periodSamples;
    GoldRabinerDetector d;
    d.initialize(44100, kBlock);
    const Track t = track(d, richTone(size_t(sr), f, sr, k.harmonics, Shape::sineOverK));

    const SampleBracket one = bracketOf(k.periodSamples, sr, 1e-4);
    for (int e : {0, 1, 3, 4}) {
        EXPECT_GE(d.estimator(e).averagePeriod, one.low) << "estimator " << e;
        EXPECT_LE(d.estimator(e).averagePeriod, one.high) << "estimator " << e;
    }
    for (int e : {2, 5})
        EXPECT_GT(d.estimator(e).elapsed, 0.5f) << "estimator " << e << " fires on grid-sized differences";
    for (size_t b = size_t(0.25 * sr) / kBlock + 1; b < t.decided.size(); ++b) {
        ASSERT_GE(t.decided[b], one.low) << "block " << b;
        ASSERT_LE(t.decided[b], one.high) << "block " << b;
    }
    EXPECT_EQ(d.confidence(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Periods, HalfSamplePeriod,
                         ::testing::Values(HalfSampleCase{220.5, 1}, HalfSampleCase{220.5, 3},
                                           HalfSampleCase{220.5, 8}, HalfSampleCase{150.5, 3},
                                           HalfSampleCase{100.5, 4}));

// ---- the 1 Hz sweep ---------------------------------------------------------------------

namespace {

struct SweepCase
{
    float sampleRate;
    int harmonics; // sine-phase harmonics at 0.4/k
};

void PrintTo(const SweepCase& k, std::ostream* os)
{
    *os << k.harmonics << " harmonics at " << k.sampleRate;
}

class OctaveSweep : public ::testing::TestWithParam<SweepCase>
{
};

} // namespace

// Every steady tone from 80 to 400 Hz in 1 Hz steps: once settled, no 10 ms frame of the
// output period is an octave (or any other interval) away from the tone's period. Periods
// near N + ½ samples make successive peaks alternate in height by a sampling-grid amount,
// which the peak-difference estimators must not take for pulses.
TEST_P(OctaveSweep, NoSettledFrameIsAnOctaveOff)
{
    const SweepCase k = GetParam();
    const double sr = k.sampleRate;
    const size_t frames = size_t(0.6 * sr), settled = size_t(0.25 * sr), hop = size_t(0.01 * sr);
    std::vector<int> octaveOff, otherwiseOff;
    for (int f = 80; f <= 400; ++f) {
        GoldRabinerDetector d;
        d.initialize(k.sampleRate, kBlock);
        const Track t = track(d, richTone(frames, f, sr, k.harmonics, Shape::sineOverK));
        bool octave = false, other = false;
        for (size_t i = settled; i < frames; i += hop) {
            const double ratio = double(t.period[i]) * f; // 1 when right, 2 an octave low
            octave = octave || ratio > 1.5 || ratio < 0.75;
            other = other || std::fabs(ratio - 1) > 0.01 || t.voiced[i] != 1
                    || std::fabs(t.confidence[i] - 1.0f) > 1e-3f;
        }
        if (octave)
            octaveOff.push_back(f);
        else if (other)
            otherwiseOff.push_back(f);
    }
    std::string list;
    for (int f : octaveOff)
        list += " " + std::to_string(f);
    std::printf("[ sweep ] %d harmonics at %.0f Hz: %zu of 321 tones an octave off%s; %zu otherwise off\n", k.harmonics,
                sr, octaveOff.size(), list.c_str(), otherwiseOff.size());
    EXPECT_TRUE(octaveOff.empty()) << list;
    EXPECT_TRUE(otherwiseOff.empty()) << otherwiseOff.size() << " tones, the first at " << otherwiseOff.front();
}

INSTANTIATE_TEST_SUITE_P(Tones, OctaveSweep,
                         ::testing::Values(SweepCase{44100, 1}, SweepCase{44100, 3}, SweepCase{48000, 1},
                                           SweepCase{48000, 3}));

// ---- the six measurements -------------------------------------------------------------

namespace {

constexpr float kNoPulse = -1; // the estimator must not fire at this extremum

struct Extremum
{
    float value;
    float m[6]; // the pulse each estimator takes here: its measurement, or kNoPulse
};

struct ExtremaCase
{
    const char* name;
    std::vector<Extremum> extrema; // alternating peaks and valleys, from a start at 0
};

void PrintTo(const ExtremaCase& k, std::ostream* os)
{
    *os << k.name;
}

class Measurements : public ::testing::TestWithParam<ExtremaCase>
{
};

} // namespace

// Straight lines of 300 samples between the extrema, fed as band-limited samples: every
// extremum comes past each estimator's blanking, and a positive measurement here beats
// what is left of the previous threshold after 600 samples of run-down (37 % at most).
// An estimator that fires keeps its measurement as its new threshold.
TEST_P(Measurements, ExtremaYieldTheSixMeasurements)
{
    const ExtremaCase& k = GetParam();
    GoldRabinerDetector d;
    d.initialize(44100, kBlock);
    constexpr int kRamp = 300;
    float from = 0, p, c;
    for (size_t j = 0; j < k.extrema.size(); ++j) {
        const Extremum& x = k.extrema[j];
        for (int i = 1; i <= kRamp; ++i)
            d.nextSample(i == kRamp ? x.value : from + (x.value - from) * float(i) / kRamp, p, c);
        from = x.value;
        // The extremum shows at the next sample, which turns back towards the next one.
        const float next = j + 1 < k.extrema.size() ? k.extrema[j + 1].value : 0.0f;
        d.nextSample(x.value + 0.5f * (next - x.value) / kRamp, p, c);
        for (int e = 0; e < 6; ++e) {
            const PeriodEstimator& est = d.estimator(e);
            if (x.m[e] == kNoPulse) {
                EXPECT_GT(est.elapsed, 0.0f) << k.name << " extremum " << j << " estimator " << e;
            } else {
                EXPECT_EQ(est.elapsed, 0.0f) << k.name << " extremum " << j << " estimator " << e;
                EXPECT_FLOAT_EQ(est.level, x.m[e]) << k.name << " extremum " << j << " estimator " << e;
            }
        }
        // The matrix the decision scored at this pulse: column e holds estimator e's
        // A, B, C, A+B, B+C, A+B+C from top to bottom, or zeros while it has no say.
        const float* m = d.candidates();
        for (int e = 0; e < 6; ++e) {
            const PeriodEstimator& est = d.estimator(e);
            const float A = est.averagePeriod, B = est.previousPeriod1, C = est.previousPeriod2;
            const float column[6] = {A, B, C, A + B, B + C, (A + B) + C};
            if (!est.votes()) {
                for (int r = 0; r < 6; ++r)
                    EXPECT_EQ(m[r * 6 + e], 0.0f) << k.name << " extremum " << j << " row " << r << " column " << e;
                continue;
            }
            for (int r = 0; r < 6; ++r)
                EXPECT_EQ(m[r * 6 + e], column[r]) << k.name << " extremum " << j << " row " << r << " column " << e;
        }
    }
}

// Peaks fill m0 = peak, m1 = peak − last valley, m2 = peak − last peak; valleys fill
// m3 = −valley, m4 = last peak − valley, m5 = last valley − valley (both last values 0 at
// the start). A measurement of 0 or less never fires.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Measurements,
    ::testing::Values(
        ExtremaCase{"rising start",
                    {{0.5f, {0.5f, 0.5f, 0.5f, kNoPulse, kNoPulse, kNoPulse}},
                     {-0.3f, {kNoPulse, kNoPulse, kNoPulse, 0.3f, 0.8f, 0.3f}},
                     {0.8f, {0.8f, 1.1f, 0.3f, kNoPulse, kNoPulse, kNoPulse}},
                     {-0.6f, {kNoPulse, kNoPulse, kNoPulse, 0.6f, 1.4f, 0.3f}},
                     {0.4f, {0.4f, 1.0f, kNoPulse, kNoPulse, kNoPulse, kNoPulse}},
                     {-0.5f, {kNoPulse, kNoPulse, kNoPulse, 0.5f, 0.9f, kNoPulse}}}},
        ExtremaCase{"falling start",
                    {{-0.4f, {kNoPulse, kNoPulse, kNoPulse, 0.4f, 0.4f, 0.4f}},
                     {0.2f, {0.2f, 0.6f, 0.2f, kNoPulse, kNoPulse, kNoPulse}},
                     {-0.7f, {kNoPulse, kNoPulse, kNoPulse, 0.7f, 0.9f, 0.3f}},
                     {0.1f, {0.1f, 0.8f, kNoPulse, kNoPulse, kNoPulse, kNoPulse}}}}),
    [](const ::testing::TestParamInfo<ExtremaCase>& info) { return info.index == 0 ? "Rising" : "Falling"; });

// ---- detector on the voice fixture -----------------------------------------------

// Frame by frame (10 ms hops) against YIN: where both find a pitch they agree, the
// detector is confident on most voiced frames, and its range is the voice's.
TEST(VoiceFixture, PitchTrackAgreesWithAnIndependentEstimate)
{
    const testsupport::WavData wav = testsupport::readWav(testsupport::sourcePath("tests/fixtures/voice.wav"));
    ASSERT_EQ(wav.sampleRate, 44100);
    ASSERT_EQ(wav.channels, 1);
    const std::vector<float>& x = wav.samples;
    ASSERT_GT(x.size(), size_t(2 * 44100));

    GoldRabinerDetector d;
    d.initialize(44100, kBlock);
    const Track t = track(d, x);

    const size_t hop = 441, window = 1024;
    int withSignal = 0, trusted = 0, referenceVoiced = 0, referenceVoicedTrusted = 0, agree = 0;
    std::vector<double> detected, reference;
    bool heardAnything = false;
    for (size_t start = 0; start + 2048 < x.size(); start += hop) {
        const size_t centre = start + window / 2;
        double energy = 0;
        for (size_t j = start; j < start + window; ++j)
            energy += double(x[j]) * x[j];
        heardAnything = heardAnything || energy > 0;
        if (!heardAnything) {
            // Leading exact silence: no direction, no pulse, no trust.
            ASSERT_EQ(t.voiced[centre], 0) << centre;
            ASSERT_EQ(t.confidence[centre], 0.0f) << centre;
            continue;
        }
        if (10 * std::log10(energy / double(window) + 1e-30) < -60)
            continue; // a pause: the detector holds its last decision there
        ++withSignal;
        const bool detectorTrusts = t.voiced[centre] && t.confidence[centre] > 0.2f;
        const double f = 1.0 / t.period[centre];
        const double ref = yinPitch(x, start, 44100, 60, 500);
        if (detectorTrusts) {
            ++trusted;
            detected.push_back(f);
        }
        if (ref > 0) {
            ++referenceVoiced;
            reference.push_back(ref);
        }
        if (ref > 0 && detectorTrusts) {
            ++referenceVoicedTrusted;
            if (std::fabs(f - ref) < 0.05 * ref)
                ++agree;
        }
    }
    ASSERT_GT(referenceVoiced, 50);
    ASSERT_GT(trusted, 50);
    const double agreement = double(agree) / referenceVoicedTrusted;
    const double coverage = double(referenceVoicedTrusted) / referenceVoiced;
    EXPECT_GT(agreement, 0.8);
    EXPECT_GT(coverage, 0.6);

    auto percentile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[size_t(q * double(v.size() - 1))];
    };
    const double median = percentile(detected, 0.5), referenceMedian = percentile(reference, 0.5);
    EXPECT_NEAR(median, referenceMedian, 0.05 * referenceMedian);
    EXPECT_GT(percentile(detected, 0.05), 0.85 * percentile(reference, 0.0));
    EXPECT_LT(percentile(detected, 0.95), 1.15 * percentile(reference, 1.0));
    std::printf("[ voice ] %d frames with signal: confident and voiced %.1f %%; YIN-voiced %d, of which the "
                "detector trusts %.1f %% and agrees within 5 %% on %.1f %%\n",
                withSignal, 100.0 * trusted / withSignal, referenceVoiced, 100 * coverage, 100 * agreement);
    std::printf("[ voice ] pitch: median %.1f Hz (YIN %.1f), 5-95 %% %.1f-%.1f Hz, extremes %.1f-%.1f Hz "
                "(YIN %.1f-%.1f)\n",
                median, referenceMedian, percentile(detected, 0.05), percentile(detected, 0.95),
                percentile(detected, 0.0), percentile(detected, 1.0), percentile(reference, 0.0),
                percentile(reference, 1.0));
}

// ---- detector state and timing ------------------------------------------------------

// The flag rises exactly when estimators 0 to 3 have all fired, whatever 4 and 5 did,
// and stays up through later silence.
TEST(GoldRabinerDetector, VoicedOnlyOnceEstimatorsZeroToThreeFired)
{
    int casesWhereFourAndFiveLed = 0;
    for (double f : {100.0, 200.0, 300.0, 440.0}) {
        for (double phase : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
            GoldRabinerDetector d;
            d.initialize(44100, 1);
            const std::vector<float> x =
                concat({harmonicTone(22050, f, 44100, 0.4, phase), std::vector<float>(4410, 0.0f)});
            int firedAt[6] = {-1, -1, -1, -1, -1, -1};
            int voicedAt = -1;
            for (size_t i = 0; i < x.size(); ++i) {
                uint8_t v;
                float p, c;
                d.nextBuffer(&x[i], &v, &p, &c, 1);
                for (int k = 0; k < 6; ++k)
                    if (firedAt[k] < 0 && d.estimator(k).warmup == 0)
                        firedAt[k] = int(i);
                const bool expected = d.direction() != 0 && firedAt[0] >= 0 && firedAt[1] >= 0 && firedAt[2] >= 0
                                      && firedAt[3] >= 0;
                ASSERT_EQ(v != 0, expected) << f << " Hz phase " << phase << " sample " << i;
                if (v && voicedAt < 0)
                    voicedAt = int(i);
            }
            ASSERT_GE(voicedAt, 0) << f << " Hz phase " << phase;
            if (firedAt[4] >= 0 && firedAt[5] >= 0 && std::max(firedAt[4], firedAt[5]) < voicedAt)
                ++casesWhereFourAndFiveLed;
        }
    }
    EXPECT_GT(casesWhereFourAndFiveLed, 0) << "the table should hold starts where 4 and 5 fire first";
}

// A low tone's peaks rise only at its very start, often within the first 0.37 × 7 ms of
// blanking, and a steady tone's later peaks never rise past the grid floor. So estimators
// 2 and 5, which see peak-to-peak differences (and the voiced flag waits for 2), take
// their first pulse unblanked; the others keep their first blanking.
TEST(GoldRabinerDetector, PeakToPeakEstimatorsTakeTheirFirstPulseUnblanked)
{
    GoldRabinerDetector d;
    d.initialize(44100, kBlock);
    float p, c;
    // A peak of 0.5 after 20 samples and a valley of -0.3 after 40 more, both well inside
    // the first blanking of about 114 samples.
    for (int i = 1; i <= 21; ++i)
        d.nextSample(0.5f * float(std::min(i, 20)) / 20 - (i > 20 ? 0.01f : 0.0f), p, c);
    EXPECT_EQ(d.estimator(2).warmup, 0);
    EXPECT_EQ(d.estimator(2).level, 0.5f);
    for (int e : {0, 1, 3, 4, 5})
        EXPECT_EQ(d.estimator(e).warmup, 1) << "estimator " << e;
    for (int i = 1; i <= 40; ++i)
        d.nextSample(0.49f - 0.79f * float(i) / 40, p, c);
    d.nextSample(-0.29f, p, c);
    EXPECT_EQ(d.estimator(5).warmup, 0);
    EXPECT_FLOAT_EQ(d.estimator(5).level, 0.3f);
    for (int e : {0, 1, 3, 4})
        EXPECT_EQ(d.estimator(e).warmup, 1) << "estimator " << e;
    // From their first pulse on they are blanked like the others.
    for (int e : {2, 5})
        EXPECT_GT(d.estimator(e).blanking, 0.0f) << "estimator " << e;
}

namespace {

// Follows the output period after the largest jump of the decision past `from`, and
// answers the time (seconds) until the output has covered 63.2 % of that jump.
double responseTime(const std::vector<float>& decided, const std::vector<float>& output, size_t from,
                    double sampleRate, double holdSeconds)
{
    size_t step = from;
    float jump = 0;
    for (size_t i = from + 1; i < decided.size(); ++i)
        if (std::fabs(decided[i] - decided[i - 1]) > std::fabs(jump)) {
            jump = decided[i] - decided[i - 1];
            step = i;
        }
    EXPECT_NE(jump, 0.0f);
    const float target = decided[step];
    const size_t hold = size_t(holdSeconds * sampleRate);
    for (size_t i = step; i < step + hold && i < decided.size(); ++i)
        EXPECT_NEAR(decided[i], target, 0.05 * target) << "the decision must hold still while measured";
    const double start = output[step - 1];
    const double mark = start + 0.632 * (target - start);
    for (size_t i = step; i < output.size(); ++i)
        if ((jump > 0) ? output[i] >= mark : output[i] <= mark)
            return double(i - step) / sampleRate;
    return 1e9;
}

} // namespace

// A drop in pitch (rising period) reaches the output with the 10 ms time constant, a
// rise in pitch with the 1 ms one (each plus the output low-pass's short delay).
TEST(GoldRabinerDetector, PeriodRisesSlowlyAndFallsQuickly)
{
    struct Case
    {
        double from, to; // hertz
        double minMs, maxMs;
    } cases[] = {{200, 100, 9.0, 13.0}, {100, 300, 0.5, 3.0}, {100, 400, 0.5, 3.0}};
    double rise = 0, fall = 1e9;
    for (const Case& k : cases) {
        GoldRabinerDetector d;
        d.initialize(44100, 1);
        const size_t at = 13230;
        const std::vector<float> x = toneStep(at + 4410, at, k.from, k.to, 44100);
        std::vector<float> decided(x.size()), output(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            uint8_t v;
            float c;
            d.nextBuffer(&x[i], &v, &output[i], &c, 1);
            decided[i] = d.period();
        }
        const bool rising = k.to < k.from;
        const double ms = 1000 * responseTime(decided, output, at, 44100, rising ? 0.015 : 0.003);
        EXPECT_GE(ms, k.minMs) << k.from << " -> " << k.to;
        EXPECT_LE(ms, k.maxMs) << k.from << " -> " << k.to;
        if (rising)
            rise = std::max(rise, ms);
        else
            fall = std::min(fall, ms);
        std::printf("[ step ] %.0f -> %.0f Hz: output covers 63 %% of the jump in %.2f ms\n", k.from, k.to, ms);
    }
    EXPECT_GT(rise, 4 * fall);
}

// Right after initialize the output starts at the floor and rises towards the held
// 7 ms decision with the 10 ms constant; silence gives no direction and no trust.
TEST(GoldRabinerDetector, ExactSilenceKeepsTheStartDecision)
{
    GoldRabinerDetector d;
    d.initialize(48000, kBlock);
    const Track t = track(d, std::vector<float>(48000, 0.0f));
    EXPECT_EQ(d.direction(), 0);
    EXPECT_EQ(d.period(), 0.007f);
    EXPECT_EQ(d.confidence(), 0.0f);
    EXPECT_EQ(t.period[0], GoldRabinerDetector::kMinPeriod);
    for (size_t i = 0; i < t.period.size(); ++i) {
        ASSERT_EQ(t.voiced[i], 0);
        ASSERT_EQ(t.confidence[i], 0.0f);
        ASSERT_GE(t.period[i], GoldRabinerDetector::kMinPeriod);
        ASSERT_LE(t.period[i], 0.007f * 1.05f);
    }
    // 63 % of the way after about 10 ms (plus the low-pass's delay), settled at the end.
    const float mark = 0.632f * 0.007f;
    const size_t crossing = size_t(std::find_if(t.period.begin(), t.period.end(), [&](float p) { return p >= mark; })
                                   - t.period.begin());
    EXPECT_NEAR(double(crossing) / 48000, 0.0108, 0.0015);
    EXPECT_NEAR(t.period.back(), 0.007f, 1e-6);
}

struct RestartCase
{
    float firstRate;
    int firstFrames;
    double firstTone;
};

class Restart : public ::testing::TestWithParam<RestartCase>
{
};

// initialize in the middle of a stream leaves nothing of the past behind.
TEST_P(Restart, InitializeBehavesExactlyLikeANewDetector)
{
    const RestartCase k = GetParam();
    GoldRabinerDetector used;
    used.initialize(k.firstRate, k.firstFrames);
    track(used, harmonicTone(30000, k.firstTone, k.firstRate), k.firstFrames);
    used.initialize(44100, kBlock);

    GoldRabinerDetector fresh;
    fresh.initialize(44100, kBlock);

    const std::vector<float> x = concat({harmonicTone(20000, 230, 44100), std::vector<float>(3000, 0.0f),
                                         harmonicTone(20000, 140, 44100, 0.2, 1.0)});
    const Track a = track(used, x), b = track(fresh, x);
    EXPECT_EQ(a.voiced, b.voiced);
    EXPECT_EQ(std::memcmp(a.period.data(), b.period.data(), a.period.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.confidence.data(), b.confidence.data(), a.confidence.size() * sizeof(float)), 0);
    EXPECT_EQ(a.decided, b.decided);
}

INSTANTIATE_TEST_SUITE_P(Histories, Restart,
                         ::testing::Values(RestartCase{44100, 512, 180}, RestartCase{96000, 64, 420},
                                           RestartCase{22050, 1, 90}, RestartCase{44100, 2048, 300}));

struct BadInputCase
{
    float value;
    size_t length; // samples
};

class NonFiniteInput : public ::testing::TestWithParam<BadInputCase>
{
};

// Outputs stay finite through a burst of non-finite input, and tracking resumes.
TEST_P(NonFiniteInput, DetectorComesBackToTracking)
{
    const BadInputCase k = GetParam();
    GoldRabinerDetector d;
    d.initialize(44100, kBlock);
    const std::vector<float> before = harmonicTone(22050, 200, 44100);
    std::vector<float> burst = harmonicTone(k.length, 200, 44100);
    for (size_t i = 0; i < burst.size(); i += 3)
        burst[i] = k.value;
    // A new pitch afterwards, so that a detector frozen on its last decision fails.
    const std::vector<float> after = harmonicTone(22050, 300, 44100, 0.4, 0.3);
    const std::vector<float> x = concat({before, burst, after});
    const Track t = track(d, x);

    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_TRUE(std::isfinite(t.period[i])) << i;
        ASSERT_TRUE(std::isfinite(t.confidence[i])) << i;
    }
    const size_t recovered = before.size() + burst.size() + 11025;
    for (size_t i = recovered; i < x.size(); ++i) {
        ASSERT_NEAR(t.period[i], 1 / 300.0, 0.002 / 300) << i;
        ASSERT_NEAR(t.confidence[i], 1.0f, 1e-3) << i;
        ASSERT_EQ(t.voiced[i], 1) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Bursts, NonFiniteInput,
                         ::testing::Values(BadInputCase{std::numeric_limits<float>::quiet_NaN(), 1},
                                           BadInputCase{std::numeric_limits<float>::quiet_NaN(), 2205},
                                           BadInputCase{std::numeric_limits<float>::infinity(), 1},
                                           BadInputCase{std::numeric_limits<float>::infinity(), 700},
                                           BadInputCase{-std::numeric_limits<float>::infinity(), 4000}));

// nextSample takes its band-limited sample from the caller, who may hand it an
// infinity: the peak made of it must not hold any estimator's threshold at infinity.
TEST(GoldRabinerDetector, InfinitePeaksFromTheCallerAreForgotten)
{
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        GoldRabinerDetector d;
        d.initialize(44100, kBlock);
        float p, c;
        for (int i = 0; i < 400; ++i) // past the first blanking, rising then falling
            d.nextSample(float(std::sin(0.01 * i)), p, c);
        d.nextSample(bad, p, c);
        d.nextSample(0.0f, p, c);
        d.nextSample(-bad, p, c);
        d.nextSample(0.0f, p, c);
        d.nextSample(0.1f, p, c);

        const Track t = track(d, harmonicTone(22050, 250, 44100));
        for (int k = 0; k < 6; ++k) {
            EXPECT_TRUE(std::isfinite(d.estimator(k).level)) << bad << " estimator " << k;
            if (k == 0 || k == 3) { // the peak and valley heights fire once per period
                EXPECT_NEAR(d.estimator(k).averagePeriod, 0.004, 0.004 * 0.01) << bad << " estimator " << k;
            }
        }
        EXPECT_NEAR(t.period.back(), 0.004, 0.004 * 0.002) << bad;
    }
}

TEST(GoldRabinerDetector, ZeroFramesChangeNothing)
{
    GoldRabinerDetector d, twin;
    d.initialize(44100, kBlock);
    twin.initialize(44100, kBlock);
    const std::vector<float> x = harmonicTone(4096, 250, 44100);
    track(d, x);
    track(twin, x);
    uint8_t v = 7;
    float p = -1, c = -1;
    d.nextBuffer(x.data(), &v, &p, &c, 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(p, -1.0f);
    EXPECT_EQ(c, -1.0f);
    const std::vector<float> y = harmonicTone(4096, 250, 44100, 0.4, 0.7);
    const Track a = track(d, y), b = track(twin, y);
    EXPECT_EQ(std::memcmp(a.period.data(), b.period.data(), a.period.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.confidence.data(), b.confidence.data(), a.confidence.size() * sizeof(float)), 0);
}

// A block longer than the work array is taken in pieces of the array's size: the same
// as the caller slicing it.
TEST(GoldRabinerDetector, OversizedBlocksAreTakenInPieces)
{
    GoldRabinerDetector d, sliced;
    d.initialize(44100, 256);
    sliced.initialize(44100, 256);
    const std::vector<float> x = harmonicTone(256 * 40, 170, 44100);
    const Track whole = track(d, x, 1000), pieces = track(sliced, x, 256);
    // Both cut the signal at the same 256-sample boundaries when 1000 is split as
    // 256 + 256 + 256 + 232: compare at the granularity the two runs share.
    GoldRabinerDetector ref;
    ref.initialize(44100, 256);
    Track expected;
    expected.voiced.resize(x.size());
    expected.period.resize(x.size());
    expected.confidence.resize(x.size());
    for (size_t i = 0; i < x.size(); i += 1000)
        for (size_t j = i; j < std::min(i + 1000, x.size()); j += 256) {
            const int n = int(std::min({size_t(256), i + 1000 - j, x.size() - j}));
            ref.nextBuffer(x.data() + j, expected.voiced.data() + j, expected.period.data() + j,
                           expected.confidence.data() + j, n);
        }
    EXPECT_EQ(whole.voiced, expected.voiced);
    EXPECT_EQ(std::memcmp(whole.period.data(), expected.period.data(), x.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(whole.confidence.data(), expected.confidence.data(), x.size() * sizeof(float)), 0);
    // And the pieces track as well as the caller's own slicing does.
    for (size_t i = x.size() / 2; i < x.size(); ++i)
        ASSERT_NEAR(whole.period[i], pieces.period[i], 1e-6) << i;
}

TEST(GoldRabinerDetector, ReleaseFreesOnceAndUninitialisedIsSafe)
{
    GoldRabinerDetector d;
    const std::vector<float> x = harmonicTone(64, 200, 44100);
    std::vector<uint8_t> v(64, 9);
    std::vector<float> p(64, -1.0f), c(64, -1.0f);
    d.nextBuffer(x.data(), v.data(), p.data(), c.data(), 64); // never initialised
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(v[i], 0);
        EXPECT_EQ(c[i], 0.0f);
        EXPECT_TRUE(std::isfinite(p[i]));
    }
    d.initialize(44100, 128);
    d.release();
    d.release();
    d.nextBuffer(x.data(), v.data(), p.data(), c.data(), 64); // released: safe as well
    EXPECT_EQ(v[0], 0);
}
