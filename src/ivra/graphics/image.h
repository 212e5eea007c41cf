#pragma once
// Pixel types, owned images, non-owning views and cropped views, plus the exact
// integer blend and the 2x2 averages that the drawing code and the mipmaps use.
//
// A pixel is exactly its channels in the order named, nothing else, so a view can be
// laid over any buffer of that layout (the window's back buffer, a decoded file).

#include "nxm/error/error.h"
#include "platform/memory.h"

#include <cstddef>
#include <emmintrin.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace ivra {

// The channel lists of the Color template, in memory order.
namespace channels {
struct rgba; // r, g, b, a
struct l;    // one luminance channel
struct bgr;  // b, g, r
} // namespace channels

// A pixel of integer channels of type T, named by the list Names.
template <typename T, typename Names>
struct Color;

template <typename T>
struct Color<T, channels::rgba>
{
    using Channel = T;
    static constexpr int channelCount = 4;
    static constexpr T channelMax = T(~T(0));

    T r, g, b, a;

    T& channel(int i) { return this->*member(i); }
    T channel(int i) const { return this->*member(i); }
    bool operator==(const Color&) const = default;

private:
    static constexpr T Color::*member(int i)
    {
        constexpr T Color::*m[4] = {&Color::r, &Color::g, &Color::b, &Color::a};
        return m[i];
    }
};

template <typename T>
struct Color<T, channels::l>
{
    using Channel = T;
    static constexpr int channelCount = 1;
    static constexpr T channelMax = T(~T(0));

    T l;

    T& channel(int) { return l; }
    T channel(int) const { return l; }
    bool operator==(const Color&) const = default;
};

template <typename T>
struct Color<T, channels::bgr>
{
    using Channel = T;
    static constexpr int channelCount = 3;
    static constexpr T channelMax = T(~T(0));

    T b, g, r;

    T& channel(int i) { return this->*member(i); }
    T channel(int i) const { return this->*member(i); }
    bool operator==(const Color&) const = default;

private:
    static constexpr T Color::*member(int i)
    {
        constexpr T Color::*m[3] = {&Color::b, &Color::g, &Color::r};
        return m[i];
    }
};

using RGBA = Color<uint8_t, channels::rgba>;
using L16 = Color<uint16_t, channels::l>;
using L8 = Color<uint8_t, channels::l>;
using BGR = Color<uint8_t, channels::bgr>;

static_assert(sizeof(RGBA) == 4 && alignof(RGBA) == 1);
static_assert(sizeof(L16) == 2 && alignof(L16) == 2);
static_assert(sizeof(L8) == 1);
static_assert(sizeof(BGR) == 3 && alignof(BGR) == 1);

// A view of pixels owned elsewhere. Pixel (x, y) lives at pixels + y * pitch + x * sizeof(C)
// bytes; rows need not be packed. Nothing checks coordinates: the view is valid as long
// as the pixels it points into.
template <typename C>
struct ImageRef
{
    using Pixel = C;

    int w = 0;
    int h = 0;
    size_t pitch = 0; // bytes from one row to the next
    C* pixels = nullptr;

    int width() const { return w; }
    int height() const { return h; }

    C* scanline(int y) const
    {
        return reinterpret_cast<C*>(reinterpret_cast<unsigned char*>(pixels) + ptrdiff_t(y) * ptrdiff_t(pitch));
    }
    C& pixel(int x, int y) const { return scanline(y)[x]; }

    // The view of the sub-rectangle [x0, x1) x [y0, y1): same pitch, origin moved.
    ImageRef cropImageRef(int x0, int y0, int x1, int y1) const
    {
        return ImageRef{x1 - x0, y1 - y0, pitch, scanline(y0) + x0};
    }
};

// An owned picture with packed rows, top-down: pixel (x, y) is element y * w + x.
// The storage only grows: sizing down keeps the array (a reused video frame does not
// reallocate), so it may hold more than w * h pixels.
template <typename C>
class Image
{
    static_assert(std::is_trivially_copyable_v<C> && alignof(C) <= alignof(std::max_align_t));

public:
    using Pixel = C;

    Image() = default;
    // w * h pixels, all channels zero.
    Image(int w, int h) { size(w, h); }

    // w * h pixels of unspecified value, for a picture whose every pixel is written before
    // it is read (a decoder's output): it skips clearing memory that is about to be filled.
    static Image uninitialized(int w, int h)
    {
        Image image;
        if (const size_t n = pixelCount(w, h))
            image.grow(n, false);
        image.w_ = w;
        image.h_ = h;
        return image;
    }

    // w * h zero pixels whose pages are mapped in one call (platform::populatePages) rather
    // than one fault at a time: for a picture written whole soon after, such as a layer or a
    // back buffer.
    static Image zeroedResident(int w, int h)
    {
        Image image = uninitialized(w, h);
        const std::span<C> all = image.pixelSpan();
        platform::populatePages(all.data(), all.size_bytes());
        if (!all.empty())
            std::memset(static_cast<void*>(all.data()), 0, all.size_bytes());
        return image;
    }

    // Takes over storage of at least w * h pixels that std::malloc or std::calloc gave (a
    // decoder's array), so a decoded picture becomes an image without a copy.
    static Image adoptMallocStorage(int w, int h, void* storage)
    {
        Image image;
        image.pixels_.reset(static_cast<C*>(storage));
        image.capacity_ = pixelCount(w, h);
        image.w_ = w;
        image.h_ = h;
        return image;
    }

    Image(const Image& other) { *this = other; }
    Image& operator=(const Image& other)
    {
        if (this != &other) {
            const size_t n = size_t(other.w_) * size_t(other.h_);
            if (capacity_ < n)
                grow(n, false);
            if (n)
                std::memcpy(pixels_.get(), other.pixels_.get(), n * sizeof(C));
            w_ = other.w_;
            h_ = other.h_;
        }
        return *this;
    }
    Image(Image&& other) noexcept { *this = std::move(other); }
    Image& operator=(Image&& other) noexcept
    {
        pixels_ = std::move(other.pixels_);
        capacity_ = std::exchange(other.capacity_, 0);
        w_ = std::exchange(other.w_, 0);
        h_ = std::exchange(other.h_, 0);
        return *this;
    }

    int width() const { return w_; }
    int height() const { return h_; }

    C* pixels() { return pixels_.get(); }
    const C* pixels() const { return pixels_.get(); }
    // The first w * h pixels, in row order.
    std::span<C> pixelSpan() { return {pixels_.get(), size_t(w_) * size_t(h_)}; }
    std::span<const C> pixelSpan() const { return {pixels_.get(), size_t(w_) * size_t(h_)}; }

    C* scanline(int y) { return pixels_.get() + ptrdiff_t(y) * w_; }
    const C* scanline(int y) const { return pixels_.get() + ptrdiff_t(y) * w_; }
    C& pixel(int x, int y) { return scanline(y)[x]; }
    const C& pixel(int x, int y) const { return scanline(y)[x]; }

    // New dimensions; the array grows (new pixels zero) when shorter than w * h and never
    // shrinks. Negative sizes or a pixel count beyond memory throw nxm::Error.
    void size(int w, int h)
    {
        const size_t n = pixelCount(w, h);
        if (capacity_ < n)
            grow(n, true);
        w_ = w;
        h_ = h;
    }

    ImageRef<C> toRef() & { return ImageRef<C>{w_, h_, size_t(w_) * sizeof(C), pixels_.get()}; }
    operator ImageRef<C>() & { return toRef(); }
    // A view of a temporary would dangle.
    ImageRef<C> toRef() && = delete;
    operator ImageRef<C>() && = delete;

private:
    static size_t pixelCount(int w, int h)
    {
        if (w < 0 || h < 0)
            throw nxm::Error("invalid image size");
        const size_t n = size_t(w) * size_t(h); // at most 2^62: fits size_t on 64-bit
        if (n > SIZE_MAX / sizeof(C))
            throw nxm::OutOfMemoryError();
        return n;
    }

    // Room for n pixels, the old ones kept. Zeroed storage comes from calloc, which hands
    // out big blocks as untouched zero pages instead of clearing them.
    void grow(size_t n, bool zeroed)
    {
        C* p = static_cast<C*>(zeroed ? std::calloc(n, sizeof(C)) : std::malloc(n * sizeof(C)));
        if (!p)
            throw nxm::OutOfMemoryError();
        if (capacity_)
            std::memcpy(p, pixels_.get(), capacity_ * sizeof(C));
        pixels_.reset(p);
        capacity_ = n;
    }

    struct Free
    {
        void operator()(C* p) const { std::free(p); }
    };

    int w_ = 0;
    int h_ = 0;
    std::unique_ptr<C[], Free> pixels_;
    size_t capacity_ = 0;
};

// The rectangle [x0, x1) x [y0, y1) of a source, which is an ImageRef or another
// CroppedView held by value (for an Image, a view of it: it shares the pixel array).
// The corners are kept as given: no ordering, no clipping, no bounds test, so x1 < x0
// gives a negative width.
template <typename Source>
struct CroppedView
{
    using Pixel = typename Source::Pixel;

    Source source;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    size_t pitch() const
    {
        if constexpr (requires { source.pitch(); })
            return source.pitch();
        else
            return source.pitch;
    }

    Pixel& pixel(int x, int y) const { return source.pixel(x0 + x, y0 + y); }
    Pixel* scanline(int y) const { return &source.pixel(x0, y0 + y); }

    // The same pixels as a plain view, for everything that draws into an ImageRef.
    ImageRef<Pixel> toRef() const { return ImageRef<Pixel>{width(), height(), pitch(), &source.pixel(x0, y0)}; }
    operator ImageRef<Pixel>() const { return toRef(); }
};

template <typename C>
CroppedView<ImageRef<C>> crop(ImageRef<C> source, int x0, int y0, int x1, int y1)
{
    return {source, x0, y0, x1, y1};
}

template <typename C>
CroppedView<ImageRef<C>> crop(Image<C>& source, int x0, int y0, int x1, int y1)
{
    return {source.toRef(), x0, y0, x1, y1};
}

// Crops nest: the result's pixel (x, y) is the inner view's pixel (x0 + x, y0 + y).
template <typename S>
CroppedView<CroppedView<S>> crop(const CroppedView<S>& source, int x0, int y0, int x1, int y1)
{
    return {source, x0, y0, x1, y1};
}

// Copies and comparisons of pixel rows, a few hundred bytes each and many per repaint, in
// SSE2 steps: the C runtime's memcpy and memcmp differ from one system to the next (Wine's
// compare byte by byte). The tails use fixed-size copies, which the compiler inlines.
inline void copyBytes(void* dst, const void* src, size_t n)
{
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (i + 8 <= n) {
        std::memcpy(d + i, s + i, 8);
        i += 8;
    }
    if (i + 4 <= n) {
        std::memcpy(d + i, s + i, 4);
        i += 4;
    }
    if (i + 2 <= n) {
        std::memcpy(d + i, s + i, 2);
        i += 2;
    }
    if (i < n)
        d[i] = s[i];
}

inline bool sameBytes(const void* a, const void* b, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(a);
    const auto* q = static_cast<const uint8_t*>(b);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF)
            return false;
    }
    if (i + 8 <= n) {
        uint64_t x, y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        if (x != y)
            return false;
        i += 8;
    }
    for (; i < n; ++i)
        if (p[i] != q[i])
            return false;
    return true;
}

// Per channel (fg * alpha + bg * (max - alpha)) / max, rounding down. fg is the colour being
// drawn, bg the pixel already there. Alpha 0 gives bg, alpha max gives fg exactly.
// The L16 sum reaches 65535 * 65535, which fits uint32_t.
// Per channel (fg * alpha + bg * (255 - alpha)) / 255, rounded down, the four at once: for
// 0 <= v <= 255 * 255, v / 255 is ((v + 1) * 257) >> 16.
inline RGBA blendColor(RGBA fg, RGBA bg, uint8_t alpha)
{
    uint32_t f, b;
    std::memcpy(&f, &fg, 4);
    std::memcpy(&b, &bg, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i f16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(f)), zero);
    const __m128i b16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(b)), zero);
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(f16, _mm_set1_epi16(short(alpha))),
                                    _mm_mullo_epi16(b16, _mm_set1_epi16(short(255 - alpha))));
    const __m128i q = _mm_mulhi_epu16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_set1_epi16(257));
    const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(q, zero)));
    RGBA r;
    std::memcpy(&r, &out, 4);
    return r;
}

inline L16 blendColor(L16 fg, L16 bg, uint16_t alpha)
{
    uint32_t a = alpha, ia = 65535u - alpha;
    return L16{uint16_t((uint32_t(fg.l) * a + uint32_t(bg.l) * ia) / 65535u)};
}

// Per channel (a + b + c + d + 2) >> 2: the mean of four, rounding half up.
inline RGBA boxAverage4(RGBA a, RGBA b, RGBA c, RGBA d)
{
    return RGBA{uint8_t((a.r + b.r + c.r + d.r + 2) >> 2), uint8_t((a.g + b.g + c.g + d.g + 2) >> 2),
                uint8_t((a.b + b.b + c.b + d.b + 2) >> 2), uint8_t((a.a + b.a + c.a + d.a + 2) >> 2)};
}

inline L16 boxAverage4(L16 a, L16 b, L16 c, L16 d)
{
    return L16{uint16_t((uint32_t(a.l) + b.l + c.l + d.l + 2) >> 2)};
}

// Per channel (a + 3b + 3c + d + 4) >> 3: the outer two weigh 1, the inner two 3.
inline RGBA cubicAverage4(RGBA a, RGBA b, RGBA c, RGBA d)
{
    return RGBA{uint8_t((a.r + 3 * b.r + 3 * c.r + d.r + 4) >> 3), uint8_t((a.g + 3 * b.g + 3 * c.g + d.g + 4) >> 3),
                uint8_t((a.b + 3 * b.b + 3 * c.b + d.b + 4) >> 3), uint8_t((a.a + 3 * b.a + 3 * c.a + d.a + 4) >> 3)};
}

inline L16 cubicAverage4(L16 a, L16 b, L16 c, L16 d)
{
    return L16{uint16_t((uint32_t(a.l) + 3u * b.l + 3u * c.l + d.l + 4) >> 3)};
}

// Fills frame from the bytes of one uncompressed 24-bit BMP file (bottom-up or top-down
// rows) and gives it back. Bad data throws nxm::DataError; the frame may then hold a
// partly updated picture. The frame's array grows to fit and never shrinks.
Image<BGR>& parseBMP(std::span<const uint8_t> data, Image<BGR>& frame);

} // namespace ivra
