#pragma once
// What kestrune-editor-cpu and kestrune-bare-timer measure with, so that their figures
// compare: the process's CPU time and one message loop.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace editorcpu {

// Kernel plus user time of the whole process, all threads, in seconds.
inline double cpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](FILETIME t) { return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7; };
    return seconds(kernel) + seconds(user);
}

// Dispatches messages for ms milliseconds, sleeping while there are none.
inline void pump(DWORD ms)
{
    const DWORD end = GetTickCount() + ms;
    while (int32_t(end - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::max<DWORD>(1, end - GetTickCount()), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// A child window of frame with the editor's 15 ms timer, whose handler does nothing: what
// any editor with that timer costs at the least.
class BareTimerWindow
{
public:
    explicit BareTimerWindow(HWND frame)
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = instance;
        wc.lpszClassName = L"kestrune_bare_timer";
        RegisterClassW(&wc); // fails harmlessly when a window before this one registered it
        child_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 666, 412, frame, nullptr,
                                 instance, nullptr);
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
