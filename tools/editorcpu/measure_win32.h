#pragma once
// What kestrune-editor-cpu and kestrune-bare-timer measure with, so that their figures
// compare: the process's CPU time and one message loop.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace editorcpu {

// Reads up to size - 1 bytes of a small file into text, terminated; false when it cannot.
inline bool readSmallFile(const char* path, char* text, DWORD size)
{
    const HANDLE f =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD got = 0;
    const BOOL ok = ReadFile(f, text, size - 1, &got, nullptr);
    CloseHandle(f);
    text[ok ? got : 0] = 0;
    return ok && got > 0;
}

// Under Wine, Linux's /proc is the Z: drive and its run times are in nanoseconds, where
// GetProcessTimes counts 10 ms ticks, as coarse as a whole idle turn's difference. But the
// wineserver opens files on its clients' behalf, so /proc/self is the wineserver: this
// process's own Linux pid comes from tools/wine-run, which passes on the pid that its exec
// of Wine keeps, and is checked against this program's name. 0 when there is none.
inline long linuxPid()
{
    static const long pid = [] {
        const char* given = std::getenv("KES_UNIX_PID");
        if (!given)
            return 0L;
        const long candidate = std::strtol(given, nullptr, 10);
        char path[64];
        std::snprintf(path, sizeof path, "Z:\\proc\\%ld\\stat", candidate);
        char stat[256] = {};
        if (!readSmallFile(path, stat, sizeof stat))
            return 0L;
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, sizeof exe);
        const char* slash = std::strrchr(exe, '\\');
        char expected[24];
        std::snprintf(expected, sizeof expected, "(%.15s)", slash ? slash + 1 : exe); // Linux keeps 15
        return std::strstr(stat, expected) ? candidate : 0L;
    }();
    return pid;
}

// The run time of every thread of Linux process pid, in seconds. A thread that exits between
// two readings takes its time with it; nothing measured here starts or ends one.
inline bool linuxRunSeconds(long pid, double& seconds)
{
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "Z:\\proc\\%ld\\task\\*", pid);
    WIN32_FIND_DATAA found;
    const HANDLE dir = FindFirstFileA(pattern, &found);
    if (dir == INVALID_HANDLE_VALUE)
        return false;
    uint64_t ns = 0;
    int threads = 0;
    do {
        if (found.cFileName[0] < '0' || found.cFileName[0] > '9')
            continue;
        char path[96], text[96] = {};
        std::snprintf(path, sizeof path, "Z:\\proc\\%ld\\task\\%s\\schedstat", pid, found.cFileName);
        if (!readSmallFile(path, text, sizeof text))
            continue; // the thread ended while the directory was read
        ns += std::strtoull(text, nullptr, 10);
        ++threads;
    } while (FindNextFileA(dir, &found));
    FindClose(dir);
    seconds = double(ns) * 1e-9;
    return threads > 0;
}

// Kernel plus user time of the whole process, all threads, in seconds: from Linux's run
// times when they are there, else from GetProcessTimes.
inline double cpuSeconds()
{
    double seconds;
    if (linuxPid() && linuxRunSeconds(linuxPid(), seconds))
        return seconds;
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto toSeconds = [](FILETIME t) { return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7; };
    return toSeconds(kernel) + toSeconds(user);
}

// Which of the two clocks cpuSeconds reads, for the report.
inline const char* cpuClockName()
{
    return linuxPid() ? "Linux run times of this process's threads" : "GetProcessTimes (10 ms ticks under Wine)";
}

// The wineserver's run time in seconds (its /proc/self, one thread), or a negative number
// when it cannot be read: under Wine a timer's messages cost the server too, and a run of
// these tools is alone in its prefix.
inline double wineserverSeconds()
{
    char text[96];
    if (!linuxPid() || !readSmallFile("Z:\\proc\\self\\schedstat", text, sizeof text))
        return -1.0;
    return double(std::strtoull(text, nullptr, 10)) * 1e-9;
}

// The timer messages a pump dispatched and the wall time their window procedures took: a
// figure for the timer's own handler, free of what the rest of the loop costs, which is the
// same for every window and under Wine the larger and noisier part.
struct TimerDispatch
{
    long messages = 0;
    double seconds = 0;
};

inline double counterSeconds()
{
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / double(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) * period;
}

// Dispatches messages for ms milliseconds, sleeping while there are none.
inline void pump(DWORD ms, TimerDispatch* timers = nullptr)
{
    const DWORD end = GetTickCount() + ms;
    while (int32_t(end - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::max<DWORD>(1, end - GetTickCount()), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            if (timers && msg.message == WM_TIMER) {
                const double t0 = counterSeconds();
                DispatchMessageW(&msg);
                timers->seconds += counterSeconds() - t0;
                ++timers->messages;
            } else {
                DispatchMessageW(&msg);
            }
        }
    }
}

// What a measured span cost: this process's CPU seconds, the wineserver's (negative when
// unknown) and the wall seconds, summed over the spans measured into it, and the timer
// messages dispatched meanwhile.
struct Cost
{
    double cpu = 0, server = 0, wall = 0;
    TimerDispatch timers;
};

// Pumps for ms milliseconds and adds what the span cost to cost.
inline void measure(DWORD ms, Cost& cost)
{
    const double server0 = wineserverSeconds();
    const double cpu0 = cpuSeconds();
    const DWORD t0 = GetTickCount();
    pump(ms, &cost.timers);
    cost.cpu += cpuSeconds() - cpu0;
    const double server1 = wineserverSeconds();
    cost.server = server0 < 0 || server1 < 0 || cost.server < 0 ? -1.0 : cost.server + server1 - server0;
    cost.wall += double(GetTickCount() - t0) / 1000.0;
}

// Prints one line for the process, one for the wineserver when it is known, and one for the
// timer messages.
inline void report(const char* what, const Cost& cost)
{
    std::printf("%s: %.4f s of CPU over %.2f s, %.3f %% of one core\n", what, cost.cpu, cost.wall,
                100.0 * cost.cpu / cost.wall);
    if (cost.server >= 0)
        std::printf("  the wineserver meanwhile: %.4f s, %.3f %% of one core\n", cost.server,
                    100.0 * cost.server / cost.wall);
    if (cost.timers.messages > 0)
        std::printf("  %ld timer messages, %.2f us each in DispatchMessageW\n", cost.timers.messages,
                    1e6 * cost.timers.seconds / double(cost.timers.messages));
}

// A child window of frame with the editor's 15 ms timer, whose handler does nothing: what
// any editor with that timer costs at the least. classStyle 0 is the plainest window; the
// editor's own class is CS_DBLCLKS | CS_OWNDC.
class BareTimerWindow
{
public:
    explicit BareTimerWindow(HWND frame, UINT classStyle = 0)
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        wchar_t className[48];
        swprintf(className, 48, L"kestrune_bare_timer_%x", classStyle);
        WNDCLASSW wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = proc;
        wc.hInstance = instance;
        wc.lpszClassName = className;
        RegisterClassW(&wc); // fails harmlessly when a window before this one registered it
        child_ = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE, 0, 0, 666, 412, frame, nullptr, instance,
                                 nullptr);
        if (child_)
            SetTimer(child_, kTimerId, kTimerPeriodMs, nullptr);
    }
    ~BareTimerWindow()
    {
        if (!child_)
            return;
        KillTimer(child_, kTimerId);
        DestroyWindow(child_);
    }
    BareTimerWindow(const BareTimerWindow&) = delete;
    BareTimerWindow& operator=(const BareTimerWindow&) = delete;

    bool ok() const { return child_ != nullptr; }

private:
    static constexpr UINT_PTR kTimerId = 144;
    static constexpr UINT kTimerPeriodMs = 15;

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_TIMER)
            return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    HWND child_ = nullptr;
};

} // namespace editorcpu
