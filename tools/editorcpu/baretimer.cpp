// kestrune-bare-timer: the baseline for kestrune-editor-cpu's idle figure. A plain Win32
// program with one child window and the editor's 15 ms timer, whose handler does nothing,
// running the same message loop for S seconds; prints its CPU time and its timer messages'
// time the same way.
//
//   kestrune-bare-timer [--seconds S]

#include "measure_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace editorcpu;

int main(int argc, char** argv)
{
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "kestrune-bare-timer: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    HWND frame = CreateWindowExW(0, L"STATIC", L"bare timer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 450,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!frame) {
        std::fprintf(stderr, "kestrune-bare-timer: no window\n");
        return 1;
    }
    Cost cost;
    {
        BareTimerWindow child(frame);
        if (!child.ok()) {
            std::fprintf(stderr, "kestrune-bare-timer: no window\n");
            return 1;
        }
        pump(500); // as kestrune-editor-cpu settles before measuring

        measure(DWORD(seconds * 1000), cost);
    }
    DestroyWindow(frame);
    std::printf("CPU clock: %s\n", cpuClockName());
    report("bare 15 ms timer", cost);
    return 0;
}
