#include "imgfile/ycbcr.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace imgfile::detail {

// The stated conversion is trunc(float(d)) clamped to 0..255, where d is Y plus one or two
// products of a chroma sample (less 128) with a decimal constant. For integer Y that equals
// Y + floor(t) clamped, t being the sum of the products, because frac(t) is a multiple of
// 1/500 (R), 1/250 (B) or 1/50000 (G): either 0, where the double and single roundings
// land on the integer itself, or far enough from the next integer that neither rounding
// reaches it. floor(t) is computed in fixed point with errors below those granularities
// (G gets a small bias so that integers stay put); the test suite checks all 2^24 inputs.
//   R: floor(1.402 k) = k + floor(k * 26345 / 2^16)
//   B: floor(1.772 j) = 2 j + floor(j * -14942 / 2^16)
//   G: floor(-(0.34414 j + 0.71414 k)) = (84 - (2886856 j + 5990641 k)) >> 23
// with j = Cb - 128 and k = Cr - 128.

namespace {

constexpr int kRed = 26345, kBlue = -14942;
constexpr int32_t kGreenCb = 2886856, kGreenCr = 5990641, kGreenBias = 84;

inline uint8_t clampByte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

inline uint32_t pixel(int y, int cb, int cr)
{
    const int j = cb - 128, k = cr - 128;
    const int r = y + k + ((k * kRed) >> 16);
    const int b = y + 2 * j + ((j * kBlue) >> 16);
    const int g = y + ((kGreenBias - (kGreenCb * j + kGreenCr * k)) >> 23);
    return uint32_t(clampByte(r)) | uint32_t(clampByte(g)) << 8 | uint32_t(clampByte(b)) << 16 | 0xFF000000u;
}

// Eight pixels into 32 bytes of RGBA.
inline void eight(const uint8_t* ys, const uint8_t* cbs, const uint8_t* crs, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
    const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys)), zero);
    const __m128i j = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbs)), zero), c128);
    const __m128i k = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(crs)), zero), c128);

    const __m128i r = _mm_add_epi16(_mm_add_epi16(y, k), _mm_mulhi_epi16(k, _mm_set1_epi16(kRed)));
    const __m128i b = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(j, j)), _mm_mulhi_epi16(j, _mm_set1_epi16(kBlue)));

    // kGreenCb * j + kGreenCr * k as (high parts << 15) + low parts, each a multiply-add.
    const __m128i hi = _mm_setr_epi16(kGreenCb >> 15, kGreenCr >> 15, kGreenCb >> 15, kGreenCr >> 15,
                                      kGreenCb >> 15, kGreenCr >> 15, kGreenCb >> 15, kGreenCr >> 15);
    const __m128i lo = _mm_setr_epi16(kGreenCb & 32767, kGreenCr & 32767, kGreenCb & 32767, kGreenCr & 32767,
                                      kGreenCb & 32767, kGreenCr & 32767, kGreenCb & 32767, kGreenCr & 32767);
    const __m128i bias = _mm_set1_epi32(kGreenBias);
    auto green = [&](__m128i jk) {
        const __m128i t = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(jk, hi), 15), _mm_madd_epi16(jk, lo));
        return _mm_srai_epi32(_mm_sub_epi32(bias, t), 23);
    };
    const __m128i gOff = _mm_packs_epi32(green(_mm_unpacklo_epi16(j, k)), green(_mm_unpackhi_epi16(j, k)));
    const __m128i g = _mm_add_epi16(y, gOff);

    const __m128i r8 = _mm_packus_epi16(r, zero), g8 = _mm_packus_epi16(g, zero), b8 = _mm_packus_epi16(b, zero);
    const __m128i rg = _mm_unpacklo_epi8(r8, g8), ba = _mm_unpacklo_epi8(b8, _mm_set1_epi8(char(0xFF)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(rg, ba));
}

} // namespace

void ycbcrRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, size_t n, bool alpha)
{
    size_t i = 0;
    if (alpha) {
        for (; i + 8 <= n; i += 8)
            eight(y + i, cb + i, cr + i, out + 4 * i);
        for (; i < n; ++i) {
            const uint32_t px = pixel(y[i], cb[i], cr[i]);
            std::memcpy(out + 4 * i, &px, 4);
        }
        return;
    }
    uint8_t rgba[32];
    for (; i + 8 <= n; i += 8) {
        eight(y + i, cb + i, cr + i, rgba);
        uint8_t* o = out + 3 * i;
        for (int p = 0; p < 8; ++p)
            std::memcpy(o + 3 * p, rgba + 4 * p, 3);
    }
    for (; i < n; ++i) {
        const uint32_t px = pixel(y[i], cb[i], cr[i]);
        std::memcpy(out + 3 * i, &px, 3);
    }
}

} // namespace imgfile::detail
