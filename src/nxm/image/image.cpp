#include "nxm/image/image.h"

#include "imgfile/imgfile.h"

namespace nxm {

ivra::Image<ivra::RGBA> loadImage(std::span<const uint8_t> bytes)
{
    imgfile::DecodedImage decoded = imgfile::readImageFromMemory(bytes, 4);
    // The decoders cap pictures far below INT_MAX pixels a side. The decoded array becomes
    // the image's own: copying it would cost as much as a small decode.
    const int w = int(decoded.w), h = int(decoded.h);
    if (decoded.pixels.empty())
        return ivra::Image<ivra::RGBA>(w, h);
    return ivra::Image<ivra::RGBA>::adoptMallocStorage(w, h, decoded.pixels.release());
}

ivra::Image<ivra::RGBA> loadImageSeparateAlpha(std::span<const uint8_t> colourBytes, std::span<const uint8_t> alphaBytes)
{
    // The colour is decoded with an alpha channel of its own, which the alpha picture's
    // gray then replaces in place.
    imgfile::DecodedImage colour = imgfile::readImageFromMemory(colourBytes, 4);
    const imgfile::DecodedImage alpha = imgfile::readImageFromMemory(alphaBytes, 1);
    if (colour.w != alpha.w || colour.h != alpha.h)
        throw imgfile::ImageIOException("Image size mismatch");
    const size_t n = size_t(colour.w) * size_t(colour.h);
    uint8_t* rgba = colour.pixels.data();
    const uint8_t* a = alpha.pixels.data();
    for (size_t i = 0; i < n; ++i)
        rgba[4 * i + 3] = a[i];
    if (colour.pixels.empty())
        return ivra::Image<ivra::RGBA>(int(colour.w), int(colour.h));
    return ivra::Image<ivra::RGBA>::adoptMallocStorage(int(colour.w), int(colour.h), colour.pixels.release());
}

} // namespace nxm
