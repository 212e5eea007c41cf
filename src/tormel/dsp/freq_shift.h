#pragma once
// Single-sideband frequency shifter: two chains of first-order allpass sections split the
// input into a quadrature pair, an oscillator that follows a per-sample control frequency
// turns the pair into the input moved up by ratio × freq hertz, added into an output.

#include "vexal/core/alignedbuf.h"

#include <cstddef>
#include <span>

namespace tormel {

class FrequencyShifter
{
public:
    static constexpr int kSections = 12; // 0-5 chain A, 6-11 chain B

    FrequencyShifter() = default;
    FrequencyShifter(const FrequencyShifter&) = delete;
    FrequencyShifter& operator=(const FrequencyShifter&) = delete;

    // Owner's reset (audio thread): designs the sections for this rate, sets the
    // oscillator's step for it, restarts from silence at phase 0 and sizes the work arrays
    // for blocks of up to maxFrames. Throws nxm::OutOfMemoryError when they cannot grow.
    void prepare(float sampleRate, int maxFrames);

    // Back to silence with the same design and work arrays: every section cleared and
    // the oscillator restarted at startPhase (radians, within [−π, π]).
    void reset(double startPhase = 0);

    // Audio thread. Adds frames samples of the shifted input, times gain, into output.
    // freq is the control frequency in hertz per sample; frames must not exceed the
    // last prepare's maxFrames. A gain of 0 or NaN, or zero frames, return at once with
    // nothing moved. A section state or phase made non-finite by non-finite input or
    // control restarts at zero after the block instead of staying NaN.
    void nextBuffer(const float* input, float* output, const float* freq, int frames, float ratio, float gain);

    // The nextBuffer calls of four shifters, 0 to 3 in this order, with the same input,
    // output and control, each with its own ratio and gain: the output, states, phases
    // and work arrays are bit for bit those of the four calls. The chains of the moving
    // shifters run side by side. frames must not exceed any of the four's maxFrames, and
    // output must overlap neither input nor freq.
    static void nextBufferOfFour(FrequencyShifter (&shifters)[4], const float* input, float* output,
                                 const float* freq, int frames, const float (&ratios)[4], const float (&gains)[4]);

    // filterChains of the shifters marked in run, side by side, bit for bit as one call
    // each; the others are left as they are.
    static void filterChainsOfFour(FrequencyShifter (&shifters)[4], const float* input, int frames,
                                   const bool (&run)[4]);

    // The allpass step of nextBuffer: both chains over frames samples of input into the
    // chain work arrays, then the section states flushed. Frames must not exceed the last
    // prepare's maxFrames; zero frames still flush.
    void filterChains(const float* input, int frames);

    // The oscillator step of nextBuffer: advances phase by freq[i] · ratio · phaseScale
    // before each sample, writes the sines and cosines, and wraps phase into [−π, π].
    void renderOscillator(const float* freq, float ratio, float* sineOut, float* cosineOut, int frames);

    // Read-only views of the state.
    std::span<const float, kSections> allpassCoeffs() const { return allpassCoeffs_; }
    std::span<const float, kSections> allpassLastInput() const { return allpassLastInput_; }
    std::span<const float, kSections> allpassLastOutput() const { return allpassLastOutput_; }
    float phaseScale() const { return phaseScale_; } // radians per sample per hertz: 2π / sampleRate
    double phase() const { return phase_; }          // radians, within [−π, π] between calls
    int maxFrames() const { return maxFrames_; }
    // The work arrays as the last nextBuffer left them (maxFrames floats each).
    std::span<const float> chainAOutput() const { return {chainAOutput_.data(), size_t(maxFrames_)}; }
    std::span<const float> chainBOutput() const { return {chainBOutput_.data(), size_t(maxFrames_)}; }

private:
    void design(float sampleRate);
    // The mix step of nextBuffer: the work arrays' shifted signal times gain added into output.
    void addShifted(float* output, int frames, float gain) const;
    // first.addShifted and then second.addShifted, in one pass.
    static void addShiftedPair(const FrequencyShifter& first, const FrequencyShifter& second, float* output,
                               int frames, float firstGain, float secondGain);

    float allpassCoeffs_[kSections] = {};
    float allpassLastInput_[kSections] = {};
    float allpassLastOutput_[kSections] = {};

    float phaseScale_ = 0;
    double phase_ = 0;

    // 16-byte aligned; their contents carry nothing from block to block.
    vexal::AlignedBuffer<float> chainBOutput_{16};
    vexal::AlignedBuffer<float> chainAOutput_{16};
    vexal::AlignedBuffer<float> sineBuffer_{16};
    vexal::AlignedBuffer<float> cosineBuffer_{16};
    int maxFrames_ = 0;
};

// Sine and cosine of a double angle, each the float nearest to the exact value (but for
// values within the double rounding error of a float midpoint). Pure; any angle.
void sinCosFloat(double angle, float& sine, float& cosine);

} // namespace tormel
