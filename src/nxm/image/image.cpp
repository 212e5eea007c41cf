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
    size_t i = 0;
    // Four pixels per step as whole words (the byte order is little-endian): 12 colour bytes
    // and 4 alphas in, 16 bytes out.
    for (; i + 4 <= n; i += 4) {
        uint64_t c0;
        uint32_t c1, a4;
        std::memcpy(&c0, rgb + 3 * i, 8);
        std::memcpy(&c1, rgb + 3 * i + 8, 4);
        std::memcpy(&a4, a + i, 4);
        const uint64_t p0 = (c0 & 0xFFFFFF) | uint64_t(a4 & 0xFF) << 24;
        const uint64_t p1 = (c0 >> 24 & 0xFFFFFF) | uint64_t(a4 >> 8 & 0xFF) << 24;
        const uint64_t p2 = (c0 >> 48 | uint64_t(c1 & 0xFF) << 16) | uint64_t(a4 >> 16 & 0xFF) << 24;
        const uint64_t p3 = uint64_t(c1 >> 8) | uint64_t(a4 >> 24) << 24;
        const uint64_t pair[2] = {p0 | p1 << 32, p2 | p3 << 32};
        std::memcpy(out + i, pair, 16);
    }
    for (; i < n; ++i)
        out[i] = ivra::RGBA{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], a[i]};
    return image;
}

} // namespace nxm
