// Widgets shared with host threads: parameters written from another thread while the widgets
// paint, and widgets destroyed while a host thread is notifying them. Run under
// ThreadSanitizer and AddressSanitizer in CI.

#include "vexal/gui/bargraph.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/gui/slider.h"
#include "widget_fixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace widgettest;

class WidgetThreads : public WidgetTest
{
};

TEST_F(WidgetThreads, HostWritesWhilePaintsRun)
{
    auto* k = root->add(std::make_unique<vexal::UIKnob>(ctx, floatParam()), box2i(0, 0, 61, 61));
    auto* s = root->add(std::make_unique<vexal::UISlider>(ctx, floatParam()), box2i(70, 0, 94, 109));
    auto* sw = root->add(std::make_unique<vexal::UIOnOffSwitch>(ctx, boolParam()), box2i(100, 0, 122, 30));
    const std::vector<RGBA> leds(10, RGBA{255, 200, 100, 255});
    auto* g = root->add(std::make_unique<vexal::UIBargraph>(ctx, leds, 4, 0.0f, 1.0f), box2i(130, 0, 190, 100));

    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread hostThread([&] {
        for (int i = 0; !stop.load(); ++i) {
            floatParam().setFromHost(double(i % 101) / 100.0);
            boolParam().setFromHost(i % 2);
            const float meter[4] = {float(i % 7) / 7.0f, 0.5f, 1.0f, 0.0f};
            g->setValues(meter);
            writes.fetch_add(1);
        }
    });
    // The window thread: ticks, drains the dirty list and paints, as the editor does.
    vexal::AlignedBuffer<box2i> dirty(4);
    for (int frame = 0; frame < 300 || writes.load() < 100; ++frame) {
        root->animate(0.015, frame * 0.015);
        dirty.clear();
        ctx.dirtyList().pullAllRectangles(dirty);
        for (vexal::UIElement* e : {static_cast<vexal::UIElement*>(k), static_cast<vexal::UIElement*>(s),
                                    static_cast<vexal::UIElement*>(sw), static_cast<vexal::UIElement*>(g)})
            e->render(layers.diffuse, layers.depth, layers.material, dirty.elements());
    }
    stop = true;
    hostThread.join();
    EXPECT_TRUE(hostLog().empty()); // nothing a host writes is echoed back
    EXPECT_GE(writes.load(), 100);
}

TEST_F(WidgetThreads, DestroyedWhileTheHostNotifies)
{
    std::atomic<bool> stop{false};
    std::thread hostThread([&] {
        for (int i = 0; !stop.load(); ++i) {
            floatParam().setFromHost(double(i % 11) / 10.0);
            boolParam().setFromHost(i % 2);
        }
    });
    for (int round = 0; round < 300; ++round) {
        root->add(std::make_unique<vexal::UIKnob>(ctx, floatParam()), box2i(0, 0, 61, 61));
        root->add(std::make_unique<vexal::UISlider>(ctx, floatParam()), box2i(70, 0, 94, 109));
        root->add(std::make_unique<vexal::UIOnOffSwitch>(ctx, boolParam()), box2i(100, 0, 122, 30));
        std::this_thread::yield();
        root->children.clear(); // each stops listening, then is freed
    }
    stop = true;
    hostThread.join();
    EXPECT_TRUE(floatParam().listeners().empty());
    EXPECT_TRUE(boolParam().listeners().empty());
}

} // namespace
