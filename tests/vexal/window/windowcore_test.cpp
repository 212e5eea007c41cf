// The logic both window backends share: the millisecond clock, the tick arithmetic, the
// class names, and the pointer position that buttons use.

#include "recorder.h"

#include "vexal/window/windowcore.h"

#include <gtest/gtest.h>

#include <atomic>

#include <regex>
#include <set>

namespace wintest {
namespace {

// The system's pointer as Wine keeps it: a leave request made while the pointer is elsewhere
// is answered and dropped.
struct FakePointer final : PointerSystem
{
    bool over = false;
    bool tracks = false;
    int requests = 0;
    bool pointerOverWindow() override { return over; }
    bool pointerStillOverWindow() override { return over; }
    bool trackLeave() override
    {
        ++requests;
        return tracks = over;
    }
    void cancelLeaveTracking() override { tracks = false; }
};

TEST(MillisecondClock, RoundsToNearestAndKeepsTheLow32Bits)
{
    struct Case
    {
        int64_t counter, frequency;
        uint32_t ms;
    };
    const Case cases[] = {
        {0, 10'000'000, 0},
        {4'999, 10'000'000, 0},      // 0.4999 ms
        {5'000, 10'000'000, 1},      // 0.5 ms rounds up
        {15'000, 10'000'000, 2},     // 1.5 ms
        {10'000'000, 10'000'000, 1000},
        {3, 3, 1000},                // odd frequency: the half is shifted down
        {1, 3, 333},                 // (1000 + 1) / 3 = 333.67, truncated
        {2, 3, 667},                 // (2000 + 1) / 3 = 667
        // 2^32 ms + 7 ms: the clock wraps, as the window's 32-bit readings do.
        {(int64_t(1) << 32) * 1000 + 7000, 1'000'000, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(counterToMs(c.counter, c.frequency), c.ms) << c.counter << " / " << c.frequency;
}

TEST(TickTimes, AreUnsignedDifferencesInSeconds)
{
    const TickTimes t = tickTimes(1000, 1985, 2000);
    EXPECT_DOUBLE_EQ(t.dt, 0.015);
    EXPECT_DOUBLE_EQ(t.time, 1.0);
    // The clock wrapped between creation, the previous tick and now.
    const TickTimes w = tickTimes(0xFFFFFF00u, 0xFFFFFFF6u, 5);
    EXPECT_DOUBLE_EQ(w.dt, 0.015);
    EXPECT_DOUBLE_EQ(w.time, 0.261);
}

TEST(WindowClassName, IsVexalAndAVersion4Uuid)
{
    const std::regex form("vexal_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string name = makeWindowClassName();
        EXPECT_EQ(name.size(), 6u + 36u);
        EXPECT_TRUE(std::regex_match(name, form)) << name;
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(WindowCore, ButtonsArriveAtTheLastMovePosition)
{
    Recorder r;
    FakePointer pointer;
    WindowCore core(r, pointer, 0);
    core.mouseDown(MouseButton::right, false, {});
    core.mouseMove(30, 40, {});
    core.mouseMove(-5, 42, {});
    core.mouseDown(MouseButton::left, true, {});
    core.mouseUp(MouseButton::left, {});
    pointer.over = true;
    core.mouseMove(30, 40, {});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"click 0,0 b1", "move 30,40 d30,40", "leave", "move -5,42 d-35,2",
                                                 "leave", "click -5,42 b0 double", "release -5,42 b0",
                                                 "move 30,40 d35,-2"}));
}

TEST(WindowCore, TicksMeasureFromTheRestartedClock)
{
    Recorder r;
    FakePointer pointer;
    WindowCore core(r, pointer, 100);
    core.restartClock(500);
    core.tick(515);
    core.tick(545);
    ASSERT_EQ(r.dts.size(), 2u);
    EXPECT_DOUBLE_EQ(r.dts[0], 0.015);
    EXPECT_DOUBLE_EQ(r.dts[1], 0.030);
    EXPECT_DOUBLE_EQ(r.times[1], 0.045);
}

TEST(TickWatchList, IsQuietWhileNoWatchedWordHasABitOfItsMask)
{
    std::atomic<uint32_t> a{0}, b{0};
    TickWatchList list;
    EXPECT_TRUE(list.quiet()) << "nothing watched";
    list.watch(a, 1);
    list.watch(b, 4);
    struct Case
    {
        uint32_t a, b;
        bool quiet;
    } cases[] = {
        {0, 0, true}, {1, 0, false}, {0, 4, false}, {2, 3, true}, {0xfffffffe, 0xfffffffb, true}, {3, 7, false},
    };
    for (const Case& c : cases) {
        a = c.a;
        b = c.b;
        EXPECT_EQ(list.quiet(), c.quiet) << c.a << " " << c.b;
    }
    a = 1;
    b = 0;
    list.unwatch(a, 1);
    EXPECT_TRUE(list.quiet()) << "a no longer watched";
    list.unwatch(b, 2); // not a watch of b: b stays watched
    b = 4;
    EXPECT_FALSE(list.quiet());
}

// What cannot be watched, a blind entry or one beyond the list's room, makes no tick quiet
// until it is gone again.
TEST(TickWatchList, ABlindEntryOrOneWithoutRoomWakesEveryTick)
{
    std::atomic<uint32_t> words[TickWatchList::kCapacity + 2] = {};
    TickWatchList list;
    list.watchBlind();
    EXPECT_FALSE(list.quiet());
    list.unwatchBlind();
    EXPECT_TRUE(list.quiet());

    for (auto& w : words)
        list.watch(w, 1);
    EXPECT_FALSE(list.quiet()) << "two words found no room";
    list.unwatch(words[0], 1);
    list.unwatch(words[TickWatchList::kCapacity], 1);
    EXPECT_FALSE(list.quiet()) << "one still has no room";
    list.unwatch(words[TickWatchList::kCapacity + 1], 1);
    EXPECT_TRUE(list.quiet());
    words[3] = 1;
    EXPECT_FALSE(list.quiet()) << "the words kept on the list are still watched";
}

// A quiet tick calls nothing of the listener, but keeps the clock: the next step is measured
// from it.
TEST(WindowCore, AQuietTickCallsNothingButKeepsTheClock)
{
    Recorder r;
    r.watchNews(1);
    FakePointer pointer;
    WindowCore core(r, pointer, 0);
    EXPECT_FALSE(core.tick(15));
    EXPECT_FALSE(core.tick(30));
    EXPECT_TRUE(r.calls.empty());
    r.news = 1;
    EXPECT_TRUE(core.tick(45));
    r.news = 0;
    EXPECT_FALSE(core.tick(60));
    ASSERT_EQ(r.dts.size(), 1u);
    EXPECT_DOUBLE_EQ(r.dts[0], 0.015);
    EXPECT_DOUBLE_EQ(r.times[0], 0.045);
}

TEST(WindowCore, CollectingAsksForTheAreasFirst)
{
    Recorder r;
    r.dirty = nxm::box2i(1, 2, 3, 4);
    FakePointer pointer;
    WindowCore core(r, pointer, 0);
    const nxm::box2i area = core.collectDirtyArea();
    EXPECT_EQ(r.calls, std::vector<std::string>{"recompute"});
    EXPECT_EQ(area.min.v[0], 1);
    EXPECT_EQ(area.max.v[1], 4);
}

// The leave request is made only while the pointer is here and no capture holds it, never
// on a flag alone, and every way the pointer goes off ends in one leave.
TEST(WindowCore, LeaveRequestsFollowWhereThePointerIs)
{
    Recorder r;
    r.watchNews(1); // quiet ticks: only a leave makes one answer true
    FakePointer pointer;
    WindowCore core(r, pointer, 0);
    pointer.over = true;
    core.mouseMove(10, 10, {});
    EXPECT_TRUE(pointer.tracks);
    core.mouseMove(11, 10, {});
    EXPECT_EQ(pointer.requests, 1) << "one request while one is held";

    // Pressed, dragged out, the system's notification during the drag, moves outside.
    core.captureTaken();
    pointer.over = false;
    pointer.tracks = false;
    EXPECT_TRUE(core.mouseLeave());
    core.mouseMove(-30, 10, {});
    core.mouseMove(-40, 10, {});
    EXPECT_EQ(pointer.requests, 1) << "no request under the capture with the pointer outside";
    EXPECT_FALSE(core.tick(100)) << "the capture's end settles it, not the tick";
    // Released outside: the GUI heard moves since its leave, so it hears one more.
    r.calls.clear();
    EXPECT_TRUE(core.captureEnded());
    EXPECT_EQ(r.calls, std::vector<std::string>{"leave"});
    EXPECT_FALSE(core.captureEnded()) << "one end per capture";

    // Back in and out again: a new request, and the notification is heard.
    pointer.over = true;
    core.mouseMove(20, 20, {});
    EXPECT_TRUE(pointer.tracks);
    EXPECT_EQ(pointer.requests, 2);
    pointer.over = false;
    pointer.tracks = false;
    r.calls.clear();
    EXPECT_TRUE(core.mouseLeave());
    EXPECT_EQ(r.calls, std::vector<std::string>{"leave"});

    // A move read after the pointer went on: its request is dropped, and the leave is told.
    r.calls.clear();
    core.mouseMove(30, 30, {});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"move 30,30 d10,10", "leave"}));
    EXPECT_FALSE(pointer.tracks);

    // A late notification, the pointer back meanwhile: no leave, a new request.
    pointer.over = true;
    core.mouseMove(31, 30, {});
    r.calls.clear();
    EXPECT_FALSE(core.mouseLeave());
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(pointer.tracks);

    // Onto a window above this one, which brings no notification: the next tick finds it,
    // and cancels the request the system still holds.
    pointer.over = false;
    EXPECT_TRUE(core.tick(200));
    EXPECT_EQ(r.only("leave").size(), 1u);
    EXPECT_FALSE(pointer.tracks);
    EXPECT_FALSE(core.tick(215)) << "told once";
    EXPECT_EQ(r.only("leave").size(), 1u);
}

// A capture that ends with the pointer inside asks for the leave it will need.
TEST(WindowCore, ACaptureEndingInsideAsksForTheLeave)
{
    Recorder r;
    FakePointer pointer;
    WindowCore core(r, pointer, 0);
    core.captureTaken();
    pointer.over = true;
    core.mouseMove(5, 5, {});
    EXPECT_EQ(pointer.requests, 0);
    EXPECT_FALSE(core.captureEnded());
    EXPECT_TRUE(pointer.tracks);
    EXPECT_TRUE(r.only("leave").empty());
}

} // namespace
} // namespace wintest
