#pragma once
// PNG: every 8-bit-per-channel image (gray, gray + alpha, truecolour, truecolour + alpha,
// indexed), interlaced or not, with every chunk's CRC checked; and a writer.

#include "imgfile/imgfile.h"

namespace imgfile {

// The IHDR fields, as read from the first 33 bytes of the file.
struct PngHeader
{
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    uint8_t compressionMethod = 0;
    uint8_t filterMethod = 0;
    uint8_t interlaceMethod = 0;
};

// Reads and checks the signature and the IHDR chunk (length, type and CRC).
PngHeader readPngHeader(Reader& reader);
// Decodes from the reader's current position; requestedChannels 0 keeps the stored layout
// (an indexed image counts as RGB).
DecodedImage readPng(Reader& reader, int requestedChannels);
// w * h pixels of 1 to 4 channels (taken from the data's length), written with the
// Paeth filter on every row; targetChannels 0 keeps the source's count.
void writePng(Writer& writer, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels);

DecodedImage readPngFromFile(const std::string& path, int requestedChannels);
DecodedImage readPngFromMemory(std::span<const uint8_t> bytes, int requestedChannels);
PngHeader readPngHeaderFromFile(const std::string& path);
// The header's size and the channel count of its colour type (0 for an unknown type).
ImageInfo readPngInfoFromFile(const std::string& path);
void writePngToFile(const std::string& path, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels);
std::vector<uint8_t> writePngToMemory(int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels);

} // namespace imgfile
