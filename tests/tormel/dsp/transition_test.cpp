// What singers do between steady tones: octave leaps, and notes that start after silence,
// a gate or a reset. The pitch is judged as the voice processing uses it: a sample is
// trusted when voiced with a confidence above 0.2, and an untrusted one keeps the last
// trusted pitch.
#include "tormel/dsp/analysis.h"
#include "tormel/dsp/goldrabiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace tormel;
using dsptest::kPi;

namespace {

constexpr int kBlock = 512;

struct Pitch
{
    std::vector<double> hz; // the held trusted pitch
    std::vector<uint8_t> trusted;
};

Pitch trackPitch(const std::vector<float>& x, float sampleRate)
{
    GoldRabinerDetector d;
    d.initialize(sampleRate, kBlock);
    std::vector<uint8_t> voiced(x.size());
    std::vector<float> period(x.size()), confidence(x.size());
    for (size_t i = 0; i < x.size(); i += kBlock) {
        const int n = int(std::min(size_t(kBlock), x.size() - i));
        d.nextBuffer(x.data() + i, voiced.data() + i, period.data() + i, confidence.data() + i, n);
    }
    Pitch p;
    p.hz.resize(x.size());
    p.trusted.resize(x.size());
    float held = 300;
    for (size_t i = 0; i < x.size(); ++i) {
        p.trusted[i] = voiced[i] && double(confidence[i]) > 0.2;
        if (p.trusted[i])
            held = 1.0f / period[i];
        p.hz[i] = held;
    }
    return p;
}

// A tone of harmonics 1 to count whose frequency (hertz) and level follow the two
// functions of the time in seconds; harmonic k at amplitude(k) when below 0.45 · rate.
std::vector<float> glidingTone(size_t n, double sampleRate, int count, const std::function<double(double)>& freq,
                               const std::function<double(double)>& level,
                               const std::function<double(int, double)>& amplitude)
{
    std::vector<float> x(n);
    double ph = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate, f = freq(t);
        ph = std::fmod(ph + 2 * kPi * f / sampleRate, 2 * kPi);
        // sin(k·ph) by the recurrence sin((k+1)x) = 2 cos x sin kx − sin (k−1)x.
        const double c2 = 2 * std::cos(ph);
        double before = 0, now = std::sin(ph), s = 0;
        for (int k = 1; k <= count && f * k < 0.45 * sampleRate; ++k) {
            s += amplitude(k, f) * now;
            const double next = c2 * now - before;
            before = now;
            now = next;
        }
        x[i] = float(level(t) * s);
    }
    return x;
}

double overK(int k, double)
{
    return 0.4 / k;
}

// A vowel-like spectrum: a 1/k source through resonances near 700, 1200 and 2500 Hz.
double vowel(int k, double f)
{
    double a = 0.2;
    for (double formant : {700.0, 1200.0, 2500.0})
        a += 1 / (1 + std::pow((f * k - formant) / 90, 2));
    return 0.25 / k * a;
}

double constantLevel(double)
{
    return 1;
}

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += " " + x;
    return s;
}

} // namespace

// ---- octave leaps -------------------------------------------------------------------

namespace {

struct LeapRow
{
    float sampleRate;
    int harmonics;
};

void PrintTo(const LeapRow& k, std::ostream* os)
{
    *os << k.harmonics << " harmonics at " << k.sampleRate;
}

class OctaveLeap : public ::testing::TestWithParam<LeapRow>
{
};

} // namespace

// A steady tone of f1 for 0.3 s, then 2 · f1 at the same level with a continuous phase, for
// f1 every 7 Hz from 80 to 395 Hz. The higher tone's peaks are all alike, so the peak-to-peak
// estimators fall silent on it; their last period, twice the new one, must not win the vote.
// From 0.3 s after the leap no 10 ms frame is an octave off.
TEST_P(OctaveLeap, UpwardLeapIsNeverLockedAnOctaveLow)
{
    const LeapRow k = GetParam();
    const double sr = k.sampleRate, leapAt = 0.3;
    const size_t n = size_t(0.9 * sr), judged = size_t((leapAt + 0.3) * sr), hop = size_t(0.01 * sr);
    std::vector<std::string> locked;
    for (int f1 = 80; f1 <= 395; f1 += 7) {
        const std::vector<float> x = glidingTone(
            n, sr, k.harmonics, [&](double t) { return t < leapAt ? f1 : 2.0 * f1; }, constantLevel, overK);
        const Pitch p = trackPitch(x, k.sampleRate);
        int off = 0;
        for (size_t i = judged; i < n; i += hop)
            off += p.hz[i] < 1.5 * f1 || p.hz[i] > 3.0 * f1 ? 1 : 0;
        if (off > 0)
            locked.push_back(std::to_string(f1) + " (" + std::to_string(off) + " frames)");
    }
    std::printf("[ leap ] %d harmonics at %.0f Hz: %zu of 46 leaps an octave off after 0.3 s\n", k.harmonics, sr,
                locked.size());
    EXPECT_TRUE(locked.empty()) << join(locked);
}

INSTANTIATE_TEST_SUITE_P(Table, OctaveLeap,
                         ::testing::Values(LeapRow{44100, 3}, LeapRow{44100, 8}, LeapRow{48000, 3},
                                           LeapRow{48000, 8}, LeapRow{96000, 3}, LeapRow{96000, 8}));

namespace {

enum class Motion { up, down, downThenUp };
enum class Colour { vibratoAndNoise, tremolo1, tremolo5, vibrato10Cents };

struct VoiceLeap
{
    float sampleRate;
    Motion motion;
    Colour colour;
};

void PrintTo(const VoiceLeap& k, std::ostream* os)
{
    static const char* const motions[] = {"up", "down", "down then up"};
    static const char* const colours[] = {"vibrato ±3 Hz and noise", "tremolo ±1 %", "tremolo ±5 %",
                                          "vibrato ±10 cents"};
    *os << motions[int(k.motion)] << ", " << colours[int(k.colour)] << " at " << k.sampleRate;
}

class VoiceLikeLeap : public ::testing::TestWithParam<VoiceLeap>
{
};

} // namespace

// Eight harmonics with a 5.5 Hz vibrato or tremolo, leaping an octave at 0.4 s (and, down
// then up, back again at 0.9 s), from a low tone of 101, 120, 136 or 150 Hz. After the last
// leap at most 1 % of the 10 ms frames from 0.3 s on are an octave off; with tremolo or
// the slight vibrato none is from 0.2 s on.
TEST_P(VoiceLikeLeap, RightSoonAfterTheLeap)
{
    const VoiceLeap k = GetParam();
    const double sr = k.sampleRate, first = 0.4, second = 0.9;
    const double last = k.motion == Motion::downThenUp ? second : first;
    const size_t n = size_t((last + 0.9) * sr), hop = size_t(0.01 * sr);
    const bool noisy = k.colour == Colour::vibratoAndNoise;
    const double allowedFrom = noisy ? 0.3 : 0.2, allowedShare = noisy ? 0.01 : 0;
    std::vector<std::string> wrong;
    for (double low : {101.0, 120.0, 136.0, 150.0}) {
        auto base = [&](double t) {
            switch (k.motion) {
            case Motion::up: return t < first ? low : 2 * low;
            case Motion::down: return t < first ? 2 * low : low;
            case Motion::downThenUp: break;
            }
            return t < first ? 2 * low : t < second ? low : 2 * low;
        };
        const double target = base(last + 0.01);
        auto freq = [&](double t) {
            const double wobble = std::sin(2 * kPi * 5.5 * t);
            if (k.colour == Colour::vibratoAndNoise)
                return base(t) + 3 * wobble;
            if (k.colour == Colour::vibrato10Cents)
                return base(t) * std::pow(2.0, 10.0 / 1200 * wobble);
            return base(t);
        };
        auto level = [&](double t) {
            const double depth = k.colour == Colour::tremolo1 ? 0.01 : k.colour == Colour::tremolo5 ? 0.05 : 0;
            return 1 + depth * std::sin(2 * kPi * 5.5 * t);
        };
        std::vector<float> x = glidingTone(n, sr, 8, freq, level, overK);
        if (noisy) {
            std::mt19937 rng(7);
            std::normal_distribution<float> noise(0, 0.003f);
            for (float& v : x)
                v += noise(rng);
        }
        const Pitch p = trackPitch(x, k.sampleRate);
        int frames = 0, off = 0;
        for (size_t i = size_t((last + allowedFrom) * sr); i < n; i += hop) {
            ++frames;
            const double ratio = p.hz[i] / target;
            off += ratio < 0.75 || ratio > 1.5 ? 1 : 0;
        }
        if (off > allowedShare * frames) {
            char s[64];
            std::snprintf(s, sizeof s, "%.0f Hz: %d of %d frames;", low, off, frames);
            wrong.push_back(s);
        }
    }
    EXPECT_TRUE(wrong.empty()) << join(wrong);
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, VoiceLikeLeap,
    ::testing::Values(VoiceLeap{44100, Motion::up, Colour::vibratoAndNoise},
                      VoiceLeap{44100, Motion::down, Colour::vibratoAndNoise},
                      VoiceLeap{44100, Motion::downThenUp, Colour::vibratoAndNoise},
                      VoiceLeap{48000, Motion::up, Colour::tremolo1}, VoiceLeap{96000, Motion::up, Colour::tremolo5},
                      VoiceLeap{44100, Motion::downThenUp, Colour::tremolo5},
                      VoiceLeap{48000, Motion::up, Colour::vibrato10Cents},
                      VoiceLeap{96000, Motion::downThenUp, Colour::vibrato10Cents}));

// ---- onsets ---------------------------------------------------------------------------

namespace {

enum class Before { silence, gate, reset };

struct OnsetRow
{
    float sampleRate;
    Before before;
    double seconds; // of silence or gate before the note
};

void PrintTo(const OnsetRow& k, std::ostream* os)
{
    static const char* const names[] = {"silence", "gate", "reset"};
    *os << k.seconds << " s of " << names[int(k.before)] << " at " << k.sampleRate;
}

class NoteOnset : public ::testing::TestWithParam<OnsetRow>
{
};

} // namespace

// Notes from 80 to 1000 Hz (sines, three harmonics, vowel-like), each 0.15 s long. Before
// a note after silence or a gate, 0.2 s of another note (400 Hz, or 180 Hz under notes above
// 300 Hz) ends in exact silence or in noise 60 dB below it; after a reset the note starts
// at once. Wrong-pitch time: the samples of the note that are trusted and more than 50 cents
// off. Over the row: median at most 5 ms and longest 15 ms, after a reset a 90th
// percentile of 10 ms.
TEST_P(NoteOnset, StartsAtItsOwnPitch)
{
    const OnsetRow k = GetParam();
    const double sr = k.sampleRate;
    const double notes[] = {80, 101, 127, 160, 202, 254, 320, 403, 508, 640, 807, 1000};
    std::vector<double> ms;
    std::string worst;
    double longest = -1;
    for (int wave = 0; wave < 3; ++wave) {
        for (double f : notes) {
            const double other = f > 300 ? 180 : 400;
            const size_t lead = k.before == Before::reset ? 0 : size_t(0.2 * sr);
            const size_t onset = lead + size_t(k.seconds * sr), n = onset + size_t(0.15 * sr);
            const int count = wave == 0 ? 1 : wave == 1 ? 3 : 12;
            const std::vector<float> note =
                glidingTone(n - onset, sr, count, [&](double) { return f; }, constantLevel, wave == 2 ? vowel : overK);
            std::vector<float> x = glidingTone(lead, sr, 3, [&](double) { return other; }, constantLevel, overK);
            x.resize(onset, 0.0f);
            if (k.before == Before::gate) {
                std::mt19937 rng(5);
                std::uniform_real_distribution<float> noise(-0.0004f, 0.0004f);
                for (size_t i = lead; i < onset; ++i)
                    x[i] = noise(rng);
            }
            x.insert(x.end(), note.begin(), note.end());
            const Pitch p = trackPitch(x, k.sampleRate);
            int wrong = 0;
            for (size_t i = onset; i < n; ++i)
                wrong += p.trusted[i] && std::fabs(1200 * std::log2(p.hz[i] / f)) > 50 ? 1 : 0;
            ms.push_back(1000.0 * wrong / sr);
            if (ms.back() > longest) {
                longest = ms.back();
                char s[64];
                std::snprintf(s, sizeof s, "%.0f Hz, wave %d", f, wave);
                worst = s;
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2], p90 = ms[size_t(0.9 * double(ms.size() - 1))];
    std::printf("[ onset ] %.1f s before, %.0f Hz: wrong pitch median %.1f ms, 90 %% %.1f ms, longest %.1f ms (%s)\n",
                k.seconds, sr, median, p90, longest, worst.c_str());
    EXPECT_LE(median, 5.0);
    EXPECT_LE(longest, 15.0) << worst;
    if (k.before == Before::reset) {
        EXPECT_LE(p90, 10.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoteOnset,
    ::testing::Values(OnsetRow{44100, Before::silence, 0.1}, OnsetRow{48000, Before::silence, 0.1},
                      OnsetRow{96000, Before::silence, 0.1}, OnsetRow{44100, Before::silence, 0.5},
                      OnsetRow{48000, Before::silence, 0.5}, OnsetRow{96000, Before::silence, 0.5},
                      OnsetRow{44100, Before::silence, 5}, OnsetRow{96000, Before::silence, 5},
                      OnsetRow{44100, Before::gate, 0.5}, OnsetRow{48000, Before::gate, 0.5},
                      OnsetRow{96000, Before::gate, 0.5}, OnsetRow{44100, Before::reset, 0},
                      OnsetRow{48000, Before::reset, 0}, OnsetRow{96000, Before::reset, 0}));
