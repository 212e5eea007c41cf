#pragma once
// Shared by the imgfile tests: fixture bytes, hand-built PNG chunks, and an expectation
// helper that names the message an ImageIOException must carry.

#include "imgfile/imgfile.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

inline Bytes fixture(const std::string& name)
{
    return testsupport::readFileBytes(testsupport::sourcePath("tests/imgfile/fixtures/" + name));
}

inline void putBE32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

// One PNG chunk with a correct CRC (or a wrong one when asked).
// Little-endian words appended, as BMP and TGA store them.
inline void putLE32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void putLE16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }

inline Bytes pngChunk(const std::string& type, const Bytes& data, bool badCrc = false)
{
    Bytes out;
    putBE32(out, uint32_t(data.size()));
    Bytes td(type.begin(), type.end());
    td.insert(td.end(), data.begin(), data.end());
    out.insert(out.end(), td.begin(), td.end());
    uint32_t crc = uint32_t(crc32(0, td.data(), uInt(td.size())));
    putBE32(out, badCrc ? crc ^ 1 : crc);
    return out;
}

inline Bytes pngSignature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

inline Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0,
                  uint8_t compression = 0, uint8_t filter = 0)
{
    Bytes d;
    putBE32(d, w);
    putBE32(d, h);
    d.insert(d.end(), {depth, colorType, compression, filter, interlace});
    return pngChunk("IHDR", d);
}

inline Bytes zlibOf(const Bytes& raw)
{
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9);
    out.resize(n);
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The message of the ImageIOException (or other nxm::Error) that f raises; "" if none.
inline std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const nxm::Error& e) {
        return e.message();
    }
    return "";
}

// True when f raises exactly an ImageIOException (not only the general error type).
inline bool raisesImageIO(const std::function<void()>& f)
{
    try {
        f();
    } catch (const imgfile::ImageIOException&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

} // namespace imgtest
