#pragma once
// The JPEG decoder's YCbCr to RGB conversion: in double precision, each result rounded to
// single precision and then cut to a byte toward zero (below 0 gives 0, above 255 255).

#include <cstddef>
#include <cstdint>

namespace imgfile::detail {

// Converts n pixels of Y, Cb and Cr samples into RGB (3 bytes each) or, with alpha, RGBA
// with alpha 255. Gives exactly the stated double-precision formulas for every input.
void ycbcrRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, size_t n, bool alpha);

} // namespace imgfile::detail
