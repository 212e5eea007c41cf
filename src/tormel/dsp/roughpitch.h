#pragma once
// The elementary pieces of the pitch detector: a one-pole follower with separate rise and
// fall rates, and the pulse detector that turns one stream of peak measurements into a
// rough period estimate.

#include <cmath>

namespace tormel {

// One-pole follower of a target. Plain record; its owner sets the coefficients.
struct Smoother
{
    float value = 0;
    float riseCoef = 1;
    float fallCoef = 1;

    // 1 − e^(−1/(T·R)) for a time constant of T seconds at R updates per second,
    // rounded to float; T = 0 gives exactly 1 (an instant step).
    static float coefficient(double seconds, double updatesPerSecond);

    // One step towards target; returns the new value. A NaN target changes nothing.
    // Inline: the detector runs two of these on every sample.
    float step(float target)
    {
        const float d = target - value;
        // The coefficient picked first: a difference neither above nor below 0 is 0 or NaN.
        float coef;
        if (d > 0.0f)
            coef = riseCoef;
        else if (d < 0.0f)
            coef = fallCoef;
        else
            return value;
        if (std::fabs(d) < 1e-10f) {
            value = target;
            return value;
        }
        value = float(double(value) + double(d) * double(coef));
        return value;
    }
};

// A pulse detector with blanking and an exponentially running-down threshold, whose
// pulse intervals feed a running period average (seconds).
//
// Only an interval between two pulses of one sound is a period. The timing starts (the
// pulse opens the first interval and no interval ends) at the first pulse after
// initialize; at a pulse after a gap, which is more than four average periods (at most
// 50 ms) since the last pulse, or more than 50 ms while the first interval is still open;
// and, while the estimator has no say yet, at a pulse more than kSwelling times the
// strongest one since the timing started. The first interval then replaces the average
// instead of entering it, and the estimator has a say in the decision from its second
// interval on, until it has been silent for more than four average periods (at most
// 50 ms).
struct PeriodEstimator
{
    // No interval longer than this is a period (twice the longest the detector reports).
    static constexpr float kLongestInterval = 0.05f;
    // Silence for more than this many average periods ends a sound for the estimator.
    static constexpr float kSilentPeriods = 4.0f;

    // Intervals an estimator measures after a start before it votes: the first of a
    // sound is often shortened by the band-limiting filters' onset.
    static constexpr int kVoteAfter = 2;

    // A pulse this much above the strongest since the timing started is a sound still
    // swelling (a note's attack, the band filters' onset): its intervals are short of the
    // period, and on a vowel's formant ripple they would lock the estimator onto it.
    static constexpr float kSwelling = 1.1f;

    float averagePeriod = 0.007f;
    float elapsed = 0;    // since the last pulse
    float sampleTime = 0; // 1 / sampleRate
    float sampleRate = 0;
    float level = 0; // the threshold a measurement must exceed
    float decay = 0; // applied to level every sample
    float blanking = 0; // no pulse is accepted this long after one
    float previousPeriod1 = 0.007f;
    float previousPeriod2 = 0.007f;
    int warmup = 1; // reaches 0 at the first pulse
    int intervals = -1; // measured since the timing started; -1: the next pulse starts it
    float strongestPulse = 0; // the largest measurement accepted since the timing started

    // The detector's initialize (audio thread): back to the state before any pulse.
    void initialize(float sampleRate);

    // True when the average measures the present sound: two intervals have ended since
    // the timing started, and the estimator has fired within the last four average
    // periods (at most 50 ms).
    bool votes() const { return intervals >= kVoteAfter && !(elapsed > silenceLimit()); }

    // Audio thread, once per sample with that sample's measurement (0 when there is
    // none). True when the estimator accepts a pulse here.
    bool feed(float m)
    {
        elapsed = elapsed + sampleTime;
        level = level * decay;
        level = (level + 1e-10f) - 1e-10f; // a decaying threshold must not sink into denormals
        if (blanking > elapsed)
            return false;
        if (!(m > level))
            return false;
        acceptPulse(m);
        return true;
    }

    // How long after a pulse the estimator keeps its say: four average periods, at most
    // the longest interval.
    float silenceLimit() const
    {
        const float limit = averagePeriod * kSilentPeriods;
        return limit < kLongestInterval ? limit : kLongestInterval;
    }

private:
    void acceptPulse(float m);

    // Threshold decay (a time constant of 1.375 periods) and blanking (0.37 periods)
    // for the current average, taken as at most 10 ms. While the timing has just been
    // started by a pulse (no interval has ended since) the threshold decays as for 10 ms:
    // the average is then the last sound's or a swelling onset's, and a fast decay set by
    // a short one lets the new sound's formant ripple through as pulses.
    void adaptToPeriod();
};

} // namespace tormel
