// Clicks on the logo with the native browser stand-in, which records what it is asked to open.
// (The Windows build would start a real browser.)

#include "platform/browser.h"
#include "vexal/gui/logo.h"
#include "widget_fixture.h"

namespace {

using namespace widgettest;
using vexal::MouseButton;
using vexal::MouseState;
using vexal::UILogo;

class LogoClick : public WidgetTest
{
protected:
    UILogo* logo = nullptr;
    void SetUp() override
    {
        platform::clearRecordedWebAddresses();
        logo = root->add(std::make_unique<UILogo>(ctx, Image<RGBA>(60, 45)), box2i(100, 100, 160, 145));
    }
    void TearDown() override { platform::clearRecordedWebAddresses(); }
};

TEST_F(LogoClick, EveryClickOpensTheAddressAndStartsADrag)
{
    logo->targetAddress = "https://example.com/kestrune";
    root->mouseClick(110, 110, MouseButton::left, false, MouseState{});
    EXPECT_EQ(ctx.dragged(), logo);
    ctx.stopDragging();
    root->mouseClick(110, 110, MouseButton::right, false, MouseState{});
    EXPECT_EQ(ctx.dragged(), logo);
    ctx.stopDragging();
    EXPECT_EQ(platform::recordedWebAddresses(), std::vector<std::string>(2, "https://example.com/kestrune"));
}

// A double click comes as a click, a release, the double click and a release: the address
// opens once, and the second half still presses the logo.
TEST_F(LogoClick, ADoubleClickOpensTheAddressOnce)
{
    logo->targetAddress = "https://example.com/kestrune";
    for (MouseButton b : {MouseButton::left, MouseButton::right}) {
        platform::clearRecordedWebAddresses();
        EXPECT_TRUE(root->mouseClick(110, 110, b, false, MouseState{}));
        ctx.stopDragging();
        EXPECT_TRUE(root->mouseClick(110, 110, b, true, MouseState{}));
        EXPECT_EQ(ctx.dragged(), logo);
        ctx.stopDragging();
        EXPECT_EQ(platform::recordedWebAddresses(), std::vector<std::string>{"https://example.com/kestrune"});
    }
}

TEST_F(LogoClick, OtherAddressesOpenNothing)
{
    for (const char* address : {"", "file:///etc/passwd", "calc.exe", "https://x.com/\" & calc"}) {
        logo->targetAddress = address;
        EXPECT_TRUE(root->mouseClick(110, 110, MouseButton::left, false, MouseState{}));
        ctx.stopDragging();
    }
    EXPECT_TRUE(platform::recordedWebAddresses().empty());
    EXPECT_EQ(UILogo(ctx, Image<RGBA>(1, 1)).targetAddress, ""); // the default opens nothing
}

} // namespace
