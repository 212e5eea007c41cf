#pragma once
// Whole WAV files for the tests, read by the host tool's reader taking every plain format:
// integer PCM of 8, 16, 24 or 32 bits and 32-bit float, plain or in the extensible header,
// any number of channels. Anything else throws, and so does a data chunk cut short.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WavData
{
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved, integer formats scaled to [-1, 1)

    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
    // One channel of the interleaved samples.
    std::vector<float> channel(int index) const;
};

// Throws std::runtime_error naming what is wrong with the data.
WavData parseWav(const std::vector<uint8_t>& bytes);
WavData readWav(const std::string& path);

} // namespace testsupport
