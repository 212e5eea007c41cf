#pragma once
// waveformpanel: the editor's display of the latest block of decimated output samples, a
// glowing trace in the diffuse layer with a vertical zoom set by dragging.
//
// The audio thread pushes blocks; the panel keeps the last one under its own lock and marks
// itself dirty only when the block differs, so silence or a steady signal costs no redraw.
// The lock guards the stored block only and is never held while the dirty list's is taken.

#include "ivra/graphics/image.h"
#include "vexal/core/lock.h"
#include "vexal/gui/element.h"

#include <cstddef>
#include <span>

namespace kestrune {

class WaveformPanel : public vexal::UIElement
{
public:
    // Starts with a block of 16 zeros: a flat line until the first real block arrives.
    explicit WaveformPanel(vexal::UIContext& context);
    ~WaveformPanel() override;

    // Window thread. A double click resets the zoom; every click starts a drag.
    bool onMouseClick(int x, int y, vexal::MouseButton button, bool isDoubleClick,
                      vexal::MouseState mstate) override;
    // Window thread: moving up by half the panel's height raises the zoom by 1.
    void onMouseDrag(int x, int y, int dx, int dy, vexal::MouseState mstate) override;
    // Renderer worker thread: the trace over the whole panel, diffuse layer only.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const nxm::box2i> dirtyRects) override;

    // Audio thread. Replaces the stored block when its length changed or some sample moved by
    // more than 1e-5, and then marks the panel dirty. Allocates only when the length changes;
    // when that allocation fails the old block stays and the panel stays clean.
    virtual void pushSamples(std::span<const float> block);
    // Renderer worker thread (or the window thread while no paint runs): copies the stored
    // block into the drawing's own array.
    virtual void snapshotSamples();

    // The drawing's copy as the last snapshot left it; GUI side only.
    std::span<const float> drawSamples() const { return {drawSamples_, drawCount_}; }

    // In [0, 1]; the vertical scale is 5^((zoom - 0.5) * 2). GUI side only.
    float zoom = 0.5f;

private:
    bool ownsBuffers_ = true;
    float* samples_ = nullptr; // guarded by samplesLock_
    size_t sampleCount_ = 0;   // guarded by samplesLock_
    vexal::UncheckedMutex samplesLock_;
    float* drawSamples_ = nullptr;
    size_t drawCount_ = 0;
};

} // namespace kestrune
