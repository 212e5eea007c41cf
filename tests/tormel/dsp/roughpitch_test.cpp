#include "tormel/dsp/roughpitch.h"
#include "vexal/core/fpcontrol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace tormel;

struct CoefficientCase
{
    double seconds, rate;
};

class SmootherCoefficient : public ::testing::TestWithParam<CoefficientCase>
{
};

TEST_P(SmootherCoefficient, IsOneMinusTheDecayPerUpdate)
{
    const auto [t, r] = GetParam();
    const double expected = 1.0 - std::exp(-1.0 / (t * r));
    EXPECT_NEAR(Smoother::coefficient(t, r), expected, 1e-7 * expected + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Constants, SmootherCoefficient,
                         ::testing::Values(CoefficientCase{0.001, 44100}, CoefficientCase{0.01, 48000},
                                           CoefficientCase{0.1, 96000}, CoefficientCase{0.05, 44100.0 / 512},
                                           CoefficientCase{2.0, 192000}, CoefficientCase{1e-6, 44100}));

TEST(SmootherCoefficient, ZeroTimeIsAnInstantStep)
{
    EXPECT_EQ(Smoother::coefficient(0.0, 44100), 1.0f);
    Smoother s{0.25f, Smoother::coefficient(0.0, 44100), Smoother::coefficient(0.0, 44100)};
    EXPECT_EQ(s.step(3.0f), 3.0f);
    EXPECT_EQ(s.step(-1.5f), -1.5f);
}

// Tiny coefficients keep their digits (1 − exp would round them to a few bits).
TEST(SmootherCoefficient, LongTimeConstantsKeepTheirPrecision)
{
    const float c = Smoother::coefficient(100.0, 192000);
    const double exact = -std::expm1(-1.0 / (100.0 * 192000));
    EXPECT_NEAR(c, exact, exact * 1e-7);
}

TEST(Smoother, RisesAndFallsWithTheirOwnCoefficient)
{
    struct Case
    {
        float start, target, expected;
    } cases[] = {
        {0.0f, 1.0f, 0.25f},      // rising: 0 + 1 · 0.25
        {1.0f, 0.0f, 0.5f},       // falling: 1 − 1 · 0.5
        {-2.0f, -1.0f, -1.75f},   // rising below zero
        {2.0f, 2.0f, 2.0f},       // no distance: unchanged
    };
    for (const Case& k : cases) {
        Smoother s{k.start, 0.25f, 0.5f};
        EXPECT_EQ(s.step(k.target), k.expected) << k.start << " -> " << k.target;
        EXPECT_EQ(s.value, k.expected);
    }
    Smoother s{0.0f, 0.25f, 0.5f};
    for (int i = 0; i < 20; ++i)
        s.step(1.0f);
    EXPECT_NEAR(s.value, 1.0 - std::pow(0.75, 20), 1e-6);
}

TEST(Smoother, SnapsWhenCloserThanATenthOfANanoAndIgnoresNaN)
{
    Smoother s{1e-11f, 0.01f, 0.01f};
    EXPECT_EQ(s.step(0.0f), 0.0f);
    Smoother t{0.5f, 0.1f, 0.1f};
    EXPECT_EQ(t.step(std::numeric_limits<float>::quiet_NaN()), 0.5f);
    EXPECT_EQ(t.value, 0.5f);
}

namespace {

constexpr float kRate = 44100;

PeriodEstimator makeEstimator()
{
    PeriodEstimator e;
    e.initialize(kRate);
    return e;
}

// Feeds zeros for n samples; answers whether any of them fired.
bool idle(PeriodEstimator& e, int n)
{
    bool fired = false;
    for (int i = 0; i < n; ++i)
        fired = e.feed(0.0f) || fired;
    return fired;
}

} // namespace

TEST(PeriodEstimator, InitialStateAndTheFirstBlanking)
{
    PeriodEstimator e = makeEstimator();
    EXPECT_EQ(e.averagePeriod, 0.007f);
    EXPECT_EQ(e.previousPeriod1, 0.007f);
    EXPECT_EQ(e.warmup, 1);
    EXPECT_NEAR(e.blanking, 0.007 * 0.37, 1e-9);
    EXPECT_NEAR(e.decay, std::exp(-1.0 / (1.375 * 0.007 * kRate)), 1e-7);

    // Nothing is accepted during the first 0.37 · 7 ms, however strong.
    int first = -1;
    for (int i = 0; i < 1000 && first < 0; ++i)
        if (e.feed(100.0f))
            first = i + 1; // samples elapsed at the pulse
    EXPECT_NEAR(first, 0.007 * 0.37 * kRate, 1.0);
    EXPECT_EQ(e.warmup, 0);
    EXPECT_EQ(e.level, 100.0f);
}

// Pulses every N samples: the running average converges on N samples and keeps the
// two previous averages.
TEST(PeriodEstimator, AveragesThePulseIntervals)
{
    for (int interval : {80, 220, 441, 1000}) {
        PeriodEstimator e = makeEstimator();
        idle(e, 200); // past the first blanking of 0.37 · 7 ms
        std::vector<float> averages;
        for (int pulse = 0; pulse < 60; ++pulse) {
            idle(e, interval - 1);
            // Early pulses of a short interval fall into the blanking left by the start
            // value; once the average has come down every pulse counts.
            const bool fired = e.feed(1.0f);
            if (pulse >= 30) {
                ASSERT_TRUE(fired) << "interval " << interval << " pulse " << pulse;
            }
            if (fired)
                averages.push_back(e.averagePeriod);
        }
        const double expected = interval / double(kRate);
        EXPECT_NEAR(e.averagePeriod, expected, expected * 1e-4) << interval;
        EXPECT_EQ(e.previousPeriod1, averages[averages.size() - 2]);
        EXPECT_EQ(e.previousPeriod2, averages[averages.size() - 3]);
        EXPECT_EQ(e.elapsed, 0.0f);
        const double capped = std::min(expected, 0.01);
        EXPECT_NEAR(e.blanking, capped * 0.37, capped * 0.37 * 1e-3) << interval;
    }
}

// After a pulse of height 1 the threshold runs down as e^(−t / (1.375 P)); a later
// measurement must beat what is left of it, and nothing counts while blanked.
TEST(PeriodEstimator, ThresholdRunsDownAfterEachPulse)
{
    const int interval = 300; // P ≈ 6.8 ms, under the 10 ms cap
    struct Case
    {
        int delay;       // samples after the last pulse
        double relative; // measurement relative to the threshold left at that time
        bool fires;
    } cases[] = {
        {int(0.30 * interval), 10.0, false}, // blanked
        {int(0.45 * interval), 1.02, true},
        {int(0.45 * interval), 0.98, false},
        {interval, 1.02, true},
        {interval, 0.98, false},
        {3 * interval, 1.02, true},
        {3 * interval, 0.98, false},
    };
    for (const Case& k : cases) {
        PeriodEstimator e = makeEstimator();
        for (int pulse = 0; pulse < 20; ++pulse) {
            idle(e, interval - 1);
            e.feed(1.0f);
        }
        const double P = e.averagePeriod;
        ASSERT_FALSE(idle(e, k.delay - 1));
        const double left = std::exp(-(k.delay / double(kRate)) / (1.375 * P));
        EXPECT_EQ(e.feed(float(left * k.relative)), k.fires) << "delay " << k.delay << " x" << k.relative;
    }
}

// Pulses 150 samples apart (past the blanking of the start value), silence, and pulses 300
// samples apart. The first pulse of each run only starts the timing and the first interval
// replaces the average, so a pause of more than four average periods never enters it; the
// estimator votes from its second interval on until it has been silent that long. (Times
// are sums of float sample steps, hence the 1e-7 s.)
TEST(PeriodEstimator, PausesEnterNoAverageAndSilenceEndsTheSay)
{
    for (int silence : {100, 2205, 44100}) { // four periods are 600 samples
        PeriodEstimator e = makeEstimator();
        idle(e, 200); // past the first blanking
        std::vector<float> averages;
        std::vector<bool> says;
        auto pulses = [&](int interval, int count) {
            for (int pulse = 0; pulse < count; ++pulse) {
                idle(e, interval - 1);
                ASSERT_TRUE(e.feed(1.0f)) << interval << " pulse " << pulse;
                averages.push_back(e.averagePeriod);
                says.push_back(e.votes());
            }
        };
        pulses(150, 4);
        EXPECT_EQ(averages[0], 0.007f) << "the first pulse only starts the timing";
        EXPECT_NEAR(averages[1], 150 / kRate, 1e-7) << "the first interval replaces the average";
        EXPECT_EQ(says, (std::vector<bool>{false, false, true, true}));
        if (silence > 600) {
            idle(e, 599);
            EXPECT_TRUE(e.votes());
            idle(e, 2);
            EXPECT_FALSE(e.votes()) << "silent for more than four average periods";
            idle(e, silence - 601);
        } else {
            idle(e, silence);
        }
        averages.clear();
        says.clear();
        pulses(300, 3); // the first interval is silence + 300 samples
        if (silence + 300 < 600) {
            EXPECT_NEAR(averages[0], (400 * 0.75f + 150 * 0.25f) / kRate, 1e-7) << "a longer period";
            EXPECT_EQ(says, (std::vector<bool>{true, true, true}));
        } else {
            EXPECT_NEAR(averages[0], 150 / kRate, 1e-7) << silence << ": the pause is no interval";
            EXPECT_NEAR(averages[1], 300 / kRate, 1e-7) << silence;
            EXPECT_EQ(says, (std::vector<bool>{false, false, true})) << silence;
        }
    }
}

// While an estimator has no say yet, a pulse more than 1.1 times the strongest since the
// timing started restarts the timing: a swelling onset's intervals are no periods. Once it
// votes a crescendo changes nothing. From a start until the first interval ends the
// threshold decays as for 10 ms, whatever the average.
TEST(PeriodEstimator, SwellingPulsesRestartTheTimingAndAStartDecaysSlowly)
{
    struct Train
    {
        const char* name;
        std::vector<float> heights; // one pulse every 150 samples
        std::vector<bool> says;     // after each pulse
    };
    const Train trains[] = {
        {"steady", {1, 1, 1, 1}, {false, false, true, true}},
        {"swelling onset", {0.1f, 0.2f, 0.4f, 0.8f, 1, 1.05f, 1}, {false, false, false, false, false, false, true}},
        {"crescendo once voting", {1, 1, 1, 2, 4}, {false, false, true, true, true}},
    };
    const double startDecay = std::exp(-1.0 / (1.375 * 0.01 * kRate));
    for (const Train& t : trains) {
        PeriodEstimator e = makeEstimator();
        idle(e, 200); // past the first blanking
        std::vector<bool> says;
        for (size_t pulse = 0; pulse < t.heights.size(); ++pulse) {
            idle(e, 149);
            ASSERT_TRUE(e.feed(t.heights[pulse])) << t.name << " pulse " << pulse;
            says.push_back(e.votes());
            if (e.intervals == 0) {
                EXPECT_NEAR(e.decay, startDecay, 1e-7) << t.name << " pulse " << pulse;
            } else {
                const double p = std::min(double(e.averagePeriod), 0.01);
                EXPECT_NEAR(e.decay, std::exp(-1.0 / (1.375 * p * kRate)), 1e-7) << t.name << " pulse " << pulse;
            }
        }
        EXPECT_EQ(says, t.says) << t.name;
    }
}

TEST(PeriodEstimator, LongPeriodsAreCappedAtTenMilliseconds)
{
    PeriodEstimator e = makeEstimator();
    for (int pulse = 0; pulse < 30; ++pulse) {
        idle(e, 999); // 22.7 ms
        e.feed(1.0f);
    }
    EXPECT_NEAR(e.averagePeriod, 1000 / double(kRate), 1e-6);
    EXPECT_NEAR(e.blanking, 0.0037, 1e-7);
    EXPECT_NEAR(e.decay, std::exp(-1.0 / (1.375 * 0.01 * kRate)), 1e-7);
}

// The per-sample flush keeps the running-down threshold out of the denormal range: it
// settles on a value far below any signal instead.
TEST(PeriodEstimator, ThresholdRunsDownWithoutDenormals)
{
    const uint32_t saved = vexal::getMXCSR();
    vexal::setMXCSR(0x1F80); // denormals as the hardware makes them
    PeriodEstimator e = makeEstimator();
    idle(e, 200);
    ASSERT_TRUE(e.feed(0.5f));
    for (int i = 0; i < 2 * int(kRate); ++i) {
        e.feed(0.0f);
        ASSERT_NE(std::fpclassify(e.level), FP_SUBNORMAL) << i;
    }
    vexal::setMXCSR(saved);
    EXPECT_LT(e.level, 1e-14f);
    EXPECT_TRUE(e.feed(1e-12f));
}
