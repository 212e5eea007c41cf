// processReplacing while the editor paints: the audio thread feeds the waveform display
// while another thread ticks and paints the open editor as fast as it can (argument 1), and
// the same with the painting thread spinning without an editor (argument 0), which shows
// what the machine's own scheduling adds. Each iteration is one 512-frame call; the counters
// give the slowest call, the 99.9th percentile and the median, in microseconds, and the audio
// thread's context switches during the calls: a voluntary one is a wait (for a lock, say),
// an involuntary one the scheduler's doing.
//
// The audio thread keeps the first processor the process may use, the painting thread and
// the renderer's workers get the others: run under `taskset -c 0,1,2` so that a slow call
// comes from waiting, not from sharing a core.

#include "source/gui.h"
#include "source/kestrune.h"
#include "vexal/vst/client.h"
#include "vexal/window/window_headless.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace vexal;

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The processors this process may use, split into the first and the rest.
void splitProcessors(cpu_set_t& first, cpu_set_t& rest)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof(all), &all);
    CPU_ZERO(&first);
    CPU_ZERO(&rest);
    bool taken = false;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &all))
            continue;
        if (!taken)
            CPU_SET(c, &first);
        else
            CPU_SET(c, &rest);
        taken = true;
    }
    if (CPU_COUNT(&rest) == 0)
        rest = first;
}

// Keeps the calling thread on the given processors while it lives, then gives it back the
// ones it had: the next case splits the processors anew.
class PinnedThread
{
public:
    explicit PinnedThread(const cpu_set_t& cpus)
    {
        pthread_getaffinity_np(pthread_self(), sizeof(saved_), &saved_);
        pthread_setaffinity_np(pthread_self(), sizeof(cpus), &cpus);
    }
    ~PinnedThread() { pthread_setaffinity_np(pthread_self(), sizeof(saved_), &saved_); }
    PinnedThread(const PinnedThread&) = delete;
    PinnedThread& operator=(const PinnedThread&) = delete;

private:
    cpu_set_t saved_;
};

void BM_ProcessReplacingWhileTheEditorPaints(benchmark::State& state)
{
    cpu_set_t audioCpu, paintCpus;
    splitProcessors(audioCpu, paintCpus);
    const PinnedThread pinned(audioCpu);

    auto owned = makeClient<kestrune::KestruneClient>();
    kestrune::KestruneClient* client = owned.get();
    AEffect* e = nxm::mallocEmplace<VSTClient>(std::move(owned), &hostCallback)->effect();
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, effSetBlockSize, 0, 512, nullptr, 0);
    e->dispatcher(e, effSetProgram, 0, 5, nullptr, 0); // "All In": every sub-voice on
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);

    std::atomic<bool> ready{false}, stop{false};
    std::atomic<long> paints{0};
    const bool withEditor = state.range(0) != 0;
    std::thread painter([&] {
        pthread_setaffinity_np(pthread_self(), sizeof(paintCpus), &paintCpus);
        if (!withEditor) {
            ready = true;
            while (!stop.load())
                benchmark::ClobberMemory();
            return;
        }
        // Built here so that the renderer's workers share this thread's processors.
        auto* gui = static_cast<kestrune::KestruneGUI*>(client->ensureGraphics());
        HeadlessWindows windows;
        gui->setWindowFactory(windows.factory());
        gui->openUI(nullptr, DAW(0));
        auto& w = windows.last();
        uint32_t now = 0;
        w.tick(now += 15);
        ready = true;
        while (!stop.load())
            w.tick(now += 15);
        paints = w.paintCount();
        gui->closeUI();
    });
    while (!ready.load())
        std::this_thread::yield();

    // A second of a gliding two-harmonic voice, looped.
    const int blocks = 86, frames = 512;
    std::vector<float> left(size_t(blocks * frames)), right(left.size());
    double phase = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        const double f0 = 150 + 50 * std::sin(2 * std::numbers::pi * 0.5 * double(i) / 44100);
        phase += 2 * std::numbers::pi * f0 / 44100;
        left[i] = float(0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase));
        right[i] = 0.9f * left[i];
    }
    std::vector<float> outL(frames), outR(frames);
    float* outs[2] = {outL.data(), outR.data()};
    std::vector<double> us;
    us.reserve(size_t(state.max_iterations));
    int block = 0;
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (auto _ : state) {
        float* ins[2] = {left.data() + block * frames, right.data() + block * frames};
        const auto t0 = std::chrono::steady_clock::now();
        e->processReplacing(e, ins, outs, frames);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(outL.data());
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        block = (block + 1) % blocks;
    }
    getrusage(RUSAGE_THREAD, &after);
    stop = true;
    painter.join();
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);

    std::sort(us.begin(), us.end());
    state.counters["max_us"] = us.back();
    state.counters["p999_us"] = us[us.size() * 999 / 1000];
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["paints"] = double(paints.load());
    state.counters["waits"] = double(after.ru_nvcsw - before.ru_nvcsw);
    state.counters["preempted"] = double(after.ru_nivcsw - before.ru_nivcsw);
}
BENCHMARK(BM_ProcessReplacingWhileTheEditorPaints)->Arg(0)->Arg(1)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
