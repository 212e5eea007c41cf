#include "support/wav.h"

#include "vsthost/wav.h"

namespace testsupport {

namespace {

// All of the data, interleaved. A data chunk that promises more than the file holds is an
// error here: a fixture is never a stream cut short.
WavData readAll(vsthost::WavReader& reader, const std::string& name)
{
    WavData out;
    out.sampleRate = int(reader.sampleRate());
    out.channels = reader.channels();
    std::vector<std::vector<float>> block;
    uint64_t frames = 0;
    while (const size_t n = reader.read(block, 65536)) {
        for (size_t i = 0; i < n; ++i)
            for (const std::vector<float>& c : block)
                out.samples.push_back(c[i]);
        frames += n;
    }
    if (!reader.sizeOpen() && frames < reader.declaredFrames())
        throw vsthost::WavError(name + ": the data chunk runs past the end of the file");
    return out;
}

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
    vsthost::WavReader reader(bytes, "wav", vsthost::WavFormats::all);
    return readAll(reader, "wav");
}

WavData readWav(const std::string& path)
{
    vsthost::WavReader reader(path, vsthost::WavFormats::all);
    return readAll(reader, path);
}

} // namespace testsupport
