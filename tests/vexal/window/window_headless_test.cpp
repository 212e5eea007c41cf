// The headless window: the same order of listener calls as the Win32 window, a back
// buffer of its own, and a screen that shows only what was repainted.

#include "recorder.h"

#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace wintest {
namespace {

constexpr int kW = 666;
constexpr int kH = 412;

ivra::RGBA red{255, 0, 0, 255};

TEST(HeadlessWindow, FirstPaintSizesTheBufferBeforeDrawing)
{
    Recorder r;
    HeadlessWindow w(r, kW, kH);
    EXPECT_EQ(w.bufferWidth(), 0);
    r.dirty = nxm::box2i(0, 0, kW, kH);
    w.tick(15);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"animate", "recompute", "resized 666,412", "draw 0"}));
    EXPECT_EQ(r.lastView.width(), kW);
    EXPECT_EQ(r.lastView.height(), kH);
    EXPECT_EQ(r.lastView.pitch, size_t(kW) * 4);
    // A later paint of the same size keeps the buffer.
    const auto* pixels = r.lastView.pixels;
    r.dirty = nxm::box2i(5, 5, 6, 6);
    w.tick(30);
    EXPECT_EQ(r.only("resized").size(), 1u);
    EXPECT_EQ(r.lastView.pixels, pixels);
}

TEST(HeadlessWindow, NothingDirtyPaintsNothing)
{
    Recorder r;
    HeadlessWindow w(r, kW, kH);
    w.tick(15);
    w.mouseMove(3, 4);
    w.invalidate(nxm::box2i(10, 10, 10, 20)); // empty
    w.invalidate(nxm::box2i(kW, 0, kW + 5, 5)); // outside the client area
    EXPECT_EQ(r.draws, 0);
    EXPECT_EQ(w.paintCount(), 0);
}

TEST(HeadlessWindow, OnlyTheRepaintedAreaReachesTheScreen)
{
    Recorder r;
    r.paint = [](ivra::ImageRef<ivra::RGBA> v) { fill(v, red); };
    HeadlessWindow w(r, 64, 32);
    r.dirty = nxm::box2i(8, 4, 16, 12);
    w.tick(15);
    EXPECT_EQ(w.screen().pixel(8, 4).r, 255);
    EXPECT_EQ(w.screen().pixel(15, 11).r, 255);
    EXPECT_EQ(w.screen().pixel(16, 11).r, 0);
    EXPECT_EQ(w.screen().pixel(7, 4).r, 0);
    EXPECT_EQ(w.screen().pixel(8, 12).r, 0);
}

// The window's own refresh copies only what the listener drew: the rest of the back buffer is
// on the screen already. An exposed area and a resized window are shown whole.
TEST(HeadlessWindow, AnOwnPaintShowsWhatWasDrawnAndAnExposedAreaShowsWhole)
{
    Recorder r;
    uint8_t level = 0;
    r.paint = [&](ivra::ImageRef<ivra::RGBA> v) { fill(v, ivra::RGBA{level, 0, 0, 255}); };
    HeadlessWindow w(r, 64, 32);
    level = 10;
    r.dirty = nxm::box2i(0, 0, 64, 32);
    w.tick(15);
    ASSERT_EQ(w.screen().pixel(63, 31).r, 10);

    level = 20;
    r.dirty = nxm::box2i(8, 4, 40, 20);
    r.drawnOverride = nxm::box2i(10, 6, 20, 12);
    w.tick(30);
    EXPECT_EQ(w.screen().pixel(10, 6).r, 20);
    EXPECT_EQ(w.screen().pixel(19, 11).r, 20);
    EXPECT_EQ(w.screen().pixel(9, 6).r, 10);
    EXPECT_EQ(w.screen().pixel(20, 11).r, 10);
    EXPECT_EQ(w.screen().pixel(30, 15).r, 10); // dirty, not drawn

    level = 30;
    w.invalidate(nxm::box2i(24, 8, 40, 20)); // exposed: the drawn area is not what counts
    EXPECT_EQ(w.screen().pixel(24, 8).r, 30);
    EXPECT_EQ(w.screen().pixel(39, 19).r, 30);
    EXPECT_EQ(w.screen().pixel(10, 6).r, 20);

    level = 40;
    w.resizeClient(64, 40);
    r.dirty = nxm::box2i(0, 0, 64, 40);
    r.drawnOverride = nxm::box2i(0, 0, 1, 1); // the new back buffer is shown whole
    w.tick(45);
    EXPECT_EQ(w.screen().pixel(63, 39).r, 40);
}

TEST(HeadlessWindow, TimerTicksCarryTheGivenClock)
{
    Recorder r;
    HeadlessWindow w(r, 10, 10, 1000);
    w.tick(1015);
    w.timer(7, 1020); // not the animation timer
    w.tick(1045);
    w.waitEventAndDispatch(); // the next tick, one period later
    EXPECT_EQ(r.only("animate").size(), 3u);
    EXPECT_EQ(r.dts, (std::vector<double>{0.015, 0.030, 0.015}));
    EXPECT_DOUBLE_EQ(r.times.back(), 0.060);
    EXPECT_EQ(w.getTimeMs(), 1060u);
}

TEST(HeadlessWindow, AQuietTickNeitherAnimatesNorRefreshes)
{
    Recorder r;
    r.watchNews(2);
    r.dirty = nxm::box2i(0, 0, 4, 4);
    HeadlessWindow w(r, 10, 10, 0);
    w.tick(15);
    EXPECT_TRUE(r.calls.empty()) << "the dirty area waits for a tick with work";
    r.news = 2;
    w.tick(30);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"animate", "recompute", "resized 10,10", "draw 0"}));
}

TEST(HeadlessWindow, ReleasingTheButtonCancelsTheCaptureFirst)
{
    Recorder r;
    HeadlessWindow w(r, 100, 100);
    w.mouseDown(MouseButton::left);
    EXPECT_TRUE(w.captured());
    w.mouseMove(-20, 50); // dragged out to the left
    w.mouseUp(MouseButton::left);
    EXPECT_FALSE(w.captured());
    // Released outside: the pointer is off the window, so the GUI hears it leave too.
    const std::vector<std::string> expected{"click 0,0 b0", "recompute",        "move -20,50 d-20,50",
                                            "recompute",    "cancel",           "leave",
                                            "recompute",    "release -20,50 b0", "recompute"};
    EXPECT_EQ(r.calls, expected);
    // A release without a capture only releases.
    r.calls.clear();
    w.mouseUp(MouseButton::right);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"release -20,50 b1", "recompute"}));
}

TEST(HeadlessWindow, UnhandledEventsDoNotRefresh)
{
    Recorder r;
    r.handleClicks = false;
    r.handleKeys = false;
    HeadlessWindow w(r, 100, 100);
    EXPECT_FALSE(w.mouseDown(MouseButton::middle));
    EXPECT_FALSE(w.keyDown(Key::space));
    EXPECT_FALSE(w.keyUp(Key::space));
    EXPECT_TRUE(r.only("recompute").empty());
    r.handleKeys = true;
    EXPECT_TRUE(w.keyDown(Key::enter));
    EXPECT_EQ(r.only("recompute").size(), 1u);
}

TEST(HeadlessWindow, NewClientSizeTakesEffectAtTheNextPaint)
{
    Recorder r;
    HeadlessWindow w(r, 100, 100);
    r.dirty = nxm::box2i(0, 0, 100, 100);
    w.tick(15);
    w.resizeClient(200, 50);
    EXPECT_EQ(w.bufferWidth(), 100);
    r.dirty = nxm::box2i(0, 0, 200, 50);
    w.tick(30);
    EXPECT_EQ(r.only("resized"), (std::vector<std::string>{"resized 100,100", "resized 200,50"}));
    EXPECT_EQ(r.lastView.width(), 200);
    EXPECT_EQ(w.screen().width(), 200);
}

TEST(HeadlessWindow, AFailingPaintLeavesNothingPending)
{
    Recorder r;
    HeadlessWindow w(r, 50, 50);
    r.failIn = "draw";
    r.dirty = nxm::box2i(0, 0, 10, 10);
    EXPECT_THROW(w.tick(15), std::runtime_error);
    r.failIn.clear();
    r.dirty = nxm::box2i(20, 20, 30, 30);
    w.tick(30);
    EXPECT_EQ(r.draws, 1);
    EXPECT_EQ(w.lastPaintedArea().min.v[0], 20);
}

// What the GUI last heard of the pointer: "move", "leave", or "" for nothing yet.
std::string lastPointerCall(const Recorder& r)
{
    for (auto it = r.calls.rbegin(); it != r.calls.rend(); ++it) {
        if (it->rfind("move", 0) == 0)
            return "move";
        if (*it == "leave")
            return "leave";
    }
    return "";
}

// Moves, late moves, leaves, presses, releases, lost captures and a window placed above, in
// random orders: once a tick has passed, a pointer off the window without a capture was last
// told as a leave, and one over it without a capture has its leave request held.
TEST(HeadlessWindow, WhateverTheOrderThePointerOffTheWindowIsLeft)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Recorder r;
        r.watchNews(1);
        HeadlessWindow w(r, 100, 80);
        uint32_t now = 0;
        for (int step = 0; step < 300; ++step) {
            const int x = int(rng() % 140) - 20, y = int(rng() % 120) - 20;
            MouseState held;
            held.leftButtonDown = w.captured();
            switch (rng() % 9) {
            case 0:
            case 1:
            case 2: w.mouseMove(x, y, held); break;
            case 3: w.lateMouseMove(x, y, held); break;
            case 4: w.mouseLeave(); break;
            case 5: w.mouseDown(MouseButton::left); break;
            case 6: w.mouseUp(MouseButton::left); break;
            case 7: w.loseCapture(); break;
            case 8:
                if (step == 150)
                    w.cover(nxm::box2i(60, 40, 100, 80)); // a host's window over the corner
                break;
            }
            w.tick(now += 15);
            if (w.captured())
                continue;
            if (w.pointerOver() ? !w.trackingLeave() : lastPointerCall(r) == "move") {
                ADD_FAILURE() << "step " << step << (w.pointerOver() ? ": no leave would come"
                                                                     : ": the GUI was not told of the leave");
                break;
            }
        }
    }
}

// The cases from the field, each ending with the pointer away and the GUI told so.
TEST(HeadlessWindow, ADragHeldOutsideThenReleasedLeavesTheNextHoverLeaving)
{
    Recorder r;
    HeadlessWindow w(r, 100, 80);
    MouseState held;
    held.leftButtonDown = true;
    w.mouseMove(50, 40);
    ASSERT_TRUE(w.trackingLeave());
    w.mouseDown(MouseButton::left);
    w.mouseMove(-30, 40, held); // the system tells of the leave under the capture
    w.mouseMove(-40, 45, held);
    EXPECT_FALSE(w.trackingLeave()) << "no request held for a pointer outside";
    r.calls.clear();
    w.mouseUp(MouseButton::left);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"cancel", "leave", "recompute", "release -40,45 b0", "recompute"}));
    w.mouseMove(20, 20);
    EXPECT_TRUE(w.trackingLeave());
    w.mouseLeave();
    EXPECT_EQ(r.calls.back(), "recompute");
    EXPECT_EQ(lastPointerCall(r), "leave");
}

TEST(HeadlessWindow, MovesReadAfterThePointerLeftEndInALeave)
{
    Recorder r;
    HeadlessWindow w(r, 100, 80);
    // A sweep across the window, read only once the pointer is gone.
    for (int x = 5; x < 100; x += 12)
        w.lateMouseMove(x, 30);
    EXPECT_EQ(r.only("leave").size(), 8u);
    EXPECT_EQ(lastPointerCall(r), "leave");
    EXPECT_FALSE(w.trackingLeave());
    // Flicks in and out: the window reads the move in after the pointer is out again.
    for (int i = 0; i < 5; ++i) {
        w.mouseMove(40, 40);
        w.mouseLeave();
        w.lateMouseMove(41, 40);
        EXPECT_EQ(lastPointerCall(r), "leave") << i;
    }
}

// The pointer onto a window above this one brings no notification; the next tick finds it.
TEST(HeadlessWindow, APointerOnAWindowAboveIsLeftAtTheNextTickAndItsPixelsStay)
{
    Recorder r;
    r.paint = [](ivra::ImageRef<ivra::RGBA> v) { fill(v, red); };
    HeadlessWindow w(r, 100, 80);
    w.cover(nxm::box2i(60, 0, 100, 80));
    w.mouseMove(30, 30);
    w.mouseMove(70, 30); // onto the window above
    EXPECT_EQ(lastPointerCall(r), "move");
    w.tick(15);
    EXPECT_EQ(lastPointerCall(r), "leave");
    EXPECT_FALSE(w.trackingLeave());
    EXPECT_EQ(r.only("move").size(), 1u) << "that window's moves are its own";
    r.dirty = nxm::box2i(0, 0, 100, 80);
    w.tick(30);
    EXPECT_EQ(w.screen().pixel(59, 10).r, 255);
    EXPECT_EQ(w.screen().pixel(60, 10).r, 0) << "painted over the window above";
}

// The factory keeps the window it made last, and still works once the object that gave it
// is gone (an editor keeps its factory longer than a test's scope may).
TEST(HeadlessWindows, KeepTheWindowMadeLast)
{
    Recorder r;
    WindowFactory factory;
    {
        HeadlessWindows windows;
        EXPECT_THROW(windows.last(), nxm::Error);
        factory = windows.factory();
        auto first = factory(nullptr, r, 30, 20);
        EXPECT_EQ(&windows.last(), first.get());
        auto second = factory(nullptr, r, 40, 10);
        EXPECT_EQ(&windows.last(), second.get());
        r.dirty = nxm::box2i(0, 0, 40, 10);
        windows.last().tick(15);
        EXPECT_EQ(windows.last().lastPaintedArea(), nxm::box2i(0, 0, 40, 10));
    }
    auto third = factory(nullptr, r, 40, 10);
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->terminated());
}

} // namespace
} // namespace wintest
