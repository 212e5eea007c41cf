// The instance record, the set-up messages applied at the next audio callback, the three
// audio callbacks and their slicing, failure handling and tear-down.

#include "testclient.h"

#include "vexal/core/fpcontrol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vsttest {
namespace {

using namespace vexal;

// Drives a whole plug-in instance through the stub host and checks, through the client's event
// journal, what the client sees. Covered are the AEffect record built from Config; set-up messages
// (sample rate, block size, suspend, speaker arrangement), which are queued and become client
// resets at the next audio callback; and how the three audio callbacks cut host blocks into slices
// no larger than the client was reset for. Further tests cover parameter access by index,
// silencing after a failing process or reset call, the floating-point state around callbacks, and
// the destruction order on close.
std::vector<Event> resets(Journal& j)
{
    return j.eventsOf(Event::reset);
}

// ---------------------------------------------------------------------------------------
// The record

struct RecordCase
{
    bool hasGUI;
    int latency;
    std::vector<LegalIO> io;
    int32_t flags;
    int32_t inputs;
    int32_t outputs;
};

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

// Channel counts in the record are the largest found across the legal layouts:
// {1,1},{2,1},{1,2},{2,2} gives 2 and 2, {1,2},{1,4} gives 1 and 4, and no layout gives 0 and 0.
TEST_P(RecordTest, IsFilledFromTheClient)
{
    const RecordCase& c = GetParam();
    Config config;
    config.hasGUI = c.hasGUI;
    config.latency = c.latency;
    config.legalIO = c.io;
    config.numParams = 5;
    config.programs = {"a", "b"};
    Instance inst(config);
    const AEffect& e = *inst.host.effect();
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.numPrograms, 2);
    EXPECT_EQ(e.numParams, 5);
    EXPECT_EQ(e.numInputs, c.inputs);
    EXPECT_EQ(e.numOutputs, c.outputs);
    // In the cases below, the flags differ only in the lowest bit, which follows hasGUI.
    EXPECT_EQ(e.flags, c.flags);
    EXPECT_EQ(e.initialDelay, c.latency);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.uniqueID, config.uniqueID);
    EXPECT_EQ(e.version, config.version);
    // Both object and user hold the wrapper's address.
    EXPECT_EQ(e.object, &inst.vst());
    EXPECT_EQ(e.user, &inst.vst());
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    EXPECT_EQ(e.resvd2, 0);
    // Every byte of the future array is expected to be 0xFF, not left at zero.
    for (size_t i = 0; i < sizeof(e.future); ++i)
        EXPECT_EQ(uint8_t(e.future[i]), 0xFF) << i;
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.processDoubleReplacing, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, RecordTest,
    ::testing::Values(RecordCase{true, 0, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}, 0x1031, 2, 2},
                      RecordCase{false, 64, {{1, 2}, {1, 4}}, 0x1030, 1, 4},
                      RecordCase{true, 3, {}, 0x1031, 0, 0}));

TEST(Record, EntryWithoutHostCallbackAnswersNull)
{
    // Without a host callback no instance is made, and the entry point answers null.
    EXPECT_EQ(createInstance(Config(), nullptr), nullptr);
}

TEST(Record, SynthAsksForMidiOnceAtConstruction)
{
    Config config;
    config.isSynth = true;
    Instance synth(config);
    // A synth makes exactly one wantMidi call while being built, with value 1 and index 0; a plain
    // effect makes none.
    const auto calls = synth.host.callsOf(audioMasterWantMidi);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 1);
    EXPECT_EQ(calls[0].index, 0);

    Instance effect;
    EXPECT_TRUE(effect.host.callsOf(audioMasterWantMidi).empty());
}

// ---------------------------------------------------------------------------------------
// Set-up messages

TEST(Setup, NoResetBeforeTheFirstAudioCallbackThenResetBeforeProcessing)
{
    Instance inst;
    // Nothing reaches the client while it is only constructed; the initial set-up waits for audio.
    EXPECT_TRUE(inst.journal().events().empty());
    auto in = channels(2, 64, 0.5f);
    auto out = channels(2, 64);
    inst.host.processReplacing(in, out, 64);
    const auto events = inst.journal().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::reset);
    // The first reset uses the defaults set at construction, 44100 Hz and 128 frames, with 2
    // inputs and 2 outputs.
    EXPECT_EQ(events[0].sampleRate, 44100.0);
    EXPECT_EQ(events[0].frames, 128);
    EXPECT_EQ(events[0].numInputs, 2);
    EXPECT_EQ(events[0].numOutputs, 2);
    EXPECT_EQ(events[1].kind, Event::process);
}

TEST(Setup, EveryWaitingChangeIsAppliedInOrderAtTheNextCallback)
{
    Instance inst;
    // Neither change is applied here; both wait, in order, for the callback.
    inst.host.setSampleRate(48000.0f);
    inst.host.setBlockSize(256);
    EXPECT_TRUE(inst.journal().events().empty());
    auto in = channels(2, 16);
    auto out = channels(2, 16);
    inst.host.processReplacing(in, out, 16);
    const auto r = resets(inst.journal());
    // There are three resets, one per waiting change: the initial one, then the new rate with the
    // old 128 frames, then 48000 Hz with 256 frames, so each reset sees only the changes queued
    // before it.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].sampleRate, 44100.0);
    EXPECT_EQ(r[0].frames, 128);
    EXPECT_EQ(r[1].sampleRate, 48000.0);
    EXPECT_EQ(r[1].frames, 128);
    EXPECT_EQ(r[2].sampleRate, 48000.0);
    EXPECT_EQ(r[2].frames, 256);
    // Nothing more is applied at later callbacks.
    inst.host.processReplacing(in, out, 16);
    EXPECT_EQ(resets(inst.journal()).size(), 3u);
}

struct ResetFramesCase
{
    int maxFramesInProcess;
    intptr_t blockSize;
    int expectedFrames;
};

class ResetFramesTest : public ::testing::TestWithParam<ResetFramesCase> {};

// The reset's frame count is the host block size capped by maxFramesInProcess, with 0 meaning no
// cap: 512 and 1024 give 512, 512 and 300 give 300, 0 and 4096 give 4096.
TEST_P(ResetFramesTest, ClientGetsTheBlockSizeLimitedToItsSlice)
{
    Config config;
    config.maxFramesInProcess = GetParam().maxFramesInProcess;
    Instance inst(config);
    inst.host.setBlockSize(GetParam().blockSize);
    auto in = channels(2, 1);
    auto out = channels(2, 1);
    inst.host.processReplacing(in, out, 1);
    EXPECT_EQ(resets(inst.journal()).back().frames, GetParam().expectedFrames);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResetFramesTest,
                         ::testing::Values(ResetFramesCase{512, 1024, 512}, ResetFramesCase{512, 300, 300},
                                           ResetFramesCase{512, 512, 512}, ResetFramesCase{0, 4096, 4096},
                                           ResetFramesCase{512, 1, 1}));

TEST(Setup, SuspendResetsAndResumeDoesNot)
{
    Instance inst;
    auto in = channels(2, 8);
    auto out = channels(2, 8);
    inst.host.processReplacing(in, out, 8);
    // Resume queues no reset, so the count stays at 1; suspend queues one that the following
    // callback applies.
    inst.host.resume();
    inst.host.processReplacing(in, out, 8);
    EXPECT_EQ(resets(inst.journal()).size(), 1u);
    inst.host.suspend();
    inst.host.processReplacing(in, out, 8);
    EXPECT_EQ(resets(inst.journal()).size(), 2u);
}

TEST(Setup, SpeakerArrangementTakesEffectAtTheNextCallback)
{
    Instance inst;
    auto in = channels(2, 32, 0.1f, 0.01f);
    auto out = channels(2, 32);
    inst.host.processReplacing(in, out, 32);
    ASSERT_EQ(inst.journal().eventsOf(Event::process).back().inputs.size(), 2u);
    // The call answers 0 and only queues the change; the journal still holds just the two events
    // of the first callback.
    EXPECT_EQ(inst.host.setSpeakerArrangement(1, 1), 0);
    // Not applied yet: the client has seen nothing of it.
    EXPECT_EQ(inst.journal().events().size(), 2u);

    inst.journal().clear();
    // Filling the second output with -7 shows that, once only one output is used, the wrapper
    // neither writes nor clears that host buffer.
    std::fill(out[1].begin(), out[1].end(), -7.0f);
    inst.host.processReplacing(in, out, 32);
    const auto events = inst.journal().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::reset);
    EXPECT_EQ(events[0].numInputs, 1);
    EXPECT_EQ(events[0].numOutputs, 1);
    EXPECT_EQ(events[1].kind, Event::process);
    EXPECT_EQ(events[1].inputs.size(), 1u);
    // Pins beyond the new counts are switched off before the client processes.
    EXPECT_TRUE(inst.client().inputPin(0).isActive());
    EXPECT_FALSE(inst.client().inputPin(1).isActive());
    EXPECT_TRUE(inst.client().outputPin(0).isActive());
    EXPECT_FALSE(inst.client().outputPin(1).isActive());
    for (int s = 0; s < 32; ++s) {
        EXPECT_EQ(out[0][size_t(s)], expectedOutput(in[0][size_t(s)], 0));
        EXPECT_EQ(out[1][size_t(s)], -7.0f); // the second host output is not used any more
    }
}

struct ArrangementCase
{
    std::optional<int32_t> inputs;
    std::optional<int32_t> outputs;
    intptr_t answer;
    bool queued;
    int usedInputs;
    int usedOutputs;
};

class ArrangementTest : public ::testing::TestWithParam<ArrangementCase> {};

// Each case sets an arrangement after the initial reset, so at most one new reset can follow and
// the journal shows only its effect.
TEST_P(ArrangementTest, CountsStayWithinTheLargestLayout)
{
    const ArrangementCase& c = GetParam();
    Instance inst;
    auto in = channels(2, 4);
    auto out = channels(2, 4);
    inst.host.processReplacing(in, out, 4);
    inst.journal().clear();
    EXPECT_EQ(inst.host.setSpeakerArrangement(c.inputs, c.outputs), c.answer);
    inst.host.processReplacing(in, out, 4);
    const auto r = resets(inst.journal());
    if (!c.queued) {
        EXPECT_TRUE(r.empty());
        return;
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].numInputs, c.usedInputs);
    EXPECT_EQ(r[0].numOutputs, c.usedOutputs);
    const auto p = inst.journal().eventsOf(Event::process);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(int(p[0].inputs.size()), c.usedInputs);
    EXPECT_EQ(int(p[0].outputs.size()), c.usedOutputs);
}

// Counts are clamped to the largest layout of 2 and 2, and negative counts become 0: 6 inputs give
// 2, -3 give 0. A missing input or output arrangement is refused with answer 1 and queues nothing.
INSTANTIATE_TEST_SUITE_P(Arrangements, ArrangementTest,
                         ::testing::Values(ArrangementCase{6, 2, 0, true, 2, 2}, ArrangementCase{2, 1, 0, true, 2, 1},
                                           ArrangementCase{0, 0, 0, true, 0, 0},
                                           ArrangementCase{-3, 1, 0, true, 0, 1},
                                           ArrangementCase{2, std::nullopt, 1, false, 0, 0},
                                           ArrangementCase{std::nullopt, 2, 1, false, 0, 0}));

// ---------------------------------------------------------------------------------------
// Slicing

struct SliceCase
{
    const char* name;
    int maxFramesInProcess;
    intptr_t blockSize; // <= 0: none set (the constructor's 128 holds)
    int frames;
    std::vector<int> slices;
};

class SliceTest : public ::testing::TestWithParam<SliceCase> {};

// Each slice must point into the host buffers at the running offset, so the client works on the
// host's memory directly, and every frame of the block is processed once.
TEST_P(SliceTest, ProcessReplacingHandsTheClientAdvancingSlices)
{
    const SliceCase& c = GetParam();
    Config config;
    config.maxFramesInProcess = c.maxFramesInProcess;
    Instance inst(config);
    if (c.blockSize > 0)
        inst.host.setBlockSize(c.blockSize);
    // Buffers get at least one frame, so zero and negative frame counts still have valid channel
    // pointers.
    auto in = channels(2, std::max(c.frames, 1), 0.01f, 0.001f);
    auto out = channels(2, std::max(c.frames, 1), -1.0f);
    inst.host.processReplacing(in, out, c.frames);
    const auto p = inst.journal().eventsOf(Event::process);
    ASSERT_EQ(p.size(), c.slices.size());
    int offset = 0;
    for (size_t k = 0; k < p.size(); ++k) {
        EXPECT_EQ(p[k].frames, c.slices[k]) << k;
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(p[k].inputs[size_t(ch)], in[size_t(ch)].data() + offset);
            EXPECT_EQ(p[k].outputs[size_t(ch)], out[size_t(ch)].data() + offset);
        }
        offset += c.slices[k];
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < c.frames; ++s)
            ASSERT_EQ(out[size_t(ch)][size_t(s)], expectedOutput(in[size_t(ch)][size_t(s)], ch)) << ch << " " << s;
}

// Cut1200: slices of at most 512 give 512, 512 and the remaining 176. With slicing on, zero frames
// make no client call; with it off (0), the client gets one call and a negative count reaches it
// as 0. BeyondBlockSize keeps the constructor's 128, so 300 frames become 128, 128 and 44.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SliceTest,
    ::testing::Values(SliceCase{"Cut1200", 512, 2048, 1200, {512, 512, 176}},
                      SliceCase{"Exact", 512, 512, 512, {512}}, SliceCase{"Small", 512, 512, 100, {100}},
                      SliceCase{"ZeroWithSlicing", 512, 512, 0, {}},
                      SliceCase{"ZeroWithoutSlicing", 0, 512, 0, {0}},
                      SliceCase{"NegativeWithoutSlicing", 0, 512, -5, {0}},
                      SliceCase{"WholeWithoutSlicing", 0, 2048, 1200, {1200}},
                      // More than the host promised: never more at once than the client was reset for.
                      SliceCase{"BeyondBlockSize", 512, -1, 300, {128, 128, 44}},
                      SliceCase{"BeyondBlockSizeWithoutSlicing", 0, 100, 250, {100, 100, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

// A block size of 0 is refused: the blocks go on at the last one.
TEST(Slicing, BlockSizeZeroLeavesTheBlocksAsTheyWere)
{
    Instance inst;
    // 0 is refused, so the reset keeps the default 128 and the 64 frames go through in one slice.
    inst.host.setBlockSize(0);
    auto in = channels(2, 64, 1.0f);
    auto out = channels(2, 64, 3.0f);
    inst.host.processReplacing(in, out, 64);
    const auto p = inst.journal().eventsOf(Event::process);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0].frames, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (float v : out[size_t(ch)])
            ASSERT_EQ(v, expectedOutput(1.0f, ch)) << ch;
    // The accumulating path must work after the refused size too: each output holds the 3.0
    // already there plus the processed sample.
    auto acc = channels(2, 64, 3.0f);
    inst.host.process(in, acc, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (float v : acc[size_t(ch)])
            ASSERT_EQ(v, 3.0f + expectedOutput(1.0f, ch)) << ch;
}

// ---------------------------------------------------------------------------------------
// process (accumulating) and processDoubleReplacing

struct AccumulateCase
{
    const char* name;
    intptr_t blockSize;
    int outputs; // used outputs, set through the speaker arrangement
    int frames;
};

class AccumulateTest : public ::testing::TestWithParam<AccumulateCase> {};

TEST_P(AccumulateTest, AddsTheProcessedSamplesToTheHostBuffers)
{
    const AccumulateCase& c = GetParam();
    Instance inst;
    inst.host.setBlockSize(c.blockSize);
    // Setting the outputs through the arrangement lets the test check that host channels past the
    // used count keep exactly what they held.
    inst.host.setSpeakerArrangement(2, c.outputs);
    auto in = channels(2, c.frames, 0.2f, 0.0005f);
    auto out = channels(2, c.frames, -0.5f, 0.003f);
    const auto before = out;
    inst.host.process(in, out, c.frames);
    for (int ch = 0; ch < 2; ++ch) {
        for (int s = 0; s < c.frames; ++s) {
            const float held = before[size_t(ch)][size_t(s)];
            // Used outputs gain the processed sample on top of their previous content; the others
            // must be left unchanged.
            const float want = ch < c.outputs ? held + expectedOutput(in[size_t(ch)][size_t(s)], ch) : held;
            ASSERT_EQ(out[size_t(ch)][size_t(s)], want) << ch << " " << s;
        }
    }
    int total = 0;
    for (const auto& e : inst.journal().eventsOf(Event::process)) {
        // Each slice stays within both the block size and 512, and together the slices cover the
        // block exactly once.
        EXPECT_LE(e.frames, std::min<int>(int(c.blockSize), 512));
        total += e.frames;
    }
    EXPECT_EQ(total, c.frames);
}

// SlicedByTheClient has a block size of 2048, but its 1500 frames still arrive in slices bounded
// by 512.
INSTANTIATE_TEST_SUITE_P(Blocks, AccumulateTest,
                         ::testing::Values(AccumulateCase{"TwoOutputs", 256, 2, 256},
                                           AccumulateCase{"OneOutput", 256, 1, 200},
                                           AccumulateCase{"NoOutput", 256, 0, 256},
                                           AccumulateCase{"SlicedByTheClient", 2048, 2, 1500},
                                           // beyond the block size: processed in pieces of the scratch channels
                                           AccumulateCase{"BeyondBlockSize", 100, 2, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DoubleCase
{
    const char* name;
    intptr_t blockSize;
    int inputs;
    int outputs;
    int frames;
};

class DoubleTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleTest, ConvertsThroughFloatAndLeavesUnusedOutputs)
{
    const DoubleCase& c = GetParam();
    Instance inst;
    inst.host.setBlockSize(c.blockSize);
    inst.host.setSpeakerArrangement(c.inputs, c.outputs);
    // Steps of 1e-9 are below float precision: the conversion shows in the results.
    auto in = doubleChannels(2, c.frames, 0.1, 1e-9 + 1.0 / 3000.0);
    auto out = doubleChannels(2, c.frames, 42.0);
    inst.host.processDoubleReplacing(in, out, c.frames);

    for (int ch = 0; ch < 2; ++ch) {
        for (int s = 0; s < c.frames; ++s) {
            // 42.0 marks outputs that the arrangement left unused; they must still hold it
            // afterwards.
            double want = 42.0;
            if (ch < c.outputs) {
                // The expected result passes the input through float first; with a mono input the
                // one input feeds every used output, and with no input the client sees 0.
                const float x = c.inputs > 0 ? float(in[size_t(ch % c.inputs)][size_t(s)]) : 0.0f;
                want = double(expectedOutput(x, ch));
            }
            ASSERT_EQ(out[size_t(ch)][size_t(s)], want) << ch << " " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DoubleTest,
                         ::testing::Values(DoubleCase{"Stereo", 512, 2, 2, 512}, DoubleCase{"MonoOut", 512, 2, 1, 300},
                                           DoubleCase{"MonoIn", 512, 1, 2, 300},
                                           DoubleCase{"Sliced", 4096, 2, 2, 1500},
                                           DoubleCase{"BeyondBlockSize", 64, 2, 2, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Parameters through setParameter and getParameter

TEST(Parameters, OutOfRangeIndicesChangeNothingAndAnswerZero)
{
    Instance inst;
    const int n = inst.host.effect()->numParams;
    std::vector<float> before;
    for (int i = 0; i < n; ++i)
        before.push_back(inst.host.getParameter(i));
    // Negative, one-past-the-end, far-beyond and the smallest 32-bit index are all ignored on
    // write and read back as 0.
    for (int32_t bad : {-1, n, n + 100, INT32_MIN}) {
        inst.host.setParameter(bad, 0.9f);
        EXPECT_EQ(inst.host.getParameter(bad), 0.0f) << bad;
    }
    // None of the bad writes touched a valid parameter.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(inst.host.getParameter(i), before[size_t(i)]);
    inst.host.setParameter(2, 0.75f);
    EXPECT_FLOAT_EQ(inst.host.getParameter(2), 0.75f);
    // Host writes are not echoed back as automation.
    EXPECT_TRUE(inst.host.edits().empty());
}

TEST(Parameters, FailingGetAnswersZero)
{
    Instance inst;
    inst.host.setParameter(1, 0.4f);
    // Once the parameter's host read fails, getParameter answers 0 instead of the 0.4 that was
    // written.
    static_cast<TestParameter&>(inst.client().param(1)).failGetForHost = true;
    EXPECT_EQ(inst.host.getParameter(1), 0.0f);
}

// ---------------------------------------------------------------------------------------
// Failures and the floating-point state

TEST(Failures, AnErrorEndsOnlyThatCallback)
{
    Config config;
    config.throwInProcessCall = 2; // the second slice of the first block
    Instance inst(config);
    // With a block size of 2048, the 1200 frames are cut at 512, so the failure hits the slice
    // that starts at frame 512.
    inst.host.setBlockSize(2048);
    auto in = channels(2, 1200, 0.3f, 0.001f);
    // Outputs start at 9, so the zeroing of the unprocessed part can be told apart from untouched
    // memory.
    auto out = channels(2, 1200, 9.0f);
    inst.host.processReplacing(in, out, 1200);
    // The first slice was written, the rest is silence rather than what it held.
    EXPECT_EQ(out[0][0], expectedOutput(in[0][0], 0));
    EXPECT_EQ(out[0][511], expectedOutput(in[0][511], 0));
    EXPECT_EQ(out[0][512], 0.0f);
    EXPECT_EQ(out[1][1199], 0.0f);
    // The next callback runs normally.
    inst.host.processReplacing(in, out, 1200);
    // The failing call number is already past, so all 1200 frames of the second callback are
    // processed.
    for (int s = 0; s < 1200; ++s)
        ASSERT_EQ(out[1][size_t(s)], expectedOutput(in[1][size_t(s)], 1));
}

TEST(Failures, AFailedResetStopsProcessingUntilTheNextResetSucceeds)
{
    Config config;
    // The second reset call fails; the first is the initial reset at the first callback.
    config.throwInResetCall = 2;
    Instance inst(config);
    auto in = channels(2, 64, 0.25f);
    auto out = channels(2, 64, 5.0f);
    inst.host.processReplacing(in, out, 64);
    ASSERT_EQ(inst.journal().eventsOf(Event::process).size(), 1u);
    inst.host.setSampleRate(96000.0f); // this reset fails
    inst.host.processReplacing(in, out, 64);
    // The failed reset means no process call for this block, and all outputs are zeroed over the
    // 5.0 they held.
    EXPECT_EQ(inst.journal().eventsOf(Event::process).size(), 1u);
    for (auto& c : out)
        for (float v : c)
            ASSERT_EQ(v, 0.0f);
    // Without a client reset for it nothing is processed: silence.
    out = channels(2, 64, 5.0f);
    inst.host.processReplacing(in, out, 64);
    EXPECT_EQ(inst.journal().eventsOf(Event::process).size(), 1u);
    for (auto& c : out)
        for (float v : c)
            ASSERT_EQ(v, 0.0f);
    // Setting the same rate again queues a new reset, which succeeds and lets processing resume in
    // the same callback.
    inst.host.setSampleRate(96000.0f);
    inst.host.processReplacing(in, out, 64);
    EXPECT_EQ(inst.journal().eventsOf(Event::process).size(), 2u);
    EXPECT_EQ(resets(inst.journal()).back().sampleRate, 96000.0);
    EXPECT_EQ(out[0][0], expectedOutput(0.25f, 0));
}

class FPStateTest : public ::testing::TestWithParam<int> {};

// Each callback runs with the plug-in's state and gives the host's back, also when the
// client fails inside it.
TEST_P(FPStateTest, CallbacksSetAndRestoreTheFloatingPointState)
{
    Config config;
    // Case 3 repeats case 0 with the first process call throwing, to show the state is restored on
    // the error path too.
    config.throwInProcessCall = GetParam() == 3 ? 1 : 0;
    Instance inst(config);
    inst.host.setBlockSize(64);
    auto in = channels(2, 64);
    auto out = channels(2, 64);
    auto din = doubleChannels(2, 64);
    auto dout = doubleChannels(2, 64);
    const uint32_t hostMXCSR = 0x1F80 | 0x6000; // round toward zero, no flushing
    const uint16_t hostX87 = 0x0C7F;            // round toward zero
    const uint32_t savedMXCSR = getMXCSR();
    const uint16_t savedX87 = getX87ControlWord();
    setMXCSR(hostMXCSR);
    setX87ControlWord(hostX87);
    // Cases 0 to 2 are the three audio callbacks, 4 opens the editor through the dispatcher, and 5
    // writes and reads a parameter.
    switch (GetParam()) {
    case 0:
        inst.host.processReplacing(in, out, 64);
        break;
    case 1:
        inst.host.process(in, out, 64);
        break;
    case 2:
        inst.host.processDoubleReplacing(din, dout, 64);
        break;
    case 3:
        inst.host.processReplacing(in, out, 64);
        break;
    case 4:
        inst.host.dispatch(effEditOpen, 0, 0, nullptr);
        break;
    case 5:
        inst.host.setParameter(0, 0.5f);
        inst.host.getParameter(0);
        break;
    }
    const uint32_t afterMXCSR = getMXCSR();
    const uint16_t afterX87 = getX87ControlWord();
    setMXCSR(savedMXCSR);
    setX87ControlWord(savedX87);
    EXPECT_EQ(afterMXCSR & 0xFFC0u, hostMXCSR & 0xFFC0u); // exception flags may differ
    // The x87 control word is compared in full.
    EXPECT_EQ(afterX87, hostX87);
    // Every client event was recorded with the plug-in's MXCSR control bits, whichever callback
    // led to it.
    for (const auto& e : inst.journal().events())
        EXPECT_EQ(e.mxcsr & 0xFFC0u, FPControlGuard::kMXCSR & 0xFFC0u) << e.kind;
    if (GetParam() == 4) {
        // The host was asked for its product text with the plug-in's state set.
        const auto calls = inst.host.callsOf(audioMasterGetProductString);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].mxcsr & 0xFFC0u, FPControlGuard::kMXCSR & 0xFFC0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Callbacks, FPStateTest, ::testing::Range(0, 6));

// ---------------------------------------------------------------------------------------
// Tear-down

TEST(Close, DestroysTheClientThenTheEditorThenEveryParameter)
{
    Config config;
    config.numParams = 3;
    // The journal is copied out of the config so its events can still be read after the instance
    // goes out of scope.
    auto journal = config.journal;
    {
        Instance inst(config);
        ERect* rect = nullptr;
        // Getting the editor rect, processing once and saving a chunk both ways put the instance
        // in use before close; clearing the journal afterwards leaves only the tear-down events.
        ASSERT_EQ(inst.host.dispatch(effEditGetRect, 0, 0, &rect), 1);
        auto in = channels(2, 32);
        auto out = channels(2, 32);
        inst.host.processReplacing(in, out, 32);
        inst.host.getChunk(true);
        inst.host.getChunk(false);
        journal->clear();
        inst.host.close();
        EXPECT_FALSE(inst.host.loaded());
    }
    const auto events = journal->events();
    // Exactly five events: the client is released first, then the editor graphics, then parameters
    // 0, 1 and 2 in index order.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, Event::clientReleased);
    EXPECT_EQ(events[1].kind, Event::graphicsDestroyed);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[size_t(2 + i)].kind, Event::parameterDestroyed);
        EXPECT_EQ(events[size_t(2 + i)].index, i);
    }
}

TEST(Close, AnswersZeroAndReleasesTheInstance)
{
    Config config;
    auto journal = config.journal;
    vsthost::Host host;
    // Loading through createInstance with the host's callback and then closing must answer 0 and
    // release the client exactly once.
    ASSERT_TRUE(host.load([&](HostCallbackFunction cb) { return createInstance(config, cb); }));
    EXPECT_EQ(host.close(), 0);
    EXPECT_EQ(journal->eventsOf(Event::clientReleased).size(), 1u);
}

} // namespace
} // namespace vsttest
