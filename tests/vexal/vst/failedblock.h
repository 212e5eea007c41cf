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

// One block of two input channels and two host output channels that hold kHeldOutput,
// for one callback. Everything is allocated at construction: run() allocates nothing.
class Block
{
public:
    Block(Callback callback, int frames)
        : callback_(callback), frames_(frames), in_(channels(2, frames, 0.3f, 0.0001f)),
          out_(channels(2, frames, kHeldOutput)), dIn_(doubleChannels(2, frames)),
          dOut_(doubleChannels(2, frames, kHeldOutput))
    {
        for (size_t c = 0; c < 2; ++c) {
            for (size_t s = 0; s < size_t(frames); ++s)
                dIn_[c][s] = in_[c][s];
            inPointers_.push_back(in_[c].data());
            outPointers_.push_back(out_[c].data());
            dInPointers_.push_back(dIn_[c].data());
            dOutPointers_.push_back(dOut_[c].data());
        }
    }

    void run(vexal::AEffect* e)
    {
        switch (callback_) {
        case Callback::replacing:
            e->processReplacing(e, inPointers_.data(), outPointers_.data(), frames_);
            break;
        case Callback::accumulating:
            e->process(e, inPointers_.data(), outPointers_.data(), frames_);
            break;
        case Callback::doubleReplacing:
            e->processDoubleReplacing(e, dInPointers_.data(), dOutPointers_.data(), frames_);
            break;
        }
    }

    // The first `written` frames of every channel hold the client's output (added to what
    // the host held, for the accumulating callback), the rest silence: 0, or for the
    // accumulating callback the held value with nothing added.
    ::testing::AssertionResult holds(int written) const
    {
        const bool adds = callback_ == Callback::accumulating;
        for (size_t c = 0; c < 2; ++c) {
            for (int s = 0; s < frames_; ++s) {
                const float client = expectedOutput(in_[c][size_t(s)], int(c));
                const float want = s < written ? (adds ? kHeldOutput + client : client) : (adds ? kHeldOutput : 0.0f);
                // The double outputs hold floats widened: compared exactly.
                const double got =
                    callback_ == Callback::doubleReplacing ? dOut_[c][size_t(s)] : double(out_[c][size_t(s)]);
                if (got != double(want))
                    return ::testing::AssertionFailure()
                           << callbackName(callback_) << " channel " << c << " frame " << s << " holds " << got
                           << ", not " << want << " (" << written << " of " << frames_ << " frames written)";
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    Callback callback_;
    int frames_;
    std::vector<std::vector<float>> in_, out_;
    std::vector<std::vector<double>> dIn_, dOut_;
    std::vector<float*> inPointers_, outPointers_;
    std::vector<double*> dInPointers_, dOutPointers_;
};

} // namespace vsttest
