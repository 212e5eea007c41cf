#include "nxm/image/image.h"

#include "imgfile/imgfile.h"

#include <cstring>

namespace nxm {

ivra::Image<ivra::RGBA> loadImage(std::span<const uint8_t> bytes)
{
    const imgfile::DecodedImage decoded = imgfile::readImageFromMemory(bytes, 4);
    // The decoders cap pictures far below INT_MAX pixels a side.
    auto image = ivra::Image<ivra::RGBA>::uninitialized(int(decoded.w), int(decoded.h));
    std::memcpy(image.pixels(), decoded.pixels.data(), decoded.pixels.size());
    return image;
}

ivra::Image<ivra::RGBA> loadImageSeparateAlpha(std::span<const uint8_t> colourBytes, std::span<const uint8_t> alphaBytes)
{
    const imgfile::DecodedImage colour = imgfile::readImageFromMemory(colourBytes, 3);
    const imgfile::DecodedImage alpha = imgfile::readImageFromMemory(alphaBytes, 1);
    if (colour.w != alpha.w || colour.h != alpha.h)
        throw imgfile::ImageIOException("Image size mismatch");
    auto image = ivra::Image<ivra::RGBA>::uninitialized(int(colour.w), int(colour.h));
    const size_t n = size_t(colour.w) * size_t(colour.h);
    const uint8_t* rgb = colour.pixels.data();
    const uint8_t* a = alpha.pixels.data();
    ivra::RGBA* out = image.pixels();
    for (size_t i = 0; i < n; ++i)
        out[i] = ivra::RGBA{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], a[i]};
    return image;
}

} // namespace nxm
