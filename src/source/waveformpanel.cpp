#include "source/waveformpanel.h"

#include "ivra/graphics/draw.h"
#include "source/floatarray.h"
#include "vexal/gui/boxlist.h"
#include "vexal/gui/context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestrune {

namespace {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

constexpr int32_t kGlowKernel[15] = {1, 2, 4, 8, 16, 32, 64, 128, 64, 32, 16, 8, 4, 2, 1};
constexpr RGBA kTraceColor{200, 255, 250, 0};

// Where the trace of samples s[0, n) runs in a w x h panel: calls column(x, y, yPrev, iy,
// iyPrev) for x = 1 .. w - 1, y being the sample's row (a NaN is the top row) and yPrev the
// previous column's, which for the first column may be anything (a huge or NaN first sample).
template <typename Column>
void traceColumns(const float* s, int n, int w, int h, float zoom, Column&& column)
{
    const float fw = float(w), fh = float(h);
    float yPrev = fh * ((-s[0]) * 0.5f + 0.5f);
    int iyPrev = h / 2;
    const float scale = std::pow(5.0f, (zoom - 0.5f) * 2.0f);
    for (int x = 1; x < w; ++x) {
        const float p = std::clamp(float(n) * (float(x) * (1.0f / fw)), 0.0f, float(n) - 1.001f);
        const int i = int(p);
        const float f = p - float(i);
        const float u = (f - 1.0f) * s[i] + f * s[i + 1];
        float y = (u * scale * 0.5f + 0.5f) * (fh - 1.0f) + 0.5f;
        if (!(y >= 0.0f)) // a NaN sample lands on the top row like a very large negative one
            y = 0.0f;
        if (y >= fh)
            y = fh - 1.0f;
        const int iy = int(y + 0.5f);
        column(x, y, yPrev, iy, iyPrev);
        yPrev = y;
        iyPrev = iy;
    }
}

// The rows [lo, hi) of a w x h panel that the trace of s touches, glow and line; lo >= hi
// when it touches none.
void traceRows(std::span<const float> s, int w, int h, float zoom, int& lo, int& hi)
{
    lo = h;
    hi = 0;
    if (s.size() < 2 || w < 2 || h < 1)
        return;
    const int n = int(std::min<size_t>(s.size(), size_t(std::numeric_limits<int>::max())));
    const float fh = float(h);
    traceColumns(s.data(), n, w, h, zoom, [&](int, float y, float yPrev, int iy, int) {
        lo = std::min(lo, iy - 7);
        hi = std::max(hi, iy + 8);
        // The line steps from y toward yPrev no further than a row beyond the view; each point
        // covers its row and the next.
        float a = y, b = y;
        if (!std::isnan(yPrev)) {
            const float p = std::clamp(yPrev, -2.0f, fh + 1.0f);
            a = std::min(a, p);
            b = std::max(b, p);
        }
        lo = std::min(lo, int(std::floor(a)) - 1);
        hi = std::max(hi, int(std::floor(b)) + 2);
    });
    lo = std::max(lo, 0);
    hi = std::min(hi, h);
}

} // namespace

WaveformPanel::WaveformPanel(vexal::UIContext& context, WaveformFeed& feed) : UIElement(context), feed_(feed)
{
    // A new block redraws only the rows its trace and the last one cover.
    drawsOnlyDirtyRects = true;
    // The audio thread cannot ask for ticks: the window's ticks watch the feed's news.
    context.addPoller(this, feed.news(), WaveformFeed::kNews);
    if (feed_.takeBlock())
        dirtyTrace();
}

WaveformPanel::~WaveformPanel()
{
    context().removePoller(this);
    if (ownsBuffers_) {
        freeFloats(drawSamples_);
        drawCount_ = 0;
        ownsBuffers_ = false;
    }
    destroyElement();
}

void WaveformPanel::dirtyTrace()
{
    const int w = position.width(), h = position.height();
    int lo, hi, oldLo, oldHi;
    traceRows(trace(), w, h, zoom, lo, hi);
    traceRows(drawSamples(), w, h, zoom, oldLo, oldHi);
    if (oldLo < oldHi) {
        lo = std::min(lo, oldLo);
        hi = std::max(hi, oldHi);
    }
    if (lo >= hi)
        return;
    context().dirtyList().addRect(
        nxm::box2i(position.min.x(), position.min.y() + lo, position.max.x(), position.min.y() + hi));
}

void WaveformPanel::onAnimate(double, double)
{
    if (feed_.takeBlock())
        dirtyTrace();
}

std::span<const float> WaveformPanel::trace() const { return feed_.taken(); }

void WaveformPanel::snapshotSamples()
{
    const std::span<const float> s = trace();
    if (!resizeFloats(drawSamples_, s.size())) {
        drawCount_ = 0; // nothing to draw this time rather than a stale length
        return;
    }
    drawCount_ = s.size();
    if (drawCount_ > 0)
        std::memcpy(drawSamples_, s.data(), drawCount_ * sizeof(float));
}

bool WaveformPanel::onMouseClick(int, int, vexal::MouseButton, bool isDoubleClick, vexal::MouseState)
{
    if (isDoubleClick) {
        zoom = 0.5f;
        setDirty();
    }
    return true;
}

void WaveformPanel::onMouseDrag(int, int, int, int dy, vexal::MouseState)
{
    const float h = float(position.height());
    zoom = std::clamp(zoom - float(dy) / h * 2.0f, 0.0f, 1.0f);
    setDirty();
}

void WaveformPanel::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16>, ImageRef<RGBA>, std::span<const nxm::box2i> dirtyRects)
{
    snapshotSamples();
    const float* s = drawSamples_;
    const int n = int(std::min<size_t>(drawCount_, size_t(std::numeric_limits<int>::max())));
    if (n < 2)
        return;
    // The trace blends onto what lies below, so a pixel where two areas overlap is drawn once.
    clipAreas_.clear();
    disjointAreas_.clear();
    for (const nxm::box2i& r : dirtyRects)
        clipAreas_.pushBack(r);
    vexal::removeOverlappingAreas(clipAreas_, disjointAreas_);
    for (const nxm::box2i& clip : disjointAreas_.elements())
        drawTrace(diffuse, s, n, clip);
}

void WaveformPanel::drawTrace(ImageRef<RGBA> diffuse, const float* s, int n, nxm::box2i clip) const
{
    const int w = diffuse.w, h = diffuse.h;
    const int top = std::max(clip.min.y(), 0), bottom = std::min(clip.max.y(), h);
    traceColumns(s, n, w, h, zoom, [&](int x, float y, float yPrev, int iy, int iyPrev) {
        int32_t k = 256 - std::abs(x - (w >> 1)) - std::abs(iy - (h >> 1));
        const int lo = std::min(iy, iyPrev), hi = std::max(iy, iyPrev);
        if (lo < 8)
            k = ((lo + 1) * k) >> 3;
        if (hi >= h - 8)
            k = ((h - hi) * k) >> 3;
        if (x < 8)
            k = (k * x) >> 3;
        if (x >= w - 8)
            k = ((w - x) * k) >> 3;

        if (x >= clip.min.x() && x < clip.max.x())
            for (int r = std::max(top, iy - 7), end = std::min(bottom, iy + 8); r < end; ++r) {
                const uint8_t a = uint8_t((kGlowKernel[r - iy + 7] * k) >> 8);
                if (a != 0) {
                    RGBA& px = diffuse.pixel(x, r);
                    px = ivra::blendColor(kTraceColor, px, a);
                }
            }

        const uint8_t lineAlpha = uint8_t(k);
        const float fh = float(h);
        if (std::fabs(y - yPrev) >= 1.0f) {
            const float dir = yPrev > y ? 1.0f : -1.0f;
            const float span = yPrev - y;
            // Points more than a row beyond the view touch no pixel; stopping there keeps a
            // huge first sample from stepping forever.
            for (float t = y; dir * (yPrev - t) >= 0.0f && t >= -2.0f && t <= fh + 1.0f; t += dir)
                ivra::aaPutPixel(diffuse, float(x) - (t - y) / span, t, kTraceColor, lineAlpha, clip);
        } else {
            ivra::aaPutPixel(diffuse, float(x), y, kTraceColor, lineAlpha, clip);
            ivra::aaPutPixel(diffuse, float(x - 1), yPrev, kTraceColor, lineAlpha, clip);
        }
    });
}

} // namespace kestrune
