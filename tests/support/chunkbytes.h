#pragma once
// Chunk bytes built by hand, independently of the writer: the header, a program record and
// the little-endian words they are made of.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace chunkbytes {

using Bytes = std::vector<uint8_t>;

inline void le32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

inline void leFloat(Bytes& b, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    le32(b, bits);
}

// The magic, the format version, a zero word and the plug-in's version.
inline Bytes header(uint32_t version, uint32_t pluginVersion)
{
    Bytes b{0x0B, 0x20, 0xBA, 0x92};
    le32(b, version);
    le32(b, 0);
    le32(b, pluginVersion);
    return b;
}

inline void record(Bytes& b, const std::string& name, const std::vector<float>& values)
{
    le32(b, uint32_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    for (float v : values)
        leFloat(b, v);
}

} // namespace chunkbytes
