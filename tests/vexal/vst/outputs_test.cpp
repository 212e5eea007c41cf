// Whatever fails inside an audio callback, the host's outputs are defined when it returns:
// the client's output as far as it got, silence for the rest. A failed set-up change stops
// processing until a later one succeeds, and the set-up queue behind it is not lost.
// (Allocations that fail are in vst/alloc, which runs on a counting allocator.)

#include "failedblock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

// Under the sanitizers an allocation of gigabytes takes minutes (they write shadow memory
// for all of it), so there such a request fails at once instead, as it may on any host:
// the block size of INT32_MAX then shows the failing branch, natively the other one.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=4096:allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options()
{
    return "max_allocation_size_mb=4096:allocator_may_return_null=1";
}

namespace vsttest {
namespace {

using namespace vexal;

enum class Failure
{
    processThrows,  // the client fails in the second slice of the block
    resetThrows,    // the client's reset for a new block size fails
    blockSizeInt32Max,
};

const char* failureName(Failure f)
{
    switch (f) {
    case Failure::processThrows:
        return "ProcessThrows";
    case Failure::resetThrows:
        return "ResetThrows";
    case Failure::blockSizeInt32Max:
        return "BlockSizeInt32Max";
    }
    return "?";
}

struct FailureCase
{
    Callback callback;
    Failure failure;
};

class FailedBlockTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedBlockTest, OutputsAreWrittenAndTheNextSetupRecovers)
{
    const FailureCase& c = GetParam();
    Config config;
    // The warm-up block makes reset 1 and process call 1.
    if (c.failure == Failure::processThrows)
        config.throwInProcessCall = 3;
    if (c.failure == Failure::resetThrows)
        config.throwInResetCall = 2;
    Instance inst(config);
    Block warmUp(c.callback, 100);
    warmUp.run(inst.host.effect());
    ASSERT_TRUE(warmUp.holds(100));
    ASSERT_EQ(inst.journal().resets, 1);

    inst.host.setBlockSize(c.failure == Failure::blockSizeInt32Max ? INT32_MAX : 2048);
    Block failing(c.callback, 1200);
    failing.run(inst.host.effect());
    int written = 0;
    bool stopped = true;
    if (c.failure == Failure::processThrows) {
        written = 512; // the first slice
        stopped = false;
    } else if (c.failure == Failure::blockSizeInt32Max && inst.journal().resets == 2) {
        // The scratch channels could be had (memory that is only reserved): processing
        // goes on with slices of the client's largest.
        EXPECT_EQ(inst.journal().eventsOf(Event::reset).back().frames, 512);
        written = 1200;
        stopped = false;
    }
    EXPECT_TRUE(failing.holds(written));

    // Until a set-up succeeds nothing is processed; an error in a block ends only that one.
    Block after(c.callback, 1200);
    after.run(inst.host.effect());
    EXPECT_TRUE(after.holds(stopped ? 0 : 1200));

    inst.host.setBlockSize(1024);
    Block recovered(c.callback, 1000);
    recovered.run(inst.host.effect());
    EXPECT_TRUE(recovered.holds(1000));
    const Event last = inst.journal().eventsOf(Event::reset).back();
    EXPECT_EQ(last.sampleRate, 44100.0);
    EXPECT_EQ(last.frames, 512);
    EXPECT_EQ(last.numInputs, 2);
    EXPECT_EQ(last.numOutputs, 2);
}

std::vector<FailureCase> allFailureCases()
{
    std::vector<FailureCase> cases;
    for (Callback cb : {Callback::replacing, Callback::accumulating, Callback::doubleReplacing})
        for (Failure f : {Failure::processThrows, Failure::resetThrows, Failure::blockSizeInt32Max})
            cases.push_back({cb, f});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Callbacks, FailedBlockTest, ::testing::ValuesIn(allFailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(callbackName(info.param.callback)) + failureName(info.param.failure);
                         });

// A message that fails is used up; everything queued behind it (in the queue and in the
// overflow list behind a full queue) is applied in the same callback, in order, and the
// dispatcher-side state the failed one carried reaches the client with the next one.
class FailedSetupQueueTest : public ::testing::TestWithParam<std::tuple<Callback, int>> {};

TEST_P(FailedSetupQueueTest, WhatFollowsAFailedResetIsAppliedInOrder)
{
    const auto [callback, midiEvents] = GetParam();
    Config config;
    config.throwInResetCall = 2;
    Instance inst(config);
    Block warmUp(callback, 64);
    warmUp.run(inst.host.effect());
    inst.journal().clear();

    inst.host.setSampleRate(48000.0f); // its reset fails
    std::vector<VstMidiEvent> events;
    for (int i = 0; i < midiEvents; ++i)
        events.push_back(vsthost::Host::midiEvent(i, 0x90, uint8_t(i % 128), 64));
    ASSERT_EQ(inst.host.sendMidi(events), 1);
    inst.host.setBlockSize(256);
    Block block(callback, 200);
    block.run(inst.host.effect());
    EXPECT_TRUE(block.holds(200));

    const auto applied = inst.journal().events();
    ASSERT_EQ(int(applied.size()), midiEvents + 2) << "the MIDI events, one reset, one slice";
    for (int i = 0; i < midiEvents; ++i) {
        ASSERT_EQ(applied[size_t(i)].kind, Event::midi);
        ASSERT_EQ(applied[size_t(i)].midiMessage.deltaFrames, i);
    }
    EXPECT_EQ(applied[size_t(midiEvents)].kind, Event::reset);
    EXPECT_EQ(applied[size_t(midiEvents)].sampleRate, 48000.0);
    EXPECT_EQ(applied[size_t(midiEvents)].frames, 256);
    EXPECT_EQ(applied.back().kind, Event::process);
    EXPECT_EQ(inst.vst().droppedMidiEvents(), 0u);
}

// 3 fit the queue; 300 overflow it, so that the reset behind them waits in the list.
INSTANTIATE_TEST_SUITE_P(MidiBehind, FailedSetupQueueTest,
                         ::testing::Combine(::testing::Values(Callback::replacing, Callback::accumulating,
                                                              Callback::doubleReplacing),
                                            ::testing::Values(3, 300)),
                         [](const ::testing::TestParamInfo<std::tuple<Callback, int>>& info) {
                             return std::string(callbackName(std::get<0>(info.param))) + "Midi" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
} // namespace vsttest
