#pragma once
// The JPEG decoder's integer inverse DCT (12-bit fixed point, columns then rows), in a
// plain form that is exact for any coefficients, and a vector form for the usual ones.

#include <cstddef>
#include <cstdint>

namespace imgfile::detail {

// Coefficients of at most this magnitude keep every intermediate of idctFast inside 16
// bits, so that it gives exactly what idctExact gives. Dequantised coefficients of 8-bit
// data stay below it.
inline constexpr int kFastIdctLimit = 1023;

// coef: 64 dequantised coefficients in natural (row-major) order. out: 8 rows of 8 bytes,
// stride bytes apart.
void idctExact(const int16_t* coef, uint8_t* out, size_t stride);
void idctFast(const int16_t* coef, uint8_t* out, size_t stride);
// A block whose only non-zero coefficient is the first.
void idctDcOnly(int16_t dc, uint8_t* out, size_t stride);

} // namespace imgfile::detail
