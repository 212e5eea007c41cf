#pragma once
// Time-domain pitch-period detector after Gold and Rabiner's parallel processing method:
// the band-limited voice yields six measurements at every peak and valley, six period
// estimators turn them into rough periods, and the candidate that agrees with the most
// of the 36 current, previous and summed estimates is the decision.

#include "tormel/dsp/roughpitch.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/dsp/iir.h"

#include <cstdint>

namespace tormel {

// The outcome of scoring one candidate matrix (6 × 6, row r and column e at r·6 + e;
// column e belongs to estimator e, rows are A, B, C, A+B, B+C, A+B+C).
struct PeriodDecision
{
    bool found = false; // false when no hypothesis scored above −1000 (NaN scores)
    int hypothesis = -1;
    float score = -1000;
    float period = 0;     // the winner's period clamped to [0.0006377551, 0.025] s
    float confidence = 0; // 0 at a score of 3 or less, 1 at 5 or more
};

// Coincidence score of hypothesis period P against the matrix: the best of the four
// tolerance levels. NaN entries or a NaN P make a level NaN, and a NaN level never wins.
float scorePeriodHypothesis(const float* candidates, float P);

// Scores hypotheses 0 to 5 (P = row 0 of each column); the first strictly best wins. A
// column of zeros (an estimator without a say) proposes no hypothesis and adds to none. A
// column whose rows 0 and 2 agree within 3.75 % of row 0 while row 1 differs from row 0
// by more than 15 % of it (an estimator alternating between two intervals) proposes no
// hypothesis but adds to all.
PeriodDecision decidePeriod(const float* candidates);

class GoldRabinerDetector
{
public:
    static constexpr float kMinPeriod = 0.0006377551f; // 1568 Hz
    static constexpr float kMaxPeriod = 0.025f;        // 40 Hz

    GoldRabinerDetector() = default;
    GoldRabinerDetector(const GoldRabinerDetector&) = delete;
    GoldRabinerDetector& operator=(const GoldRabinerDetector&) = delete;

    // Owner's reset (audio thread): designs the filters for this rate, restarts every
    // state as in a new detector and sizes the work array to maxFrames.
    void initialize(float sampleRate, int maxFrames);

    // Audio thread. Per input sample: voiced flag (0 or 1), period in seconds and
    // confidence in [0, 1] (its smoothing low-pass may overshoot that by a few per
    // cent right after a jump). Zero frames do nothing. Blocks longer than the last initialize's maxFrames are
    // taken in pieces of that size.
    // Non-finite input: the block (piece) it arrives in finds no usable extrema, and at
    // its end every filter and peak state it spoiled restarts from silence, so the next
    // finite block is tracked as after a pause; period and confidence stay finite. A
    // decision whose scores are all NaN keeps the period and sets the confidence to 0.
    void nextBuffer(const float* input, uint8_t* voiced, float* period, float* confidence, int frames);

    // nextBuffer followed by alongside.nextBuffer(input, alongsideOutput, frames,
    // alongsideCoeffs), bit for bit: the caller's own filter on the same input, run in the
    // band filters' pass. alongsideOutput must not overlap input.
    void nextBufferAlongside(const float* input, uint8_t* voiced, float* period, float* confidence, int frames,
                             vexal::BiquadState& alongside, vexal::BiquadCoeffs alongsideCoeffs,
                             float* alongsideOutput);

    // One band-limited sample: updates the decision, writes the current period and
    // confidence and answers the voiced flag.
    bool nextSample(float x, float& periodOut, float& confidenceOut);

    // Frees the work array early (the destructor frees it too); until the next
    // initialize nothing is analysed.
    void release();

    // Read-only views of the decision state.
    float period() const { return period_; }
    float confidence() const { return confidence_; }
    int direction() const { return state_; } // 0 unknown, 1 rising, 2 falling
    const PeriodEstimator& estimator(int k) const { return estimators_[k]; }
    const float* candidates() const { return candidates_; }

private:
    void filterBlock(const float* input, uint8_t* voiced, float* period, float* confidence, int frames,
                     vexal::BiquadState* alongside, const vexal::BiquadCoeffs& alongsideCoeffs,
                     float* alongsideOutput);
    void clearNonFinite();

    int state_ = 0;
    float previous_ = 0;
    float lastPeak_ = 0;
    float lastValley_ = 0;
    float period_ = 0.007f;
    float confidence_ = 0;
    int lastVoter_ = -1;      // of the last decision's voters, the one whose say ends last
    float rawConfidence_ = 0; // the decision's confidence at the last sample filtered
    float sampleRate_ = 0;
    vexal::BiquadCoeffs highPassCoeffs_;
    vexal::BiquadState highPass_[2];
    vexal::BiquadCoeffs lowPassCoeffs_;
    vexal::BiquadState lowPass_[3];
    vexal::BiquadState periodLowPass_;
    vexal::BiquadCoeffs periodLowPassCoeffs_;
    vexal::BiquadState confidenceLowPass_;
    vexal::BiquadCoeffs confidenceLowPassCoeffs_;
    PeriodEstimator estimators_[6];
    Smoother confidenceSmoother_;
    Smoother periodSmoother_;
    alignas(16) float candidates_[36] = {};
    vexal::AlignedBuffer<float> scratch_{16}; // the band-limited block
    int scratchFrames_ = 0;                    // 0 until initialize has sized scratch_
};

} // namespace tormel
