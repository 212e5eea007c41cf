#pragma once
// tormel.gui.paramhint: the bubble that shows one parameter's value while it is edited.
// While hidden the element is a metallic lid; an edit opens it from the bottom edge, a
// bubble with the value's text rises out of the opening and stays for a moment after the
// edit ends, then everything sinks back.
//
// The parameter's listener calls may come from any thread (the audio thread included):
// they only set two atomic flags. All other state belongs to the animation on the window
// thread and is read by the drawing on a renderer worker, which never overlaps it.

#include "ivra/graphics/image.h"
#include "vexal/client/params.h"
#include "vexal/gui/element.h"
#include "vexal/gui/font.h"
#include "vexal/gui/parambinding.h"

#include <atomic>
#include <limits>
#include <span>
#include <string>

namespace vexal {

class UIParamHint : public UIElement, public IParameterListener
{
public:
    // Listens to param once it is whole; font is not owned and must outlive the element.
    UIParamHint(UIContext& context, Parameter& param, Font& font);
    ~UIParamHint() override;

    // Settings, written by the editor right after construction.
    double fadeInDuration = 0.15; // seconds from hidden to shown
    double fadeOutDuration = 0.3; // seconds from shown to hidden
    double showDuration = 0.85;   // seconds the bubble stays wanted after the last edit tick
    float textSize = 11.0f;       // at full visibility
    ivra::RGBA holeDiffuse{130, 90, 45, 5};
    ivra::RGBA textColorStart{91, 90, 89, 13};
    ivra::RGBA textColorEnd{41, 40, 49, 13};
    ivra::RGBA bubbleDiffuseStart{91, 90, 89, 13};
    ivra::RGBA bubbleDiffuseEnd{253, 245, 240, 43};
    ivra::RGBA bubbleMaterial{0, 255, 192, 255};
    ivra::L16 bubbleDepthStart{0};
    ivra::L16 bubbleDepthEnd{50000};

    // Renderer worker thread: lid, opening, bubble and text over the whole element.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;
    // Window thread, at the ticks that walk the tree: consumes the flags and moves the fade;
    // asks for the next tick until the bubble is closed and no longer wanted.
    void onAnimate(double dt, double time) override;

    // The display text and the unit, as the bubble shows them.
    virtual std::string paramText();

    // Any thread; lock-free and allocation-free.
    void onParameterChanged(Parameter& parameter) override;
    void onBeginParameterEdit(Parameter& parameter) override;
    void onEndParameterEdit(Parameter& parameter) override;

    // For the editor and tests; window thread.
    float visibility() const { return visibility_; }
    const std::string& text() const { return text_; }

private:
    // The size at full visibility: textSize, or less for a text wider than the bubble.
    float fittedTextSize(float bubbleWidth) const;

    Parameter& param_;
    std::atomic<bool> edited_{false};
    std::atomic<bool> changed_{false};
    float visibility_ = 0.0f;
    double timeSinceEdit_ = std::numeric_limits<double>::infinity();
    std::string text_;
    Font& font_;
    ParamListening listening_{param_, *this};
};

} // namespace vexal
