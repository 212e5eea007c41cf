#include "tormel/gui/paramhint.h"

#include "nxm/math/box.h"
#include "vexal/gui/context.h"
#include "vexal/gui/drawex.h"

#include <algorithm>
#include <cstring>

namespace vexal {

namespace {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;
using nxm::box2f;

static_assert(std::atomic<bool>::is_always_lock_free, "the listener calls must not lock");

constexpr RGBA kLidMaterial{155, 240, 69, 255};

RGBA lerpColor(RGBA a, RGBA b, float t)
{
    RGBA out{};
    for (int i = 0; i < 4; ++i)
        out.channel(i) = uint8_t(int(float(a.channel(i)) * (1.0f - t) + float(b.channel(i)) * t + 0.5f));
    return out;
}

} // namespace

UIParamHint::UIParamHint(UIContext& context, Parameter& param, Font& font)
    : UIElement(context), param_(param), font_(font)
{
    listening_.listen();
}

UIParamHint::~UIParamHint()
{
    listening_.stopListening();
    destroyElement();
}

std::string UIParamHint::paramText()
{
    char buffer[128];
    buffer[0] = 0;
    param_.toDisplayN(buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    std::string s(buffer, strnlen(buffer, sizeof buffer));
    s += ' ';
    s += param_.label();
    return s;
}

// The flags are set before the request, so the walk it asks for sees them.
void UIParamHint::onParameterChanged(Parameter&)
{
    changed_.exchange(true);
    context().requestAnimation();
}

void UIParamHint::onBeginParameterEdit(Parameter&)
{
    edited_.exchange(true);
    changed_.exchange(true);
    context().requestAnimation();
}

void UIParamHint::onEndParameterEdit(Parameter&)
{
    edited_.exchange(false);
    context().requestAnimation();
}

void UIParamHint::onAnimate(double dt, double)
{
    const bool e = edited_.load();
    bool expected = true;
    // Cleared whatever happens below: a change seen while no edit is under way is dropped.
    const bool c = changed_.compare_exchange_strong(expected, false);

    if (e)
        timeSinceEdit_ = 0.0;
    if (e && c)
        text_ = paramText();

    const float target = timeSinceEdit_ < showDuration ? 1.0f : 0.0f;
    bool moved = false;
    if (target > visibility_) {
        visibility_ = float(double(visibility_) + dt / fadeInDuration);
        if (visibility_ > target)
            visibility_ = target;
        moved = true;
    } else if (visibility_ > target) {
        visibility_ = float(double(visibility_) - dt / fadeOutDuration);
        if (visibility_ < target)
            visibility_ = target;
        moved = true;
    }
    if ((c && e) || moved)
        setDirty();
    timeSinceEdit_ += dt;
    // Shown, fading or still wanted, the bubble needs the next tick too: waiting out
    // showDuration draws nothing.
    if (e || visibility_ > 0.0f || timeSinceEdit_ < showDuration)
        context().requestAnimation();
}

float UIParamHint::fittedTextSize(float bubbleWidth) const
{
    // Every text that fits in the bubble is drawn at textSize, the widest ones up to its
    // edges: a smaller size thins the minus sign to a faint dot. Only a text wider than the
    // bubble is drawn smaller. The glyph boxes round to whole pixels, so a scaled text may
    // still be a pixel too wide: then it is scaled again.
    const float room = bubbleWidth;
    float size = textSize;
    for (int i = 0; i < 4; ++i) {
        const int width = font_.measureText(text_, size).width();
        if (float(width) <= room || room <= 0.0f)
            break;
        size *= std::min(room / float(width), 0.98f);
    }
    return size;
}

void UIParamHint::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                         std::span<const box2i>)
{
    const float w = float(diffuse.w), h = float(diffuse.h);
    const float v = visibility_;
    const float t1 = std::min(1.0f, 2.0f * v);
    const float t2 = std::max(0.0f, 2.0f * v - 1.0f);

    fillRectFloat(material, 0.0f, 0.0f, w, h - h * t1, kLidMaterial);

    const box2f opening(0.0f, h - h * t1, w, h);
    if (opening.empty())
        return;
    fillRectFloat(depth, opening.min.x(), opening.min.y(), opening.max.x(), opening.max.y(), L16{0});
    fillRectFloat(diffuse, opening.min.x(), opening.min.y(), opening.max.x(), opening.max.y(), holeDiffuse);

    const L16 d{uint16_t(float(bubbleDepthStart.l) + (float(bubbleDepthEnd.l) - float(bubbleDepthStart.l)) * t2)};
    const float s = 0.8f + 0.2f * t2;
    const float mx = w - w * s, my = h - h * s;
    const box2f bubble(mx / 2.0f, my / 2.0f, w - mx / 2.0f, h - my / 2.0f);
    const box2f j = bubble.intersection(opening);
    const box2i k(int(j.min.x() + 0.5f), int(j.min.y() + 0.5f), int(j.max.x() + 0.5f), int(j.max.y() + 0.5f));
    if (bubble.empty())
        return;

    fillRectFloat(depth, j.min.x(), j.min.y(), j.max.x(), j.max.y(), d);
    fillRectFloat(material, j.min.x(), j.min.y(), j.max.x(), j.max.y(), bubbleMaterial);
    fillRectFloat(diffuse, j.min.x(), j.min.y(), j.max.x(), j.max.y(),
                  lerpColor(bubbleDiffuseStart, bubbleDiffuseEnd, t2));

    if (text_.empty() || k.empty())
        return;
    // The x centre uses J's centre and the y centre I's half height: the text rises with the
    // bubble while the opening still cuts its top.
    const float cx = float(k.width()) - (j.min.x() + j.max.x()) / 2.0f;
    const float cy = float(k.height()) - bubble.height() / 2.0f;
    font_.fillText(ivra::crop(diffuse, k.min.x(), k.min.y(), k.max.x(), k.max.y()), text_,
                   fittedTextSize(w) * s, lerpColor(textColorStart, textColorEnd, t2), cx, cy);
}

} // namespace vexal
