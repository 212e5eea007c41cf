#include "tormel/dsp/roughpitch.h"

#include <cmath>

namespace tormel {

float Smoother::coefficient(double seconds, double updatesPerSecond)
{
    if (seconds == 0)
        return 1.0f;
    // expm1 keeps the digits of a tiny 1 − e^(−x) that 1 − exp would cancel away.
    return float(-std::expm1(-1.0L / ((long double)seconds * (long double)updatesPerSecond)));
}

void PeriodEstimator::initialize(float rate)
{
    averagePeriod = 0.007f;
    previousPeriod1 = 0.007f;
    previousPeriod2 = 0.007f;
    elapsed = 0;
    level = 0;
    strongestPulse = 0;
    warmup = 1;
    intervals = -1;
    sampleTime = 1.0f / rate;
    sampleRate = rate;
    adaptToPeriod();
}

void PeriodEstimator::acceptPulse(float m)
{
    level = m;
    if (warmup > 0)
        --warmup;
    // The first interval is timed from this pulse on; the average stays as it was.
    const bool gap = intervals > 0 ? elapsed > silenceLimit() : elapsed > kLongestInterval;
    const bool swelling = intervals < kVoteAfter && m > strongestPulse * kSwelling;
    strongestPulse = m > strongestPulse ? m : strongestPulse;
    if (intervals < 0 || gap || swelling) {
        intervals = 0;
        strongestPulse = m;
        elapsed = 0;
        adaptToPeriod();
        return;
    }
    previousPeriod2 = previousPeriod1;
    previousPeriod1 = averagePeriod;
    averagePeriod = intervals == 0 ? elapsed : elapsed * 0.75f + averagePeriod * 0.25f;
    if (intervals < 1000)
        ++intervals;
    elapsed = 0;
    adaptToPeriod();
}

void PeriodEstimator::adaptToPeriod()
{
    const float p = averagePeriod > 0.01f ? 0.01f : averagePeriod; // a NaN average stays NaN
    const float q = intervals == 0 ? 0.01f : p;
    const long double x = -1.0L / ((long double)q * 1.375L * (long double)sampleRate);
    decay = float(1.0 - double(-std::expm1(x)));
    blanking = p * 0.37f;
}

} // namespace tormel
