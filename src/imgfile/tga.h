#pragma once
// TGA: uncompressed and run-length-encoded true-colour and grayscale images in, and a
// run-length-encoding writer with the version 2.0 footer.

#include "imgfile/imgfile.h"

namespace imgfile {

// The 18-byte file header, multi-byte fields little-endian in the file.
struct TgaHeader
{
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    uint16_t colorMapStart = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapBits = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t imageDescriptor = 0;
};

// Reads the header and refuses what cannot be a TGA file ("corrupt TGA header").
TgaHeader readTgaHeader(Reader& reader);
DecodedImage readTga(Reader& reader, int requestedChannels);
// The header's size and the channel count a decode would give (0 when none).
ImageInfo readTgaInfo(Reader& reader);
// Writes a whole run-length-encoded file with footer, then flushes the writer.
void writeTga(Writer& writer, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels);

// Packs one row of pixels of bytesPerPixel bytes into out, which must hold
// row.size() + ceil(row.size() / 128) bytes; answers the bytes written.
size_t rleCompressTgaRow(std::span<const uint8_t> row, int bytesPerPixel, uint8_t* out);

TgaHeader readTgaHeaderFromFile(const std::string& path);
DecodedImage readTgaFromFile(const std::string& path, int requestedChannels);
DecodedImage readTgaFromMemory(std::span<const uint8_t> bytes, int requestedChannels);
ImageInfo readTgaInfoFromFile(const std::string& path);
void writeTgaToFile(const std::string& path, int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels);
std::vector<uint8_t> writeTgaToMemory(int64_t w, int64_t h, std::span<const uint8_t> data, int targetChannels);

} // namespace imgfile
