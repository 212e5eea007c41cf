#include "vexal/dsp/iir.h"

#include <cmath>
#include <emmintrin.h>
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

// The recursion over n samples on a state its caller holds, without the flush.
inline void filterRun(double& x1, double& x2, double& y1, double& y2, const BiquadCoeffs& c, const float* input,
                      float* output, int n)
{
    const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    double sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;
    for (int i = 0; i < n; ++i) {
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
    x1 = sx1, x2 = sx2, y1 = sy1, y2 = sy2;
}

// The end of every block: the state flushed and, when non-finite input spoiled it,
// restarted from silence. It would never recover otherwise; the sum is non-finite when
// any term is (or when the state is on the edge of overflow, which is no more usable).
void endBlock(BiquadState& s, double x1, double x2, double y1, double y2)
{
    s.x1 = flushed(x1);
    s.x2 = flushed(x2);
    s.y1 = flushed(y1);
    s.y2 = flushed(y2);
    if (!std::isfinite(s.x1 + s.x2 + s.y1 + s.y2))
        s.reset();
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
    double sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;
    filterRun(sx1, sx2, sy1, sy2, coeffs, input, output, frames);
    endBlock(*this, sx1, sx2, sy1, sy2);
}

namespace {

// One stage of filterRun on two filters at once, lane for lane the same operations.
struct PairLanes
{
    __m128d b0, b1, b2, a1, a2;
    __m128d x1, x2, y1, y2;

    inline __m128d step(__m128d x)
    {
        const __m128d feed = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1)), _mm_mul_pd(a1, y1));
        const __m128d back = _mm_sub_pd(_mm_mul_pd(b2, x2), _mm_mul_pd(a2, y2));
        const __m128d y = _mm_add_pd(feed, back);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Two steps, the second's input xb known beforehand: the same operations as step(xa)
    // then step(xb), with the state's shift between them left to the names.
    inline void step2(__m128d xa, __m128d xb, __m128d& ya, __m128d& yb)
    {
        ya = _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(b0, xa), _mm_mul_pd(b1, x1)), _mm_mul_pd(a1, y1)),
                        _mm_sub_pd(_mm_mul_pd(b2, x2), _mm_mul_pd(a2, y2)));
        yb = _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(b0, xb), _mm_mul_pd(b1, xa)), _mm_mul_pd(a1, ya)),
                        _mm_sub_pd(_mm_mul_pd(b2, x1), _mm_mul_pd(a2, y1)));
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;
    }
};

// Filters 0 and 1 of pair lanes 0 and 1 from their coefficients and states.
PairLanes pairOf(const BiquadCoeffs& lo, const BiquadCoeffs& hi, const double* loState, const double* hiState)
{
    PairLanes l;
    l.b0 = _mm_set_pd(hi.b0, lo.b0);
    l.b1 = _mm_set_pd(hi.b1, lo.b1);
    l.b2 = _mm_set_pd(hi.b2, lo.b2);
    l.a1 = _mm_set_pd(hi.a1, lo.a1);
    l.a2 = _mm_set_pd(hi.a2, lo.a2);
    l.x1 = _mm_set_pd(hiState[0], loState[0]);
    l.x2 = _mm_set_pd(hiState[1], loState[1]);
    l.y1 = _mm_set_pd(hiState[2], loState[2]);
    l.y2 = _mm_set_pd(hiState[3], loState[3]);
    return l;
}

// The five filters of a cascade as three pairs; lane 1 of the last is idle, or runs a
// sixth filter (state[5], c[5]) that the caller feeds.
struct FivePairs
{
    PairLanes pair[3];

    // c and state hold six rows; an idle lane's are zero.
    FivePairs(const BiquadCoeffs* c, const double (*state)[4])
    {
        for (int p = 0; p < 3; ++p)
            pair[p] = pairOf(c[2 * p], c[2 * p + 1], state[2 * p], state[2 * p + 1]);
    }

    void store(double (*state)[4], bool sixth) const
    {
        for (int p = 0; p < 3; ++p) {
            alignas(16) double v[4][2];
            _mm_store_pd(v[0], pair[p].x1);
            _mm_store_pd(v[1], pair[p].x2);
            _mm_store_pd(v[2], pair[p].y1);
            _mm_store_pd(v[3], pair[p].y2);
            for (int lane = 0; lane < 2 && 2 * p + lane < (sixth ? 6 : 5); ++lane)
                for (int i = 0; i < 4; ++i)
                    state[2 * p + lane][i] = v[i][lane];
        }
    }
};

// Stage k works on sample j − 2k in step j: a stage reads what the one before it gave two
// steps earlier, so no result of a step waits on another of the same step or of the one
// before, and the stages run side by side in pairs. In the first and last kLead steps,
// where some stage has no sample of the block, each stage runs alone over its share.
constexpr int kSkew = 2;
constexpr int kLead = 4 * kSkew; // the last stage's delay behind the first

// alongside, when given, filters the input (not the cascade's output) into alongsideOutput
// in the idle lane: over the ramp-up's samples on its own, then at step j on sample j.
void cascadeOfFive(BiquadState* const* states, const BiquadCoeffs* coeffs, const float* input, float* output,
                   int frames, BiquadState* alongside, const BiquadCoeffs& alongsideCoeffs, float* alongsideOutput)
{
    const bool sixth = alongside != nullptr;
    double st[6][4];
    BiquadCoeffs c[6];
    for (int k = 0; k < 5; ++k) {
        st[k][0] = states[k]->x1, st[k][1] = states[k]->x2, st[k][2] = states[k]->y1, st[k][3] = states[k]->y2;
        c[k] = coeffs[k];
    }
    st[5][0] = st[5][1] = st[5][2] = st[5][3] = 0;
    if (sixth) {
        st[5][0] = alongside->x1, st[5][1] = alongside->x2, st[5][2] = alongside->y1, st[5][3] = alongside->y2;
        c[5] = alongsideCoeffs;
        filterRun(st[5][0], st[5][1], st[5][2], st[5][3], c[5], input, alongsideOutput, kLead);
    }

    // Ramp-up: stage k over the first kLead − kSkew·k samples, each from the stage before.
    float ramp[5][kLead];
    for (int k = 0; k < 4; ++k)
        filterRun(st[k][0], st[k][1], st[k][2], st[k][3], c[k], k == 0 ? input : ramp[k - 1], ramp[k],
                  kLead - kSkew * k);
    // Each stage's last two outputs, the latest in last, lane k for stage k.
    __m128 last = _mm_setr_ps(ramp[0][kLead - 1], ramp[1][kLead - 3], ramp[2][kLead - 5], ramp[3][kLead - 7]);
    __m128 before = _mm_setr_ps(ramp[0][kLead - 2], ramp[1][kLead - 4], ramp[2][kLead - 6], ramp[3][kLead - 8]);

    FivePairs f(c, st);
    // The inputs of step j + 1 come from step j − 1, so two steps go together: the
    // states' shift between them is left to the names.
    const auto inputs = [&](int j, __m128 from, __m128d& in01, __m128d& in23, __m128d& in45) {
        const __m128 x = _mm_load_ss(input + j);
        in01 = _mm_cvtps_pd(_mm_unpacklo_ps(x, from));
        in23 = _mm_cvtps_pd(_mm_shuffle_ps(from, from, _MM_SHUFFLE(3, 3, 2, 1)));
        // Lane 0 stage 4's input, lane 1 the sample itself (the extra filter's).
        in45 = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_shuffle_ps(from, from, _MM_SHUFFLE(3, 3, 3, 3)), x));
    };
    const auto outputs = [&](int j, __m128d y45) {
        const __m128 out45 = _mm_cvtpd_ps(y45);
        _mm_store_ss(output + j - kLead, out45);
        if (sixth)
            _mm_store_ss(alongsideOutput + j, _mm_shuffle_ps(out45, out45, _MM_SHUFFLE(1, 1, 1, 1)));
    };
    int j = kLead;
    for (; j + 2 <= frames; j += 2) {
        __m128d a01, a23, a45, b01, b23, b45;
        inputs(j, before, a01, a23, a45);
        inputs(j + 1, last, b01, b23, b45);
        __m128d ya01, ya23, ya45, yb01, yb23, yb45;
        f.pair[0].step2(a01, b01, ya01, yb01);
        f.pair[1].step2(a23, b23, ya23, yb23);
        f.pair[2].step2(a45, b45, ya45, yb45);
        before = _mm_movelh_ps(_mm_cvtpd_ps(ya01), _mm_cvtpd_ps(ya23));
        last = _mm_movelh_ps(_mm_cvtpd_ps(yb01), _mm_cvtpd_ps(yb23));
        outputs(j, ya45);
        outputs(j + 1, yb45);
    }
    if (j < frames) {
        __m128d in01, in23, in45;
        inputs(j, before, in01, in23, in45);
        const __m128d y01 = f.pair[0].step(in01);
        const __m128d y23 = f.pair[1].step(in23);
        const __m128d y45 = f.pair[2].step(in45);
        before = last;
        last = _mm_movelh_ps(_mm_cvtpd_ps(y01), _mm_cvtpd_ps(y23));
        outputs(j, y45);
    }
    f.store(st, sixth);

    // Ramp-down: stage k over its last kSkew·k samples, from the two outputs of stage
    // k − 1 still waiting and what that stage gives in its own ramp-down.
    alignas(16) float waiting[2][4];
    _mm_store_ps(waiting[0], before);
    _mm_store_ps(waiting[1], last);
    float tail[5][kLead];
    for (int k = 1; k < 5; ++k) {
        float in[kLead];
        in[0] = waiting[0][k - 1];
        in[1] = waiting[1][k - 1];
        for (int i = 2; i < kSkew * k; ++i)
            in[i] = tail[k - 1][i - 2];
        filterRun(st[k][0], st[k][1], st[k][2], st[k][3], c[k], in, k == 4 ? output + frames - kLead : tail[k],
                  kSkew * k);
    }

    for (int k = 0; k < 5; ++k)
        endBlock(*states[k], st[k][0], st[k][1], st[k][2], st[k][3]);
    if (sixth)
        endBlock(*alongside, st[5][0], st[5][1], st[5][2], st[5][3]);
}

} // namespace

void nextBufferCascade(BiquadState* const* states, const BiquadCoeffs* coeffs, int count, const float* input,
                       float* output, int frames)
{
    nextBufferCascadeAlongside(states, coeffs, count, input, output, frames, nullptr, BiquadCoeffs{}, nullptr);
}

void nextBufferCascadeAlongside(BiquadState* const* states, const BiquadCoeffs* coeffs, int count,
                                const float* input, float* output, int frames, BiquadState* alongside,
                                BiquadCoeffs alongsideCoeffs, float* alongsideOutput)
{
    if (frames <= 0)
        return;
    int k = 0;
    // Five at a time in one pass; blocks too short to fill it, and the rest, one by one.
    // The extra filter takes the first pass's idle lane, or runs on its own.
    if (frames > 2 * kLead)
        for (; k + 5 <= count; k += 5, input = output) {
            cascadeOfFive(states + k, coeffs + k, input, output, frames, alongside, alongsideCoeffs, alongsideOutput);
            alongside = nullptr;
        }
    if (alongside)
        alongside->nextBuffer(input, alongsideOutput, frames, alongsideCoeffs);
    for (; k < count; ++k, input = output)
        states[k]->nextBuffer(input, output, frames, coeffs[k]);
}

void nextBufferPair(BiquadState* const (&states)[2], const BiquadCoeffs (&coeffs)[2],
                    const float* const (&inputs)[2], float* const (&outputs)[2], int frames)
{
    if (frames <= 0)
        return;
    const double s0[4] = {states[0]->x1, states[0]->x2, states[0]->y1, states[0]->y2};
    const double s1[4] = {states[1]->x1, states[1]->x2, states[1]->y1, states[1]->y2};
    PairLanes l = pairOf(coeffs[0], coeffs[1], s0, s1);
    const float* const in0 = inputs[0];
    const float* const in1 = inputs[1];
    float* const out0 = outputs[0];
    float* const out1 = outputs[1];
    // Two samples per step: the state's shift from one to the next needs no copies.
    int i = 0;
    for (; i + 2 <= frames; i += 2) {
        const __m128 zero = _mm_setzero_ps();
        const __m128 in = _mm_unpacklo_ps(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(in0 + i)),
                                          _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(in1 + i)));
        // in holds in0[i], in1[i], in0[i + 1], in1[i + 1].
        const __m128d xa = _mm_cvtps_pd(in);
        const __m128d xb = _mm_cvtps_pd(_mm_movehl_ps(in, in));
        __m128d ya, yb;
        l.step2(xa, xb, ya, yb);
        // Lanes: out0[i], out1[i], out0[i + 1], out1[i + 1]; then the rows apart.
        const __m128 y = _mm_movelh_ps(_mm_cvtpd_ps(ya), _mm_cvtpd_ps(yb));
        const __m128 rows = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_pi(reinterpret_cast<__m64*>(out0 + i), rows);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out1 + i), rows);
    }
    for (; i < frames; ++i) {
        const __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(in0 + i), _mm_load_ss(in1 + i)));
        const __m128 y = _mm_cvtpd_ps(l.step(x));
        _mm_store_ss(out0 + i, y);
        _mm_store_ss(out1 + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    alignas(16) double v[4][2];
    _mm_store_pd(v[0], l.x1);
    _mm_store_pd(v[1], l.x2);
    _mm_store_pd(v[2], l.y1);
    _mm_store_pd(v[3], l.y2);
    endBlock(*states[0], v[0][0], v[1][0], v[2][0], v[3][0]);
    endBlock(*states[1], v[0][1], v[1][1], v[2][1], v[3][1]);
}

} // namespace vexal
