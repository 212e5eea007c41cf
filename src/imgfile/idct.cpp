/*
 * Inverse-transforms one 8x8 block of dequantised JPEG coefficients into 8-bit samples. It works
 * down the columns into 32-bit intermediates rounded by a 10-bit shift, then along the rows with a
 * 17-bit shift and a +128 level shift. idctExact runs the scalar Kernel and picks a 32- or 64-bit
 * row pass from the range the column pass produced. idctFast does the same two passes with SSE2
 * multiply-adds on 16-bit lanes, transposing after each. idctDcOnly fills a block from its DC term
 * alone.
 */
#include "imgfile/idct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace imgfile::detail {

namespace {

// Saturates to 0..255, the same range _mm_packus_epi16 gives at the end of idctFast.
inline uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The 12-bit fixed-point kernel on s[0..7] at distance `step`. T is int32_t when the
// inputs are known to keep every sum inside 32 bits, int64_t otherwise; the 64-bit run
// is truncated to 32 bits before each shift, which gives exactly the 32-bit wrap-around.
template <typename T>
struct Kernel
{
    // x0..x3 are the even half with the bias folded in, t0..t3 the odd half; store pairs them as x
    // plus or minus t.
    T x0, x1, x2, x3, t0, t1, t2, t3;

    template <typename In>
    Kernel(const In* s, int step, T bias)
    {
        const T s0 = s[0], s1 = s[step], s2 = s[2 * step], s3 = s[3 * step];
        const T s4 = s[4 * step], s5 = s[5 * step], s6 = s[6 * step], s7 = s[7 * step];
        // Expanded, e2 = 2217 s2 - 5350 s6 and e3 = 5352 s2 + 2217 s6, the exact pairs passHalf
        // multiplies by.
        T p1 = (s2 + s6) * 2217;
        T e2 = p1 + s6 * -7567;
        T e3 = p1 + s2 * 3135;
        T e0 = (s0 + s4) * 4096;
        T e1 = (s0 - s4) * 4096;
        // The bias goes into the even half only, so each of the eight outputs receives it exactly
        // once.
        x0 = e0 + e3 + bias;
        x3 = e0 - e3 + bias;
        x1 = e1 + e2 + bias;
        x2 = e1 - e2 + bias;
        t0 = s7, t1 = s5, t2 = s3, t3 = s1;
        // The odd inputs are taken in reverse order; after the products each tN holds one weighted
        // sum, e.g. the weight of s1 in t3 is 6149 + 4816 - 3685 - 1597 = 5683.
        T p3 = t0 + t2, p4 = t1 + t3;
        p1 = t0 + t3;
        T p2 = t1 + t2;
        const T p5 = (p3 + p4) * 4816;
        t0 *= 1223;
        t1 *= 8410;
        t2 *= 12586;
        t3 *= 6149;
        p1 = p5 + p1 * -3685;
        p2 = p5 + p2 * -10497;
        p3 *= -8034;
        p4 *= -1597;
        t3 += p1 + p4;
        t2 += p2 + p3;
        t1 += p2 + p4;
        t0 += p1 + p3;
    }

    // Keeps the low 32 bits and shifts them arithmetically, so a 64-bit sum yields what a wrapped
    // 32-bit sum would; for int32_t it is a plain shift.
    static int32_t shift(T v, int n) { return int32_t(uint32_t(uint64_t(v))) >> n; }

    template <typename Out>
    void store(Out* out, int step, int n) const
    {
        // Outputs k and 7 - k share the same x and t with opposite signs on t.
        out[0 * step] = Out(shift(x0 + t3, n));
        out[1 * step] = Out(shift(x1 + t2, n));
        out[2 * step] = Out(shift(x2 + t1, n));
        out[3 * step] = Out(shift(x3 + t0, n));
        out[4 * step] = Out(shift(x3 - t0, n));
        out[5 * step] = Out(shift(x2 - t1, n));
        out[6 * step] = Out(shift(x1 - t2, n));
        out[7 * step] = Out(shift(x0 - t3, n));
    }
};

template <typename T>
void idctRows(const int32_t* tmp, uint8_t* out, size_t stride)
{
    // 65536 is half of 1 << 17, so the shift rounds to nearest, and 128 << 17 becomes +128 after
    // it: an all-zero row gives (65536 + 16777216) >> 17 = 128.
    const T bias = T(65536) + (T(128) << 17);
    for (int r = 0; r < 8; ++r, out += stride) {
        const Kernel<T> k(tmp + r * 8, 1, bias);
        int32_t v[8];
        // Stored as int32_t first so that out-of-range values are clamped instead of wrapped by
        // the byte store.
        k.store(v, 1, 17);
        for (int i = 0; i < 8; ++i)
            out[i] = clampByte(v[i]);
    }
}

} // namespace

void idctExact(const int16_t* coef, uint8_t* out, size_t stride)
{
    int32_t tmp[64];
    // Tracks the range of all 64 intermediates; starting at 0 can only widen it.
    int32_t lo = 0, hi = 0;
    for (int c = 0; c < 8; ++c) {
        const int16_t* s = coef + c;
        // With rows 1 to 7 zero the kernel gives 4096 s0 + 512 everywhere and t = 0, and (4096 s0
        // + 512) >> 10 is exactly 4 s0, so that value is written directly.
        if ((s[8] | s[16] | s[24] | s[32] | s[40] | s[48] | s[56]) == 0) {
            const int32_t dc = int32_t(s[0]) * 4;
            for (int r = 0; r < 8; ++r)
                tmp[r * 8 + c] = dc;
            lo = std::min(lo, dc), hi = std::max(hi, dc);
            continue;
        }
        // 16-bit inputs keep the column sums well inside 32 bits.
        const Kernel<int32_t> k(s, 8, 512);
        // 512 is half of 1 << 10, so column results round to nearest and carry a scale of 4 into
        // the row pass.
        k.store(tmp + c, 8, 10);
        for (int r = 0; r < 8; ++r)
            lo = std::min(lo, tmp[r * 8 + c]), hi = std::max(hi, tmp[r * 8 + c]);
    }
    if (lo >= -32768 && hi <= 32767)
        idctRows<int32_t>(tmp, out, stride);
    else
        idctRows<int64_t>(tmp, out, stride); // only corrupt data gets here
}

// Gives the bytes idctExact would for such a block without either pass; e.g. dc = 8 gives (131072
// + 65536 + 16777216) >> 17 = 129 in all 64 bytes.
void idctDcOnly(int16_t dc, uint8_t* out, size_t stride)
{
    // Every column gives 4 * dc; every row then (4 * dc << 12) plus the bias, >> 17.
    const uint8_t v = clampByte((int32_t(dc) * 16384 + 65536 + (128 << 17)) >> 17);
    for (int r = 0; r < 8; ++r, out += stride)
        std::memset(out, v, 8);
}

namespace {

// Alternates a and b across the eight lanes; against two inputs interleaved by an unpack,
// _mm_madd_epi16 yields a * first + b * second in each 32-bit lane.
inline __m128i pair(int16_t a, int16_t b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); }

// One half (four lanes) of a pass. The sums are rearranged into pairs of 16-bit products
// (the same integers the plain kernel adds up), so that each is one multiply-add.
template <int Shift>
[[gnu::always_inline]] inline void passHalf(__m128i r26, __m128i r04, __m128i r13, __m128i r57, __m128i bias,
                                            __m128i o[8])
{
    const __m128i e2 = _mm_madd_epi16(r26, pair(2217, -5350)), e3 = _mm_madd_epi16(r26, pair(5352, 2217));
    const __m128i e0 = _mm_add_epi32(_mm_madd_epi16(r04, pair(4096, 4096)), bias);
    const __m128i e1 = _mm_add_epi32(_mm_madd_epi16(r04, pair(4096, -4096)), bias);
    const __m128i x0 = _mm_add_epi32(e0, e3), x3 = _mm_sub_epi32(e0, e3);
    const __m128i x1 = _mm_add_epi32(e1, e2), x2 = _mm_sub_epi32(e1, e2);
    // Each odd output is four folded weights, e.g. t3 = 5683 s1 + 4816 s3 + 3219 s5 + 1131 s7.
    const __m128i t3 = _mm_add_epi32(_mm_madd_epi16(r13, pair(5683, 4816)), _mm_madd_epi16(r57, pair(3219, 1131)));
    const __m128i t2 = _mm_add_epi32(_mm_madd_epi16(r13, pair(4816, -1129)), _mm_madd_epi16(r57, pair(-5681, -3218)));
    const __m128i t1 = _mm_add_epi32(_mm_madd_epi16(r13, pair(3219, -5681)), _mm_madd_epi16(r57, pair(1132, 4816)));
    const __m128i t0 = _mm_add_epi32(_mm_madd_epi16(r13, pair(1131, -3218)), _mm_madd_epi16(r57, pair(4816, -5680)));
    o[0] = _mm_srai_epi32(_mm_add_epi32(x0, t3), Shift);
    o[7] = _mm_srai_epi32(_mm_sub_epi32(x0, t3), Shift);
    o[1] = _mm_srai_epi32(_mm_add_epi32(x1, t2), Shift);
    o[6] = _mm_srai_epi32(_mm_sub_epi32(x1, t2), Shift);
    o[2] = _mm_srai_epi32(_mm_add_epi32(x2, t1), Shift);
    o[5] = _mm_srai_epi32(_mm_sub_epi32(x2, t1), Shift);
    o[3] = _mm_srai_epi32(_mm_add_epi32(x3, t0), Shift);
    o[4] = _mm_srai_epi32(_mm_sub_epi32(x3, t0), Shift);
}

// One pass of the kernel over eight lanes: r[k] holds input k of every lane.
template <int Shift>
[[gnu::always_inline]] inline void pass(__m128i r[8], __m128i bias)
{
    __m128i lo[8], hi[8];
    // The low unpacks carry lanes 0 to 3 and the high unpacks lanes 4 to 7, each interleaving the
    // two inputs one multiply-add pairs.
    passHalf<Shift>(_mm_unpacklo_epi16(r[2], r[6]), _mm_unpacklo_epi16(r[0], r[4]), _mm_unpacklo_epi16(r[1], r[3]),
                    _mm_unpacklo_epi16(r[5], r[7]), bias, lo);
    passHalf<Shift>(_mm_unpackhi_epi16(r[2], r[6]), _mm_unpackhi_epi16(r[0], r[4]), _mm_unpackhi_epi16(r[1], r[3]),
                    _mm_unpackhi_epi16(r[5], r[7]), bias, hi);
    // _mm_packs_epi32 saturates to 16 bits as it rejoins the halves; keeping coefficients within
    // kFastIdctLimit keeps the values inside that range.
    for (int k = 0; k < 8; ++k)
        r[k] = _mm_packs_epi32(lo[k], hi[k]);
}

// Three unpack stages (16-, 32-, then 64-bit) turn lane k of every register into register k.
[[gnu::always_inline]] inline void transpose(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4), r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5), r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6), r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7), r[7] = _mm_unpackhi_epi64(b3, b7);
}

} // namespace

void idctFast(const int16_t* coef, uint8_t* out, size_t stride)
{
    __m128i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * k));
    pass<10>(r, _mm_set1_epi32(512)); // columns: lanes are columns, r[k] row k
    transpose(r);
    pass<17>(r, _mm_set1_epi32(65536 + (128 << 17))); // rows: r[k] is now column k
    transpose(r);
    for (int k = 0; k < 8; k += 2) {
        // _mm_packus_epi16 clamps to 0..255 like clampByte; its 16 bytes are rows k and k + 1,
        // stored as two 8-byte halves so out needs no alignment.
        const __m128i bytes = _mm_packus_epi16(r[k], r[k + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(k) * stride), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(k + 1) * stride), _mm_srli_si128(bytes, 8));
    }
}

} // namespace imgfile::detail
