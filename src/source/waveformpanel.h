#pragma once
// waveformpanel: the editor's display of the latest block of decimated output samples, a
// glowing trace in the diffuse layer with a vertical zoom set by dragging.
//
// The audio thread compares each pushed block with the last one it kept; only a block that
// differs is handed over, so silence or a steady signal costs no redraw. The hand-over never
// waits: three buffers change owner through one atomic index. The audio thread fills the one
// it owns and swaps it into the middle, marked fresh; at its tick the window thread swaps a
// fresh middle buffer for the one it owns and marks the panel dirty. The audio thread takes
// no lock and never touches the dirty list; the drawing reads only the window's buffer.

#include "ivra/graphics/image.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/gui/element.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune {

class WaveformPanel : public vexal::UIElement
{
public:
    // The feed's block length. Every buffer is sized for it at construction, so the audio
    // thread allocates only for a longer block.
    static constexpr size_t kBlockLength = 295;

    // Starts with a block of 16 zeros: a flat line until the first real block arrives.
    explicit WaveformPanel(vexal::UIContext& context);
    ~WaveformPanel() override;

    // Window thread. A double click resets the zoom; every click starts a drag.
    bool onMouseClick(int x, int y, vexal::MouseButton button, bool isDoubleClick,
                      vexal::MouseState mstate) override;
    // Window thread: moving up by half the panel's height raises the zoom by 1.
    void onMouseDrag(int x, int y, int dx, int dy, vexal::MouseState mstate) override;
    // Window thread, every tick: takes the block the audio thread left, if any, and marks
    // the panel for redrawing.
    void onAnimate(double dt, double time) override;
    // Renderer worker thread: the trace inside the dirty rectangles, diffuse layer only.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const nxm::box2i> dirtyRects) override;

    // Audio thread; never waits. Keeps the block when its length changed or some sample moved
    // by more than 1e-5, or took a finite value where the kept block has a NaN, and then
    // leaves it for the window thread's next tick. When a longer block needs memory that
    // cannot be had, the old block stays and nothing is handed over.
    virtual void pushSamples(std::span<const float> block);
    // Renderer worker thread (or the window thread while no paint runs): copies the block
    // taken at the last tick into the drawing's own array.
    virtual void snapshotSamples();

    // The drawing's copy as the last snapshot left it: what the screen shows once painted.
    // GUI side only.
    std::span<const float> drawSamples() const { return {drawSamples_, drawCount_}; }
    // The block taken at the last tick: what the next paint draws. Window thread, or the
    // drawing during a paint.
    std::span<const float> trace() const;

    // In [0, 1]; the vertical scale is 5^((zoom - 0.5) * 2). GUI side only.
    float zoom = 0.5f;

private:
    struct Buffer
    {
        float* data = nullptr;
        size_t count = 0;
        size_t capacity = 0;
    };

    // Window thread: swaps a fresh middle buffer in; false when there is none.
    bool takeBlock();
    // Window thread, after a block was taken: trace() holds the new block and drawSamples()
    // still the one last drawn. Marks the rows either covers for redrawing.
    void dirtyTrace();
    void drawTrace(ivra::ImageRef<ivra::RGBA> diffuse, const float* s, int n, nxm::box2i clip) const;

    static constexpr uint8_t kIndexMask = 3;
    static constexpr uint8_t kFresh = 4;

    bool ownsBuffers_ = true;
    Buffer kept_;            // audio thread: the last block that counted, for the comparison
    Buffer buffers_[3];      // one owned by each side and one in the middle
    uint8_t audioBuffer_ = 0;  // audio thread
    uint8_t windowBuffer_ = 1; // window thread
    std::atomic<uint8_t> middle_{2}; // the middle buffer's index, with kFresh while untaken
    float* drawSamples_ = nullptr;
    size_t drawCount_ = 0;
    vexal::AlignedBuffer<nxm::box2i> clipAreas_{16}, disjointAreas_{16}; // the drawing's
};

} // namespace kestrune
