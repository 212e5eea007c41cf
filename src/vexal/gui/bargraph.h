#pragma once
// vexal.gui.bargraph: a row of vertical LED bars showing normalised values. Any thread may
// feed it values (an audio thread driving a meter included).

#include "vexal/core/lock.h"
#include "vexal/gui/element.h"

#include <span>
#include <vector>

namespace vexal {

class UIBargraph : public UIElement
{
public:
    // Window thread. ledColors gives one colour per LED row, top first (at least 2 for a
    // sensible drawing); barCount bars start at 0. Inputs minValue..maxValue show as 0..1.
    UIBargraph(UIContext& context, std::span<const ivra::RGBA> ledColors, int barCount, float minValue,
               float maxValue);
    ~UIBargraph() override;

    // Any thread. Stores the given inputs, mapped to [0, 1], into the first bars, then marks
    // the graph dirty. An array longer than the bar count is refused whole: false, nothing stored.
    virtual bool setValues(std::span<const float> inputs);
    // Any thread. Bar index's value; 0 for an index outside the bars.
    virtual float getValue(int index);

    int barCount() const { return int(values_.size()); }
    const std::vector<ivra::RGBA>& ledColors() const { return ledColors_; }
    float minValue() const { return minValue_; }
    float maxValue() const { return maxValue_; }

    // Renderer worker or window thread: redraws every bar, whatever the rectangles.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const box2i> dirtyRects) override;

private:
    std::vector<ivra::RGBA> ledColors_;
    UncheckedMutex valueMutex_; // guards values_
    std::vector<float> values_;
    float minValue_;
    float maxValue_;
    bool ownsMutex_ = true;
};

} // namespace vexal
