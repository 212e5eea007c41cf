#pragma once
// Loads the built plug-in library (Kestrune.so, or Kestrune.dll under Wine) and drives
// one instance through the in-process test host. The test program that includes it names
// the library in KES_PLUGIN_PATH.

#include "platform/dynlib.h"
#include "vsthost/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

namespace kestrunetest {

using Channels = std::vector<std::vector<float>>;

class PluginLibrary
{
public:
    PluginLibrary()
    {
        if (!library.open(KES_PLUGIN_PATH))
            throw std::runtime_error(std::string("cannot load ") + KES_PLUGIN_PATH + ": " + library.error());
    }

    vexal::AEffect* (*entry(const char* name))(vexal::HostCallbackFunction)
    {
        return reinterpret_cast<vexal::AEffect* (*)(vexal::HostCallbackFunction)>(library.symbol(name));
    }

    platform::DynamicLibrary library;
};

// The library, loaded once for the whole test program.
inline PluginLibrary& library()
{
    static PluginLibrary lib;
    return lib;
}

// One instance of the real plug-in, started up like a DAW does.
struct Plugin
{
    explicit Plugin(PluginLibrary& lib, float sampleRate = 44100, int blockSize = 512)
    {
        auto entry = lib.entry("VSTPluginMain");
        if (!entry || !host.load(entry))
            throw std::runtime_error("the plug-in did not load");
        host.startUp(sampleRate, blockSize);
    }

    // Runs frames samples through processReplacing in blocks of block frames.
    Channels run(const Channels& input, int outputs, int block = 512)
    {
        size_t frames = input.empty() ? 0 : input[0].size();
        Channels result(size_t(outputs), std::vector<float>(frames, 0.0f));
        for (size_t pos = 0; pos < frames; pos += size_t(block)) {
            int n = int(std::min(frames - pos, size_t(block)));
            Channels in(input.size(), std::vector<float>(size_t(n)));
            for (size_t c = 0; c < input.size(); ++c)
                std::copy(input[c].begin() + long(pos), input[c].begin() + long(pos) + n, in[c].begin());
            Channels out(2, std::vector<float>(size_t(n), 12345.0f));
            host.processReplacing(in, out, n);
            for (int c = 0; c < outputs; ++c)
                std::copy(out[size_t(c)].begin(), out[size_t(c)].end(), result[size_t(c)].begin() + long(pos));
        }
        return result;
    }

    vsthost::Host host;
};

inline std::vector<float> sine(double freq, double amplitude, size_t frames, double sampleRate = 44100,
                               double phase = 0)
{
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = float(amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / sampleRate + phase));
    return s;
}

// |X(f)| of x over [from, from + n), Hann-windowed, normalised so a sine of amplitude a gives about a.
inline double dftMagnitude(const std::vector<float>& x, size_t from, size_t n, double freq, double sampleRate = 44100)
{
    double re = 0, im = 0, wsum = 0;
    for (size_t i = 0; i < n; ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        double a = 2 * std::numbers::pi * freq * double(i) / sampleRate;
        re += w * x[from + i] * std::cos(a);
        im -= w * x[from + i] * std::sin(a);
        wsum += w;
    }
    return 2 * std::sqrt(re * re + im * im) / wsum;
}

} // namespace kestrunetest
