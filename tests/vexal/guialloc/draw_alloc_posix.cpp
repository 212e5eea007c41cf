// No widget allocates while it draws: every malloc family call and every operator new made
// during the drawing calls is counted, by kes_alloccount.

#include "vexal/gui/bargraph.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/label.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/gui/panel.h"
#include "vexal/gui/slider.h"
#include "support/alloccount/alloccount.h"
#include "support/files.h"
#include "vexal/gui/widget_fixture.h"

using alloccount::allocations;

namespace {

using namespace widgettest;

class DrawAllocations : public WidgetTest
{
};

TEST_F(DrawAllocations, NoneWhileWidgetsDraw)
{
    const std::vector<uint8_t> fontBytes = testsupport::readFileBytes("/usr/share/fonts/truetype/lato/Lato-Semibold.ttf");
    vexal::Font font(fontBytes);
    const std::vector<RGBA> leds(10, RGBA{255, 200, 100, 255});
    std::vector<vexal::UIElement*> widgets{
        root->add(std::make_unique<vexal::UIKnob>(ctx, floatParam()), box2i(0, 0, 61, 61)),
        root->add(std::make_unique<vexal::UISlider>(ctx, floatParam()), box2i(70, 0, 94, 109)),
        root->add(std::make_unique<vexal::UIOnOffSwitch>(ctx, boolParam()), box2i(100, 0, 122, 30)),
        root->add(std::make_unique<vexal::UILogo>(ctx, Image<RGBA>(60, 45)), box2i(130, 0, 190, 45)),
        root->add(std::make_unique<vexal::UIPanel>(ctx, L16{9}, RGBA{1, 2, 3, 4}, RGBA{5, 6, 7, 8}), box2i(200, 0, 260, 40)),
        root->add(std::make_unique<vexal::UIBargraph>(ctx, leds, 4, 0.0f, 1.0f), box2i(270, 0, 330, 100)),
        root->add(std::make_unique<vexal::UILabel>(ctx, font, "Kestrune 0.25", 14.0f, RGBA{255, 255, 255, 255}),
                  box2i(0, 150, 120, 180)),
    };
    auto drawAll = [&] {
        for (vexal::UIElement* w : widgets)
            w->render(layers.diffuse, layers.depth, layers.material, std::span<const box2i>(&w->position, 1));
    };
    drawAll(); // the label's first draw fills the font's glyph cache; the element sizes its rectangle list

    allocations = 0;
    for (int i = 0; i < 20; ++i) {
        floatParam().setFromHost(double(i) / 19.0); // (the dirty list may grow: not drawing)
        boolParam().setFromHost(i % 2);
        root->animate(0.015, 0);
        alloccount::startCounting();
        drawAll();
        alloccount::stopCounting();
    }
    EXPECT_EQ(allocations.load(), 0);

    // The counter counts: a new text needs new glyphs.
    static_cast<vexal::UILabel*>(widgets.back())->setText("QWXZ");
    alloccount::startCounting();
    drawAll();
    alloccount::stopCounting();
    EXPECT_GT(allocations.load(), 0);
}

} // namespace
