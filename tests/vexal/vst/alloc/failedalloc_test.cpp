// The audio callbacks when an allocation fails while a set-up change is applied: the
// callback still writes its outputs (silence), processing stays stopped until a later
// set-up succeeds, and a stopped callback allocates nothing.
//
// Runs on the counting allocator, which makes the test thread's allocations fail on
// request; the test thread is the audio thread.

#include "support/alloccount/alloccount.h"
#include "vexal/vst/failedblock.h"

#include <gtest/gtest.h>

namespace vsttest {
namespace {

using namespace vexal;

enum class Failure
{
    scratchGrowth, // the binding's scratch channels cannot grow
    clientReset,   // they can, the client's own buffers cannot
};

struct FailureCase
{
    Callback callback;
    Failure failure;
};

class FailedAllocationTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedAllocationTest, OutputsAreWrittenAndTheNextSetupRecovers)
{
    const FailureCase& c = GetParam();
    bool failInReset = false;
    Config config;
    config.onReset = [&] {
        if (failInReset)
            alloccount::startFailing();
    };
    Instance inst(config);
    Block warmUp(c.callback, 100); // within the constructor's 128 frames
    warmUp.run(inst.host.effect());
    ASSERT_TRUE(warmUp.holds(100));
    ASSERT_EQ(inst.journal().resets, 1);

    // Both the scratch channels and the client's buffer have to grow for this one.
    inst.host.setBlockSize(2048);
    Block failing(c.callback, 1200);
    if (c.failure == Failure::scratchGrowth)
        alloccount::startFailing();
    failInReset = c.failure == Failure::clientReset;
    failing.run(inst.host.effect());
    alloccount::stopFailing();
    failInReset = false;
    EXPECT_EQ(inst.journal().resets, 1); // the failed one never got through
    EXPECT_TRUE(failing.holds(0));

    // Stopped: silence, and nothing allocated for it.
    Block after(c.callback, 1200);
    alloccount::allocations = 0;
    alloccount::startCounting();
    after.run(inst.host.effect());
    alloccount::stopCounting();
    EXPECT_TRUE(after.holds(0));
    EXPECT_EQ(alloccount::allocations.load(), 0);

    // The same block size again, now with memory.
    inst.host.setBlockSize(2048);
    Block recovered(c.callback, 1200);
    recovered.run(inst.host.effect());
    EXPECT_TRUE(recovered.holds(1200));
    ASSERT_EQ(inst.journal().resets, 2);
    const Event last = inst.journal().eventsOf(Event::reset).back();
    EXPECT_EQ(last.sampleRate, 44100.0);
    EXPECT_EQ(last.frames, 512);
}

std::vector<FailureCase> allFailureCases()
{
    std::vector<FailureCase> cases;
    for (Callback cb : {Callback::replacing, Callback::accumulating, Callback::doubleReplacing})
        for (Failure f : {Failure::scratchGrowth, Failure::clientReset})
            cases.push_back({cb, f});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Callbacks, FailedAllocationTest, ::testing::ValuesIn(allFailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(callbackName(info.param.callback)) +
                                    (info.param.failure == Failure::scratchGrowth ? "ScratchGrowth" : "ClientReset");
                         });

} // namespace
} // namespace vsttest
