#pragma once
// Second-order recursive filter: cookbook coefficient design and a block filter that
// reads and writes float samples while keeping its memory in double.

namespace vexal {

// Stored and passed as a plain int: values outside the list are legal and design to NaN.
enum class BiquadType : int {
    lowPass = 0,
    highPass = 1,
    bandPass = 2,
    notch = 3,
    peak = 4,
    lowShelf = 5,
    highShelf = 6,
};

// Normalised by a0: y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2].
struct BiquadCoeffs
{
    float b0 = 0;
    float b1 = 0;
    float b2 = 0;
    float a1 = 0;
    float a2 = 0;
};

// Design after the Audio EQ Cookbook, bandwidth as Q. gainDB matters only for the peak
// and the shelves; an unknown type answers five NaN coefficients.
BiquadCoeffs makeBiquad(BiquadType type, double frequency, double sampleRate, double gainDB, double Q);

// The filter's memory. Its owner zeroes it (value-initialise or reset()) to start from
// silence; nothing else resets it, so coefficients may change between blocks.
struct BiquadState
{
    double x1 = 0; // previous input
    double x2 = 0; // input before that
    double y1 = 0; // previous output, unrounded
    double y2 = 0; // output before that

    void reset() { x1 = x2 = y1 = y2 = 0; }

    // Audio thread. Filters frames samples; input and output may be the same array.
    // At the end of the call decaying tails are flushed to exact zero, and a state made
    // NaN or infinite by non-finite input restarts from silence for the next call.
    // Zero frames leave everything untouched.
    void nextBuffer(const float* input, float* output, int frames, BiquadCoeffs coeffs);
};

// count filters one after the other over one block in a single pass, bit for bit the same
// as states[k]->nextBuffer(k == 0 ? input : output, output, frames, coeffs[k]) for k = 0
// to count − 1 (each state flushed at the end as there). input and output may be the same
// array; zero frames or a count below 1 leave everything untouched.
void nextBufferCascade(BiquadState* const* states, const BiquadCoeffs* coeffs, int count, const float* input,
                       float* output, int frames);

// nextBufferCascade followed by alongside->nextBuffer(input, alongsideOutput, frames,
// alongsideCoeffs), bit for bit, with the extra filter run in the cascade's pass where it
// has room. alongsideOutput must overlap neither input nor output.
void nextBufferCascadeAlongside(BiquadState* const* states, const BiquadCoeffs* coeffs, int count,
                                const float* input, float* output, int frames, BiquadState* alongside,
                                BiquadCoeffs alongsideCoeffs, float* alongsideOutput);

// Two filters over two signals side by side, bit for bit as
// states[k]->nextBuffer(inputs[k], outputs[k], frames, coeffs[k]) for k = 0 and 1. Each
// output may be its own input; the two signals must not overlap otherwise.
void nextBufferPair(BiquadState* const (&states)[2], const BiquadCoeffs (&coeffs)[2],
                    const float* const (&inputs)[2], float* const (&outputs)[2], int frames);

} // namespace vexal
