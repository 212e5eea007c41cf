/*
 * Opens a plug-in's editor inside a Win32 frame sized to the rectangle from effEditGetRect. It
 * pumps the message loop for a set time while posting a scripted click and drag to the editor's
 * child window, and can play looped audio through the plug-in on a second thread meanwhile.
 * runEditor sets the order: check the flags and the rectangle, make the frame, then for each
 * opening send effEditOpen, start AudioFeed, run runLoop, measure wall and process CPU time,
 * optionally read the screen, send effEditClose and check that the child window is gone. The
 * screenshot comes from the last opening and is written as a PNG after the frame is destroyed.
 */
#include "vsthost/editor.h"

#include "imgfile/png.h"
#include "wav.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace vsthost {
namespace {

using Clock = std::chrono::steady_clock;

// The frame handles nothing itself, so every message gets the default treatment, including a close
// from the system menu.
LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The host's editor frame: a top-level window whose client area is the editor's size.
HWND makeFrame(int width, int height)
{
    // The class is registered once per process through a static local; a failed registration is
    // remembered, so later calls throw without retrying.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = frameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = L"kestrune_host_editor_frame";
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered)
        throw HostError("cannot register the host window's class (error " + std::to_string(GetLastError()) + ")");
    // There is no thick frame and no maximise box, so the user cannot resize the window and the
    // client area stays at the editor's size.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
    RECT r{0, 0, width, height};
    // Grows the rectangle by the caption and borders so that the client area, not the whole
    // window, comes out at width x height.
    AdjustWindowRect(&r, style, FALSE);
    const HWND frame = CreateWindowExW(0, L"kestrune_host_editor_frame", L"kestrune-host editor", style, 0, 0,
                                       r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    if (!frame)
        throw HostError("cannot create the host window (error " + std::to_string(GetLastError()) + ")");
    return frame;
}

// Kernel plus user time of the whole process, so the audio thread and any threads of the plug-in
// count too; 0 when the query fails.
double processCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0.0;
    auto seconds = [](FILETIME t) {
        // FILETIME counts 100-nanosecond units, so multiplying by 1e-7 gives seconds; e.g.
        // 25,000,000 units are 2.5 s.
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// One input message to post once its time has come, with client coordinates that are packed into
// lParam when it is posted.
struct Posted
{
    double at; // seconds after the opening
    UINT message;
    WPARAM wParam;
    int x, y;
};

// Puts x in the low 16 bits and y in the high 16 bits, as mouse messages carry them; a negative
// coordinate keeps its 16-bit two's complement form, e.g. -1 becomes 0xFFFF.
LPARAM pointParam(int x, int y)
{
    return LPARAM(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}

// The click first, then the drag, as the system would post them for a real pointer.
std::vector<Posted> script(const EditorOptions& o)
{
    std::vector<Posted> s;
    // The click takes the first 0.2 s from kScriptStartSeconds, and the drag starts where the
    // click left t, or at the start when there is no click.
    double t = kScriptStartSeconds;
    if (o.click) {
        const auto [x, y] = *o.click;
        // A move comes before the press so the editor sees the pointer arrive over the point; the
        // press follows at +20 ms and the release at +60 ms.
        s.push_back({t, WM_MOUSEMOVE, 0, x, y});
        s.push_back({t + 0.02, WM_LBUTTONDOWN, MK_LBUTTON, x, y});
        s.push_back({t + 0.06, WM_LBUTTONUP, 0, x, y});
        t += 0.2;
    }
    if (o.drag) {
        const auto [x, y, dx, dy] = *o.drag;
        s.push_back({t, WM_MOUSEMOVE, 0, x, y});
        s.push_back({t + 0.02, WM_LBUTTONDOWN, MK_LBUTTON, x, y});
        // Twelve moves 20 ms apart with the button held. Integer division places step i at i/12 of
        // the way, e.g. dx = 100 gives 8, 16, 25 and so on, and the twelfth move lands exactly on
        // x + dx.
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
            s.push_back({t + 0.02 + 0.02 * i, WM_MOUSEMOVE, MK_LBUTTON, x + dx * i / steps, y + dy * i / steps});
        // The last move is at t + 0.26 and the release at t + 0.30, so the button comes up 40 ms
        // later at the drag's end point.
        s.push_back({t + 0.06 + 0.02 * steps, WM_LBUTTONUP, 0, x + dx, y + dy});
    }
    return s;
}

// Plays the options' audio through the plug-in on a thread of its own, in blocks of 512
// frames at the file's pace, looping, from construction to destruction.
class AudioFeed
{
public:
    // With no audio loaded the plug-in is not touched and no thread starts, so the destructor has
    // nothing to join.
    AudioFeed(Host& plugin, const EditorOptions& o) : plugin_(plugin), o_(o)
    {
        if (o.audioChannels.empty())
            return;
        // The rate, the block size and resume are set before the thread exists, so the first
        // processReplacing already sees them.
        plugin.setSampleRate(float(o.audioRate));
        plugin.setBlockSize(kBlock);
        plugin.resume();
        thread_ = std::thread([this] { run(); });
    }
    ~AudioFeed()
    {
        // The thread checks stop_ once per block, so destruction waits for at most one block and
        // its sleep, about 11.6 ms at 44100 Hz.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;

private:
    static constexpr int kBlock = 512;

    void run()
    {
        // At least one buffer each, so a plug-in that declares zero inputs or outputs still gets a
        // valid pointer array; every buffer holds a full kBlock.
        const int inputs = std::max(1, plugin_.effect()->numInputs);
        const int outputs = std::max(1, plugin_.effect()->numOutputs);
        std::vector<std::vector<float>> in(static_cast<size_t>(inputs), std::vector<float>(kBlock));
        std::vector<std::vector<float>> out(static_cast<size_t>(outputs), std::vector<float>(kBlock));
        const std::vector<std::vector<float>>& src = o_.audioChannels;
        // run is only started when audioChannels is not empty, and commandEditor refuses a first
        // channel with no samples, so length is never 0 in the modulo below.
        const size_t length = src[0].size();
        size_t pos = 0;
        const Clock::time_point start = Clock::now();
        // Numbering blocks from 1 gives each block a deadline on an absolute schedule from start,
        // so late wake-ups do not add up; e.g. at 48000 Hz block 3 is due 3*512/48000 = 32 ms
        // after start.
        for (long block = 1; !stop_; ++block) {
            // pos wraps to 0 after the last frame, so a file shorter than a block simply repeats
            // inside that block.
            for (int i = 0; i < kBlock; ++i, pos = (pos + 1) % length)
                for (int c = 0; c < inputs; ++c)
                    in[size_t(c)][size_t(i)] = src[std::min(size_t(c), src.size() - 1)][pos];
            plugin_.processReplacing(in, out, kBlock);
            std::this_thread::sleep_until(start + std::chrono::duration<double>(double(block) * kBlock / o_.audioRate));
        }
    }

    Host& plugin_;
    // A reference: the options must outlive the feed, and they do because runEditor builds and
    // destroys the feed within its own call.
    const EditorOptions& o_;
    // Written by the destructor on the window's thread and read by the audio thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs the message loop for at least seconds and until the script is played.
void runLoop(HWND editor, double seconds, const std::vector<Posted>& steps)
{
    const Clock::time_point start = Clock::now();
    // The loop lasts for seconds, stretched to 0.1 s past the last scripted message so that the
    // release is still dispatched.
    double end = seconds;
    if (!steps.empty())
        end = std::max(end, steps.back().at + 0.1);
    size_t next = 0;
    for (;;) {
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        // Posts every step whose time has passed, in script order; steps that fall due during a
        // slow pass go out together.
        while (next < steps.size() && steps[next].at <= now) {
            const Posted& p = steps[next++];
            PostMessageW(editor, p.message, p.wParam, pointParam(p.x, p.y));
        }
        MSG msg;
        // Drains every waiting message of this thread, including those just posted, so they reach
        // the editor's window procedure before the next wait.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The end is checked after draining, so the last pass still dispatches whatever was
        // pending.
        if (now >= end)
            break;
        double wake = end;
        if (next < steps.size())
            wake = std::min(wake, steps[next].at);
        // Waits until the next step or the end, whichever comes first. The extra 1 ms keeps
        // truncation to whole milliseconds from waking just early, and any arriving message ends
        // the wait sooner.
        const DWORD ms = DWORD(std::max(0.0, (wake - now) * 1000.0)) + 1;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    }
}

// The editor's pixels as the screen shows them, RGB rows top-down.
std::vector<uint8_t> readScreen(HWND editor, int width, int height)
{
    // The editor's client origin in screen coordinates, which is where the copy is taken from.
    POINT origin{0, 0};
    ClientToScreen(editor, &origin);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes a top-down DIB, so row 0 of bits is the top row and no flip is
    // needed.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits per pixel every row is a multiple of 4 bytes, so pixel i starts at byte 4*i with
    // no row padding.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint8_t> rgb;
    bool copied = false;
    if (bitmap && bits) {
        const HGDIOBJ old = SelectObject(memory, bitmap);
        // Copies what the screen shows at that spot, so anything covering the editor appears in
        // the result too.
        copied = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != 0;
        // Makes sure GDI has finished writing into the DIB before its bytes are read directly.
        GdiFlush();
        if (copied) {
            const auto* p = static_cast<const uint8_t*>(bits);
            rgb.resize(size_t(width) * size_t(height) * 3);
            for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
                // Each DIB pixel is stored as blue, green, red and an unused byte; the copy
                // reorders it to red, green, blue.
                rgb[3 * i + 0] = p[4 * i + 2];
                rgb[3 * i + 1] = p[4 * i + 1];
                rgb[3 * i + 2] = p[4 * i + 0];
            }
        }
        // The original bitmap goes back into the memory DC before the DIB is deleted, since GDI
        // does not delete a bitmap that is still selected.
        SelectObject(memory, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // The throw comes after every GDI object is released, so a failed read leaves none behind.
    if (!copied)
        throw HostError("cannot read the editor back from the screen (error " + std::to_string(GetLastError()) + ")");
    return rgb;
}

} // namespace

// Returns 0 on success and 1 when the plug-in has no usable editor or an opening misbehaves; a
// click or drag start outside the editor throws HostError.
int runEditor(Host& plugin, const EditorOptions& o)
{
    using namespace vexal;
    if (!(plugin.effect()->flags & effFlagsHasEditor)) {
        std::fprintf(stderr, "kestrune-host: %s has no editor\n", o.plugin.c_str());
        return 1;
    }
    ERect* rect = nullptr;
    // The plug-in answers by writing a pointer to its own rectangle through ptr; a zero answer and
    // a null rectangle both count as no editor.
    if (plugin.dispatch(effEditGetRect, 0, 0, &rect) == 0 || !rect) {
        std::fprintf(stderr, "kestrune-host: %s has no editor (effEditGetRect gave no rectangle)\n", o.plugin.c_str());
        return 1;
    }
    // e.g. left 0, top 0, right 640, bottom 480 gives a 640 x 480 editor.
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "kestrune-host: the editor's rectangle is empty (%d x %d)\n", width, height);
        return 1;
    }
    // Only the starting points are checked, so a drag may end outside the editor.
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
    if (o.click && !inside((*o.click)[0], (*o.click)[1]))
        throw HostError("--click is outside the " + std::to_string(width) + " x " + std::to_string(height) + " editor");
    if (o.drag && !inside((*o.drag)[0], (*o.drag)[1]))
        throw HostError("--drag starts outside the " + std::to_string(width) + " x " + std::to_string(height) +
                        " editor");
    std::printf("editor:      %d x %d\n", width, height);

    const HWND frame = makeFrame(width, height);
    // Raises the frame to the top of the z-order so that the screen read finds the editor rather
    // than a covering window.
    SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    std::vector<uint8_t> shot;
    int status = 0;
    // reopen counts the extra openings, so --reopen 2 opens the editor three times; the first
    // failure ends the loop.
    for (int opening = 0; opening <= o.reopen && status == 0; ++opening) {
        if (plugin.dispatch(effEditOpen, 0, 0, frame) == 0) {
            std::fprintf(stderr, "kestrune-host: effEditOpen failed\n");
            status = 1;
            break;
        }
        // The editor is taken to be the frame's first child; the script's messages and the screen
        // read both go to it.
        const HWND editor = GetWindow(frame, GW_CHILD);
        if (!editor) {
            std::fprintf(stderr, "kestrune-host: the plug-in opened no window in the host's frame\n");
            plugin.dispatch(effEditClose);
            status = 1;
            break;
        }
        // CPU and wall time bracket only this opening's audio feed and message loop.
        const double cpu0 = processCpuSeconds();
        const Clock::time_point t0 = Clock::now();
        {
            AudioFeed audio(plugin, o);
            // Only the first opening plays the script; later openings just pump messages for
            // seconds.
            runLoop(editor, o.seconds, opening == 0 ? script(o) : std::vector<Posted>{});
        }
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = processCpuSeconds() - cpu0;
        std::printf("opening %d:   %.2f s, CPU %.3f s (%.2f %% of one core)\n", opening, wall, cpu,
                    wall > 0 ? 100.0 * cpu / wall : 0.0);
        // Taken only at the last opening, while the editor is still open on screen.
        if (opening == o.reopen && o.screenshot)
            shot = readScreen(editor, width, height);
        plugin.dispatch(effEditClose);
        // A child window left after effEditClose makes the run fail and ends the reopen loop.
        if (IsWindow(editor)) {
            std::fprintf(stderr, "kestrune-host: the editor's window is still there after effEditClose\n");
            status = 1;
        }
    }
    // The frame is destroyed before the PNG is written; a run with a nonzero status writes no
    // screenshot.
    DestroyWindow(frame);
    if (status == 0 && o.screenshot) {
        writeFileAtomically(*o.screenshot, imgfile::writePngToMemory(width, height, shot, 3));
        std::printf("screenshot:  %s\n", o.screenshot->c_str());
    }
    std::fflush(stdout);
    return status;
}

} // namespace vsthost
