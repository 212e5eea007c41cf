#pragma once
// vexal.gui.knob: the stock rotary control, a lit ring sector around a disc with a ring of LED
// dots, bound to one FloatParameter and turned by a vertical drag. Also fillFeatheredDisc,
// which the knob is drawn with.

#include "ivra/graphics/image.h"
#include "vexal/client/params.h"
#include "vexal/gui/element.h"
#include "vexal/gui/parambinding.h"

#include <cstdint>

namespace vexal {

// A disc around the float centre (x, y): solid inside r1, fading to nothing at r2, distances
// taken to the pixels' integer corners. With r1 = 0 it is a dome with no solid pixel. Writes
// only inside the view; no locking (callers own the area).
void fillFeatheredDisc(ivra::ImageRef<ivra::RGBA> view, float x, float y, float r1, float r2, ivra::RGBA colour);
void fillFeatheredDisc(ivra::ImageRef<ivra::L16> view, float x, float y, float r1, float r2, ivra::L16 colour);

enum class KnobStyle : int32_t
{
    thumb = 0,    // a full-height rim around an inner disc that dips toward the centre
    cylinder = 1, // a flat disc that sinks while dragged
};

class UIKnob : public ParamControl
{
public:
    // Window thread. Starts listening to param, which must outlive the knob.
    UIKnob(UIContext& context, FloatParameter& param);
    ~UIKnob() override;

    // Public settings, read at the next drawing.
    float discRadius = 0.75f; // fraction of half the square's side
    ivra::RGBA discDiffuse{233, 235, 236, 0};
    ivra::RGBA discMaterial{0, 255, 128, 255};
    KnobStyle style = KnobStyle::thumb;
    int32_t ledCount = 7;
    float ledSizeMin = 0.127f; // fraction of the disc radius, opposite LED 0
    float ledSizeMax = 0.127f; // at LED 0
    ivra::RGBA ledColor{255, 140, 220, 0};
    float ledOrbit = 0.8f;        // fraction of the disc radius, at rest
    float ledOrbitDragged = 0.7f; // when dragGlow is 1
    ivra::RGBA trailLitColor{230, 80, 43, 192};
    ivra::RGBA trailUnlitColor{150, 40, 20, 8};
    float trailInner = 0.85f; // fractions of half the square's side
    float trailOuter = 0.97f;
    float easeSpeed = 40.0f; // per second

    float dragGlow() const { return dragGlow_; }

    // Window thread: ends the edit and clears the cross points.
    void onStopDrag() override;
    // Draws the whole knob, whatever the rectangles; renderer worker or window thread.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;
    // Window thread, per timer tick: eases dragGlow toward 1 while dragged, 0 otherwise.
    void onAnimate(double dt, double time) override;

protected:
    // For a subclass, which calls listen() at the end of its own constructor and
    // stopListening() first in its destructor.
    UIKnob(UIContext& context, FloatParameter& param, ListenLater);

private:
    float dragGlow_ = 0.0f;
};

} // namespace vexal
