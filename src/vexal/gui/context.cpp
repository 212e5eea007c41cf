/*
 * Keeps the list of window rectangles waiting to be repainted, plus the UI context's shared state:
 * focus, pollers, the dragged element and the sky box. Dirty rectangles stay pairwise disjoint
 * under a mutex, and a flag tells whether any are waiting. The context's tick watches observe that
 * flag, the animation request and each poller's news word. Pollers sit in two parallel lists that
 * share one index.
 */
#include "vexal/gui/context.h"

#include "vexal/gui/boxlist.h"
#include "vexal/gui/element.h"

#include <algorithm>
#include <utility>

namespace vexal {

DirtyRectList::~DirtyRectList()
{
    mutex_.destroy();
    rects_.destroy();
}

void DirtyRectList::addRect(box2i r)
{
    // Empty or inverted rectangles would only add work, so they are dropped.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    MutexLock lock(mutex_);
    for (size_t i = 0; i < rects_.length();) {
        const box2i s = rects_[i];
        if (s.containsBox(r))
            return; // nothing was changed before: the stored rectangles are disjoint
        // The swap-with-last removal puts an unvisited rectangle at i, so i is not advanced.
        if (r.containsBox(s)) {
            rects_[i] = rects_[rects_.length() - 1];
            rects_.resize(rects_.length() - 1);
            continue;
        }
        const box2i common = s.intersection(r);
        // Example: s = [0,10)x[0,10) and r = [5,15)x[0,10) leave s's piece [0,5)x[0,10); it is
        // checked later and passes through ++i.
        if (!common.empty()) {
            rects_[i] = rects_[rects_.length() - 1];
            rects_.resize(rects_.length() - 1);
            // The parts of s outside r: appended behind the walk, and they do not meet r.
            box2i parts[4];
            boxSubtraction(s, common, parts[0], parts[1], parts[2], parts[3]);
            for (const box2i& p : parts)
                if (!p.empty())
                    rects_.pushBack(p);
            continue;
        }
        ++i;
    }
    rects_.pushBack(r);
    // The flag is set only after r is stored, so a watcher that sees 1 finds at least one
    // rectangle.
    holdsRects_.store(1, std::memory_order_release);
}

void DirtyRectList::pullAllRectangles(AlignedBuffer<box2i>& target)
{
    MutexLock lock(mutex_);
    for (const box2i& r : rects_.elements())
        target.pushBack(r);
    // Clearing and resetting under the same lock means a rectangle added later sets the flag
    // again.
    rects_.clear();
    holdsRects_.store(0, std::memory_order_release);
}

UIContext::UIContext()
{
    tickWatches_.watch(animationRequested_, 1);
    tickWatches_.watch(dirtyList_.holdsRects(), 1);
}

UIContext::~UIContext() = default;

Mipmap<ivra::RGBA>& UIContext::sky() const
{
    // With no image set, the sky box is sized on first use so callers always get levels.
    if (!skyboxMade_) {
        skybox_.size(10, 1024, 1024);
        skyboxMade_ = true;
    }
    return skybox_;
}

void UIContext::setSkybox(ivra::Image<ivra::RGBA>&& image)
{
    // The compositor reads the sky box's level 0: never leave it without levels.
    if (image.width() <= 0 || image.height() <= 0)
        return;
    skybox_.generateFrom(12, std::move(image), MipmapQuality::box);
    skyboxMade_ = true;
    // Counts sky-box replacements.
    ++skyboxChanges_;
}

void UIContext::setFocused(UIElement* element) { focused_ = element; }

void UIContext::addPoller(UIElement* element, const std::atomic<uint32_t>& news, uint32_t mask)
{
    enterPoller(element, PollerNews{&news, mask});
}

void UIContext::addPoller(UIElement* element) { enterPoller(element, PollerNews{nullptr, 0}); }

void UIContext::enterPoller(UIElement* element, PollerNews news)
{
    // Null and already-registered elements are ignored, so one element holds one watch at most.
    if (!element || std::find(pollers_.begin(), pollers_.end(), element) != pollers_.end())
        return;
    pollers_.push_back(element);
    pollerNews_.push_back(news);
    if (news.word)
        tickWatches_.watch(*news.word, news.mask);
    else
        tickWatches_.watchBlind();
}

void UIContext::removePoller(UIElement* element)
{
    const auto at = std::find(pollers_.begin(), pollers_.end(), element);
    if (at == pollers_.end())
        return;
    const size_t i = size_t(at - pollers_.begin());
    // The stored news undoes exactly the watch taken in enterPoller.
    if (const PollerNews news = pollerNews_[i]; news.word)
        tickWatches_.unwatch(*news.word, news.mask);
    else
        tickWatches_.unwatchBlind();
    pollers_.erase(at);
    pollerNews_.erase(pollerNews_.begin() + std::ptrdiff_t(i));
}

// A drag's start and end change how the dragged element looks over the next ticks.
void UIContext::beginDragging(UIElement* element)
{
    requestAnimation();
    // The previous element gets onStopDrag before the new one gets onBeginDrag.
    stopDragging();
    dragged_ = element;
    if (element)
        element->onBeginDrag();
}

void UIContext::stopDragging()
{
    if (!dragged_)
        return;
    requestAnimation();
    UIElement* element = dragged_;
    element->onStopDrag();
    dragged_ = nullptr;
}

} // namespace vexal
