// The editor root with the window it opens itself, a headless one from the test's factory,
// driven here as the operating system would drive a real one.

#include "vexal/gui/compositor_scene.h"
#include "vexal/gui/graphics.h"
#include "vexal/gui/graphics_fixture.h"
#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vexal {
namespace {

using namespace graphicstest;

// Installs a fresh factory before openUI, because openUI makes its window through whatever factory
// is set; a null parent and a default DAW are enough for a headless window, and the factory's last
// window is the one just opened.
HeadlessWindow& openHeadless(GUIGraphics& e)
{
    HeadlessWindows windows;
    e.setWindowFactory(windows.factory());
    e.openUI(nullptr, DAW{});
    return windows.last();
}

TEST(GUIGraphicsWindow, FirstTickPaintsTheWholeEditor)
{
    DrawLog log;
    TestEditor e(200, 120, &log);
    Plate& p = e.add(box2i(40, 40, 80, 80), RGBA{10, 100, 200, 0});
    HeadlessWindow& w = openHeadless(e);
    // A newly opened window stays blank until its first tick.
    EXPECT_EQ(w.paintCount(), 0) << "nothing is drawn before the first tick";
    // Tick arguments are times in milliseconds, so this first frame is at 15 ms.
    w.tick(15);
    EXPECT_EQ(w.paintCount(), 1);
    EXPECT_EQ(w.bufferWidth(), 200);
    EXPECT_EQ(w.bufferHeight(), 120);
    // The first paint covers the full 200 by 120 buffer, not only the plate's box.
    EXPECT_EQ(w.lastPaintedArea().width(), 200);
    EXPECT_EQ(w.lastPaintedArea().height(), 120);
    EXPECT_EQ(log.of(&p).size(), 1u);
    // At 30 ms nothing is dirty, so no second paint happens.
    w.tick(30);
    EXPECT_EQ(w.paintCount(), 1) << "a steady frame paints nothing";
}

TEST(GUIGraphicsWindow, ReopeningKeepsElementStateAndRedrawsTheWholeWindow)
{
    DrawLog log;
    TestEditor e(200, 120, &log);
    Plate& p = e.add(box2i(40, 40, 80, 80), RGBA{10, 100, 200, 0});
    RGBA toggled;
    {
        HeadlessWindow& w = openHeadless(e);
        w.tick(15);
        const RGBA before = w.screen().pixel(60, 60);
        // The point 50,50 lies inside the plate's box, which runs from 40,40 to 80,80.
        w.mouseMove(50, 50);
        // A true result means the plate took the press.
        EXPECT_TRUE(w.mouseDown(MouseButton::left));
        w.mouseUp(MouseButton::left);
        w.tick(30);
        toggled = w.screen().pixel(60, 60);
        EXPECT_FALSE(same(before, toggled)) << "the click's new colour is not shown";
    }
    EXPECT_TRUE(p.on);
    e.closeUI();
    EXPECT_EQ(e.window(), nullptr);
    // A second close with no window open must be harmless.
    e.closeUI(); // nothing open: nothing happens

    // Clearing the log leaves only the draws made by the reopened window.
    log.clear();
    HeadlessWindow& w = openHeadless(e);
    w.tick(15);
    EXPECT_EQ(w.paintCount(), 1);
    EXPECT_EQ(w.lastPaintedArea().width(), 200);
    EXPECT_EQ(w.lastPaintedArea().height(), 120);
    EXPECT_TRUE(p.on) << "the element kept its state";
    ASSERT_EQ(log.of(&p).size(), 1u);
    // The redraw covers the plate's whole 40-pixel-wide box.
    EXPECT_EQ(log.of(&p)[0].width(), 40);
    EXPECT_TRUE(same(w.screen().pixel(60, 60), toggled));
    // The plate was made with red 10, and the diffuse map's level 0 is expected to hold 255 - 10 =
    // 245 after the click toggled it.
    EXPECT_EQ(e.diffuseMap().level(0).pixel(60, 60).r, 255 - 10);
}

TEST(GUIGraphicsWindow, DirtyWhileClosedIsDrawnAfterReopening)
{
    DrawLog log;
    TestEditor e(120, 80, &log);
    Plate& p = e.add(box2i(10, 10, 30, 30), RGBA{10, 100, 200, 0});
    // The plate is marked dirty while no window exists, so the editor must remember it until a
    // window opens.
    p.setDirty();
    EXPECT_TRUE(e.isUIDirty());
    HeadlessWindow& w = openHeadless(e);
    w.tick(15);
    EXPECT_FALSE(log.of(&p).empty());
}

// The small editor of the golden picture through the headless window: the screen shows
// the layers lit in the window's byte order (the colour correction goes by byte position,
// so it is not the golden RGBA picture byte for byte).
TEST(GUIGraphicsWindow, ScreenShowsTheLitLayers)
{
    TestEditor e(160, 96);
    buildSmallEditor(e);
    compositortest::editorLighting(e.compositor());
    HeadlessWindow& w = openHeadless(e);
    w.tick(15);

    compositortest::Layers direct(160, 96);
    // The reference composite is built in BGRA, the byte order the headless window's screen uses.
    compositeInOneCall(e, WindowPixelFormat::BGRA, direct);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_TRUE(same(w.screen().pixel(x, y), direct.window.pixel(x, y))) << x << "," << y;
}

// A poller whose source sets bit 2 of a word while it has news, and which takes the news
// at its tick.
class NewsPoller : public UIElement
{
public:
    using UIElement::UIElement;
    // Called from the editor's tick, with dt in seconds (15 ms gives 0.015).
    void onAnimate(double dt, double) override
    {
        dts.push_back(dt);
        // Clears the value-2 bit atomically, since other threads set bits in the same word, so
        // taken news stops waking later ticks.
        news.fetch_and(~2u);
    }
    std::atomic<uint32_t> news{0};
    std::vector<double> dts;
};

// Once nothing asks, the editor's ticks leave the GUI alone; whatever wakes it, from any
// thread, gets the next tick, which measures its step from the skipped tick before.
TEST(GUIGraphicsWindow, IdleTicksLeaveTheGuiAloneUntilSomethingWakesIt)
{
    TestEditor e(100, 80);
    Plate& p = e.add(box2i(10, 10, 30, 30), RGBA{10, 100, 200, 0});
    auto polling = std::make_unique<NewsPoller>(e.uiContext());
    NewsPoller& poller = *polling;
    e.children.push_back(std::move(polling));
    // Registers the poller with its word and mask 2: only that bit counts as news.
    e.uiContext().addPoller(&poller, poller.news, 2);
    HeadlessWindow& w = openHeadless(e);
    uint32_t now = 0;
    // Runs n ticks 15 ms apart and returns how many of them reached the poller.
    auto ticks = [&](int n) {
        const size_t before = poller.dts.size();
        for (int i = 0; i < n; ++i)
            w.tick(now += 15);
        return poller.dts.size() - before;
    };
    // The first tick and any frame its paint requests wake the poller at least once.
    EXPECT_GE(ticks(3), 1u) << "the first tick, and what its paint asks for";
    EXPECT_EQ(ticks(4), 0u) << "idle";

    struct Waker
    {
        const char* what;
        std::function<void()> wake;
        size_t ticks;
        int paints;
    } wakers[] = {
        {"a request from another thread", [&] { std::thread([&] { e.uiContext().requestAnimation(); }).join(); }, 1, 0},
        {"setDirty from another thread", [&] { std::thread([&] { p.setDirty(); }).join(); }, 1, 1},
        {"a rectangle added from another thread",
         [&] { std::thread([&] { e.uiContext().dirtyList().addRect(box2i(50, 50, 60, 60)); }).join(); }, 1, 1},
        {"the poller's news", [&] { std::thread([&] { poller.news.fetch_or(2); }).join(); }, 1, 0},
        {"a bit the poller did not name", [&] { poller.news.fetch_or(1); }, 0, 0},
        {"a mouse move", [&] { w.mouseMove(70, 70); }, 1, 0},
    };
    for (const Waker& k : wakers) {
        const int paints = w.paintCount();
        k.wake();
        EXPECT_EQ(ticks(3), k.ticks) << k.what;
        EXPECT_EQ(w.paintCount() - paints, k.paints) << k.what;
        // After one woken tick the loop goes idle again.
        EXPECT_EQ(ticks(3), 0u) << k.what;
        if (k.ticks > 0) {
            // The woken tick's step is measured from the skipped tick 15 ms before, not from the
            // last tick that ran.
            EXPECT_DOUBLE_EQ(poller.dts[poller.dts.size() - k.ticks], 0.015) << k.what;
        }
    }

    auto blind = std::make_unique<NewsPoller>(e.uiContext());
    // A poller added without a word cannot say when it has news, so every tick calls it.
    e.uiContext().addPoller(blind.get());
    EXPECT_EQ(ticks(3), 3u) << "a poller without a word wakes every tick";
    e.uiContext().removePoller(blind.get());
    EXPECT_EQ(ticks(3), 0u);
    e.uiContext().removePoller(&poller);
    // News set in the word after removePoller must not wake the loop.
    poller.news = 2;
    EXPECT_EQ(ticks(3), 0u) << "a removed poller's news wakes nothing";
}

TEST(GUIGraphicsWindow, OpensItsWindowsThroughTheGivenFactory)
{
    TestEditor e(64, 48);
    // Used only for its address, as a parent handle that the factory must receive unchanged.
    int parent = 0;
    int made = 0;
    e.setWindowFactory([&](void* parentWindow, IWindowListener& listener, int width, int height) {
        ++made;
        EXPECT_EQ(parentWindow, &parent);
        EXPECT_EQ(&listener, &e.windowListener());
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
        return std::make_unique<HeadlessWindow>(listener, width, height);
    });
    e.openUI(&parent, DAW{});
    EXPECT_EQ(made, 1);
    EXPECT_NE(e.window(), nullptr);
    e.closeUI();
    // Reopening asks the factory for a new window rather than reusing the old one.
    e.openUI(&parent, DAW{});
    EXPECT_EQ(made, 2);
}

TEST(GUIGraphicsWindow, OpeningTwiceReplacesTheWindow)
{
    TestEditor e(64, 48);
    // The first window is dropped when the second open replaces it.
    openHeadless(e);
    HeadlessWindow& second = openHeadless(e);
    EXPECT_EQ(e.window(), &second);
    second.tick(15);
    EXPECT_EQ(second.paintCount(), 1);
}

} // namespace
} // namespace vexal
