#include "vexal/gui/parambinding.h"

#include "widget_fixture.h"

#include <limits>

namespace {

using namespace widgettest;

class NullListener : public vexal::IParameterListener
{
public:
    void onParameterChanged(vexal::Parameter&) override {}
    void onBeginParameterEdit(vexal::Parameter&) override {}
    void onEndParameterEdit(vexal::Parameter&) override {}
};

// A control that has no height yet (not laid out, or squeezed to nothing) has no travel to
// measure a move against: the move changes nothing, sends nothing and stores no NaN, and the
// next move on a real height applies as usual.
TEST_F(WidgetTest, ABindingWithoutHeightMovesNothing)
{
    NullListener owner;
    vexal::ParamBinding binding(floatParam(), owner, 1.0f);
    floatParam().setFromHost(0.4);
    for (int height : {0, -3}) {
        for (int dy : {-10, 0, 10}) {
            binding.verticalDrag(50, dy, height, 1.0f, vexal::MouseState{});
            EXPECT_EQ(floatParam().getNormalized(), 0.4) << height << " " << dy;
        }
    }
    EXPECT_TRUE(hostLog().empty());
    EXPECT_EQ(binding.cross0Y(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(binding.cross1Y(), -std::numeric_limits<float>::infinity());
    binding.verticalDrag(40, -10, 100, 1.0f, vexal::MouseState{});
    EXPECT_NEAR(floatParam().getNormalized(), 0.5, 1e-6);
    EXPECT_EQ(hostLog(), std::vector<std::string>{"host.automate 0"});
}

} // namespace
