#pragma once
// waveformfeed: the latest block of decimated output samples, handed from the audio thread
// to the editor's waveform display. The client owns the feed; the display reads it.
//
// The audio thread compares each pushed block with the last one it kept; only a block that
// differs is handed over, so silence or a steady signal costs no redraw. The hand-over never
// waits: three buffers change owner through one atomic index. The audio thread fills the one
// it owns and swaps it into the middle, marked fresh; at its tick the window thread swaps a
// fresh middle buffer for the one it owns. The audio thread takes no lock and touches nothing
// of the editor.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune {

class WaveformFeed
{
public:
    // The block length the client pushes. Every buffer is sized for it at construction, so
    // the audio thread allocates only for a longer block.
    static constexpr size_t kBlockLength = 295;

    // Starts with a block of 16 zeros waiting to be taken: a flat line until the first real
    // block arrives.
    WaveformFeed();
    ~WaveformFeed();
    WaveformFeed(const WaveformFeed&) = delete;
    WaveformFeed& operator=(const WaveformFeed&) = delete;

    // Audio thread; never waits. Keeps the block when its length changed or some sample moved
    // by more than 1e-5, or took a finite value where the kept block has a NaN, and then
    // leaves it for the window thread's next take. When a longer block needs memory that
    // cannot be had, the old block stays and nothing is handed over.
    void pushSamples(std::span<const float> block);
    // Window thread: swaps a fresh block in; false when there is none. The look is inline: an
    // idle editor makes it at every tick.
    bool takeBlock()
    {
        if (!(middle_.load(std::memory_order_relaxed) & kFresh))
            return false;
        swapInFresh();
        return true;
    }
    // The block the last take left. Window thread, or the drawing during a paint.
    std::span<const float> taken() const;
    // A word with kNews set while a block waits to be taken: what an idle window's tick
    // reads instead of calling the display.
    const std::atomic<uint32_t>& news() const { return middle_; }
    static constexpr uint32_t kNews = 4;

private:
    void swapInFresh();

    struct Buffer
    {
        float* data = nullptr;
        size_t count = 0;
        size_t capacity = 0;
    };

    static constexpr uint32_t kIndexMask = 3;
    static constexpr uint32_t kFresh = kNews;

    Buffer kept_;              // audio thread: the last block that counted, for the comparison
    Buffer buffers_[3];        // one owned by each side and one in the middle
    uint32_t audioBuffer_ = 0;  // audio thread
    uint32_t windowBuffer_ = 1; // window thread
    std::atomic<uint32_t> middle_{2}; // the middle buffer's index, with kFresh while untaken
};

} // namespace kestrune
