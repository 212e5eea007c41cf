/*
 * Tests the biquad filters of vexal/dsp/iir: the cookbook designs from makeBiquad, the block
 * filter BiquadState::nextBuffer, and the batched nextBufferCascade, nextBufferCascadeAlongside
 * and nextBufferPair. Designs are checked against closed-form responses on the unit circle and
 * against sines measured after filtering. The block filter is checked against the difference
 * equation in long double, for state carried across blocks, in-place use, empty blocks, and
 * recovery from non-finite input and decaying tails. Each batched form must reproduce separately
 * run filters bit for bit, outputs and states, after each block.
 */
#include "tormel/dsp/analysis.h"
#include "vexal/core/fpcontrol.h"
#include "vexal/dsp/iir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace vexal;

namespace {

// Q = 1/√2, the Butterworth value, which puts -3.0103 dB (half power) at the cutoff of a low- or
// high-pass.
constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kPi = 3.14159265358979323846;

// |H| in dB at frequency f, evaluated from the normalised coefficients on the unit circle.
double responseDB(const BiquadCoeffs& c, double f, double sampleRate)
{
    // z1 is z^-1 at angle -2πf/fs. The response is H = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 +
    // a2 z^-2), with the float coefficients widened to double.
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2)
                                   / (1.0 + double(c.a1) * z1 + double(c.a2) * z2);
    return 20 * std::log10(std::abs(h));
}

// Amplitude of the f component of a signal, by projection on sine and cosine over a
// whole number of cycles.
double measuredAmplitude(const std::vector<float>& x, size_t start, size_t count, double f, double sampleRate)
{
    double sc = 0, ss = 0;
    for (size_t i = start; i < start + count; ++i) {
        const double ph = 2 * kPi * f * double(i) / sampleRate;
        sc += x[i] * std::cos(ph);
        ss += x[i] * std::sin(ph);
    }
    // For a sinusoid of amplitude A, each sum comes to about A·count/2, hence the factor 2/count.
    // Example: A = 0.5 over 1000 samples gives hypot 250, and 2·250/1000 = 0.5.
    return 2 * std::hypot(sc, ss) / double(count);
}

// The tests that show the flush must see denormals as the hardware makes them.
class DenormalsKept
{
public:
    // Sets the MXCSR to 0x1F80, the same starting word the core tests use, and restores the saved
    // word when destroyed.
    DenormalsKept() : saved_(getMXCSR()) { setMXCSR(0x1F80); }
    ~DenormalsKept() { setMXCSR(saved_); }

private:
    uint32_t saved_;
};

} // namespace

struct HighPassCase
{
    double cutoff;
    double sampleRate;
};

class ButterworthHighPass : public ::testing::TestWithParam<HighPassCase>
{
};

TEST_P(ButterworthHighPass, ZeroAtDcHalfPowerAtCutoffUnityAtNyquist)
{
    const auto [fc, sr] = GetParam();
    const BiquadCoeffs c = makeBiquad(BiquadType::highPass, fc, sr, 0.0, kButterworthQ);

    // A high-pass has its zeros at z = 1, so the numerator at DC, b0 + b1 + b2, must be exactly
    // zero in float.
    EXPECT_EQ(c.b0 + c.b1 + c.b2, 0.0f);
    EXPECT_NEAR(responseDB(c, fc, sr), -3.0103, 0.01);
    // At Nyquist z = -1, so the gain is (b0 - b1 + b2) / (1 - a1 + a2), expected to be 1.
    const double nyquist = (double(c.b0) - c.b1 + c.b2) / (1.0 - c.a1 + c.a2);
    EXPECT_NEAR(nyquist, 1.0, 1e-5);
}

TEST_P(ButterworthHighPass, FilteredSinesFollowTheBilinearButterworthCurve)
{
    const auto [fc, sr] = GetParam();
    const BiquadCoeffs c = makeBiquad(BiquadType::highPass, fc, sr, 0.0, kButterworthQ);
    const double probes[] = {fc / 4, fc / 2, fc, 2 * fc, 4 * fc, sr / 4};
    for (double f : probes) {
        // Filtered in 512-frame blocks, so block joins are part of what is measured.
        const size_t n = size_t(sr); // one second: settles, then measured over the second half
        std::vector<float> x(n);
        for (size_t i = 0; i < n; ++i)
            x[i] = float(0.5 * std::sin(2 * kPi * f * double(i) / sr));
        BiquadState st;
        std::vector<float> y(n);
        for (size_t i = 0; i < n; i += 512) {
            const int frames = int(std::min<size_t>(512, n - i));
            st.nextBuffer(x.data() + i, y.data() + i, frames, c);
        }
        // Pre-warped analogue prototype: |H|² = t⁴ / (t⁴ + tc⁴) with t = tan(πf/fs).
        const double t = std::tan(kPi * f / sr), tc = std::tan(kPi * fc / sr);
        const double expected = t * t / std::sqrt(t * t * t * t + tc * tc * tc * tc);
        // Example: f = 50 Hz at 44.1 kHz gives 25 whole cycles, and 25·44100/50 = 22050 samples,
        // exactly the second half.
        const double cycles = std::floor(0.5 * f); // a whole number of cycles in the second half
        const size_t count = size_t(std::lround(cycles * sr / f));
        // Dividing by the input amplitude 0.5 gives the gain.
        const double measured = measuredAmplitude(y, n - count, count, f, sr) / 0.5;
        // The block filter realises its own float coefficients, and those stay on the curve.
        EXPECT_NEAR(20 * std::log10(measured), responseDB(c, f, sr), 0.005) << "probe " << f << " Hz";
        // The ideal pre-warped curve is held to 0.02 dB, four times looser than the realised float
        // response above.
        EXPECT_NEAR(20 * std::log10(measured), 20 * std::log10(expected), 0.02) << "probe " << f << " Hz";
    }
}

// Cutoffs from 60 Hz at 96 kHz up to 5 kHz at 44.1 kHz; the probes run from fc/4 to sr/4 in each.
INSTANTIATE_TEST_SUITE_P(Rates, ButterworthHighPass,
                         ::testing::Values(HighPassCase{200, 44100}, HighPassCase{103.6, 44100},
                                           HighPassCase{1000, 48000}, HighPassCase{60, 96000},
                                           HighPassCase{5000, 44100}));

struct DesignCase
{
    BiquadType type;
    double frequency;
    double gainDB;
    double probe; // where to look
    double expectedDB;
    double toleranceDB;
};

class CookbookDesign : public ::testing::TestWithParam<DesignCase>
{
};

// Closed-form properties of each cookbook shape at 48 kHz.
TEST_P(CookbookDesign, ResponseAtTheCharacteristicFrequency)
{
    const DesignCase& d = GetParam();
    const double sr = 48000;
    const BiquadCoeffs c = makeBiquad(d.type, d.frequency, sr, d.gainDB, kButterworthQ);
    EXPECT_NEAR(responseDB(c, d.probe, sr), d.expectedDB, d.toleranceDB);
}

// The low-pass with 12 dB still reads -3.0103 dB at its cutoff, so that type ignores the gain.
// Each shelf reaches its full gain at one end and 0 dB at the other: the low shelf +6 dB near DC,
// the high shelf -6 dB near Nyquist.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CookbookDesign,
    ::testing::Values(DesignCase{BiquadType::lowPass, 750, 0, 750, -3.0103, 0.01},
                      DesignCase{BiquadType::lowPass, 750, 0, 1, 0.0, 1e-4},
                      DesignCase{BiquadType::lowPass, 750, 12, 750, -3.0103, 0.01}, // gain ignored
                      DesignCase{BiquadType::bandPass, 1000, 0, 1000, 0.0, 1e-4},
                      DesignCase{BiquadType::notch, 1000, 0, 10, 0.0, 0.01},
                      DesignCase{BiquadType::peak, 2000, 6, 2000, 6.0, 1e-3},
                      DesignCase{BiquadType::peak, 2000, -9, 2000, -9.0, 1e-3},
                      DesignCase{BiquadType::lowShelf, 300, 6, 1, 6.0, 1e-3},
                      DesignCase{BiquadType::lowShelf, 300, 6, 23999, 0.0, 1e-3},
                      DesignCase{BiquadType::highShelf, 3000, -6, 23999, -6.0, 1e-3},
                      DesignCase{BiquadType::highShelf, 3000, -6, 1, 0.0, 1e-3}));

TEST(CookbookDesign, NotchRemovesItsCentre)
{
    const BiquadCoeffs c = makeBiquad(BiquadType::notch, 1000, 48000, 0, kButterworthQ);
    // The notch places zeros on the unit circle at its centre, so the response there lies far
    // below -80 dB.
    EXPECT_LT(responseDB(c, 1000, 48000), -80.0);
}

TEST(CookbookDesign, ZeroGainMakesPeakAndShelvesPassThrough)
{
    for (BiquadType t : {BiquadType::peak, BiquadType::lowShelf, BiquadType::highShelf}) {
        for (double f : {50.0, 1000.0, 15000.0}) {
            // At 0 dB the numerator must equal the denominator: b0 = 1 and b1, b2 equal a1, a2
            // exactly, so H = 1 at every frequency.
            const BiquadCoeffs c = makeBiquad(t, f, 44100, 0.0, 0.5);
            EXPECT_EQ(c.b0, 1.0f) << int(t) << " " << f;
            EXPECT_EQ(c.b1, c.a1) << int(t) << " " << f;
            EXPECT_EQ(c.b2, c.a2) << int(t) << " " << f;
        }
    }
}

TEST(CookbookDesign, UnknownTypesGiveNaNCoefficients)
{
    // Values outside the enum, the extremes of int included, give NaN in all five coefficients.
    for (int t : {7, 8, -1, -100, INT_MAX, INT_MIN}) {
        const BiquadCoeffs c = makeBiquad(BiquadType(t), 1000, 44100, 3, kButterworthQ);
        EXPECT_TRUE(std::isnan(c.b0) && std::isnan(c.b1) && std::isnan(c.b2) && std::isnan(c.a1)
                    && std::isnan(c.a2))
            << "type " << t;
    }
}

// The block filter against the difference equation evaluated in extended precision.
TEST(BiquadBlock, MatchesTheDifferenceEquation)
{
    const BiquadCoeffs c = makeBiquad(BiquadType::peak, 900, 44100, 8, 2.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(4000), y(x.size());
    for (float& v : x)
        v = u(rng);
    BiquadState st;
    st.nextBuffer(x.data(), y.data(), int(x.size()), c);

    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // The reference difference equation in long double: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2
        // y2, where x1, x2 are the last inputs and y1, y2 the last outputs.
        const long double yy = c.b0 * (long double)x[i] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = yy;
        // The tolerance is 1e-6 scaled by 1 + |y|, so it grows with the size of the output.
        ASSERT_NEAR(y[i], double(yy), 1e-6 * (1 + std::fabs(double(yy)))) << "sample " << i;
    }
    // After the block, the state holds the last two inputs and outputs, matching the reference
    // variables to 1e-9.
    EXPECT_NEAR(st.x1, double(x1), 1e-9);
    EXPECT_NEAR(st.x2, double(x2), 1e-9);
    EXPECT_NEAR(st.y1, double(y1), 1e-9);
    EXPECT_NEAR(st.y2, double(y2), 1e-9);
}

TEST(BiquadBlock, StateCarriesAcrossBlocksAndInPlaceIsTheSame)
{
    const BiquadCoeffs c = makeBiquad(BiquadType::lowPass, 750, 44100, 0, kButterworthQ);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(3000);
    for (float& v : x)
        v = u(rng);
    BiquadState whole;
    std::vector<float> reference(x.size());
    whole.nextBuffer(x.data(), reference.data(), int(x.size()), c);

    // Blocks of 1, 7, 64 and 512 samples, filtered in place. Each split must match the single
    // 3000-sample call to 1e-6.
    for (int block : {1, 7, 64, 512}) {
        BiquadState st;
        std::vector<float> y = x; // filtered in place
        for (size_t i = 0; i < y.size(); i += size_t(block)) {
            const int frames = int(std::min<size_t>(size_t(block), y.size() - i));
            st.nextBuffer(y.data() + i, y.data() + i, frames, c);
        }
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], reference[i], 1e-6) << "block " << block << " sample " << i;
    }
}

TEST(BiquadBlock, SilenceFromZeroStateIsExactlyZero)
{
    const BiquadCoeffs c = makeBiquad(BiquadType::highPass, 200, 44100, 0, kButterworthQ);
    std::vector<float> x(512, 0.0f), y(512, 1.0f);
    BiquadState st;
    for (int b = 0; b < 4; ++b) {
        // y starts at 1.0, so an output sample that was not written would fail.
        st.nextBuffer(x.data(), y.data(), 512, c);
        for (float v : y)
            ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(st.x1, 0.0);
    EXPECT_EQ(st.x2, 0.0);
    EXPECT_EQ(st.y1, 0.0);
    EXPECT_EQ(st.y2, 0.0);
}

// Without the per-block flush a decaying tail would run through denormals for tens of
// thousands of samples; with it the state and the output reach exact zero.
TEST(BiquadBlock, LoudBlockThenSilenceReachesExactZero)
{
    // The hardware keeps denormals here, so only the filter's own per-block flush can stop them.
    DenormalsKept denormals;
    struct Case
    {
        BiquadType type;
        double f;
    } cases[] = {{BiquadType::lowPass, 200}, {BiquadType::lowPass, 100}, {BiquadType::highPass, 103.6},
                 {BiquadType::peak, 300}};
    for (const Case& k : cases) {
        const BiquadCoeffs c = makeBiquad(k.type, k.f, 44100, 6, kButterworthQ);
        BiquadState st;
        std::vector<float> loud(512), silence(512, 0.0f), y(512);
        for (size_t i = 0; i < loud.size(); ++i)
            loud[i] = (i % 40 < 20) ? 0.9f : -0.9f;
        st.nextBuffer(loud.data(), y.data(), 512, c);
        int blocksToZero = -1;
        // Up to 30 silent blocks. The first block after which the whole state is zero is recorded,
        // and no output sample on the way may be subnormal.
        for (int b = 0; b < 30 && blocksToZero < 0; ++b) {
            st.nextBuffer(silence.data(), y.data(), 512, c);
            for (float v : y)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << int(k.type) << " block " << b;
            if (st.x1 == 0 && st.x2 == 0 && st.y1 == 0 && st.y2 == 0)
                blocksToZero = b;
        }
        ASSERT_GE(blocksToZero, 0) << "type " << int(k.type) << " never settled";
        // Once the state is zero, one more silent block must output exactly zero.
        st.nextBuffer(silence.data(), y.data(), 512, c);
        for (float v : y)
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(BiquadBlock, ZeroFramesTouchNothing)
{
    const BiquadCoeffs c = makeBiquad(BiquadType::lowPass, 500, 44100, 0, kButterworthQ);
    // A non-zero state, so a zero-frame call that wrote anything would show in the memcmp.
    BiquadState st{0.25, -0.5, 0.123456789, -0.987654321};
    const BiquadState before = st;
    float in = 1.0f, out = 42.0f;
    st.nextBuffer(&in, &out, 0, c);
    EXPECT_EQ(out, 42.0f);
    EXPECT_EQ(std::memcmp(&st, &before, sizeof st), 0);
}

// One bad sample must not silence the filter for good: the block that holds it is lost,
// the next one filters as if from silence.
TEST(BiquadBlock, NonFiniteInputSpoilsOnlyItsOwnBlock)
{
    const BiquadCoeffs c = makeBiquad(BiquadType::highPass, 200, 44100, 0, kButterworthQ);
    std::vector<float> clean(256);
    for (size_t i = 0; i < clean.size(); ++i)
        clean[i] = float(std::sin(0.05 * double(i)));
    // NaN and ±infinity at sample 100. Sample 101 is checked because by then the state holds the
    // bad value.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        BiquadState st;
        std::vector<float> spoiled = clean, y(256);
        spoiled[100] = bad;
        st.nextBuffer(spoiled.data(), y.data(), 256, c);
        EXPECT_TRUE(std::isnan(y[101]) || std::isinf(y[101])) << bad;

        BiquadState fresh;
        std::vector<float> expected(256);
        fresh.nextBuffer(clean.data(), expected.data(), 256, c);
        // Exact equality with a fresh filter shows that the whole state was zeroed after the
        // spoiled block, not just its non-finite parts.
        st.nextBuffer(clean.data(), y.data(), 256, c);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ(y[i], expected[i]) << bad << " sample " << i;
    }
}

namespace {

// A sung line at 44.1 kHz: short vowels with vibrato, and pauses of exact silence between
// them.
std::vector<float> sungLine(size_t n)
{
    using dsptest::SungNote;
    using dsptest::Vowel;
    // Four notes from 110 to 440 Hz on three vowels.
    const std::vector<SungNote> notes = {{110, 0.045, Vowel::a, 0.015}, {262, 0.045, Vowel::o, 0.015},
                                         {165, 0.045, Vowel::i, 0.015}, {440, 0.045, Vowel::a, 0.015}};
    return dsptest::singFor(n, notes, 44100, {.vibratoCents = 20, .level = 0.6}).x;
}

// One cascade run: count filters fed blocks of the listed lengths. inPlace copies each block into
// the output and filters it there. nanAt and alongside add a bad sample and an extra filter.
struct CascadeCase
{
    const char* name;
    int count;
    std::vector<int> blocks;
    bool inPlace;
    int nanAt = -1;         // a non-finite input sample at this index, or none
    bool alongside = false; // a further filter on the input, in the cascade's pass
};

void PrintTo(const CascadeCase& k, std::ostream* os)
{
    *os << k.name;
}

class Cascade : public ::testing::TestWithParam<CascadeCase>
{
};

} // namespace

// One pass of the cascade equals the filters run one after another, bit for bit: every
// output sample and every state after every block, blocks shorter than the cascade too.
TEST_P(Cascade, EqualsTheFiltersOneAfterAnother)
{
    const CascadeCase& k = GetParam();
    // Alternating high- and low-passes of several cut-offs, as in a band-limiting chain.
    std::vector<BiquadCoeffs> coeffs;
    // Even stages are high-passes starting at 90 Hz and rising 13 Hz per stage; odd stages are
    // low-passes at 700 Hz plus 60 Hz per stage. Five stages give 90, 760, 116, 880 and 142 Hz.
    for (int s = 0; s < k.count; ++s)
        coeffs.push_back(s % 2 == 0 ? makeBiquad(BiquadType::highPass, 90 + 13 * s, 44100, 0, kButterworthQ)
                                    : makeBiquad(BiquadType::lowPass, 700 + 60 * s, 44100, 0, kButterworthQ));
    std::vector<BiquadState> together(size_t(k.count)), apart(size_t(k.count));
    // The cascade takes the states through an array of pointers in stage order.
    std::vector<BiquadState*> pointers;
    for (BiquadState& s : together)
        pointers.push_back(&s);

    size_t total = 0;
    for (int b : k.blocks)
        total += size_t(b);
    std::vector<float> x = sungLine(total);
    if (k.nanAt >= 0)
        x[size_t(k.nanAt)] = NAN;
    // Outputs are filled beforehand with 7 and 5, so a sample the batched call fails to write
    // differs from the reference.
    std::vector<float> y(total, 7.0f), expected(total, 7.0f);
    // The further filter: a high-pass of its own cut-off, from a state already moving.
    const BiquadCoeffs extraCoeffs = makeBiquad(BiquadType::highPass, 210, 44100, 0, kButterworthQ);
    // The extra filter starts from a non-zero state, so the alongside lane must carry that state
    // in.
    BiquadState extraTogether{0.01, -0.02, 0.003, 0.004}, extraApart = extraTogether;
    std::vector<float> extraY(total, 5.0f), extraExpected(total, 5.0f);
    size_t at = 0;
    for (size_t b = 0; b < k.blocks.size(); ++b) {
        const int n = k.blocks[b];
        float* out = y.data() + at;
        if (k.inPlace)
            std::copy(x.begin() + long(at), x.begin() + long(at) + n, out);
        const float* in = k.inPlace ? out : x.data() + at;
        if (k.alongside)
            nextBufferCascadeAlongside(pointers.data(), coeffs.data(), k.count, in, out, n, &extraTogether,
                                       extraCoeffs, extraY.data() + at);
        else
            nextBufferCascade(pointers.data(), coeffs.data(), k.count, in, out, n);
        // Reference: stage 0 reads x, and each later stage filters expected in place, one whole
        // block per stage.
        for (int s = 0; s < k.count; ++s)
            apart[size_t(s)].nextBuffer(s == 0 ? x.data() + at : expected.data() + at, expected.data() + at, n,
                                        coeffs[size_t(s)]);
        // memcmp compares bits, so even the NaN outputs after the bad sample must match.
        ASSERT_EQ(std::memcmp(out, expected.data() + at, size_t(n) * sizeof(float)), 0) << "block " << b;
        for (int s = 0; s < k.count; ++s)
            ASSERT_EQ(std::memcmp(&together[size_t(s)], &apart[size_t(s)], sizeof(BiquadState)), 0)
                << "block " << b << ", filter " << s;
        if (k.alongside) {
            // The extra filter reads the original input x, not the cascade's output.
            extraApart.nextBuffer(x.data() + at, extraExpected.data() + at, n, extraCoeffs);
            ASSERT_EQ(std::memcmp(extraY.data() + at, extraExpected.data() + at, size_t(n) * sizeof(float)), 0)
                << "block " << b;
            ASSERT_EQ(std::memcmp(&extraTogether, &extraApart, sizeof(BiquadState)), 0) << "block " << b;
        }
        at += size_t(n);
    }
}

// In five_with_a_nan, index 700 falls in the second 512-sample block, so the spoiled block and the
// clean ones after it are compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cascade,
    ::testing::Values(CascadeCase{"five_in_blocks_of_512", 5, std::vector<int>(8, 512), true},
                      // Blocks shorter than the cascade, of one sample and of every length modulo 5.
                      CascadeCase{"five_in_odd_blocks",
                                  5,
                                  {1, 2, 3, 4, 5, 6, 511, 7, 16, 17, 18, 64, 333, 1, 512},
                                  false},
                      CascadeCase{"one", 1, {3, 512, 1, 200}, true},
                      CascadeCase{"three", 3, {2, 512, 97, 1}, false},
                      // More than one pass holds.
                      CascadeCase{"seven", 7, {512, 4, 300, 512}, true},
                      CascadeCase{"five_with_a_nan", 5, {512, 512, 300, 512}, true, 700},
                      // Hosts' smallest blocks, one after another.
                      CascadeCase{"five_in_blocks_of_1_2_3", 5, {1, 2, 3, 3, 2, 1, 1, 1, 2, 2, 3, 3, 1, 2, 3}, true},
                      // The further filter in the idle lane, and on its own where the cascade
                      // runs filter by filter.
                      CascadeCase{"five_and_one_alongside",
                                  5,
                                  {512, 1, 2, 3, 17, 18, 16, 511, 4, 64, 333, 512},
                                  false,
                                  -1,
                                  true},
                      CascadeCase{"five_and_one_alongside_in_place", 5, {3, 512, 2, 1, 300, 512}, true, 700, true},
                      CascadeCase{"seven_and_one_alongside", 7, {512, 3, 300, 2, 1}, false, -1, true}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) { return std::string(info.param.name); });

TEST(Cascade, ZeroFramesOrNoFilterTouchNothing)
{
    const BiquadCoeffs c[2] = {makeBiquad(BiquadType::lowPass, 500, 44100, 0, kButterworthQ),
                               makeBiquad(BiquadType::highPass, 100, 44100, 0, kButterworthQ)};
    // Non-zero states, tiny values included, so any write by a call that should do nothing shows
    // in the memcmp.
    BiquadState st[2] = {{0.25, -0.5, 0.123456789, -0.987654321}, {1e-30, 0, 0, 1e-30}};
    BiquadState* pointers[2] = {&st[0], &st[1]};
    const BiquadState before[2] = {st[0], st[1]};
    float in = 1.0f, out = 42.0f;
    // Zero frames with two filters, then one frame with no filters: neither call may touch the
    // output or the states.
    nextBufferCascade(pointers, c, 2, &in, &out, 0);
    nextBufferCascade(pointers, c, 0, &in, &out, 1);
    EXPECT_EQ(out, 42.0f);
    EXPECT_EQ(std::memcmp(st, before, sizeof st), 0);
}

namespace {

struct PairCase
{
    const char* name;
    std::vector<int> blocks;
    bool inPlace;
    int nanAt = -1; // a non-finite sample of the first signal at this index, or none
};

void PrintTo(const PairCase& k, std::ostream* os)
{
    *os << k.name;
}

class Pair : public ::testing::TestWithParam<PairCase>
{
};

} // namespace

// Two filters side by side equal the two run one after the other, bit for bit: outputs and
// states after every block, blocks of one, two and three samples too.
TEST_P(Pair, EqualsTheTwoFiltersApart)
{
    const PairCase& k = GetParam();
    // Two low-passes at different cutoffs and sample rates, so the two lanes do not share
    // coefficients.
    const BiquadCoeffs coeffs[2] = {makeBiquad(BiquadType::lowPass, 200, 44100, 0, kButterworthQ),
                                    makeBiquad(BiquadType::lowPass, 100, 48000, 0, kButterworthQ)};
    size_t total = 0;
    for (int b : k.blocks)
        total += size_t(b);
    // A sung line, and a slower signal with steps, like a period and a confidence.
    std::vector<float> x0 = sungLine(total), x1(total);
    for (size_t i = 0; i < total; ++i)
        x1[i] = (i / 300) % 2 ? 1.0f : 0.25f * float(i % 7);
    if (k.nanAt >= 0)
        x0[size_t(k.nanAt)] = NAN;
    // The first filter starts from a non-zero state and the second from zero; the reference states
    // are copies of both.
    BiquadState together[2] = {{0.5, 0.25, -0.125, 0.0625}, {}}, apart[2] = {together[0], together[1]};
    BiquadState* const states[2] = {&together[0], &together[1]};
    std::vector<float> y0(total, 3.0f), y1(total, 3.0f), e0(total, 3.0f), e1(total, 3.0f);
    size_t at = 0;
    for (size_t b = 0; b < k.blocks.size(); ++b) {
        const int n = k.blocks[b];
        float* const out[2] = {y0.data() + at, y1.data() + at};
        if (k.inPlace) {
            std::copy(x0.begin() + long(at), x0.begin() + long(at) + n, out[0]);
            std::copy(x1.begin() + long(at), x1.begin() + long(at) + n, out[1]);
        }
        const float* const in[2] = {k.inPlace ? out[0] : x0.data() + at, k.inPlace ? out[1] : x1.data() + at};
        // Both lanes in one call, each with its own state, coefficients, input and output.
        nextBufferPair(states, coeffs, in, out, n);
        apart[0].nextBuffer(x0.data() + at, e0.data() + at, n, coeffs[0]);
        apart[1].nextBuffer(x1.data() + at, e1.data() + at, n, coeffs[1]);
        ASSERT_EQ(std::memcmp(out[0], e0.data() + at, size_t(n) * sizeof(float)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(out[1], e1.data() + at, size_t(n) * sizeof(float)), 0) << "block " << b;
        for (int s = 0; s < 2; ++s)
            ASSERT_EQ(std::memcmp(&together[s], &apart[s], sizeof(BiquadState)), 0) << "block " << b << " " << s;
        at += size_t(n);
    }
}

// odd_blocks includes a 0-frame block, which must change nothing; with_a_nan puts NaN at index
// 700, in the second block.
INSTANTIATE_TEST_SUITE_P(Cases, Pair,
                         ::testing::Values(PairCase{"blocks_of_512", std::vector<int>(6, 512), true},
                                           PairCase{"blocks_of_1_2_3", {1, 2, 3, 1, 3, 2, 2, 1, 3, 3, 1}, false},
                                           PairCase{"odd_blocks", {511, 1, 64, 65, 7, 0, 300, 513}, false},
                                           PairCase{"with_a_nan", {512, 512, 301, 512}, true, 700}),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });
