// kestrune-editor-cpu: how much processor time a plug-in's open editor costs. Loads the
// plug-in, opens its editor in a host window, runs the message loop for S seconds (with
// --audio, an audio thread also feeds it a tone in real time, 512 frames at 44100 Hz), and
// prints the process's CPU time over that span as a percentage of one core, the wall time
// each timer message spent in its window procedure, and the resident memory (working set)
// that building and opening the editor added.
//
//   kestrune-editor-cpu PLUGIN.dll [--seconds S] [--audio] [--no-editor] [--against-bare-timer]
//
// --no-editor measures the same run with the editor closed, for the baseline.
// --against-bare-timer compares the idle editor with a bare window of the same 15 ms timer in
// the same run, and with one of the editor's class style: four turns of each, alternating,
// S/4 seconds a turn, so that all three see the same machine.

#include "vexal/vst/aeffect.h"
#include "measure_win32.h"
#include "vsthost/host.h"

#include <psapi.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

using namespace editorcpu;

namespace {

double workingSetMB()
{
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return double(pmc.WorkingSetSize) / (1024.0 * 1024.0);
}

// sin(n w) for n = 0, 1, 2, ..., by rotating a unit vector by w each step.
class Phasor
{
public:
    explicit Phasor(double w) : c_(std::cos(w)), s_(std::sin(w)) {}
    double next()
    {
        const double v = y_;
        const double x = x_ * c_ - y_ * s_;
        y_ = x_ * s_ + y_ * c_;
        x_ = x;
        return v;
    }
    // Keeps the rounding of many steps from changing the length.
    void renormalise()
    {
        const double k = 1.0 / std::sqrt(x_ * x_ + y_ * y_);
        x_ *= k;
        y_ *= k;
    }

private:
    double c_, s_;
    double x_ = 1, y_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrune-editor-cpu PLUGIN.dll [--seconds S] [--audio] [--no-editor] "
                             "[--against-bare-timer]\n");
        return 2;
    }
    double seconds = 10;
    bool audio = false;
    bool editor = true;
    bool againstBare = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--audio"))
            audio = true;
        else if (!std::strcmp(argv[i], "--against-bare-timer"))
            againstBare = true;
        else if (!std::strcmp(argv[i], "--no-editor"))
            editor = false;
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "kestrune-editor-cpu: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (againstBare && (audio || !editor)) {
        std::fprintf(stderr, "kestrune-editor-cpu: --against-bare-timer compares the idle editor alone\n");
        return 2;
    }
    try {
        vsthost::Host host;
        host.setRecording(false);
        host.loadLibrary(argv[1]);
        host.startUp(44100, 512);
        HWND frame = CreateWindowExW(0, L"STATIC", L"Kestrune", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 450,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        const double memoryBefore = workingSetMB();
        if (editor && host.dispatch(vexal::effEditOpen, 0, 0, frame) != 1) {
            std::fprintf(stderr, "kestrune-editor-cpu: the plug-in opened no editor\n");
            return 1;
        }
        pump(500); // the first paints and the bubbles' settling are not what is measured

        if (againstBare) {
            // Four rounds of the editor, the plainest bare window and a bare window of the
            // editor's class style, S/4 seconds a turn.
            Cost editorCost, bareCost, ownDCCost;
            const DWORD turn = DWORD(seconds * 1000 / 4);
            for (int i = 0; i < 4; ++i) {
                measure(turn, editorCost);
                host.dispatch(vexal::effEditClose);
                for (const UINT style : {0u, UINT(CS_DBLCLKS | CS_OWNDC)}) {
                    BareTimerWindow bare(frame, style);
                    if (!bare.ok()) {
                        std::fprintf(stderr, "kestrune-editor-cpu: no bare timer window\n");
                        return 1;
                    }
                    pump(500);
                    measure(turn, style ? ownDCCost : bareCost);
                }
                if (host.dispatch(vexal::effEditOpen, 0, 0, frame) != 1) {
                    std::fprintf(stderr, "kestrune-editor-cpu: the plug-in opened no editor again\n");
                    return 1;
                }
                pump(500);
            }
            host.dispatch(vexal::effEditClose);
            DestroyWindow(frame);
            host.close();
            std::printf("CPU clock: %s\n", cpuClockName());
            report("open editor, no audio", editorCost);
            report("bare 15 ms timer, same run", bareCost);
            report("bare 15 ms timer in a CS_DBLCLKS | CS_OWNDC window, same run", ownDCCost);
            return 0;
        }

        std::atomic<bool> stop{false};
        std::thread audioThread;
        if (audio)
            audioThread = std::thread([&] {
                std::vector<std::vector<float>> in(2, std::vector<float>(512)), out(2, std::vector<float>(512));
                // 0.3 sin(2 pi 180 t) (1.2 + sin 2t), from two rotating phasors: two sine calls
                // a sample would cost this thread more than the plug-in's processing does.
                Phasor tone(2 * 3.14159265358979 * 180 / 44100.0), swell(2.0 / 44100.0);
                const DWORD start = GetTickCount();
                for (long block = 0; !stop.load(); ++block) {
                    for (int i = 0; i < 512; ++i)
                        in[0][size_t(i)] = in[1][size_t(i)] = float(0.3 * tone.next() * (1.2 + swell.next()));
                    tone.renormalise();
                    swell.renormalise();
                    host.processReplacing(in, out, 512);
                    // Real time: block n is due at n * 512 / 44100 seconds.
                    const DWORD due = start + DWORD(double(block + 1) * 512.0 * 1000.0 / 44100.0);
                    const int32_t wait = int32_t(due - GetTickCount());
                    if (wait > 0)
                        Sleep(DWORD(wait));
                }
            });

        Cost cost;
        measure(DWORD(seconds * 1000), cost);
        const double memoryAdded = workingSetMB() - memoryBefore;
        stop = true;
        if (audioThread.joinable())
            audioThread.join();
        if (editor)
            host.dispatch(vexal::effEditClose);
        DestroyWindow(frame);
        host.close();
        std::printf("CPU clock: %s\n", cpuClockName());
        const std::string what =
            std::string(editor ? "open editor" : "no editor") + (audio ? ", audio running" : ", no audio");
        report(what.c_str(), cost);
        std::printf("working set added since before effEditOpen: %.1f MB\n", memoryAdded);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrune-editor-cpu: %s\n", e.what());
        return 1;
    }
    return 0;
}
