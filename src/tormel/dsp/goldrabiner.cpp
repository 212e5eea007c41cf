#include "tormel/dsp/goldrabiner.h"

#include "nxm/math/funcs.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace tormel {

namespace {

constexpr double kButterworthQ = 0.7071067811865476;

// The four tolerance levels: a candidate within 3.75 % · (1 / factor) of P still counts.
constexpr float kLevelFactors[4] = {1.0f, 0.5f, 0.33333331f, 0.25f};
constexpr float kLevelBiases[4] = {-2.0f, -3.0f, -6.0f, -8.0f};
static_assert(std::bit_cast<uint32_t>(0.33333331f) == 0x3EAAAAAAu, "the third factor is one ulp below 1/3");

constexpr float kNoScore = -1000.0f;

// With a period near N + ½ samples successive peaks of a steady tone alternate in height
// by a sampling-grid amount (a few 1e-4 of the swing). Taken as pulses, those differences
// make the peak-to-peak estimators report two periods and the decision lock an octave
// low, so a peak-to-peak or valley-to-valley difference counts only above this fraction
// of the peak-to-valley swing measured at the same extremum.
constexpr float kGridFloor = 0.01f;

inline float aboveGridFloor(float difference, float swing)
{
    return difference > kGridFloor * swing ? difference : 0.0f;
}

// An estimator that fires twice per period (on a vowel's strong harmonic, as the sound
// swells) alternates between two intervals: its current and second previous periods agree
// within the finest tolerance and its previous one is off by more than the coarsest. Its
// current period is then part of one, and its sums still count for the whole.
inline bool alternates(float current, float previous1, float previous2)
{
    return std::fabs(current - previous2) <= 0.0375f * current && std::fabs(current - previous1) > 0.15f * current;
}

} // namespace

float scorePeriodHypothesis(const float* candidates, float P)
{
    const float w = 1.0f / (P * 0.0375f);
    const __m128 p = _mm_set1_ps(P);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 distance[9];
    for (int q = 0; q < 9; ++q)
        distance[q] = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(candidates + 4 * q), p), absMask);

    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    float best = kNoScore;
    for (int level = 0; level < 4; ++level) {
        const __m128 wl = _mm_set1_ps(w * kLevelFactors[level]);
        // Lane j sums the entries whose index is j modulo 4.
        __m128 sums = zero;
        for (int q = 0; q < 9; ++q) {
            const __m128 t = _mm_sub_ps(one, _mm_mul_ps(distance[q], wl));
            // maxps answers its second operand when either is NaN: NaN must survive.
            sums = _mm_add_ps(sums, _mm_max_ps(zero, t));
        }
        alignas(16) float s[4];
        _mm_store_ps(s, sums);
        const float score = ((s[0] + s[2]) + (s[1] + s[3])) + kLevelBiases[level];
        if (score > best)
            best = score;
    }
    return best;
}

PeriodDecision decidePeriod(const float* candidates)
{
    PeriodDecision d;
    for (int k = 0; k < 6; ++k) {
        if (!(candidates[k] > 0))
            continue; // an estimator without a say proposes nothing
        if (alternates(candidates[k], candidates[6 + k], candidates[12 + k]))
            continue;
        const float score = scorePeriodHypothesis(candidates, candidates[k]);
        if (score > d.score) {
            d.found = true;
            d.hypothesis = k;
            d.score = score;
        }
    }
    if (d.found) {
        d.period = nxm::clamp(candidates[d.hypothesis], GoldRabinerDetector::kMinPeriod,
                              GoldRabinerDetector::kMaxPeriod);
        d.confidence = nxm::clamp((nxm::clamp(d.score, 3.0f, 5.0f) - 3.0f) * 0.5f, 0.0f, 1.0f);
    }
    return d;
}

void GoldRabinerDetector::initialize(float sampleRate, int maxFrames)
{
    sampleRate_ = sampleRate;
    highPassCoeffs_ = vexal::makeBiquad(vexal::BiquadType::highPass, 103.6, sampleRate, 0, kButterworthQ);
    lowPassCoeffs_ = vexal::makeBiquad(vexal::BiquadType::lowPass, 750, sampleRate, 0, kButterworthQ);

    for (PeriodEstimator& e : estimators_)
        e.initialize(sampleRate);
    // The voiced flag waits for estimator 2, and a steady low tone rises from peak to peak
    // only within its first period or two, often inside the first blanking; after that the
    // grid floor keeps it silent. So the peak-to-peak estimators take their first pulse
    // unblanked.
    estimators_[2].blanking = estimators_[5].blanking = 0;

    const int frames = maxFrames > 0 ? maxFrames : 0;
    scratchFrames_ = 0; // until it has grown
    scratch_.resize(size_t(frames));
    scratchFrames_ = frames;

    confidenceSmoother_ = {0, Smoother::coefficient(0.001f, sampleRate), Smoother::coefficient(0.001f, sampleRate)};
    periodSmoother_ = {0, Smoother::coefficient(0.01f, sampleRate), Smoother::coefficient(0.001f, sampleRate)};

    periodLowPassCoeffs_ = vexal::makeBiquad(vexal::BiquadType::lowPass, 200, sampleRate, 0, kButterworthQ);
    confidenceLowPassCoeffs_ = vexal::makeBiquad(vexal::BiquadType::lowPass, 100, sampleRate, 0, kButterworthQ);

    previous_ = 0;
    period_ = 0.007f;
    confidence_ = 0;
    lastVoter_ = -1;
    rawConfidence_ = 0;
    lastPeak_ = 0;
    lastValley_ = 0;
    for (vexal::BiquadState& s : highPass_)
        s.reset();
    for (vexal::BiquadState& s : lowPass_)
        s.reset();
    periodLowPass_.reset();
    confidenceLowPass_.reset();
    state_ = 0;
    for (float& c : candidates_)
        c = 0;
}

void GoldRabinerDetector::release()
{
    scratch_.destroy();
    scratchFrames_ = 0;
}

bool GoldRabinerDetector::nextSample(float x, float& periodOut, float& confidenceOut)
{
    float m[6] = {0, 0, 0, 0, 0, 0};
    if (state_ == 1 && x < previous_) {
        const float p = previous_;
        m[0] = p;
        m[1] = p - lastValley_;
        m[2] = aboveGridFloor(p - lastPeak_, m[1]);
        lastPeak_ = p;
        state_ = 2;
    } else if (state_ == 2 && x > previous_) {
        const float v = previous_;
        m[3] = -v;
        m[4] = lastPeak_ - v;
        m[5] = aboveGridFloor(lastValley_ - v, m[4]);
        lastValley_ = v;
        state_ = 1;
    } else if (state_ == 0) {
        if (x > previous_)
            state_ = 1;
        else if (x < previous_)
            state_ = 2;
    }
    previous_ = x;

    bool fired = false;
    for (int k = 0; k < 6; ++k)
        fired = estimators_[k].feed(m[k]) || fired; // every estimator runs every sample

    // The costly decision runs only at pulses.
    if (fired) {
        lastVoter_ = -1;
        float longest = 0;
        for (int e = 0; e < 6; ++e) {
            // A column of zeros coincides with no period: a stale or restarting estimator
            // would vote for a sound that is over.
            const bool votes = estimators_[e].votes();
            const float A = votes ? estimators_[e].averagePeriod : 0.0f;
            const float B = votes ? estimators_[e].previousPeriod1 : 0.0f;
            const float C = votes ? estimators_[e].previousPeriod2 : 0.0f;
            const float left = estimators_[e].silenceLimit() - estimators_[e].elapsed;
            if (votes && (lastVoter_ < 0 || left > longest)) {
                lastVoter_ = e;
                longest = left;
            }
            candidates_[0 * 6 + e] = A;
            candidates_[1 * 6 + e] = B;
            candidates_[2 * 6 + e] = C;
            candidates_[3 * 6 + e] = A + B;
            candidates_[4 * 6 + e] = B + C;
            candidates_[5 * 6 + e] = (A + B) + C;
        }
        const PeriodDecision d = decidePeriod(candidates_);
        if (d.found) {
            period_ = d.period;
            confidence_ = d.confidence;
        } else {
            // No estimator with a say, or only NaN scores: nothing supports any period.
            // Keep the last one but trust none, so that the voice effect holds its pitch
            // and fades the sub-voices.
            confidence_ = 0;
        }
    } else if (lastVoter_ >= 0 && !estimators_[lastVoter_].votes()) {
        // The last of the last decision's voters to fall silent has had no pulse for four
        // of its average periods (at most 50 ms): the sound is over, and its period is
        // trusted no more.
        lastVoter_ = -1;
        confidence_ = 0;
    }

    periodOut = period_;
    confidenceOut = confidence_;
    return state_ != 0 && estimators_[0].warmup == 0 && estimators_[1].warmup == 0 && estimators_[2].warmup == 0
           && estimators_[3].warmup == 0;
}

void GoldRabinerDetector::nextBuffer(const float* input, uint8_t* voiced, float* period, float* confidence,
                                     int frames)
{
    if (scratchFrames_ == 0) {
        // Not initialised for any block size: nothing can be analysed.
        for (int i = 0; i < frames; ++i) {
            voiced[i] = 0;
            period[i] = period_;
            confidence[i] = 0;
        }
        return;
    }
    for (int start = 0; start < frames; start += scratchFrames_) {
        const int n = frames - start < scratchFrames_ ? frames - start : scratchFrames_;
        filterBlock(input + start, voiced + start, period + start, confidence + start, n, nullptr, {}, nullptr);
    }
}

void GoldRabinerDetector::nextBufferAlongside(const float* input, uint8_t* voiced, float* period,
                                              float* confidence, int frames, vexal::BiquadState& alongside,
                                              vexal::BiquadCoeffs alongsideCoeffs, float* alongsideOutput)
{
    if (frames <= 0)
        return;
    if (frames > scratchFrames_) {
        // Taken in pieces (or not analysed at all): the caller's filter runs over the whole
        // block in one call, as it would on its own.
        nextBuffer(input, voiced, period, confidence, frames);
        alongside.nextBuffer(input, alongsideOutput, frames, alongsideCoeffs);
        return;
    }
    filterBlock(input, voiced, period, confidence, frames, &alongside, alongsideCoeffs, alongsideOutput);
}

void GoldRabinerDetector::filterBlock(const float* input, uint8_t* voiced, float* period, float* confidence,
                                      int frames, vexal::BiquadState* alongside,
                                      const vexal::BiquadCoeffs& alongsideCoeffs, float* alongsideOutput)
{
    // The two high-passes and three low-passes in one pass, each flushing its own state;
    // the caller's filter rides along.
    float* const scratch = scratch_.data();
    vexal::BiquadState* const band[5] = {&highPass_[0], &highPass_[1], &lowPass_[0], &lowPass_[1], &lowPass_[2]};
    const vexal::BiquadCoeffs bandCoeffs[5] = {highPassCoeffs_, highPassCoeffs_, lowPassCoeffs_, lowPassCoeffs_,
                                               lowPassCoeffs_};
    vexal::nextBufferCascadeAlongside(band, bandCoeffs, 5, input, scratch, frames, alongside, alongsideCoeffs,
                                      alongsideOutput);

    // Rising periods (falling pitch) follow with 10 ms, falling ones with 1 ms; the two
    // smoothers take each sample's decision as it is made.
    // A period trusted after a stretch of none is no glide from the last one: the
    // smoother starts at it.
    for (int i = 0; i < frames; ++i) {
        float p, c;
        voiced[i] = nextSample(scratch[i], p, c) ? 1 : 0;
        if (c > 0 && !(rawConfidence_ > 0))
            periodSmoother_.value = p;
        rawConfidence_ = c;
        period[i] = periodSmoother_.step(p);
        confidence[i] = confidenceSmoother_.step(c);
    }
    // The two output low-passes side by side, then the floor (maxps keeps a NaN period).
    vexal::BiquadState* const outputFilters[2] = {&periodLowPass_, &confidenceLowPass_};
    const vexal::BiquadCoeffs outputCoeffs[2] = {periodLowPassCoeffs_, confidenceLowPassCoeffs_};
    vexal::nextBufferPair(outputFilters, outputCoeffs, {period, confidence}, {period, confidence}, frames);
    const __m128 floor = _mm_set1_ps(kMinPeriod);
    int i = 0;
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(period + i, _mm_max_ps(floor, _mm_loadu_ps(period + i)));
    for (; i < frames; ++i)
        if (period[i] < kMinPeriod)
            period[i] = kMinPeriod;

    clearNonFinite();
}

// Non-finite input leaves its block without usable extrema; the filters restart from
// silence by themselves, and any peak, valley or threshold it made infinite is cleared
// here, so the next finite block is tracked as after a pause.
void GoldRabinerDetector::clearNonFinite()
{
    if (!std::isfinite(previous_))
        previous_ = 0;
    if (!std::isfinite(lastPeak_))
        lastPeak_ = 0;
    if (!std::isfinite(lastValley_))
        lastValley_ = 0;
    for (PeriodEstimator& e : estimators_) {
        if (!std::isfinite(e.level))
            e.level = 0;
        if (!std::isfinite(e.strongestPulse))
            e.strongestPulse = 0;
    }
}

} // namespace tormel
