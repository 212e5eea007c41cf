#pragma once
// Decoding of embedded pictures into RGBA images, as the editor builds its artwork.

#include "ivra/graphics/image.h"

#include <cstdint>
#include <span>

namespace nxm {

// Any picture the image module reads (PNG, JPEG, BMP, TGA), as RGBA. Decoder errors pass
// through unchanged.
ivra::Image<ivra::RGBA> loadImage(std::span<const uint8_t> bytes);

// Colour from one picture and alpha from the gray value of another of the same size (a
// colour picture given as alpha counts by its luminance; its own alpha is not used).
// Different sizes fail with imgfile::ImageIOException "Image size mismatch".
ivra::Image<ivra::RGBA> loadImageSeparateAlpha(std::span<const uint8_t> colourBytes, std::span<const uint8_t> alphaBytes);

} // namespace nxm
