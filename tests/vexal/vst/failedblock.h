#pragma once
// Audio blocks through one of the three callbacks, for the tests of what a callback leaves
// in the host's outputs when something fails inside it: the client's output where it could
// write it, and silence for the rest (for the accumulating callback: nothing added).

#include "testclient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vsttest {

enum class Callback
{
    replacing,
    accumulating,
    doubleReplacing,
};

inline const char* callbackName(Callback callback)
{
    switch (callback) {
    case Callback::replacing:
        return "processReplacing";
    case Callback::accumulating:
        return "process";
    case Callback::doubleReplacing:
        return "processDoubleReplacing";
    }
    return "?";
}

inline constexpr float kHeldOutput = 9.0f; // what the host's outputs hold before a block

// Two channels of input and two of host output holding kHeldOutput; the outputs as float
// after the block (the double ones hold floats widened, so nothing is lost).
struct Block
{
    explicit Block(int frames) : frames(frames), in(channels(2, frames, 0.3f, 0.0001f)) {}
    int frames;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;

    void run(vsthost::Host& host, Callback callback)
    {
        out = channels(2, frames, kHeldOutput);
        if (callback == Callback::doubleReplacing) {
            auto din = doubleChannels(2, frames);
            auto dout = doubleChannels(2, frames, kHeldOutput);
            for (size_t c = 0; c < 2; ++c)
                for (size_t s = 0; s < size_t(frames); ++s)
                    din[c][s] = in[c][s];
            host.processDoubleReplacing(din, dout, frames);
            for (size_t c = 0; c < 2; ++c)
                for (size_t s = 0; s < size_t(frames); ++s)
                    out[c][s] = float(dout[c][s]);
        } else if (callback == Callback::accumulating) {
            host.process(in, out, frames);
        } else {
            host.processReplacing(in, out, frames);
        }
    }

    // The first `written` frames of every channel hold the client's output (added to what
    // the host held, for the accumulating callback), the rest silence: 0, or for the
    // accumulating callback the held value with nothing added.
    ::testing::AssertionResult holds(Callback callback, int written) const
    {
        const bool adds = callback == Callback::accumulating;
        for (size_t c = 0; c < 2; ++c) {
            for (int s = 0; s < frames; ++s) {
                const float client = expectedOutput(in[c][size_t(s)], int(c));
                const float want = s < written ? (adds ? kHeldOutput + client : client) : (adds ? kHeldOutput : 0.0f);
                const float got = out[c][size_t(s)];
                if (got != want)
                    return ::testing::AssertionFailure()
                           << "channel " << c << " frame " << s << " holds " << got << ", not " << want << " ("
                           << written << " of " << frames << " frames written)";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

} // namespace vsttest
