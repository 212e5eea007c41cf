#include "vexal/dsp/iir.h"

#include <cmath>
#include <limits>

namespace vexal {

namespace {

constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;

struct RawCoeffs
{
    double b0, b1, b2, a0, a1, a2;
};

// Adding and removing 1e-10 turns a decaying denormal tail into exact zero without
// touching ordinary values beyond their last bits; once per block is enough.
inline double flushed(double v)
{
    constexpr double kFlush = 1e-10;
    return (v + kFlush) - kFlush;
}

} // namespace

BiquadCoeffs makeBiquad(BiquadType type, double frequency, double sampleRate, double gainDB, double Q)
{
    const double A = std::pow(10.0, gainDB / 40.0);
    // 2π·f is formed in extended precision so a high f over a high rate keeps its last bits.
    const double w0 = double((kTwoPi * (long double)frequency) / (long double)sampleRate);
    const double c = double(std::cos((long double)w0));
    const double s = double(std::sin((long double)w0));
    const double alpha = s / (2.0 * Q);
    const double sqrtA = std::sqrt(A);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    RawCoeffs r{nan, nan, nan, nan, nan, nan};
    switch (type) {
    case BiquadType::lowPass:
        r = {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        break;
    case BiquadType::highPass:
        r = {(1 + c) / 2, -c - 1, (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        break;
    case BiquadType::bandPass:
        r = {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
        break;
    case BiquadType::notch:
        r = {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
        break;
    case BiquadType::peak:
        r = {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
        break;
    case BiquadType::lowShelf:
        r = {A * ((A + 1) - (A - 1) * c + 2 * sqrtA * alpha),
             2 * A * ((A - 1) - (A + 1) * c),
             A * ((A + 1) - (A - 1) * c - 2 * sqrtA * alpha),
             (A + 1) + (A - 1) * c + 2 * sqrtA * alpha,
             -2 * ((A - 1) + (A + 1) * c),
             (A + 1) + (A - 1) * c - 2 * sqrtA * alpha};
        break;
    case BiquadType::highShelf:
        r = {A * ((A + 1) + (A - 1) * c + 2 * sqrtA * alpha),
             -2 * A * ((A - 1) + (A + 1) * c),
             A * ((A + 1) + (A - 1) * c - 2 * sqrtA * alpha),
             (A + 1) - (A - 1) * c + 2 * sqrtA * alpha,
             2 * ((A - 1) - (A + 1) * c),
             (A + 1) - (A - 1) * c - 2 * sqrtA * alpha};
        break;
    }
    return BiquadCoeffs{float(r.b0 / r.a0), float(r.b1 / r.a0), float(r.b2 / r.a0), float(r.a1 / r.a0),
                        float(r.a2 / r.a0)};
}

void BiquadState::nextBuffer(const float* input, float* output, int frames, BiquadCoeffs coeffs)
{
    if (frames <= 0)
        return; // an empty call must not even flush: the state stays bit for bit
    const double b0 = coeffs.b0, b1 = coeffs.b1, b2 = coeffs.b2, a1 = coeffs.a1, a2 = coeffs.a2;
    double sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;
    for (int i = 0; i < frames; ++i) {
        const double x = input[i];
        // Two independent product pairs, then one add: this order is part of the
        // filter's numeric contract, so the expression must not be regrouped.
        const double feed = (b0 * x + b1 * sx1) - a1 * sy1;
        const double back = b2 * sx2 - a2 * sy2;
        const double y = feed + back;
        output[i] = float(y);
        sx2 = sx1;
        sx1 = x;
        sy2 = sy1;
        sy1 = y;
    }
    x1 = flushed(sx1);
    x2 = flushed(sx2);
    y1 = flushed(sy1);
    y2 = flushed(sy2);
    // A state made NaN or infinite by non-finite input would never recover: restart
    // from silence instead. The sum is non-finite when any term is (or when the state is
    // on the edge of overflow, which is no more usable).
    if (!std::isfinite(x1 + x2 + y1 + y2))
        reset();
}

} // namespace vexal
