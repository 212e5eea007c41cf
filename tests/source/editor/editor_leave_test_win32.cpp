// The pointer moved and its button pressed as a user's mouse does it (SendInput, carried by
// Wine to the X pointer), in the orders that hosts and users give them: a drag that waits
// outside before its release, sweeps too quick for the editor to read in time, and a host
// window over part of the editor. Once settled, the editor shows what it shows reopened with
// the pointer away, and never draws over the host's window.
//
// With KES_SHOT_DIR set, each case writes what the screen showed as PNG files there.

#include "imgfile/png.h"
#include "source/kestrune.h"
#include "support/hostframe.h"
#include "vexal/vst/aeffect.h"
#include "vsthost/host.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vexal;

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 666;
constexpr int kH = 412;

// Control centres in the editor: the two tall sliders, the four short ones, the switch, the two
// knobs, the puzzle.
struct Spot
{
    const char* name;
    int x, y;
};
constexpr Spot kSlider1{"slider1", 91, 174};
constexpr Spot kKnob11{"knob11", 575, 351};
constexpr Spot kSweep[] = {
    {"slider1", 91, 174}, {"knob12", 91, 286}, {"sub1", 239, 323}, {"sub2", 299, 323},
    {"sub3", 369, 323},   {"sub4", 429, 323},  {"switch", 555, 276}, {"knob11", 575, 351},
};
// Off the frame, on the desktop.
constexpr POINT kAway{900, 300};

// Where the host puts a window of its own over the editor: over the waveform display, next to
// slider 1. 120 x 90 pixels.
constexpr RECT kCover{110, 130, 230, 220};
constexpr COLORREF kCoverColour = RGB(255, 0, 255);

void button(bool down)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof(in));
}

using Screen = std::vector<uint32_t>;

// Pixels that differ, leaving out the part `skip` covers.
size_t differing(const Screen& a, const Screen& b, const RECT* skip = nullptr)
{
    size_t n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (skip && x >= skip->left && x < skip->right && y >= skip->top && y < skip->bottom)
                continue;
            const size_t i = size_t(y) * kW + size_t(x);
            n += a[i] != b[i];
        }
    return n;
}

void writeShot(const std::string& name, const std::vector<uint32_t>& pixels, int w, int h)
{
    const char* dir = std::getenv("KES_SHOT_DIR");
    if (!dir || !*dir)
        return;
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint32_t p : pixels) {
        rgb.push_back(uint8_t(p >> 16));
        rgb.push_back(uint8_t(p >> 8));
        rgb.push_back(uint8_t(p));
    }
    imgfile::writePngToFile(std::string(dir) + "/" + name + ".png", w, h, rgb, 3);
}

LRESULT CALLBACK coverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        const HBRUSH brush = CreateSolidBrush(kCoverColour);
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// One instance, its editor in a host frame at the screen's corner, the pointer away from both.
struct LeaveRig : ::testing::Test
{
    vsthost::Host host;
    HWND frame = nullptr;
    HWND cover = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(host.load(kestrune::VSTEntryPoint));
        host.startUp(44100, 512);
        frame = testsupport::makeHostFrame(L"kestrune_leave_frame", 700, 450);
        ASSERT_NE(frame, nullptr);
        testsupport::movePointer(kAway.x, kAway.y);
        open();
    }
    void TearDown() override
    {
        host.dispatch(effEditClose);
        if (cover)
            DestroyWindow(cover);
        DestroyWindow(frame);
        testsupport::movePointer(kAway.x, kAway.y);
    }

    void open()
    {
        ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
        if (cover) { // the host's window stays above the editor it opened before
            SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            RedrawWindow(cover, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
        testsupport::pumpMessages(100);
    }
    HWND editor() const
    {
        for (HWND w = GetWindow(frame, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (w != cover)
                return w;
        return nullptr;
    }
    void pointTo(int x, int y)
    {
        POINT at{x, y};
        ClientToScreen(editor(), &at);
        testsupport::movePointer(at.x, at.y);
    }
    void pointTo(const Spot& s) { pointTo(s.x, s.y); }
    Screen grab() { return testsupport::grabClient(editor(), kW, kH); }
    // The editor closed and opened again with the pointer away, settled.
    Screen reopened()
    {
        testsupport::movePointer(kAway.x, kAway.y);
        host.dispatch(effEditClose);
        open();
        testsupport::pumpMessages(1500);
        return grab();
    }
    // After each hover a bubble may be fading: 0.85 s shown, 0.3 s fading.
    static void settle() { testsupport::pumpMessages(1500); }

    // A hover that showed and a leave that left nothing, against the reopened editor (skip
    // left out of both counts); the first round's pictures are kept under name.
    void expectLeftUnlit(const Screen& hovered, const Screen& left, int round, const std::string& name,
                         std::vector<size_t>& off, const RECT* skip = nullptr)
    {
        const Screen again = reopened();
        EXPECT_GT(differing(hovered, again, skip), 0u) << "the hover shows";
        off.push_back(differing(left, again, skip));
        EXPECT_EQ(off.back(), 0u);
        if (round == 0) {
            writeShot(name + "-hovered", hovered, kW, kH);
            writeShot(name + "-left", left, kW, kH);
            writeShot(name + "-reopened", again, kW, kH);
        }
    }

    void makeCover()
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = coverProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"kestrune_host_panel";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        cover = CreateWindowExW(0, L"kestrune_host_panel", nullptr, WS_CHILD | WS_VISIBLE, kCover.left, kCover.top,
                                kCover.right - kCover.left, kCover.bottom - kCover.top, frame, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(cover, nullptr);
        SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        UpdateWindow(cover);
    }
    // Pixels of the host's window that show something else than its own colour.
    size_t coverPixelsDrawnOver()
    {
        const int w = kCover.right - kCover.left, h = kCover.bottom - kCover.top;
        const std::vector<uint32_t> shown = testsupport::grabClient(cover, w, h);
        size_t n = 0;
        for (uint32_t p : shown)
            n += p != 0xFF00FFu;
        return n;
    }
    // A sung "ah" of changing pitch through the effect, in blocks of 512, for ms milliseconds of
    // the editor's time: the waveform display repaints as it goes.
    void singFor(int ms)
    {
        std::vector<std::vector<float>> in(2, std::vector<float>(512)), out(2, std::vector<float>(512));
        for (int t = 0; t < ms; t += 12) {
            for (int i = 0; i < 512; ++i, ++sample_) {
                const double f0 = 180.0 * (1.0 + 0.03 * std::sin(2 * kPi * 5.5 * sample_ / 44100.0));
                phase_ += 2 * kPi * f0 / 44100.0;
                double v = 0;
                for (int k = 1; k <= 8; ++k)
                    v += std::sin(k * phase_) * (k == 1 ? 0.5 : k == 4 ? 0.35 : 0.15 / k);
                in[0][i] = in[1][i] = float(0.4 * v);
            }
            host.process(in, out, 512);
            testsupport::pumpMessages(12);
        }
    }

private:
    long sample_ = 0;
    double phase_ = 0;
};

// Pressed on slider 1, dragged off the editor, held there longer than the system's leave check
// (0.4 s under Wine), moved again and released there; then a control is hovered and left.
TEST_F(LeaveRig, ADragHeldOutsideThenReleasedLeavesLaterHoversLeaving)
{
    std::vector<size_t> off;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pointTo(kSlider1);
        testsupport::pumpMessages(100);
        button(true);
        testsupport::pumpMessages(50);
        testsupport::movePointer(kAway.x, kAway.y);
        testsupport::pumpMessages(600);
        testsupport::movePointer(kAway.x + 20, kAway.y + 10);
        testsupport::pumpMessages(100);
        button(false);
        testsupport::pumpMessages(100);

        pointTo(kKnob11);
        testsupport::pumpMessages(400);
        const Screen hovered = grab();
        testsupport::movePointer(kAway.x, kAway.y);
        settle();
        expectLeftUnlit(hovered, grab(), round, "drag", off);
    }
    for (size_t n : off)
        std::printf("drag held outside, then hover and leave: %zu pixels off the reopened editor\n", n);
}

// The pointer crosses eight controls and leaves the editor before it reads the first move, in
// both directions; then it flicks onto a control and off again, five times.
TEST_F(LeaveRig, MovesReadAfterThePointerLeftEndUnlit)
{
    std::vector<size_t> off;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 8; ++i)
            pointTo(round == 0 ? kSweep[i] : kSweep[7 - i]);
        testsupport::movePointer(kAway.x, kAway.y);
        settle();
        const Screen left = grab();
        const Screen again = reopened();
        off.push_back(differing(left, again));
        EXPECT_EQ(off.back(), 0u) << "sweep";
        if (round == 0) {
            writeShot("sweep-left", left, kW, kH);
            writeShot("sweep-reopened", again, kW, kH);
        }
    }
    for (int flick = 0; flick < 5; ++flick) {
        SCOPED_TRACE(flick);
        pointTo(kSweep[flick]);
        testsupport::movePointer(kAway.x, kAway.y);
        testsupport::pumpMessages(30);
    }
    settle();
    const Screen left = grab();
    const Screen again = reopened();
    off.push_back(differing(left, again));
    EXPECT_EQ(off.back(), 0u) << "flicks";
    writeShot("flicks-left", left, kW, kH);
    for (size_t n : off)
        std::printf("quick moves: %zu pixels off the reopened editor\n", n);
}

// A window of the host's over part of the editor, while audio plays: the editor draws none of
// its pixels, and the pointer moved from slider 1 onto it leaves the slider unlit.
TEST_F(LeaveRig, AHostWindowOverTheEditorIsNeitherDrawnOverNorKeepsAControlLit)
{
    makeCover();
    ASSERT_EQ(coverPixelsDrawnOver(), 0u) << "the host's window painted itself";
    singFor(800);
    const size_t drawnOver = coverPixelsDrawnOver();
    std::printf("host window: %zu of %ld pixels drawn over with audio\n", drawnOver,
                long(kCover.right - kCover.left) * (kCover.bottom - kCover.top));
    EXPECT_EQ(drawnOver, 0u);
    writeShot("cover-with-audio", testsupport::grabClient(frame, 700, 450), 700, 450);

    std::vector<size_t> off;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pointTo(kSlider1);
        testsupport::pumpMessages(400);
        const Screen hovered = grab();
        pointTo(150, kSlider1.y); // onto the host's window
        settle();
        expectLeftUnlit(hovered, grab(), round, "cover", off, &kCover);
    }
    for (size_t n : off)
        std::printf("slider 1 to the host's window: %zu pixels off the reopened editor\n", n);
    EXPECT_EQ(coverPixelsDrawnOver(), 0u);
}

} // namespace
