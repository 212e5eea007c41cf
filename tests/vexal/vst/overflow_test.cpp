// A push onto a full set-up queue never waits: on the audio thread the waiting messages
// are applied first, on other threads set-up changes are coalesced into one pending
// change and MIDI events are dropped and counted.

#include "testclient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vsttest {
namespace {

using namespace vexal;

constexpr int kCapacity = int(VSTClient::kQueueCapacity);

void runBlock(Instance& inst, int frames = 16)
{
    auto in = channels(2, frames, 0.5f);
    auto out = channels(2, frames);
    inst.host.processReplacing(in, out, frames);
}

std::vector<VstMidiEvent> numberedMidi(int count)
{
    std::vector<VstMidiEvent> events;
    for (int i = 0; i < count; ++i)
        events.push_back(vsthost::Host::midiEvent(i, 0x90, uint8_t(i % 128), 64));
    return events;
}

void expectNumberedMidi(const std::vector<Event>& midi, int count)
{
    ASSERT_EQ(int(midi.size()), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(midi[size_t(i)].midiMessage.deltaFrames, i);
}

class AudioThreadMidiTest : public ::testing::TestWithParam<int> {};

TEST_P(AudioThreadMidiTest, EveryEventIsKeptInOrder)
{
    const int n = GetParam();
    Instance inst;
    runBlock(inst); // this thread is the audio thread from now on
    inst.journal().clear();
    EXPECT_EQ(inst.host.sendMidi(numberedMidi(n)), 1);
    // Each time the queue was full its messages were applied during the call.
    const int early = kCapacity * ((n - 1) / kCapacity);
    EXPECT_EQ(int(inst.journal().eventsOf(Event::midi).size()), early);
    runBlock(inst);
    expectNumberedMidi(inst.journal().eventsOf(Event::midi), n);
    EXPECT_EQ(inst.vst().droppedMidiEvents(), 0u);
    EXPECT_EQ(inst.journal().events().back().kind, Event::process);
}

INSTANTIATE_TEST_SUITE_P(Counts, AudioThreadMidiTest, ::testing::Values(kCapacity, kCapacity + 1, 600, 3 * kCapacity));

TEST(Overflow, SetupOnTheAudioThreadIsAppliedInFull)
{
    Instance inst;
    runBlock(inst);
    inst.journal().clear();
    const int n = 2 * kCapacity + 10;
    for (int i = 0; i < n; ++i)
        inst.host.setSampleRate(float(1000 + i));
    runBlock(inst);
    const auto r = inst.journal().eventsOf(Event::reset);
    ASSERT_EQ(int(r.size()), n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(r[size_t(i)].sampleRate, double(1000 + i));
}

TEST(Overflow, SetupElsewhereIsCoalescedIntoTheFinalState)
{
    Instance inst; // no audio callback yet: no thread can drain
    const int n = kCapacity + 50;
    for (int i = 0; i < n; ++i)
        inst.host.setSampleRate(float(1000 + i));
    inst.host.setBlockSize(333);
    runBlock(inst);
    const auto r = inst.journal().eventsOf(Event::reset);
    // The constructor's reset and the queued changes, then one for the rest.
    ASSERT_EQ(int(r.size()), kCapacity + 1);
    EXPECT_EQ(r[0].sampleRate, 44100.0);
    for (size_t i = 2; i < r.size(); ++i)
        EXPECT_GT(r[i].sampleRate, r[i - 1].sampleRate) << i;
    EXPECT_EQ(r.back().sampleRate, double(1000 + n - 1));
    EXPECT_EQ(r.back().frames, 333);
    // Afterwards the queue is used again.
    inst.journal().clear();
    inst.host.setBlockSize(64);
    runBlock(inst);
    const auto later = inst.journal().eventsOf(Event::reset);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].frames, 64);
}

TEST(Overflow, ACoalescedChangeKeepsAnIOChange)
{
    Instance inst;
    for (int i = 0; i < kCapacity; ++i)
        inst.host.setSampleRate(float(2000 + i));
    inst.host.setSpeakerArrangement(1, 1); // coalesced
    inst.host.setSampleRate(48000.0f);     // merged into it
    auto in = channels(2, 16, 0.5f);
    auto out = channels(2, 16, -3.0f);
    inst.host.processReplacing(in, out, 16);
    const auto r = inst.journal().eventsOf(Event::reset);
    EXPECT_EQ(r.back().sampleRate, 48000.0);
    EXPECT_EQ(r.back().numInputs, 1);
    EXPECT_EQ(r.back().numOutputs, 1);
    EXPECT_TRUE(inst.client().outputPin(0).isActive());
    EXPECT_FALSE(inst.client().outputPin(1).isActive());
    const auto p = inst.journal().eventsOf(Event::process);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].outputs.size(), 1u);
    EXPECT_EQ(out[1][0], -3.0f);
}

TEST(Overflow, MidiElsewhereIsKeptWhenNoCallbackRuns)
{
    Instance inst;
    runBlock(inst); // the audio thread is this one, the queue is empty
    inst.journal().clear();
    const int n = 2 * kCapacity + 44;
    std::thread other([&] { EXPECT_EQ(inst.host.sendMidi(numberedMidi(n)), 1); });
    other.join();
    runBlock(inst);
    expectNumberedMidi(inst.journal().eventsOf(Event::midi), n);
    EXPECT_EQ(inst.vst().droppedMidiEvents(), 0u);
}

TEST(Overflow, MidiElsewhereDuringACallbackIsDroppedAndCounted)
{
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    bool holdNextBlock = false;
    Config config;
    config.onProcess = [&] {
        std::unique_lock<std::mutex> lock(m);
        if (!holdNextBlock)
            return;
        holdNextBlock = false;
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    Instance inst(config);
    runBlock(inst);
    inst.journal().clear();
    {
        std::lock_guard<std::mutex> lock(m);
        holdNextBlock = true;
    }
    // The audio callback runs on a thread of its own and stays inside processAudio while
    // this thread sends more events than the queue holds.
    std::thread audio([&] { runBlock(inst); });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    const int n = kCapacity + 44;
    EXPECT_EQ(inst.host.sendMidi(numberedMidi(n)), 1);
    EXPECT_EQ(inst.vst().droppedMidiEvents(), uint64_t(n - kCapacity));
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    audio.join();
    runBlock(inst);
    expectNumberedMidi(inst.journal().eventsOf(Event::midi), kCapacity);
}

TEST(Overflow, AudioThreadMidiWaitsBehindACoalescedChange)
{
    Instance inst;
    runBlock(inst);
    inst.journal().clear();
    std::thread setup([&] {
        for (int i = 0; i < kCapacity + 5; ++i)
            inst.host.setSampleRate(float(3000 + i));
    });
    setup.join();
    // On the audio thread: the queue and the pending change are applied before the event.
    EXPECT_EQ(inst.host.sendMidi(numberedMidi(1)), 1);
    runBlock(inst);
    const auto events = inst.journal().events();
    ASSERT_GE(events.size(), 3u);
    const Event& lastReset = events[events.size() - 3];
    EXPECT_EQ(lastReset.kind, Event::reset);
    EXPECT_EQ(lastReset.sampleRate, double(3000 + kCapacity + 4));
    EXPECT_EQ(events[events.size() - 2].kind, Event::midi);
    EXPECT_EQ(events.back().kind, Event::process);
    EXPECT_EQ(int(inst.journal().eventsOf(Event::reset).size()), kCapacity + 1);
}

} // namespace
} // namespace vsttest
