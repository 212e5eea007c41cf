// Kestrune's editor: building it (every decode, the depth noise, the sky box's pyramid), in
// this process and in a fresh one, the first paint of all twenty widgets, a steady frame
// while slider 1 is dragged and the waveform takes a new block, a full repaint among other
// open editors and what an editor's worker pool costs; and the resident memory an open
// editor adds. The time
// columns are wall time; cpu_ms_per_frame is the processor time of all threads.
//
// The renderer uses (processors - 1) workers; run under `taskset -c 0,1` to see the paint
// on two cores.

#include "platform/workerpool.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "source/waveformpanel.h"
#include "vexal/window/window_headless.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using kestrune::KestruneClient;
using kestrune::KestruneGUI;
using namespace vexal;

double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The processor time of every thread of the process: the CPU column of the benchmark
// library counts the main thread only, while the paint runs on the pool's workers too.
long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// What a built and open editor adds to the process's resident memory, once: run first, in a
// process that has not built an editor before.
void BM_EditorResidentMemory(benchmark::State& state)
{
    for (auto _ : state) {
        auto client = makeClient<KestruneClient>();
        const double before = residentMB();
        auto* gui = static_cast<KestruneGUI*>(client->ensureGraphics());
        const double built = residentMB();
        HeadlessWindows windows;
        gui->setWindowFactory(windows.factory());
        gui->openUI(nullptr, DAW(0));
        windows.last().tick(15);
        state.counters["built_MB"] = built - before;
        state.counters["open_painted_MB"] = residentMB() - before;
    }
}
BENCHMARK(BM_EditorResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Building an editor. The repeated case builds on a warm heap, after the editors built before
// it in this process; the case of one iteration, run in a process of its own, is what a host
// meets when it first opens the editor (BM_EditorConstructionFreshProcess runs it so).
void BM_EditorConstruction(benchmark::State& state)
{
    auto client = makeClient<KestruneClient>();
    for (auto _ : state) {
        auto gui = std::make_unique<KestruneGUI>(*client);
        benchmark::DoNotOptimize(gui.get());
        state.PauseTiming();
        gui.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorConstruction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorConstruction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration starts this executable anew to build one editor in a fresh process, and
// takes the time that build reports.
void BM_EditorConstructionFreshProcess(benchmark::State& state)
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        state.SkipWithError("cannot find this executable");
        return;
    }
    const std::string command = std::string("'") + self +
                                "' --benchmark_filter='^BM_EditorConstruction/iterations:1/' "
                                "--benchmark_format=csv 2>/dev/null";
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        double ms = -1;
        char line[512];
        // The csv row: "name",iterations,real_time,cpu_time,time_unit,...
        static const char row[] = "\"BM_EditorConstruction/iterations:1/";
        while (child && std::fgets(line, sizeof(line), child))
            if (std::strncmp(line, row, sizeof(row) - 1) == 0)
                if (const char* comma = std::strchr(line, ','))
                    if (const char* next = std::strchr(comma + 1, ','))
                        ms = std::atof(next + 1);
        if (!child || pclose(child) != 0 || ms < 0) {
            state.SkipWithError("the child run gave no figure");
            return;
        }
        state.SetIterationTime(ms * 1e-3);
    }
}
BENCHMARK(BM_EditorConstructionFreshProcess)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_EditorFirstPaint(benchmark::State& state)
{
    auto client = makeClient<KestruneClient>();
    auto gui = std::make_unique<KestruneGUI>(*client);
    uint32_t now = 0;
    double cpu = 0;
    long faults = 0;
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HeadlessWindows windows;
        gui->setWindowFactory(windows.factory());
        gui->openUI(nullptr, DAW(0));
        auto& w = windows.last();
        state.ResumeTiming();
        const double cpu0 = processCpuMs();
        const long faults0 = minorFaults();
        w.tick(now += 15); // everything is dirty after opening
        faults += minorFaults() - faults0;
        cpu += processCpuMs() - cpu0;
        ++paints;
        state.PauseTiming();
        if (w.lastPaintedArea() != nxm::box2i(0, 0, 666, 412))
            state.SkipWithError("the first paint did not cover the window");
        gui->closeUI();
        state.ResumeTiming();
    }
    state.counters["cpu_ms_per_frame"] = cpu / double(paints);
    state.counters["page_faults_per_frame"] = double(faults) / double(paints);
}
BENCHMARK(BM_EditorFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
// Run alone in a fresh process, the first paint an editor makes: its layers and caches are
// touched for the first time.
BENCHMARK(BM_EditorFirstPaint)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFirstPaint)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFirstPaint)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// An open editor in a headless window, painted and settled.
struct OpenEditor
{
    std::unique_ptr<KestruneClient> client = makeClient<KestruneClient>();
    KestruneGUI* gui = static_cast<KestruneGUI*>(client->ensureGraphics());
    HeadlessWindows windows;
    HeadlessWindow& w = open();
    uint32_t now = 0;
    std::vector<float> block = std::vector<float>(295);
    int frame = 0;

    HeadlessWindow& open()
    {
        gui->setWindowFactory(windows.factory());
        gui->openUI(nullptr, DAW(0));
        return windows.last();
    }
    void tick() { w.tick(now += 15); }
    // The next block of a moving sine, and the tick that takes and paints it.
    void waveformFrame()
    {
        ++frame;
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.5f * float(std::sin(0.3 * double(i) + 0.2 * frame));
        client->waveformFeed().pushSamples(block);
        tick();
    }
};

void BM_EditorSteadyFrameDraggingAndWaveform(benchmark::State& state)
{
    OpenEditor e;
    e.tick();
    int y = 200, dir = -1;
    // The button is held through every move, as in a real drag: a bare move ends it.
    const MouseState held{.leftButtonDown = true};
    e.w.mouseMove(91, y);
    e.w.mouseDown(MouseButton::left, false, held);
    for (int i = 0; i < 20; ++i)
        e.tick(); // the handle's push and the bubble settle
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        y += dir;
        if (y < 130 || y > 220)
            dir = -dir;
        e.w.mouseMove(91, y, held);
        e.waveformFrame();
    }
    state.counters["cpu_ms_per_frame"] = (processCpuMs() - cpu0) / double(e.frame);
    e.w.mouseUp(MouseButton::left);
}
BENCHMARK(BM_EditorSteadyFrameDraggingAndWaveform)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EditorSteadyFrameDraggingAndWaveform)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EditorSteadyFrameDraggingAndWaveform)->Iterations(220)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A full repaint of one editor while others are open in the same process, each with a pool
// of its own: a host paints its editors on its one GUI thread, one after the other, as here.
// Argument: the editors open, painted in turn.
void BM_EditorFullRepaintAmongOpenEditors(benchmark::State& state)
{
    std::vector<std::unique_ptr<OpenEditor>> editors;
    for (int64_t i = 0; i < state.range(0); ++i) {
        editors.push_back(std::make_unique<OpenEditor>());
        for (int t = 0; t < 20; ++t)
            editors.back()->tick();
    }
    size_t next = 0;
    long frames = 0;
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        OpenEditor& e = *editors[next];
        next = (next + 1) % editors.size();
        e.gui->setDirty();
        e.tick();
        ++frames;
    }
    state.counters["cpu_ms_per_frame"] = (processCpuMs() - cpu0) / double(frames);
    state.counters["pool_threads"] = double(editors.size()) * double(editors[0]->gui->workerPool().numWorkers());
}
BENCHMARK(BM_EditorFullRepaintAmongOpenEditors)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// What an editor's own pool costs its construction and its destruction.
void BM_WorkerPoolStartAndFinish(benchmark::State& state)
{
    const int workers = vexal::GUIGraphics::defaultWorkerCount();
    for (auto _ : state) {
        platform::WorkerPool pool(workers);
        pool.finish();
    }
    state.counters["workers"] = double(workers);
}
BENCHMARK(BM_WorkerPoolStartAndFinish)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What audio alone costs the editor: a new waveform block and its repaint, about 19 times a
// second at 44100 Hz. The counter is the processor time of all threads per frame.
void BM_EditorWaveformFrame(benchmark::State& state)
{
    OpenEditor e;
    for (int i = 0; i < 20; ++i)
        e.tick();
    const double cpu0 = processCpuMs();
    for (auto _ : state)
        e.waveformFrame();
    state.counters["cpu_ms_per_frame"] = (processCpuMs() - cpu0) / double(e.frame);
    state.counters["kept_colours_KB"] = double(e.gui->relightMap().keptBytes()) / 1024.0;
}
BENCHMARK(BM_EditorWaveformFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Fixed frame counts, for instruction counts under callgrind that the machine's load does
// not change: the difference of the two runs over 200 is one frame's work on all threads.
BENCHMARK(BM_EditorWaveformFrame)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EditorWaveformFrame)->Iterations(220)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An open editor with nothing moving: the timer's tick, about 66 times a second, finds
// nothing asked of the tree and nothing to paint. The counter is the processor time of all
// threads.
void BM_EditorIdleTick(benchmark::State& state)
{
    OpenEditor e;
    for (int i = 0; i < 200; ++i)
        e.tick(); // the bubbles' fades and the first paints are over
    const int paints = e.w.paintCount();
    const double cpu0 = processCpuMs();
    long ticks = 0;
    for (auto _ : state) {
        e.tick();
        ++ticks;
    }
    state.counters["cpu_us_per_tick"] = (processCpuMs() - cpu0) * 1e3 / double(ticks);
    state.counters["paints"] = double(e.w.paintCount() - paints);
}
BENCHMARK(BM_EditorIdleTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same tick as the timer finds it in a host: after 15 ms of other work, with the caches
// holding someone else's data. Each tick is timed alone, not the eviction before it.
void BM_EditorIdleTickCold(benchmark::State& state)
{
    OpenEditor e;
    for (int i = 0; i < 200; ++i)
        e.tick();
    std::vector<unsigned char> other(16u << 20); // past the last-level cache
    for (auto _ : state) {
        for (size_t i = 0; i < other.size(); i += 64)
            other[i] = static_cast<unsigned char>(other[i] + 1);
        benchmark::ClobberMemory();
        const auto t0 = std::chrono::steady_clock::now();
        e.tick();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_EditorIdleTickCold)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
