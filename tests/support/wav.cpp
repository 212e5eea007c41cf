#include "support/wav.h"

#include "support/files.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

uint32_t le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t le32(const uint8_t* p)
{
    return le16(p) | le16(p + 2) << 16;
}

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("wav: " + what);
}

constexpr uint32_t kFormatPCM = 1;
constexpr uint32_t kFormatFloat = 3;
constexpr uint32_t kFormatExtensible = 0xFFFE;

} // namespace

std::vector<float> WavData::channel(int index) const
{
    std::vector<float> out;
    if (index < 0 || index >= channels)
        return out;
    out.reserve(frames());
    for (size_t i = size_t(index); i < samples.size(); i += size_t(channels))
        out.push_back(samples[i]);
    return out;
}

WavData parseWav(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        fail("not a RIFF/WAVE file");

    bool haveFormat = false;
    uint32_t format = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        const uint32_t size = le32(chunk + 4);
        const size_t body = pos + 8;
        if (size > bytes.size() - body)
            fail("chunk runs past the end of the file");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16)
                fail("format chunk too short");
            const uint8_t* f = bytes.data() + body;
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            blockAlign = le16(f + 12);
            bits = le16(f + 14);
            if (format == kFormatExtensible) {
                if (size < 40)
                    fail("extensible format chunk too short");
                format = le16(f + 24); // the sub-format GUID starts with the plain tag
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                fail("data chunk before the format chunk");
            const bool pcm = format == kFormatPCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool flt = format == kFormatFloat && bits == 32;
            if (!pcm && !flt)
                fail("unsupported sample format");
            if (channels == 0 || rate == 0 || rate > 10000000)
                fail("bad channel count or sample rate");
            const uint32_t width = bits / 8;
            if (blockAlign != width * channels)
                fail("block alignment does not match the format");
            const size_t count = size / width;
            WavData out;
            out.sampleRate = int(rate);
            out.channels = int(channels);
            out.samples.resize(count - count % channels);
            const uint8_t* d = bytes.data() + body;
            for (size_t i = 0; i < out.samples.size(); ++i, d += width) {
                float v;
                if (flt) {
                    const uint32_t u = le32(d);
                    std::memcpy(&v, &u, 4);
                } else if (bits == 8) {
                    v = (float(d[0]) - 128.0f) / 128.0f;
                } else if (bits == 16) {
                    v = float(int16_t(le16(d))) / 32768.0f;
                } else if (bits == 24) {
                    const int32_t s = int32_t((uint32_t(d[0]) << 8) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 24));
                    v = float(double(s) / 2147483648.0);
                } else {
                    v = float(double(int32_t(le32(d))) / 2147483648.0);
                }
                out.samples[i] = v;
            }
            return out;
        }
        pos = body + size + (size & 1); // chunks are padded to even length
    }
    fail("no data chunk");
}

WavData readWav(const std::string& path)
{
    return parseWav(readFileBytes(path));
}

} // namespace testsupport
