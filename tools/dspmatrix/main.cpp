// kestrune-dsp-matrix: renders a fixed matrix of cases through a plug-in binary and prints
// one digest per case, so that two builds (an old and a new one, the .so and the DLL) can
// be compared bit for bit with diff.
//
//   kestrune-dsp-matrix digest <plugin> [--quick] [--only SUBSTRING]
//   kestrune-dsp-matrix run <plugin> [--program N] [--block N] [--rate HZ] [--seconds S]
//
// digest: every program; block sizes 1 to 4097 and a random sequence; processReplacing,
// process and processDoubleReplacing; aligned, unaligned and in-place buffers; 8 to 192 kHz;
// with and without automation of every parameter at every block; a sung voice, and the same
// with NaN bursts. One line per case: its name and a 64-bit FNV-1a hash of every output
// sample's bits. --quick keeps one rate and the block sizes 1, 3, 64 and 513.
//
// run: processReplacing of the sung voice (stereo) at one program and block size; the
// blocks after the first second go through measuredBlocks, so that
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='measuredBlocks*'
// counts the plug-in's work on them alone. Prints the frames measured.
//
// The input is made with additions and multiplications only (no library sine), so the
// native and the Windows build of this tool feed a plug-in the very same samples.

#include "vsthost/host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace vsthost;
using namespace vexal;

namespace {

constexpr double kPi = 3.141592653589793;

// sin(2π t) for any t, from a Taylor series on the reduced angle: the same bits on every
// platform whose double arithmetic is IEEE.
double sinTurns(double t)
{
    t = t - std::floor(t); // [0, 1)
    double sign = 1;
    if (t >= 0.5) {
        t -= 0.5;
        sign = -1;
    }
    if (t > 0.25)
        t = 0.5 - t; // [0, 0.25]: angle in [0, π/2]
    const double x = 2 * kPi * t;
    const double z = x * x;
    double p = 1.0 / 6227020800.0;
    const double terms[] = {-1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0};
    for (double c : terms)
        p = p * z + c;
    return sign * x * p;
}

// A small deterministic generator (64-bit LCG), the same on every platform.
struct Random
{
    uint64_t s;
    explicit Random(uint64_t seed) : s(seed) {}
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
    double unit() { return double(next()) / 2147483648.0; } // [0, 1)
};

// A sung phrase: notes low and high with vibrato and a glide, short notes and pauses,
// a glottal-like source of 12 harmonics shaped by a fixed vowel-like spectrum.
struct Voice
{
    std::vector<float> left, right;
};

Voice sing(double rate, size_t frames, bool nanBursts)
{
    struct Note
    {
        double seconds, pause, f0;
    };
    const Note notes[] = {{0.12, 0.03, 110}, {0.05, 0.02, 220}, {0.09, 0.0, 330}, {0.04, 0.04, 98},
                          {0.10, 0.01, 440}, {0.03, 0.03, 165}, {0.08, 0.02, 147}};
    // A vowel "a" as weights per harmonic of a 150 Hz voice; good enough to move every
    // estimator of the detector.
    const double weights[12] = {1.0, 0.7, 0.9, 0.5, 0.35, 0.3, 0.2, 0.12, 0.1, 0.07, 0.05, 0.03};
    Voice v;
    v.left.resize(frames);
    v.right.resize(frames);
    size_t i = 0;
    double phase = 0;
    int n = 0;
    while (i < frames) {
        const Note& note = notes[n++ % 7];
        const size_t sung = size_t(note.seconds * rate), quiet = size_t(note.pause * rate);
        const size_t ramp = size_t(0.005 * rate) + 1;
        for (size_t j = 0; j < sung && i < frames; ++j, ++i) {
            const double t = double(j) / rate;
            const double f = note.f0 * (1 + 0.01 * sinTurns(5.5 * t)) * (1 + 0.02 * t);
            phase += f / rate;
            phase -= std::floor(phase);
            double x = 0;
            for (int k = 1; k <= 12; ++k)
                if (k * f < 0.45 * rate)
                    x += weights[k - 1] / k * sinTurns(k * phase);
            const double edge = j < ramp ? double(j) / ramp : (sung - j < ramp ? double(sung - j) / ramp : 1.0);
            x *= 0.25 * edge;
            v.left[i] = float(x);
            v.right[i] = float(0.8 * x + 0.01 * sinTurns(double(i) * 1000.0 / rate));
        }
        for (size_t j = 0; j < quiet && i < frames; ++j, ++i)
            v.left[i] = v.right[i] = 0;
    }
    if (nanBursts) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        for (size_t at : {frames / 5, frames / 2})
            for (size_t j = 0; j < 3 && at + j < frames; ++j)
                v.left[at + j] = nan;
        if (frames > 10)
            v.right[frames * 3 / 4] = inf;
    }
    return v;
}

enum class Callback
{
    replacing,
    accumulating,
    doubleReplacing
};
enum class Buffers
{
    aligned,
    unaligned,
    inPlace
};

struct Case
{
    double rate;
    int program;
    int block; // 0: the random sequence
    Callback callback;
    Buffers buffers;
    bool automation;
    bool nan;
    double seconds;

    std::string name() const
    {
        const char* cb[] = {"replacing", "process", "double"};
        const char* buf[] = {"aligned", "unaligned", "inplace"};
        char s[160];
        std::snprintf(s, sizeof s, "rate=%g program=%d block=%s callback=%s buffers=%s automation=%d nan=%d",
                      rate, program, block ? std::to_string(block).c_str() : "random", cb[int(callback)],
                      buf[int(buffers)], int(automation), int(nan));
        return s;
    }
};

struct Hash
{
    uint64_t h = 1469598103934665603ull;
    void add(const void* data, size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
};

// Every parameter the sound depends on moves, over its whole range and to both ends.
void automate(Host& host, Random& random)
{
    for (int p = 0; p < 9; ++p) {
        const uint32_t r = random.next() % 16;
        const float v = r == 0 ? 0.0f : r == 1 ? 1.0f : float(random.unit());
        host.setParameter(p, v);
    }
}

template <typename T>
struct Channels
{
    std::vector<T> in[2], out[2];
    T* inPtr[2];
    T* outPtr[2];

    Channels(size_t frames, Buffers b)
    {
        const size_t offset = b == Buffers::unaligned ? 1 : 0;
        for (int c = 0; c < 2; ++c) {
            in[c].assign(frames + 4, T(0));
            out[c].assign(frames + 4, T(0));
            inPtr[c] = in[c].data() + offset;
            outPtr[c] = b == Buffers::inPlace ? inPtr[c] : out[c].data() + offset;
        }
    }
};

template <typename T>
void runCase(Host& host, const Case& c, const Voice& v, Hash& hash)
{
    const size_t total = v.left.size();
    const size_t largest = 4097;
    Channels<T> ch(largest, c.buffers);
    Random random(uint64_t(c.program) * 7919 + uint64_t(c.rate));
    Random sizes(12345);
    AEffect* e = host.effect();
    size_t at = 0;
    while (at < total) {
        int n = c.block;
        if (n == 0) {
            // Mostly small blocks, now and then a long one.
            const uint32_t r = sizes.next();
            n = (r & 3) ? int(1 + (r >> 8) % 70) : int(1 + (r >> 8) % 4097);
        }
        n = int(std::min<size_t>(size_t(n), total - at));
        for (int i = 0; i < n; ++i) {
            ch.inPtr[0][i] = T(v.left[at + i]);
            ch.inPtr[1][i] = T(v.right[at + i]);
        }
        if (c.callback == Callback::accumulating && c.buffers != Buffers::inPlace)
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < n; ++i)
                    ch.outPtr[k][i] = T(0.125 * double(k + 1));
        if (c.automation)
            automate(host, random);
        if constexpr (sizeof(T) == sizeof(double)) {
            e->processDoubleReplacing(e, ch.inPtr, ch.outPtr, n);
        } else if (c.callback == Callback::accumulating) {
            e->process(e, ch.inPtr, ch.outPtr, n);
        } else {
            e->processReplacing(e, ch.inPtr, ch.outPtr, n);
        }
        for (int k = 0; k < 2; ++k)
            hash.add(ch.outPtr[k], sizeof(T) * size_t(n));
        at += size_t(n);
    }
}

uint64_t render(const std::string& plugin, const Case& c)
{
    Host host;
    host.loadLibrary(plugin);
    host.setRecording(false);
    host.answers().sampleRate = c.rate;
    host.dispatch(effOpen);
    host.setSampleRate(float(c.rate));
    host.setBlockSize(c.block ? c.block : 4097);
    host.dispatch(effSetProgram, 0, c.program);
    host.resume();
    const Voice v = sing(c.rate, size_t(c.seconds * c.rate), c.nan);
    Hash hash;
    if (c.callback == Callback::doubleReplacing)
        runCase<double>(host, c, v, hash);
    else
        runCase<float>(host, c, v, hash);
    host.suspend();
    host.close();
    return hash.h;
}

std::vector<Case> matrix(bool quick)
{
    const std::vector<double> rates = quick ? std::vector<double>{44100} : std::vector<double>{8000, 44100, 96000, 192000};
    const std::vector<int> blocks = quick ? std::vector<int>{1, 3, 64, 513}
                                          : std::vector<int>{1, 2, 3, 4, 5, 7, 17, 63, 64, 65, 511, 513, 1023, 4097, 0};
    std::vector<Case> cases;
    for (double rate : rates)
        for (int program = 0; program < 7; ++program)
            for (int block : blocks) {
                // The callbacks and buffer layouts with automation; the plain case also
                // without it and with NaN bursts.
                const double seconds = 0.3;
                cases.push_back({rate, program, block, Callback::replacing, Buffers::aligned, false, false, seconds});
                cases.push_back({rate, program, block, Callback::replacing, Buffers::aligned, false, true, seconds});
                cases.push_back({rate, program, block, Callback::replacing, Buffers::aligned, true, false, seconds});
                cases.push_back({rate, program, block, Callback::replacing, Buffers::unaligned, true, false, seconds});
                cases.push_back({rate, program, block, Callback::replacing, Buffers::inPlace, true, false, seconds});
                cases.push_back({rate, program, block, Callback::accumulating, Buffers::unaligned, true, false, seconds});
                cases.push_back({rate, program, block, Callback::accumulating, Buffers::inPlace, false, false, seconds});
                cases.push_back({rate, program, block, Callback::doubleReplacing, Buffers::aligned, true, false, seconds});
                cases.push_back({rate, program, block, Callback::doubleReplacing, Buffers::inPlace, false, true, seconds});
            }
    return cases;
}

int commandDigest(const std::string& plugin, bool quick, const std::string& only)
{
    // Keeps the library loaded between cases: loading it again for each (under Wine
    // above all) would cost more than rendering. Every case still has its own instance.
    Host keeper;
    keeper.loadLibrary(plugin);
    for (const Case& c : matrix(quick)) {
        const std::string name = c.name();
        if (!only.empty() && name.find(only) == std::string::npos)
            continue;
        std::printf("%s %016llx\n", name.c_str(), (unsigned long long)render(plugin, c));
        std::fflush(stdout);
    }
    return 0;
}

// Kept out of line so that callgrind can count only what runs inside it.
[[gnu::noinline]] void measuredBlocks(AEffect* e, float** in, float** out, int frames, int blocks)
{
    for (int b = 0; b < blocks; ++b) {
        float* ins[2] = {in[0] + size_t(b) * size_t(frames), in[1] + size_t(b) * size_t(frames)};
        e->processReplacing(e, ins, out, frames);
    }
}

int commandRun(const std::string& plugin, int program, int block, double rate, double seconds)
{
    Host host;
    host.loadLibrary(plugin);
    host.setRecording(false);
    host.answers().sampleRate = rate;
    host.dispatch(effOpen);
    host.setSampleRate(float(rate));
    host.setBlockSize(block);
    host.dispatch(effSetProgram, 0, program);
    host.resume();
    const int warm = int((rate + block - 1) / block), blocks = std::max(1, int(seconds * rate / block));
    Voice v = sing(rate, size_t(warm + blocks) * size_t(block), false);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    float* in[2] = {v.left.data(), v.right.data()};
    float* out[2] = {outL.data(), outR.data()};
    AEffect* e = host.effect();
    for (int b = 0; b < warm; ++b) {
        float* ins[2] = {in[0] + size_t(b) * size_t(block), in[1] + size_t(b) * size_t(block)};
        e->processReplacing(e, ins, out, block);
    }
    float* rest[2] = {in[0] + size_t(warm) * size_t(block), in[1] + size_t(warm) * size_t(block)};
    measuredBlocks(e, rest, out, block, blocks);
    std::printf("frames %lld\n", (long long)blocks * block);
    host.suspend();
    host.close();
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: kestrune-dsp-matrix digest <plugin> [--quick] [--only SUBSTRING]\n"
                         "       kestrune-dsp-matrix run <plugin> [--program N] [--block N] [--rate HZ] "
                         "[--seconds S]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1], plugin = argv[2];
    try {
        if (command == "digest") {
            bool quick = false;
            std::string only;
            for (int i = 3; i < argc; ++i) {
                if (!std::strcmp(argv[i], "--quick"))
                    quick = true;
                else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
                    only = argv[++i];
                else
                    return usage();
            }
            return commandDigest(plugin, quick, only);
        }
        if (command == "run") {
            int program = 5, block = 512;
            double rate = 44100, seconds = 1;
            for (int i = 3; i + 1 < argc; i += 2) {
                const std::string a = argv[i];
                if (a == "--program")
                    program = std::atoi(argv[i + 1]);
                else if (a == "--block")
                    block = std::atoi(argv[i + 1]);
                else if (a == "--rate")
                    rate = std::atof(argv[i + 1]);
                else if (a == "--seconds")
                    seconds = std::atof(argv[i + 1]);
                else
                    return usage();
            }
            if ((argc - 3) % 2 || block < 1 || block > 1 << 16 || !(rate > 0) || !(seconds > 0))
                return usage();
            return commandRun(plugin, program, block, rate, seconds);
        }
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "kestrune-dsp-matrix: %s\n", ex.what());
        return 1;
    }
    return usage();
}
