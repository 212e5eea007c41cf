// Steady tones over the whole voice range, one detector per tone: once settled, every
// tone is voiced and confident and no 10 ms frame is an octave away from its period.
#include "tormel/dsp/analysis.h"
#include "tormel/dsp/goldrabiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using namespace tormel;
using dsptest::Wave;

namespace {

constexpr int kBlock = 512;

struct SweepCase
{
    Wave wave;
    float sampleRate;
};

void PrintTo(const SweepCase& k, std::ostream* os)
{
    *os << dsptest::waveName(k.wave) << " at " << k.sampleRate;
}

std::string sweepCaseName(const ::testing::TestParamInfo<SweepCase>& info)
{
    static const char* const names[] = {"Sine", "ThreeHarmonics", "Sawtooth"};
    return names[int(info.param.wave)] + std::to_string(int(info.param.sampleRate));
}

class DetectorSweep : public ::testing::TestWithParam<SweepCase>
{
};

} // namespace

// 0.6 s per tone (every third hertz above 60 Hz by default, KES_SWEEP_STEP=1 for all),
// judged from 0.25 s on every 10 ms: voiced, and confident within 0.5 % of 1 (the
// confidence low-pass's float coefficients have a DC gain of about 1.002 at 96 kHz), on
// every frame; octave off where the output period is more than 1.5 or less than 0.75
// times the tone's period; otherwise off where it is more than 1 % away.
TEST_P(DetectorSweep, EveryToneVoicedConfidentAndNoFrameAnOctaveOff)
{
    const SweepCase k = GetParam();
    const double sr = k.sampleRate;
    const size_t frames = size_t(0.6 * sr), settled = size_t(0.25 * sr), hop = size_t(0.01 * sr);
    const std::vector<int> tones = dsptest::sweepTones(3);
    std::vector<uint8_t> voiced(frames);
    std::vector<float> period(frames), confidence(frames);
    int voicedTones = 0, confidentTones = 0, octaveFrames = 0, judgedFrames = 0;
    std::vector<int> notVoiced, octaveOff, otherwiseOff;
    for (int f : tones) {
        GoldRabinerDetector d;
        d.initialize(k.sampleRate, kBlock);
        const std::vector<float> x = dsptest::steadyTone(k.wave, frames, f, sr);
        for (size_t i = 0; i < frames; i += kBlock) {
            const int n = int(std::min(size_t(kBlock), frames - i));
            d.nextBuffer(x.data() + i, voiced.data() + i, period.data() + i, confidence.data() + i, n);
        }
        bool allVoiced = true, confident = true, octave = false, other = false;
        for (size_t i = settled; i < frames; i += hop) {
            ++judgedFrames;
            allVoiced = allVoiced && voiced[i] == 1;
            confident = confident && std::fabs(confidence[i] - 1.0f) <= 0.005f;
            const double ratio = double(period[i]) * f; // 1 when right, 2 an octave low
            const bool off = ratio > 1.5 || ratio < 0.75;
            octaveFrames += off ? 1 : 0;
            octave = octave || off;
            other = other || std::fabs(ratio - 1) > 0.01;
        }
        voicedTones += allVoiced ? 1 : 0;
        confidentTones += confident ? 1 : 0;
        if (!allVoiced || !confident)
            notVoiced.push_back(f);
        if (octave)
            octaveOff.push_back(f);
        else if (other)
            otherwiseOff.push_back(f);
    }
    auto list = [](const std::vector<int>& v) {
        std::string s;
        for (size_t i = 0; i < v.size() && i < 12; ++i)
            s += " " + std::to_string(v[i]);
        return v.size() > 12 ? s + " ..." : s;
    };
    std::printf("[ sweep ] %-15s %6.0f Hz: %zu tones, %d voiced, %d confident, %d of %d frames an octave off "
                "(%zu tones), %zu tones otherwise off\n",
                dsptest::waveName(k.wave), sr, tones.size(), voicedTones, confidentTones, octaveFrames, judgedFrames,
                octaveOff.size(), otherwiseOff.size());
    EXPECT_TRUE(notVoiced.empty()) << "not voiced and confident:" << list(notVoiced);
    EXPECT_TRUE(octaveOff.empty()) << "an octave off:" << list(octaveOff);
    EXPECT_TRUE(otherwiseOff.empty()) << "more than 1 % off:" << list(otherwiseOff);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, DetectorSweep,
    ::testing::Values(SweepCase{Wave::sine, 44100}, SweepCase{Wave::sine, 48000}, SweepCase{Wave::sine, 96000},
                      SweepCase{Wave::threeHarmonics, 44100}, SweepCase{Wave::threeHarmonics, 48000},
                      SweepCase{Wave::threeHarmonics, 96000}, SweepCase{Wave::sawtooth, 44100},
                      SweepCase{Wave::sawtooth, 48000}, SweepCase{Wave::sawtooth, 96000}),
    sweepCaseName);

namespace {

struct StartCase
{
    Wave wave;
    float sampleRate;
};

void PrintTo(const StartCase& k, std::ostream* os)
{
    *os << dsptest::waveName(k.wave) << " at " << k.sampleRate;
}

std::string startCaseName(const ::testing::TestParamInfo<StartCase>& info)
{
    static const char* const names[] = {"Sine", "ThreeHarmonics", "Sawtooth"};
    return names[int(info.param.wave)] + std::to_string(int(info.param.sampleRate));
}

class LowToneStart : public ::testing::TestWithParam<StartCase>
{
};

} // namespace

// Low tones, half-hertz ones among them, started at eight points of their period right
// after initialize: each is voiced by 0.25 s and stays so.
TEST_P(LowToneStart, VoicedWhereverTheToneStarts)
{
    const StartCase k = GetParam();
    const double sr = k.sampleRate;
    const size_t frames = size_t(0.4 * sr), settled = size_t(0.25 * sr);
    std::vector<uint8_t> voiced(frames);
    std::vector<float> period(frames), confidence(frames);
    std::string unvoiced;
    for (double f : {40.0, 40.5, 42.0, 45.5, 50.0, 55.0, 59.5, 60.0, 63.0, 70.0, 73.5, 90.0, 120.0}) {
        for (int eighth = 0; eighth < 8; ++eighth) {
            GoldRabinerDetector d;
            d.initialize(k.sampleRate, kBlock);
            const std::vector<float> x = dsptest::steadyTone(k.wave, frames, f, sr, eighth / 8.0);
            for (size_t i = 0; i < frames; i += kBlock) {
                const int n = int(std::min(size_t(kBlock), frames - i));
                d.nextBuffer(x.data() + i, voiced.data() + i, period.data() + i, confidence.data() + i, n);
            }
            if (std::find(voiced.begin() + long(settled), voiced.end(), 0) != voiced.end()) {
                char where[48];
                std::snprintf(where, sizeof where, " %.1f Hz from %d/8;", f, eighth);
                unvoiced += where;
            }
        }
    }
    EXPECT_TRUE(unvoiced.empty()) << unvoiced;
}

INSTANTIATE_TEST_SUITE_P(
    Tones, LowToneStart,
    ::testing::Values(StartCase{Wave::sine, 44100}, StartCase{Wave::sine, 48000}, StartCase{Wave::sine, 96000},
                      StartCase{Wave::threeHarmonics, 44100}, StartCase{Wave::threeHarmonics, 48000},
                      StartCase{Wave::threeHarmonics, 96000}, StartCase{Wave::sawtooth, 44100},
                      StartCase{Wave::sawtooth, 48000}, StartCase{Wave::sawtooth, 96000}),
    startCaseName);
