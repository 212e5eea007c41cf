#pragma once
// BMP: uncompressed 8-bit palette images and 24- and 32-bit direct-colour images, with or
// without colour masks, bottom-up or top-down. There is no writer.

#include "imgfile/imgfile.h"

namespace imgfile {

// The file header and DIB header fields as read; fields the header's version lacks are 0.
struct BmpHeader
{
    uint32_t fileSize = 0;
    uint32_t pixelOffset = 0;
    uint32_t dibSize = 0;
    int dibVersion = 0; // 0 core (12 bytes), 1 info (40), 2 (52), 3 (56), 4 (108), 5 (124)
    int32_t width = 0;
    int32_t height = 0; // positive: rows stored bottom-up; negative: top-down
    uint16_t planes = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPixelsPerMetre = 0;
    int32_t yPixelsPerMetre = 0;
    uint32_t paletteLength = 0;
    uint32_t importantColors = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    uint32_t alphaMask = 0;
};

BmpHeader readBmpHeader(Reader& reader);
// requestedChannels 0 gives RGBA when the header puts an alpha mask in use, else RGB.
DecodedImage readBmp(Reader& reader, int requestedChannels);

DecodedImage readBmpFromFile(const std::string& path, int requestedChannels);
DecodedImage readBmpFromMemory(std::span<const uint8_t> bytes, int requestedChannels);
BmpHeader readBmpHeaderFromFile(const std::string& path);
// |width|, |height|, and 4 channels when the header has an alpha mask, else 3.
ImageInfo readBmpInfoFromFile(const std::string& path);

} // namespace imgfile
