// The Win32 window with real windows: a host frame made here, the editor window inside it,
// messages sent as the system sends them.

#include "recorder.h"
#include "support/hostframe.h"

#include "vexal/core/fpcontrol.h"
#include "vexal/window/window_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace wintest {
namespace {

constexpr int kW = 666;
constexpr int kH = 412;

// The host's frame writes down the keys it receives.
std::vector<WPARAM> frameKeys;

LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN || message == WM_KEYUP)
        frameKeys.push_back(wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND makeFrame()
{
    return testsupport::makeHostFrame(L"kestrune_test_frame", 800, 600, frameProc);
}

LPARAM at(int x, int y)
{
    return LPARAM(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}

struct EditorWindow : ::testing::Test
{
    Recorder rec;
    HWND frame = nullptr;
    std::unique_ptr<Win32Window> window;
    HWND hwnd = nullptr;

    // One frame for the tests that leave it standing: a top-level window takes Wine a
    // while to take down.
    static HWND sharedFrame;
    static void TearDownTestSuite()
    {
        if (sharedFrame)
            DestroyWindow(sharedFrame);
        sharedFrame = nullptr;
    }

    void SetUp() override
    {
        frameKeys.clear();
        if (!sharedFrame)
            sharedFrame = makeFrame();
        frame = sharedFrame;
        ASSERT_NE(frame, nullptr);
        window = std::make_unique<Win32Window>(frame, rec, kW, kH);
        hwnd = window->handle();
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override { window.reset(); }
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageW(hwnd, message, wParam, lParam);
    }
    // The real pointer onto the host's frame, off the editor, and its messages handled: a
    // move sent to the editor from now on is read after the pointer left.
    void pointerAway()
    {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        testsupport::movePointer(origin.x + 200, origin.y + kH + 60);
        testsupport::pumpMessages(50);
        rec.calls.clear();
        rec.draws = rec.drawAttempts = 0; // the window's first paint came with the messages
    }
    // The first paint, over the whole window, done.
    void paintAll()
    {
        rec.dirty = nxm::box2i(0, 0, kW, kH);
        send(WM_TIMER, kAnimationTimerId);
    }
};

HWND EditorWindow::sharedFrame = nullptr;

TEST_F(EditorWindow, FirstPaintAllocatesTheEditorSizeAndResizesBeforeDrawing)
{
    paintAll();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"animate", "recompute", "resized 666,412", "draw 0"}));
    EXPECT_EQ(rec.lastView.width(), kW);
    EXPECT_EQ(rec.lastView.height(), kH);
    EXPECT_EQ(rec.lastView.pitch, size_t(kW) * 4);
    ASSERT_NE(rec.lastView.pixels, nullptr);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(rec.lastView.pixels, &info, sizeof(info)), 0u);
    EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
    EXPECT_GE(info.RegionSize, size_t(kW) * kH * 4);

    // A second paint of the same size keeps the buffer.
    rec.calls.clear();
    const auto* pixels = rec.lastView.pixels;
    rec.dirty = nxm::box2i(10, 10, 20, 20);
    send(WM_TIMER, kAnimationTimerId);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"animate", "recompute", "draw 0"}));
    EXPECT_EQ(rec.lastView.pixels, pixels);
}

TEST_F(EditorWindow, ShowsTheRepaintedAreasOfTheBackBuffer)
{
    // Blue from x, green from y: any flip or shift of the copied rows shows.
    rec.paint = [](ivra::ImageRef<ivra::RGBA> v) {
        for (int y = 0; y < v.height(); ++y)
            for (int x = 0; x < v.width(); ++x)
                v.pixel(x, y) = ivra::RGBA{uint8_t(x), uint8_t(y), 0, 255}; // B, G, R, A in memory
    };
    paintAll();
    const HDC dc = GetDC(hwnd);
    for (auto [x, y] : {std::pair{0, 0}, {100, 3}, {5, 200}, {665, 411}, {300, 410}})
        EXPECT_EQ(GetPixel(dc, x, y), RGB(0, y & 255, x & 255)) << x << "," << y;

    // Only the invalidated area of a later paint changes on screen.
    rec.paint = [](ivra::ImageRef<ivra::RGBA> v) { fill(v, ivra::RGBA{0, 0, 200, 255}); };
    rec.dirty = nxm::box2i(100, 300, 164, 332);
    send(WM_TIMER, kAnimationTimerId);
    EXPECT_EQ(GetPixel(dc, 100, 300), RGB(200, 0, 0));
    EXPECT_EQ(GetPixel(dc, 163, 331), RGB(200, 0, 0));
    EXPECT_EQ(GetPixel(dc, 164, 331), RGB(0, 331 & 255, 164));
    EXPECT_EQ(GetPixel(dc, 100, 332), RGB(0, 332 & 255, 100));
    ReleaseDC(hwnd, dc);
}

// The window's own refresh paints at once and copies only what the listener drew; an area
// the system invalidated is copied whole by its WM_PAINT.
TEST_F(EditorWindow, ARefreshShowsWhatWasDrawnAndAnInvalidatedAreaShowsWhole)
{
    uint8_t level = 10;
    rec.paint = [&](ivra::ImageRef<ivra::RGBA> v) { fill(v, ivra::RGBA{0, 0, level, 255}); };
    paintAll();
    const HDC dc = GetDC(hwnd);
    ASSERT_EQ(GetPixel(dc, 300, 200), RGB(10, 0, 0));

    level = 20;
    rec.dirty = nxm::box2i(100, 100, 400, 300);
    rec.drawnOverride = nxm::box2i(150, 120, 200, 160);
    send(WM_TIMER, kAnimationTimerId);
    EXPECT_EQ(GetPixel(dc, 150, 120), RGB(20, 0, 0));
    EXPECT_EQ(GetPixel(dc, 199, 159), RGB(20, 0, 0));
    EXPECT_EQ(GetPixel(dc, 200, 159), RGB(10, 0, 0));
    EXPECT_EQ(GetPixel(dc, 300, 200), RGB(10, 0, 0)); // dirty, not drawn

    level = 30;
    ValidateRect(hwnd, nullptr); // the first WM_PAINT of the shown window, which no loop here sends
    const RECT exposed{250, 150, 350, 250};
    InvalidateRect(hwnd, &exposed, FALSE);
    rec.dirty = nxm::box2i(100, 100, 400, 300);
    send(WM_TIMER, kAnimationTimerId);
    UpdateWindow(hwnd);
    EXPECT_EQ(GetPixel(dc, 300, 200), RGB(30, 0, 0));
    EXPECT_EQ(GetPixel(dc, 349, 249), RGB(30, 0, 0));
    EXPECT_EQ(GetPixel(dc, 399, 299), RGB(10, 0, 0)); // dirty, neither drawn nor invalidated
    RECT pending;
    EXPECT_FALSE(GetUpdateRect(hwnd, &pending, FALSE));
    ReleaseDC(hwnd, dc);
}

// A hidden window does not paint; what changed meanwhile is painted once it is shown.
TEST_F(EditorWindow, AHiddenWindowPaintsWhenShownAgain)
{
    paintAll();
    const int draws = rec.draws;
    ShowWindow(hwnd, SW_HIDE);
    rec.dirty = nxm::box2i(10, 10, 20, 20);
    send(WM_TIMER, kAnimationTimerId);
    EXPECT_EQ(rec.draws, draws);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    EXPECT_EQ(rec.draws, draws + 1);
}

TEST_F(EditorWindow, AClickBeforeAnyMoveArrivesAtTheOrigin)
{
    EXPECT_EQ(send(WM_LBUTTONDOWN, MK_LBUTTON, at(120, 80)), 0);
    EXPECT_EQ(rec.only("click"), std::vector<std::string>{"click 0,0 b0"});
    EXPECT_EQ(GetCapture(), hwnd);
    send(WM_RBUTTONDBLCLK, MK_RBUTTON, at(5, 5));
    EXPECT_EQ(rec.only("click").back(), "click 0,0 b1 double");
}

TEST_F(EditorWindow, ACapturedDragToTheLeftGivesNegativeX)
{
    pointerAway();
    send(WM_MOUSEMOVE, 0, at(10, 30));
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(10, 30));
    ASSERT_EQ(GetCapture(), hwnd);
    send(WM_MOUSEMOVE, MK_LBUTTON, at(-25, 31));
    EXPECT_EQ(rec.only("move").back(), "move -25,31 d-35,1");
    rec.calls.clear();
    send(WM_LBUTTONUP, 0, at(-25, 31));
    EXPECT_EQ(GetCapture(), nullptr);
    // Releasing the capture cancels the drag before the release arrives, and with the
    // pointer elsewhere the editor hears it leave.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"cancel", "leave", "recompute", "release -25,31 b0", "recompute"}));
    rec.calls.clear();
    send(WM_MOUSEMOVE, 0, at(-25, -7));
    EXPECT_EQ(rec.calls.front(), "move -25,-7 d0,-38");
}

// Whether the recorder heard at least one call that starts with what.
bool heard(const Recorder& rec, const std::string& what)
{
    return !rec.only(what).empty();
}

// The pointer moved as a user moves it, through the system's input queue: onto the editor,
// then out of it onto the host's frame in one move, twice.
TEST_F(EditorWindow, EveryTimeThePointerLeavesTheWindowALeaveIsHeard)
{
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rec.calls.clear();
        testsupport::movePointer(origin.x + 200 + round, origin.y + 150);
        ASSERT_TRUE(testsupport::pumpMessagesUntil([&] { return heard(rec, "move"); }));
        EXPECT_TRUE(rec.only("leave").empty());
        testsupport::movePointer(origin.x + 200, origin.y + kH + 60); // on the frame, off the editor
        ASSERT_TRUE(testsupport::pumpMessagesUntil([&] { return heard(rec, "leave"); }));
        testsupport::pumpMessages(50);
        EXPECT_EQ(rec.only("leave").size(), 1u);
        // A refresh follows the leave, as any handled event (after the tick's animation
        // when the tick found the pointer gone).
        const auto leave = std::find(rec.calls.begin(), rec.calls.end(), "leave");
        const auto refresh = std::find(leave, rec.calls.end(), "recompute");
        ASSERT_NE(refresh, rec.calls.end());
        EXPECT_TRUE(std::none_of(leave, refresh, [](const std::string& c) { return c.rfind("move", 0) == 0; }));
    }
}

TEST_F(EditorWindow, XButtonsAreToldApart)
{
    send(WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), 0);
    send(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0);
    EXPECT_EQ(rec.only("click").back(), "click 0,0 b3");
    EXPECT_EQ(rec.only("release").back(), "release 0,0 b4");
}

TEST_F(EditorWindow, UnhandledButtonsDoNotRefresh)
{
    rec.handleClicks = false;
    send(WM_MBUTTONDOWN, MK_MBUTTON, 0);
    send(WM_MBUTTONUP, 0, 0);
    EXPECT_TRUE(rec.only("recompute").empty());
    EXPECT_EQ(rec.only("click").size(), 1u);
}

TEST_F(EditorWindow, OnlyTheAnimationTimerAnimates)
{
    EXPECT_EQ(send(WM_TIMER, 7), 0);
    EXPECT_TRUE(rec.calls.empty());
    // The real timer runs.
    testsupport::pumpMessages(200);
    EXPECT_GE(rec.only("animate").size(), 2u);
    for (double dt : rec.dts)
        EXPECT_GE(dt, 0.0);
    ASSERT_FALSE(rec.times.empty());
    EXPECT_GT(rec.times.back(), 0.0);
}

TEST_F(EditorWindow, MainBlockDigitsAreUnsupportedAndGoToTheHostFrame)
{
    EXPECT_EQ(send(WM_KEYDOWN, '5', 0), 0); // DefWindowProc's answer
    send(WM_KEYUP, '5', 0);
    send(WM_KEYDOWN, VK_NUMPAD5, 0);
    send(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(rec.keys, (std::vector<Key>{Key::unsupported, Key::digit5, Key::space}));
    EXPECT_EQ(frameKeys, (std::vector<WPARAM>{'5', '5'}));
}

TEST(VkToKey, MapsTheKeysTheEditorUses)
{
    const std::pair<WPARAM, Key> cases[] = {
        {VK_SPACE, Key::space}, {VK_UP, Key::upArrow}, {VK_DOWN, Key::downArrow}, {VK_LEFT, Key::leftArrow},
        {VK_RIGHT, Key::rightArrow}, {VK_NUMPAD0, Key::digit0}, {VK_NUMPAD9, Key::digit9},
        {VK_RETURN, Key::enter}, {VK_ESCAPE, Key::escape}, {'0', Key::unsupported}, {'9', Key::unsupported},
        {'A', Key::unsupported}, {VK_TAB, Key::unsupported}, {VK_NUMPAD9 + 1, Key::unsupported},
    };
    for (auto [vk, key] : cases)
        EXPECT_EQ(vkToKey(vk), key) << vk;
}

TEST_F(EditorWindow, AnEmptyUpdateRegionDoesNotDraw)
{
    ValidateRect(hwnd, nullptr);
    send(WM_PAINT);
    // Nothing dirty after a tick: nothing invalidated.
    send(WM_TIMER, kAnimationTimerId);
    EXPECT_EQ(rec.drawAttempts, 0);
    EXPECT_TRUE(rec.only("resized").empty());
}

TEST_F(EditorWindow, TwoWindowsHaveClassesOfTheirOwn)
{
    Recorder other;
    Win32Window second(frame, other, 100, 100);
    wchar_t a[256] = {}, b[256] = {};
    ASSERT_GT(GetClassNameW(hwnd, a, 256), 0);
    ASSERT_GT(GetClassNameW(second.handle(), b, 256), 0);
    EXPECT_NE(std::wstring(a), std::wstring(b));
    EXPECT_EQ(std::wstring(a), window->className());
    EXPECT_EQ(std::wstring(a).substr(0, 6), L"vexal_");
    EXPECT_EQ(std::wstring(a).size(), 42u);
}

// Each message finds its own window object while other windows, on this thread and on
// another, are made and destroyed.
TEST_F(EditorWindow, EachWindowHearsItsOwnMessagesWhileOthersComeAndGo)
{
    // More windows than a process usually has open at once, so that some are found the slow way.
    std::vector<Recorder> others(12);
    std::vector<std::unique_ptr<Win32Window>> windows;
    for (Recorder& r : others)
        windows.push_back(std::make_unique<Win32Window>(frame, r, 100, 100));
    send(WM_KEYDOWN, VK_SPACE);
    for (auto& w : windows)
        SendMessageW(w->handle(), WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(rec.keys, std::vector<Key>{Key::space});
    for (const Recorder& r : others)
        EXPECT_EQ(r.keys, std::vector<Key>{Key::upArrow});

    // Every other one goes; the rest, and the windows made after, still hear their own.
    for (size_t i = 0; i < windows.size(); i += 2)
        windows[i].reset();
    std::vector<Recorder> later(6);
    for (Recorder& r : later)
        windows.push_back(std::make_unique<Win32Window>(frame, r, 100, 100));
    send(WM_KEYDOWN, VK_DOWN);
    for (auto& w : windows)
        if (w)
            SendMessageW(w->handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(rec.keys, (std::vector<Key>{Key::space, Key::downArrow}));
    for (size_t i = 0; i < others.size(); ++i)
        EXPECT_EQ(others[i].keys.size(), i % 2 ? 2u : 1u) << i;
    for (const Recorder& r : later)
        EXPECT_EQ(r.keys, std::vector<Key>{Key::escape});
    windows.clear();

    // Windows of a thread of their own, each a child of that thread's frame.
    int heardThere = 0;
    std::thread elsewhere([&] {
        const HWND otherFrame = testsupport::makeHostFrame(L"kestrune_test_frame_2", 200, 200, DefWindowProcW);
        for (int i = 0; i < 20 && otherFrame; ++i) {
            Recorder there;
            Win32Window w(otherFrame, there, 50, 50);
            SendMessageW(w.handle(), WM_KEYDOWN, VK_LEFT, 0);
            heardThere += there.keys == std::vector<Key>{Key::leftArrow};
        }
        if (otherFrame)
            DestroyWindow(otherFrame);
    });
    for (int i = 0; i < 200; ++i)
        send(WM_KEYDOWN, VK_RIGHT);
    elsewhere.join();
    EXPECT_EQ(heardThere, 20);
    EXPECT_EQ(rec.keys.size(), 202u);
    EXPECT_EQ(std::count(rec.keys.begin(), rec.keys.end(), Key::rightArrow), 200);
}

TEST_F(EditorWindow, OwnDestructionRemovesTheWindowAndItsClass)
{
    paintAll();
    const std::wstring name = window->className();
    ASSERT_TRUE(testsupport::windowClassExists(name));
    window.reset();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(testsupport::windowClassExists(name));
    EXPECT_TRUE(IsWindow(frame));
}

TEST_F(EditorWindow, HostDestroyingTheFrameFirstLeavesAWindowObjectWithoutHandle)
{
    paintAll();
    const std::wstring name = window->className();
    DestroyWindow(frame);
    sharedFrame = nullptr;
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window->handle(), nullptr);
    // The timer went with the window: the listener hears nothing more.
    rec.calls.clear();
    testsupport::pumpMessages(60);
    EXPECT_TRUE(rec.calls.empty());
    // Deleting it now touches no window and releases the class.
    window.reset();
    EXPECT_FALSE(testsupport::windowClassExists(name));
}

TEST_F(EditorWindow, TheHostsFloatingPointStateSurvivesEveryMessage)
{
    const uint32_t hostMXCSR = 0x1F80 | 0x6000; // round toward zero, nothing flushed
    const uint16_t hostX87 = 0x027F;             // 53-bit precision
    uint32_t seenMXCSR = 0;
    uint16_t seenX87 = 0;
    rec.inside = [&] {
        seenMXCSR = getMXCSR();
        seenX87 = getX87ControlWord();
    };
    struct Msg
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool reachesListener;
    };
    const Msg messages[] = {
        {WM_TIMER, kAnimationTimerId, 0, true}, {WM_MOUSEMOVE, 0, at(3, 4), true},
        {WM_LBUTTONDOWN, MK_LBUTTON, 0, true}, {WM_LBUTTONUP, 0, 0, true}, {WM_KEYDOWN, VK_SPACE, 0, true},
        {WM_KEYDOWN, '7', 0, true}, {WM_PAINT, 0, 0, false}, {WM_SIZE, 0, at(kW, kH), false},
        {WM_CAPTURECHANGED, 0, 0, true}, {WM_TIMER, 9, 0, false},
    };
    for (const Msg& m : messages) {
        rec.dirty = nxm::box2i(0, 0, 32, 32);
        seenMXCSR = 0;
        seenX87 = 0;
        setMXCSR(hostMXCSR);
        setX87ControlWord(hostX87);
        SendMessageW(hwnd, m.message, m.wParam, m.lParam);
        const uint32_t afterMXCSR = getMXCSR();
        const uint16_t afterX87 = getX87ControlWord();
        setMXCSR(0x1F80);
        setX87ControlWord(0x037F);
        EXPECT_EQ(afterMXCSR & ~0x3Fu, hostMXCSR) << "message " << m.message;
        EXPECT_EQ(afterX87, hostX87) << "message " << m.message;
        if (m.reachesListener) {
            EXPECT_EQ(seenMXCSR, FPControlGuard::kMXCSR) << "message " << m.message;
            EXPECT_EQ(seenX87, FPControlGuard::kX87ControlWord) << "message " << m.message;
        }
    }
    setMXCSR(hostMXCSR);
    setX87ControlWord(hostX87);
    window.reset(); // WM_DESTROY
    const uint32_t afterMXCSR = getMXCSR();
    const uint16_t afterX87 = getX87ControlWord();
    setMXCSR(0x1F80);
    setX87ControlWord(0x037F);
    EXPECT_EQ(afterMXCSR & ~0x3Fu, hostMXCSR);
    EXPECT_EQ(afterX87, hostX87);
}

TEST_F(EditorWindow, AnErrorInAHandlerStaysInTheWindowProcedure)
{
    pointerAway();
    setMXCSR(0x1F80);
    rec.failIn = "move";
    rec.inside = [] { setMXCSR(0x1F80 | 0x2000); }; // the failing handler leaves its mark
    EXPECT_EQ(send(WM_MOUSEMOVE, 0, at(4, 4)), 0);
    EXPECT_EQ(getMXCSR() & ~0x3Fu, 0x1F80u);
    rec.inside = nullptr;

    // A failing paint leaves no paint pending, which would be sent again forever.
    rec.failIn = "draw";
    rec.dirty = nxm::box2i(0, 0, 50, 50);
    send(WM_TIMER, kAnimationTimerId);
    EXPECT_EQ(rec.drawAttempts, 1);
    const RECT area{0, 0, 50, 50};
    InvalidateRect(hwnd, &area, FALSE);
    send(WM_PAINT);
    EXPECT_EQ(rec.drawAttempts, 2);
    RECT pending;
    EXPECT_FALSE(GetUpdateRect(hwnd, &pending, FALSE));

    // The window goes on.
    rec.failIn.clear();
    rec.calls.clear();
    rec.dirty = nxm::box2i(0, 0, 50, 50);
    send(WM_MOUSEMOVE, 0, at(6, 6)); // read with the pointer gone: the leave comes with it
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"move 6,6 d6,6", "leave", "recompute", "draw 0"}));
}

TEST(Win32WindowErrors, ABadParentFailsWithTheSystemsErrorCode)
{
    Recorder rec;
    try {
        Win32Window w(reinterpret_cast<HWND>(uintptr_t(0x7FFF1234)), rec, 10, 10);
        FAIL() << "created a window under a parent that does not exist";
    } catch (const nxm::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Couldn't create a Win32 window (error ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::to_string(ERROR_INVALID_WINDOW_HANDLE)), std::string::npos)
            << e.what();
    }
}

TEST(Win32WindowFactory, CreatesATopLevelWin32WindowWithoutAParent)
{
    Recorder rec;
    auto window = createWindow(nullptr, rec, 50, 40);
    auto* w = dynamic_cast<Win32Window*>(window.get());
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->handle(), nullptr);
    EXPECT_EQ(GetAncestor(w->handle(), GA_ROOT), w->handle());
    // Its own root: an unsupported key is not sent back to itself.
    SendMessageW(w->handle(), WM_KEYDOWN, '1', 0);
    EXPECT_EQ(rec.keys, std::vector<Key>{Key::unsupported});
}

} // namespace
} // namespace wintest
