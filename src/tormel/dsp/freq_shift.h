#pragma once
// Single-sideband frequency shifter: two chains of first-order allpass sections split the
// input into a quadrature pair, an oscillator that follows a per-sample control frequency
// turns the pair into the input moved up by ratio × freq hertz, added into an output.

namespace tormel {

// A plain record: its owner (the voice processing) sizes and frees the work arrays and
// sets the oscillator fields at its reset, through the helpers below.
struct FrequencyShifter
{
    static constexpr int kSections = 12; // 0-5 chain A, 6-11 chain B

    float allpassCoeffs[kSections] = {};
    float allpassLastInput[kSections] = {};
    float allpassLastOutput[kSections] = {};

    float phaseScale = 0; // radians per sample per hertz: 2π / sampleRate
    double phase = 0;     // radians, within [−π, π] between calls

    // Work arrays of the owner's largest block, 16-byte aligned.
    float* chainBOutput = nullptr;
    float* chainAOutput = nullptr;
    float* sineBuffer = nullptr;
    float* cosineBuffer = nullptr;

    FrequencyShifter() = default;
    ~FrequencyShifter() { release(); }
    FrequencyShifter(const FrequencyShifter&) = delete;
    FrequencyShifter& operator=(const FrequencyShifter&) = delete;

    // Owner's reset (audio thread). Designs the sections for this rate and clears their
    // memory; leaves the oscillator and the work arrays alone.
    void initialize(float sampleRate);

    // Owner's reset. (Re)sizes the four work arrays to maxFrames floats; throws
    // nxm::OutOfMemoryError when that fails.
    void resizeWorkBuffers(int maxFrames);

    // Frees the four work arrays once (chainBOutput, chainAOutput, sineBuffer,
    // cosineBuffer); a second call finds nothing to free.
    void release();

    // Audio thread. Adds frames samples of the shifted input, times gain, into output.
    // freq is the control frequency in hertz per sample; frames must not exceed the
    // work arrays. A gain of 0 or NaN, or zero frames, return at once with nothing
    // moved. A section state or phase made non-finite by non-finite input or control
    // restarts at zero after the block instead of staying NaN.
    void nextBuffer(const float* input, float* output, const float* freq, int frames, float ratio, float gain);

    // The oscillator step of nextBuffer: advances phase by freq[i] · ratio · phaseScale
    // before each sample, writes the sines and cosines, and wraps phase into [−π, π].
    void renderOscillator(const float* freq, float ratio, float* sineOut, float* cosineOut, int frames);
};

// Sine and cosine of a double angle, each the float nearest to the exact value (but for
// values within the double rounding error of a float midpoint). Pure; any angle.
void sinCosFloat(double angle, float& sine, float& cosine);

} // namespace tormel
