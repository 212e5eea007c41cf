#pragma once
// WAV files for the test host: PCM 16/24-bit and 32-bit float in, 32-bit float out.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsthost {

struct WavError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Audio
{
    double sampleRate = 44100;
    // channels[c][i]: one vector per channel, all of the same length.
    std::vector<std::vector<float>> channels;

    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Throws WavError with a message naming what is wrong.
Audio readWav(const std::string& path);
Audio parseWav(const std::vector<uint8_t>& bytes);

// 32-bit float WAV. Written to a temporary file beside the target and renamed, so a failed
// write never leaves a half-written file under the target name.
void writeWav(const std::string& path, const Audio& audio);
std::vector<uint8_t> encodeWav(const Audio& audio);

// Whole files as bytes. The writer goes through a temporary file beside the target and a
// rename, so a failure never leaves a half-written file. Both throw WavError.
std::vector<uint8_t> readFileBytes(const std::string& path);
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace vsthost
