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

} // namespace editorcpu
