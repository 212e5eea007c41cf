#pragma once
// Signal helpers for the DSP tests: sine generation and the amplitude and phase of one
// frequency component, measured by projection.

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace dsptest {

constexpr double kPi = 3.14159265358979323846;

// x[i] ≈ amplitude · sin(2π f i / sampleRate + phase).
struct Tone
{
    double amplitude;
    double phase;
};

// Projection over x[start, start + count). Exact (no leakage) for every component
// with a whole number of cycles in the window; i counts from the start of x.
inline Tone measureTone(const std::vector<float>& x, size_t start, size_t count, double f, double sampleRate)
{
    double sc = 0, ss = 0;
    for (size_t i = start; i < start + count; ++i) {
        const double ph = 2 * kPi * f * double(i) / sampleRate;
        sc += double(x[i]) * std::cos(ph);
        ss += double(x[i]) * std::sin(ph);
    }
    return {2 * std::hypot(sc, ss) / double(count), std::atan2(sc, ss)};
}

inline std::vector<float> sine(size_t n, double f, double sampleRate, double amplitude, double phase = 0)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2 * kPi * f * double(i) / sampleRate + phase));
    return x;
}

// Angle a − b folded into (−π, π].
inline double angleDifference(double a, double b)
{
    return std::remainder(a - b, 2 * kPi);
}

// The steady test tones of the pitch sweeps, at peak amplitudes near 0.4 to 0.6.
enum class Wave { sine, threeHarmonics, sawtooth };

inline const char* waveName(Wave w)
{
    return w == Wave::sine ? "sine" : w == Wave::threeHarmonics ? "three harmonics" : "sawtooth";
}

// Polynomial correction of a unit step at phase t (in periods, [0, 1)) for a phase step
// dt: removes most of the aliasing of a naive sawtooth's jump.
inline double polyBlep(double t, double dt)
{
    if (t < dt) {
        const double x = t / dt;
        return x + x - x * x - 1;
    }
    if (t > 1 - dt) {
        const double x = (t - 1) / dt;
        return x * x + x + x + 1;
    }
    return 0;
}

// sine: 0.4 sin; three harmonics: 0.4/k sin(k·), k = 1 to 3; sawtooth: a rising ramp from
// −0.4 to 0.4 that drops once per period, band-limited by polyBlep, whose fundamental is
// 0.8/π ≈ 0.25. The start is `startCycles` periods into the wave.
inline std::vector<float> steadyTone(Wave w, size_t n, double f, double sampleRate, double startCycles = 0)
{
    std::vector<float> x(n);
    const double dt = f / sampleRate;
    for (size_t i = 0; i < n; ++i) {
        const double cycles = dt * double(i) + startCycles;
        const double ph = 2 * kPi * cycles;
        double s = 0;
        switch (w) {
        case Wave::sine: s = 0.4 * std::sin(ph); break;
        case Wave::threeHarmonics:
            s = 0.4 * (std::sin(ph) + std::sin(2 * ph) / 2 + std::sin(3 * ph) / 3);
            break;
        case Wave::sawtooth: {
            const double t = cycles - std::floor(cycles);
            s = 0.4 * (2 * t - 1 - polyBlep(t, dt));
            break;
        }
        }
        x[i] = float(s);
    }
    return x;
}

// Amplitude of the fundamental of steadyTone.
inline double fundamentalAmplitude(Wave w)
{
    return w == Wave::sawtooth ? 0.8 / kPi : 0.4;
}

// The tones of the pitch sweeps in whole hertz: every one from 40 to 60 Hz, the lowest,
// where a detector may never start, and 1000 Hz; between them every step-th from 40 Hz,
// step being KES_SWEEP_STEP when set (1 for the whole sweep) or defaultStep.
inline std::vector<int> sweepTones(int defaultStep)
{
    int step = defaultStep;
    if (const char* s = std::getenv("KES_SWEEP_STEP"))
        step = std::atoi(s) > 0 ? std::atoi(s) : 1;
    std::vector<int> tones;
    for (int hz = 40; hz <= 1000; ++hz)
        if (hz <= 60 || hz == 1000 || (hz - 40) % step == 0)
            tones.push_back(hz);
    return tones;
}

} // namespace dsptest
