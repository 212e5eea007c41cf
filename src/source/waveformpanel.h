#pragma once
// waveformpanel: the editor's display of the latest block of decimated output samples, a
// glowing trace in the diffuse layer with a vertical zoom set by dragging.
//
// The blocks come through a WaveformFeed, which the audio thread fills without waiting: at
// its tick the window thread takes a fresh block from it and marks the rows of the panel that
// the new trace and the drawn one cover, so the audio thread never touches the dirty list;
// the drawing reads only the block taken.

#include "ivra/graphics/image.h"
#include "source/waveformfeed.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/gui/element.h"

#include <cstddef>
#include <span>

namespace kestrune {

class WaveformPanel : public vexal::UIElement
{
public:
    // Window thread, while no audio pushes to the feed yet. Reads feed, which must outlive
    // the panel, and takes what it holds (a new feed's 16 zeros).
    WaveformPanel(vexal::UIContext& context, WaveformFeed& feed);
    ~WaveformPanel() override;

    // Window thread. A double click resets the zoom; every click starts a drag.
    bool onMouseClick(int x, int y, vexal::MouseButton button, bool isDoubleClick,
                      vexal::MouseState mstate) override;
    // Window thread: moving up by half the panel's height raises the zoom by 1.
    void onMouseDrag(int x, int y, int dx, int dy, vexal::MouseState mstate) override;
    // Window thread, every tick (the panel is one of its context's pollers): takes the block
    // the audio thread left in the feed, if any, and marks what it changes for redrawing.
    void onAnimate(double dt, double time) override;
    // Renderer worker thread: the trace inside the dirty rectangles, diffuse layer only.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const nxm::box2i> dirtyRects) override;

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
    // Window thread, after a block was taken: trace() holds the new block and drawSamples()
    // still the one last drawn. Marks the rows either covers for redrawing.
    void dirtyTrace();
    void drawTrace(ivra::ImageRef<ivra::RGBA> diffuse, const float* s, int n, nxm::box2i clip) const;

    WaveformFeed& feed_;
    bool ownsBuffers_ = true;
    float* drawSamples_ = nullptr;
    size_t drawCount_ = 0;
    vexal::AlignedBuffer<nxm::box2i> clipAreas_{16}, disjointAreas_{16}; // the drawing's
};

} // namespace kestrune
