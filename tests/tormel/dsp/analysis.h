#pragma once
// Signal helpers for the DSP tests: sine generation and the amplitude and phase of one
// frequency component, measured by projection.

#include <cmath>
#include <cstddef>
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

} // namespace dsptest
