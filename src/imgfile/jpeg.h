#pragma once
// Baseline sequential JPEG: Huffman coded, 8-bit, one interleaved scan of one (gray) or
// three (Y, Cb, Cr) components, any sampling factors from 1 to 4, restart intervals.

#include "imgfile/imgfile.h"

namespace imgfile {

// requestedChannels 0 gives Y for gray files and RGB for colour files.
DecodedImage readJpeg(Reader& reader, int requestedChannels);
// Finds the first frame header (of any JPEG process) and answers its width, height and
// component count, unchecked; this is how a JPEG is recognised.
ImageInfo readJpegInfo(Reader& reader);

DecodedImage readJpegFromFile(const std::string& path, int requestedChannels);
DecodedImage readJpegFromMemory(std::span<const uint8_t> bytes, int requestedChannels);
ImageInfo readJpegInfoFromFile(const std::string& path);

} // namespace imgfile
