#include "source/waveformfeed.h"

#include "source/floatarray.h"

#include <cmath>
#include <cstring>

namespace kestrune {

namespace {

constexpr float kSameSample = 1e-5f;

// A NaN compares false with everything, so it is no change by itself; but a finite value
// where the kept block has a NaN is one, or the display would never leave the NaN.
bool moved(float pushed, float kept)
{
    return std::fabs(pushed - kept) > kSameSample || (std::isnan(kept) && !std::isnan(pushed));
}

} // namespace

WaveformFeed::WaveformFeed()
{
    // Nothing can reach the feed yet, so this thread may act for the audio side.
    for (Buffer* b : {&kept_, &buffers_[0], &buffers_[1], &buffers_[2]})
        reserveFloats(b->data, b->capacity, kBlockLength);
    const float zeros[16] = {};
    pushSamples(zeros);
}

WaveformFeed::~WaveformFeed()
{
    for (Buffer* b : {&kept_, &buffers_[0], &buffers_[1], &buffers_[2]}) {
        freeFloats(b->data);
        *b = Buffer{};
    }
}

void WaveformFeed::pushSamples(std::span<const float> block)
{
    const size_t n = block.size();
    bool changed = n != kept_.count;
    for (size_t i = 0; !changed && i < n; ++i)
        changed = moved(block[i], kept_.data[i]);
    if (!changed)
        return;
    Buffer& out = buffers_[audioBuffer_];
    // Both first, so that a failure leaves the kept block as it was.
    if (!reserveFloats(kept_.data, kept_.capacity, n) || !reserveFloats(out.data, out.capacity, n))
        return;
    if (n > 0) {
        std::memcpy(kept_.data, block.data(), n * sizeof(float));
        std::memcpy(out.data, block.data(), n * sizeof(float));
    }
    kept_.count = out.count = n;
    // Release: the window thread that takes this buffer sees its values.
    audioBuffer_ = middle_.exchange(audioBuffer_ | kFresh, std::memory_order_acq_rel) & kIndexMask;
}

void WaveformFeed::swapInFresh()
{
    // Only this side clears the mark, so what comes back is fresh, perhaps fresher still.
    windowBuffer_ = middle_.exchange(windowBuffer_, std::memory_order_acq_rel) & kIndexMask;
}

std::span<const float> WaveformFeed::taken() const
{
    const Buffer& b = buffers_[windowBuffer_];
    return {b.data, b.count};
}

} // namespace kestrune
