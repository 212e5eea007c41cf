#include "wav.h"

#include <cstdio>
#include <cstring>

namespace vsthost {

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

} // namespace

Audio parseWav(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw WavError("not a RIFF/WAVE file");
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        size_t size = le32(chunk + 4);
        size_t avail = bytes.size() - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > avail)
                throw WavError("bad fmt chunk");
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
            if (format == kFormatExtensible) {
                if (size < 40)
                    throw WavError("bad extensible fmt chunk");
                format = le16(chunk + 8 + 24); // the sub-format GUID starts with the format code
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = size > avail ? avail : size; // a streamed file may leave the size open
        }
        if (size > avail)
            break;
        pos += 8 + size + (size & 1);
    }
    if (!channels)
        throw WavError("no fmt chunk");
    if (!data)
        throw WavError("no data chunk");
    if (channels > 2)
        throw WavError("unsupported channel count " + std::to_string(channels) + " (mono or stereo only)");
    if (rate == 0)
        throw WavError("sample rate 0");
    bool pcm = format == kFormatPCM && (bits == 16 || bits == 24);
    bool flt = format == kFormatFloat && bits == 32;
    if (!pcm && !flt)
        throw WavError("unsupported sample format (format " + std::to_string(format) + ", " + std::to_string(bits) +
                       " bits): PCM 16/24-bit or 32-bit float only");

    size_t bytesPerSample = bits / 8;
    size_t frameBytes = bytesPerSample * channels;
    size_t frames = dataSize / frameBytes;
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels; ++c) {
            const uint8_t* s = data + i * frameBytes + c * bytesPerSample;
            float v;
            if (flt) {
                uint32_t u = le32(s);
                std::memcpy(&v, &u, 4);
            } else if (bits == 16) {
                v = float(int16_t(le16(s))) / 32768.0f;
            } else {
                int32_t x = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
                v = float(x) / 8388608.0f;
            }
            audio.channels[c][i] = v;
        }
    }
    return audio;
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw WavError("cannot open " + path);
    std::vector<uint8_t> bytes;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw WavError("cannot read " + path);
    return bytes;
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string tmp = path + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        throw WavError("cannot create " + tmp);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) {
        std::remove(path.c_str()); // Windows' rename does not replace
        ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        std::remove(tmp.c_str());
        throw WavError("cannot write " + path);
    }
}

Audio readWav(const std::string& path)
{
    std::vector<uint8_t> bytes = readFileBytes(path);
    try {
        return parseWav(bytes);
    } catch (const WavError& e) {
        throw WavError(path + ": " + e.what());
    }
}

std::vector<uint8_t> encodeWav(const Audio& audio)
{
    uint16_t channels = uint16_t(audio.channels.size());
    size_t frames = audio.frames();
    uint32_t dataSize = uint32_t(frames * channels * 4);
    std::vector<uint8_t> b;
    b.reserve(46 + dataSize);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 38 + dataSize);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 18); // a non-PCM format carries the extension size, here 0
    put16(b, kFormatFloat);
    put16(b, channels);
    put32(b, uint32_t(audio.sampleRate));
    put32(b, uint32_t(audio.sampleRate) * channels * 4);
    put16(b, uint16_t(channels * 4));
    put16(b, 32);
    put16(b, 0);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataSize);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c) {
            uint32_t u;
            std::memcpy(&u, &audio.channels[c][i], 4);
            put32(b, u);
        }
    return b;
}

void writeWav(const std::string& path, const Audio& audio)
{
    writeFileAtomically(path, encodeWav(audio));
}

} // namespace vsthost
