#include "tormel/dsp/freq_shift.h"

#include <cmath>
#include <cstddef>
#include <emmintrin.h>

namespace tormel {

namespace {

// Pole frequencies of the sections before the common factor 15, in hertz.
constexpr double kPoles[FrequencyShifter::kSections] = {
    0.3609, 2.7412, 11.1573, 44.7581, 179.6242, 798.4578,    // chain A
    1.2524, 5.5671, 22.3423, 89.6271, 364.7914, 2770.1114}; // chain B

constexpr long double kTwoPiL = 6.283185307179586476925286766559005768L;
constexpr double kTwoPi = 6.283185307179586;

// π/2 in three pieces; the first two have 33 significant bits, so k · piece is exact
// for every quadrant count the fast path accepts.
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kRoundMagic = 0x1.8p52; // adding and removing it rounds to an integer
constexpr double kFastPathLimit = 1.0e5; // radians; far beyond any phase a block reaches

// Taylor terms in z = r², enough for |r| <= π/4 to stay below double rounding.
constexpr double kSin[7] = {-1.0 / 6.0,         1.0 / 120.0,           -1.0 / 5040.0,          1.0 / 362880.0,
                            -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0};
constexpr double kCos[7] = {1.0 / 24.0,          -1.0 / 720.0,           1.0 / 40320.0,
                            -1.0 / 3628800.0,    1.0 / 479001600.0,      -1.0 / 87178291200.0,
                            1.0 / 20922789888000.0};

// The scalar form, for single angles and block tails; sinCosReducedPair below is the
// same on two lanes. Valid for |x| <= kFastPathLimit.
inline void sinCosReduced(double x, float& sine, float& cosine)
{
    const double k = (x * kTwoOverPi + kRoundMagic) - kRoundMagic;
    const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const double z = r * r;
    double ps = kSin[6];
    for (int j = 5; j >= 0; --j)
        ps = ps * z + kSin[j];
    double pc = kCos[6];
    for (int j = 5; j >= 0; --j)
        pc = pc * z + kCos[j];
    const double s = r + r * z * ps;
    const double c = (1.0 - 0.5 * z) + z * z * pc;

    // Quadrant q: sin x = ±(q odd ? cos r : sin r), cos x = ±(q odd ? sin r : cos r).
    const int q = int(k) & 3;
    const bool odd = (q & 1) != 0;
    const double sinSign = (q & 2) ? -1.0 : 1.0;
    const double cosSign = ((q + 1) & 2) ? -1.0 : 1.0;
    sine = float((odd ? c : s) * sinSign);
    cosine = float((odd ? s : c) * cosSign);
}

// sinCosReduced on two angles at once, operation for operation the same, so that the
// results are bit for bit those of the scalar form.
inline void sinCosReducedPair(const double* x, float* sine, float* cosine)
{
    const __m128d v = _mm_loadu_pd(x);
    const __m128d magic = _mm_set1_pd(kRoundMagic);
    const __m128d k = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(v, _mm_set1_pd(kTwoOverPi)), magic), magic);
    __m128d r = _mm_sub_pd(v, _mm_mul_pd(k, _mm_set1_pd(kHalfPi1)));
    r = _mm_sub_pd(r, _mm_mul_pd(k, _mm_set1_pd(kHalfPi2)));
    r = _mm_sub_pd(r, _mm_mul_pd(k, _mm_set1_pd(kHalfPi3)));
    const __m128d z = _mm_mul_pd(r, r);
    __m128d ps = _mm_set1_pd(kSin[6]);
    __m128d pc = _mm_set1_pd(kCos[6]);
    // Unrolled, the terms become constant operands instead of a loop that loads and
    // broadcasts each of them again for every pair.
#pragma GCC unroll 6
    for (int j = 5; j >= 0; --j) {
        ps = _mm_add_pd(_mm_mul_pd(ps, z), _mm_set1_pd(kSin[j]));
        pc = _mm_add_pd(_mm_mul_pd(pc, z), _mm_set1_pd(kCos[j]));
    }
    const __m128d s = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), ps));
    const __m128d c = _mm_add_pd(_mm_sub_pd(_mm_set1_pd(1.0), _mm_mul_pd(_mm_set1_pd(0.5), z)),
                                 _mm_mul_pd(_mm_mul_pd(z, z), pc));

    // Quadrant bits widened to 64-bit lane masks.
    const __m128i q = _mm_shuffle_epi32(_mm_cvttpd_epi32(k), _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    const __m128d odd = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q, one), one));
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d sinFlip = _mm_and_pd(_mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q, two), two)), signBit);
    const __m128i q1 = _mm_add_epi32(q, one);
    const __m128d cosFlip = _mm_and_pd(_mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q1, two), two)), signBit);
    const __m128d sinR = _mm_or_pd(_mm_and_pd(odd, c), _mm_andnot_pd(odd, s));
    const __m128d cosR = _mm_or_pd(_mm_and_pd(odd, s), _mm_andnot_pd(odd, c));
    const __m128 sf = _mm_cvtpd_ps(_mm_xor_pd(sinR, sinFlip));
    const __m128 cf = _mm_cvtpd_ps(_mm_xor_pd(cosR, cosFlip));
    _mm_storel_pi(reinterpret_cast<__m64*>(sine), sf);
    _mm_storel_pi(reinterpret_cast<__m64*>(cosine), cf);
}

// Adding and removing 1e-10 turns a decaying denormal tail into exact zero; a value
// made non-finite by non-finite input would never recover and restarts at zero.
inline float flushed(float v)
{
    const float f = (v + 1e-10f) - 1e-10f;
    return std::isfinite(f) ? f : 0.0f;
}

// One first-order allpass section: the difference, the product, then the sum.
inline float section(float x, float c, float& lastIn, float& lastOut)
{
    const float y = (x - lastOut) * c + lastIn;
    lastIn = x;
    lastOut = y;
    return y;
}

// One chain of six sections over the whole block. The state lives in scalar locals so
// that it stays in registers: section k of sample i then overlaps section k − 1 of
// sample i + 1.
void runChain(const float* input, float* out, int frames, const float* coeffs, float* lastIn, float* lastOut)
{
    const float c0 = coeffs[0], c1 = coeffs[1], c2 = coeffs[2], c3 = coeffs[3], c4 = coeffs[4], c5 = coeffs[5];
    float i0 = lastIn[0], i1 = lastIn[1], i2 = lastIn[2], i3 = lastIn[3], i4 = lastIn[4], i5 = lastIn[5];
    float o0 = lastOut[0], o1 = lastOut[1], o2 = lastOut[2], o3 = lastOut[3], o4 = lastOut[4], o5 = lastOut[5];
    for (int i = 0; i < frames; ++i) {
        float x = input[i];
        x = section(x, c0, i0, o0);
        x = section(x, c1, i1, o1);
        x = section(x, c2, i2, o2);
        x = section(x, c3, i3, o3);
        x = section(x, c4, i4, o4);
        x = section(x, c5, i5, o5);
        out[i] = x;
    }
    lastIn[0] = i0, lastIn[1] = i1, lastIn[2] = i2, lastIn[3] = i3, lastIn[4] = i4, lastIn[5] = i5;
    lastOut[0] = o0, lastOut[1] = o1, lastOut[2] = o2, lastOut[3] = o3, lastOut[4] = o4, lastOut[5] = o5;
}

} // namespace

void sinCosFloat(double angle, float& sine, float& cosine)
{
    if (std::fabs(angle) <= kFastPathLimit) {
        sinCosReduced(angle, sine, cosine);
        return;
    }
    sine = float(std::sin(angle));
    cosine = float(std::cos(angle));
}

void FrequencyShifter::prepare(float sampleRate, int maxFrames)
{
    design(sampleRate);
    // 2π / rate in extended precision, rounded to double and then to float.
    phaseScale_ = float(double(kTwoPiL / (long double)sampleRate));
    reset();
    maxFrames_ = 0; // until every array has grown
    const size_t frames = size_t(maxFrames > 0 ? maxFrames : 0);
    for (vexal::AlignedBuffer<float>* b : {&chainBOutput_, &chainAOutput_, &sineBuffer_, &cosineBuffer_})
        b->resize(frames);
    maxFrames_ = int(frames);
}

void FrequencyShifter::reset(double startPhase)
{
    for (int k = 0; k < kSections; ++k) {
        allpassLastInput_[k] = 0;
        allpassLastOutput_[k] = 0;
    }
    phase_ = startPhase;
}

void FrequencyShifter::design(float sampleRate)
{
    const double sampleTime = double(1.0f / sampleRate);
    for (int k = 0; k < kSections; ++k) {
        const double r = double(1.0L / ((long double)kPoles[k] * 15.0L * kTwoPiL));
        const double w = 1.0 / r;
        const double c = w * 0.5 * sampleTime;
        allpassCoeffs_[k] = float(-(1.0 - c) / (1.0 + c));
    }
}

void FrequencyShifter::nextBuffer(const float* input, float* output, const float* freq, int frames, float ratio,
                                  float gain)
{
    // A silent voice costs nothing and stays frozen; NaN compares unequal to itself.
    if (gain == 0.0f || gain != gain || frames <= 0)
        return;

    filterChains(input, frames);
    renderOscillator(freq, ratio, sineBuffer_.data(), cosineBuffer_.data(), frames);
    addShifted(output, frames, gain);
}

void FrequencyShifter::addShifted(float* output, int frames, float gain) const
{
    const float* const chainA = chainAOutput_.data();
    const float* const chainB = chainBOutput_.data();
    const float* const sine = sineBuffer_.data();
    const float* const cosine = cosineBuffer_.data();
    // Four samples at a time, each lane operation for operation the scalar form below.
    const __m128 g = _mm_set1_ps(gain);
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 term = _mm_add_ps(_mm_mul_ps(_mm_load_ps(sine + i), _mm_load_ps(chainB + i)),
                                       _mm_mul_ps(_mm_load_ps(cosine + i), _mm_load_ps(chainA + i)));
        _mm_storeu_ps(output + i, _mm_add_ps(_mm_loadu_ps(output + i), _mm_mul_ps(term, g)));
    }
    for (; i < frames; ++i)
        output[i] = output[i] + ((sine[i] * chainB[i] + cosine[i] * chainA[i]) * gain);
}

void FrequencyShifter::nextBufferOfFour(FrequencyShifter (&shifters)[4], const float* input, float* output,
                                        const float* freq, int frames, const float (&ratios)[4],
                                        const float (&gains)[4])
{
    if (frames <= 0)
        return;
    bool run[4];
    for (int s = 0; s < 4; ++s)
        run[s] = !(gains[s] == 0.0f || gains[s] != gains[s]);
    // Every chain reads only input, so all of them may run before the first sum.
    filterChainsOfFour(shifters, input, frames, run);
    const FrequencyShifter* moving[4];
    float movingGains[4];
    int count = 0;
    for (int s = 0; s < 4; ++s) {
        if (!run[s])
            continue;
        FrequencyShifter& f = shifters[s];
        f.renderOscillator(freq, ratios[s], f.sineBuffer_.data(), f.cosineBuffer_.data(), frames);
        moving[count] = &f;
        movingGains[count++] = gains[s];
    }
    // The sums in shifter order, as the four calls add them, two shifters per pass.
    int s = 0;
    for (; s + 2 <= count; s += 2)
        addShiftedPair(*moving[s], *moving[s + 1], output, frames, movingGains[s], movingGains[s + 1]);
    if (s < count)
        moving[s]->addShifted(output, frames, movingGains[s]);
}

void FrequencyShifter::addShiftedPair(const FrequencyShifter& first, const FrequencyShifter& second, float* output,
                                      int frames, float firstGain, float secondGain)
{
    const float* const a0 = first.chainAOutput_.data();
    const float* const b0 = first.chainBOutput_.data();
    const float* const s0 = first.sineBuffer_.data();
    const float* const c0 = first.cosineBuffer_.data();
    const float* const a1 = second.chainAOutput_.data();
    const float* const b1 = second.chainBOutput_.data();
    const float* const s1 = second.sineBuffer_.data();
    const float* const c1 = second.cosineBuffer_.data();
    const __m128 g0 = _mm_set1_ps(firstGain), g1 = _mm_set1_ps(secondGain);
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 t0 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(s0 + i), _mm_load_ps(b0 + i)),
                                     _mm_mul_ps(_mm_load_ps(c0 + i), _mm_load_ps(a0 + i)));
        const __m128 t1 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(s1 + i), _mm_load_ps(b1 + i)),
                                     _mm_mul_ps(_mm_load_ps(c1 + i), _mm_load_ps(a1 + i)));
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(output + i), _mm_mul_ps(t0, g0));
        _mm_storeu_ps(output + i, _mm_add_ps(sum, _mm_mul_ps(t1, g1)));
    }
    for (; i < frames; ++i) {
        const float sum = output[i] + ((s0[i] * b0[i] + c0[i] * a0[i]) * firstGain);
        output[i] = sum + ((s1[i] * b1[i] + c1[i] * a1[i]) * secondGain);
    }
}

namespace {

// section() on four lanes: the difference, the product, then the sum.
inline __m128 section4(__m128 x, __m128 c, __m128 lastOut, __m128 lastIn)
{
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, lastOut), c), lastIn);
}

// flushed() on four lanes: a lane that is not finite after the flush becomes 0.
inline __m128 flushed4(__m128 v)
{
    const __m128 tiny = _mm_set1_ps(1e-10f);
    const __m128 f = _mm_sub_ps(_mm_add_ps(v, tiny), tiny);
    // f − f is 0 exactly when f is finite, NaN otherwise.
    return _mm_and_ps(f, _mm_cmpeq_ps(_mm_sub_ps(f, f), _mm_setzero_ps()));
}

// The state of one shifter per lane. A section's last input is the previous section's
// last output (the first sections' is the last input sample), so only the outputs are
// kept; the stored last inputs always equal them, flushed alike.
struct ChainLanes
{
    __m128 c[FrequencyShifter::kSections];
    __m128 o[FrequencyShifter::kSections];
    __m128 previous;

    // One sample through both chains of every lane.
    inline void step(__m128 x, __m128& outA, __m128& outB)
    {
        const __m128 a0 = section4(x, c[0], o[0], previous);
        const __m128 a1 = section4(a0, c[1], o[1], o[0]);
        const __m128 a2 = section4(a1, c[2], o[2], o[1]);
        const __m128 a3 = section4(a2, c[3], o[3], o[2]);
        const __m128 a4 = section4(a3, c[4], o[4], o[3]);
        const __m128 a5 = section4(a4, c[5], o[5], o[4]);
        const __m128 b0 = section4(x, c[6], o[6], previous);
        const __m128 b1 = section4(b0, c[7], o[7], o[6]);
        const __m128 b2 = section4(b1, c[8], o[8], o[7]);
        const __m128 b3 = section4(b2, c[9], o[9], o[8]);
        const __m128 b4 = section4(b3, c[10], o[10], o[9]);
        const __m128 b5 = section4(b4, c[11], o[11], o[10]);
        o[0] = a0, o[1] = a1, o[2] = a2, o[3] = a3, o[4] = a4, o[5] = a5;
        o[6] = b0, o[7] = b1, o[8] = b2, o[9] = b3, o[10] = b4, o[11] = b5;
        previous = x;
        outA = a5;
        outB = b5;
    }
};

} // namespace

void FrequencyShifter::filterChainsOfFour(FrequencyShifter (&shifters)[4], const float* input, int frames,
                                          const bool (&run)[4])
{
    int count = 0, only = 0;
    for (int s = 0; s < 4; ++s)
        if (run[s])
            ++count, only = s;
    if (count == 0)
        return;
    if (count == 1) {
        shifters[only].filterChains(input, frames); // one lane would cost more than the scalar chains
        return;
    }

    // The state goes into lanes and back four sections at a time, by transposition: the
    // scalar gather and scatter cost more than a short block's filtering.
    ChainLanes st;
    for (int g = 0; g < kSections; g += 4) {
        __m128 c0 = _mm_loadu_ps(shifters[0].allpassCoeffs_ + g), c1 = _mm_loadu_ps(shifters[1].allpassCoeffs_ + g);
        __m128 c2 = _mm_loadu_ps(shifters[2].allpassCoeffs_ + g), c3 = _mm_loadu_ps(shifters[3].allpassCoeffs_ + g);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        st.c[g] = c0, st.c[g + 1] = c1, st.c[g + 2] = c2, st.c[g + 3] = c3;
        __m128 o0 = _mm_loadu_ps(shifters[0].allpassLastOutput_ + g);
        __m128 o1 = _mm_loadu_ps(shifters[1].allpassLastOutput_ + g);
        __m128 o2 = _mm_loadu_ps(shifters[2].allpassLastOutput_ + g);
        __m128 o3 = _mm_loadu_ps(shifters[3].allpassLastOutput_ + g);
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        st.o[g] = o0, st.o[g + 1] = o1, st.o[g + 2] = o2, st.o[g + 3] = o3;
    }
    st.previous = _mm_setr_ps(shifters[0].allpassLastInput_[0], shifters[1].allpassLastInput_[0],
                              shifters[2].allpassLastInput_[0], shifters[3].allpassLastInput_[0]);

    float* chainA[4];
    float* chainB[4];
    for (int s = 0; s < 4; ++s) {
        chainA[s] = shifters[s].chainAOutput_.data();
        chainB[s] = shifters[s].chainBOutput_.data();
    }

    // Four samples, then their lanes turned into four rows, one per shifter.
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m128 a0, a1, a2, a3, b0, b1, b2, b3;
        st.step(_mm_set1_ps(input[i]), a0, b0);
        st.step(_mm_set1_ps(input[i + 1]), a1, b1);
        st.step(_mm_set1_ps(input[i + 2]), a2, b2);
        st.step(_mm_set1_ps(input[i + 3]), a3, b3);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        const __m128 rowsA[4] = {a0, a1, a2, a3};
        const __m128 rowsB[4] = {b0, b1, b2, b3};
        for (int s = 0; s < 4; ++s) {
            if (!run[s])
                continue;
            _mm_store_ps(chainA[s] + i, rowsA[s]);
            _mm_store_ps(chainB[s] + i, rowsB[s]);
        }
    }
    for (; i < frames; ++i) {
        __m128 a, b;
        st.step(_mm_set1_ps(input[i]), a, b);
        alignas(16) float la[4], lb[4];
        _mm_store_ps(la, a);
        _mm_store_ps(lb, b);
        for (int s = 0; s < 4; ++s) {
            if (!run[s])
                continue;
            chainA[s][i] = la[s];
            chainB[s][i] = lb[s];
        }
    }

    // Every state flushed as flushed() does, lane for lane; a section's last input is the
    // output of the section before it, the first sections' the last input sample.
    __m128 out[kSections], in[kSections];
    for (int k = 0; k < kSections; ++k)
        out[k] = flushed4(st.o[k]);
    const __m128 previous = flushed4(st.previous);
    for (int k = 0; k < kSections; ++k)
        in[k] = (k == 0 || k == 6) ? previous : out[k - 1];
    for (int g = 0; g < kSections; g += 4) {
        __m128 o0 = out[g], o1 = out[g + 1], o2 = out[g + 2], o3 = out[g + 3];
        __m128 i0 = in[g], i1 = in[g + 1], i2 = in[g + 2], i3 = in[g + 3];
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
        const __m128 rowsOut[4] = {o0, o1, o2, o3};
        const __m128 rowsIn[4] = {i0, i1, i2, i3};
        for (int s = 0; s < 4; ++s) {
            if (!run[s])
                continue;
            _mm_storeu_ps(shifters[s].allpassLastOutput_ + g, rowsOut[s]);
            _mm_storeu_ps(shifters[s].allpassLastInput_ + g, rowsIn[s]);
        }
    }
}

void FrequencyShifter::filterChains(const float* input, int frames)
{
    runChain(input, chainAOutput_.data(), frames, allpassCoeffs_, allpassLastInput_, allpassLastOutput_);
    runChain(input, chainBOutput_.data(), frames, allpassCoeffs_ + 6, allpassLastInput_ + 6, allpassLastOutput_ + 6);
    for (int k = 0; k < kSections; ++k) {
        allpassLastInput_[k] = flushed(allpassLastInput_[k]);
        allpassLastOutput_[k] = flushed(allpassLastOutput_[k]);
    }
}

void FrequencyShifter::renderOscillator(const float* freq, float ratio, float* sineOut, float* cosineOut, int frames)
{
    if (frames <= 0)
        return;
    // Two floats multiply exactly in double, so the step loses nothing to the wider type.
    const double step = double(ratio) * double(phaseScale_);
    double running = phase_;

    // The running phase is a serial sum; the sines and cosines of a chunk of it are
    // independent and computed together.
    constexpr int kChunk = 64;
    double phases[kChunk];
    for (int start = 0; start < frames; start += kChunk) {
        const int n = frames - start < kChunk ? frames - start : kChunk;
        bool inRange = true;
        for (int j = 0; j < n; ++j) {
            running = running + double(freq[start + j]) * step; // advances before the sample
            phases[j] = running;
            inRange = inRange && std::fabs(running) <= kFastPathLimit; // false for NaN too
        }
        float* s = sineOut + start;
        float* c = cosineOut + start;
        if (inRange) {
            int j = 0;
            for (; j + 2 <= n; j += 2)
                sinCosReducedPair(phases + j, s + j, c + j);
            for (; j < n; ++j)
                sinCosReduced(phases[j], s[j], c[j]);
        } else {
            for (int j = 0; j < n; ++j)
                sinCosFloat(phases[j], s[j], c[j]);
        }
    }

    // Wrapped once per block; a phase made non-finite by a non-finite control value
    // would stay so for good, so it restarts at 0.
    const double wrapped = std::remainder(running, kTwoPi);
    phase_ = std::isfinite(wrapped) ? wrapped : 0.0;
}

} // namespace tormel
