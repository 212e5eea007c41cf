#pragma once
// Test BMP frames shared by the frame writer program and the tests that read its output:
// a plain 24-bit BMP encoder and the deterministic picture of frame k.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testframes {

struct Pixel
{
    uint8_t b, g, r;
};

inline Pixel framePixel(int k, int x, int y)
{
    return Pixel{uint8_t(x * 7 + k * 31), uint8_t(y * 13 + k), uint8_t((x ^ y) + 3 * k)};
}

// Widths 1..9 cover every row padding; odd frames are stored top-down.
inline int frameWidth(int k) { return 1 + (k * 5) % 9; }
inline int frameHeight(int k) { return 1 + (k * 3) % 7; }
inline bool frameTopDown(int k) { return k % 2 == 1; }

inline void putU16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}

inline void putU32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

// A 24-bit BMP of w x h pixels, rows stored top-down or bottom-up and padded to 4 bytes.
template <typename PixelFn>
std::vector<uint8_t> encodeBmp(int w, int h, bool topDown, PixelFn pixel)
{
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> f(54 + stride * size_t(h), 0);
    f[0] = 'B';
    f[1] = 'M';
    putU32(f, 2, uint32_t(f.size()));
    putU32(f, 10, 54);
    putU32(f, 14, 40);
    putU32(f, 18, uint32_t(w));
    putU32(f, 22, uint32_t(topDown ? -h : h));
    putU16(f, 26, 1);
    putU16(f, 28, 24);
    putU32(f, 34, uint32_t(stride * size_t(h)));
    putU32(f, 38, 2835);
    putU32(f, 42, 2835);
    for (int s = 0; s < h; ++s) {
        int y = topDown ? s : h - 1 - s;
        for (int x = 0; x < w; ++x) {
            Pixel p = pixel(x, y);
            uint8_t* d = &f[54 + size_t(s) * stride + size_t(x) * 3];
            d[0] = p.b;
            d[1] = p.g;
            d[2] = p.r;
        }
        for (size_t pad = size_t(w) * 3; pad < stride; ++pad)
            f[54 + size_t(s) * stride + pad] = 0xEE; // padding must never reach a frame
    }
    return f;
}

inline std::vector<uint8_t> encodeFrame(int k)
{
    return encodeBmp(frameWidth(k), frameHeight(k), frameTopDown(k), [k](int x, int y) { return framePixel(k, x, y); });
}

} // namespace testframes
