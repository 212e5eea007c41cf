// A push onto a full set-up queue never waits and applies nothing: what comes next waits
// in order behind the queue, set-up changes merged, MIDI events kept unless an audio
// callback runs at that moment (then they are dropped and counted). Messages are applied
// only inside audio callbacks, which never wait, whichever thread makes them.

#include "queuehold.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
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
    runBlock(inst); // the host sends events between two callbacks on this thread
    inst.journal().clear();
    EXPECT_EQ(inst.host.sendMidi(numberedMidi(n)), 1);
    EXPECT_TRUE(inst.journal().events().empty()) << "applied outside an audio callback";
    runBlock(inst);
    expectNumberedMidi(inst.journal().eventsOf(Event::midi), n);
    EXPECT_EQ(inst.vst().droppedMidiEvents(), 0u);
    EXPECT_EQ(inst.journal().events().back().kind, Event::process);
}

INSTANTIATE_TEST_SUITE_P(Counts, AudioThreadMidiTest, ::testing::Values(kCapacity, kCapacity + 1, 600, 3 * kCapacity));

TEST(Overflow, SetupBetweenCallbacksIsCoalescedBehindTheQueue)
{
    Instance inst;
    runBlock(inst);
    inst.journal().clear();
    const int n = 2 * kCapacity + 10;
    for (int i = 0; i < n; ++i)
        inst.host.setSampleRate(float(1000 + i));
    EXPECT_TRUE(inst.journal().events().empty()) << "applied outside an audio callback";
    runBlock(inst);
    const auto r = inst.journal().eventsOf(Event::reset);
    ASSERT_EQ(int(r.size()), kCapacity + 1);
    for (int i = 0; i < kCapacity; ++i)
        ASSERT_EQ(r[size_t(i)].sampleRate, double(1000 + i));
    EXPECT_EQ(r.back().sampleRate, double(1000 + n - 1));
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

TEST(Overflow, MidiWaitsBehindACoalescedChangeAndAheadOfTheNextOne)
{
    Instance inst;
    runBlock(inst);
    inst.journal().clear();
    std::thread setup([&] {
        for (int i = 0; i < kCapacity + 5; ++i)
            inst.host.setSampleRate(float(3000 + i));
    });
    setup.join();
    EXPECT_EQ(inst.host.sendMidi(numberedMidi(1)), 1);
    inst.host.setBlockSize(77); // behind the event: not merged into the change before it
    runBlock(inst);
    const auto events = inst.journal().events();
    ASSERT_EQ(int(events.size()), kCapacity + 4);
    const Event& merged = events[size_t(kCapacity)];
    EXPECT_EQ(merged.kind, Event::reset);
    EXPECT_EQ(merged.sampleRate, double(3000 + kCapacity + 4));
    EXPECT_EQ(merged.frames, 128);
    EXPECT_EQ(events[size_t(kCapacity) + 1].kind, Event::midi);
    EXPECT_EQ(events[size_t(kCapacity) + 2].kind, Event::reset);
    EXPECT_EQ(events[size_t(kCapacity) + 2].frames, 77);
    EXPECT_EQ(events.back().kind, Event::process);
    // Once taken, the queue is used again.
    inst.journal().clear();
    inst.host.setBlockSize(64);
    inst.host.sendMidi(numberedMidi(2));
    runBlock(inst);
    const auto later = inst.journal().events();
    ASSERT_EQ(later.size(), 4u);
    EXPECT_EQ(later[0].kind, Event::reset);
    EXPECT_EQ(later[1].kind, Event::midi);
    EXPECT_EQ(later[2].kind, Event::midi);
}

// A host that sends events without making audio callbacks: the list behind the queue is
// bounded for events, never for the set-up that follows them.
TEST(Overflow, MidiBeyondTheOverflowIsDroppedButSetupIsKept)
{
    Instance inst;
    runBlock(inst);
    inst.journal().clear();
    const int kept = kCapacity + int(VSTClient::kOverflowCapacity);
    EXPECT_EQ(inst.host.sendMidi(numberedMidi(kept + 10)), 1);
    EXPECT_EQ(inst.vst().droppedMidiEvents(), 10u);
    inst.host.setBlockSize(99);
    runBlock(inst);
    const auto events = inst.journal().events();
    ASSERT_EQ(int(events.size()), kept + 2);
    expectNumberedMidi(inst.journal().eventsOf(Event::midi), kept);
    EXPECT_EQ(events[size_t(kept)].kind, Event::reset);
    EXPECT_EQ(events[size_t(kept)].frames, 99);
}

// A host thread that sends MIDI onto a full queue used to apply the queue itself, resets
// included, while an audio callback on another thread spun until it was done. Here a reset
// made off the audio callback blocks until the test has seen whether the callback returns.
// The waits are bounded only so that a binding that hangs fails instead of stalling the
// run; a sound binding passes whatever the machine's load.
TEST(Overflow, ACallbackNeverWaitsForASender)
{
    constexpr auto kHangGuard = std::chrono::seconds(120);
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    bool resetOffCallback = false;
    bool senderDone = false;
    std::thread::id audioThread;
    Config config;
    config.onReset = [&] {
        std::unique_lock<std::mutex> lock(m);
        if (std::this_thread::get_id() == audioThread)
            return;
        resetOffCallback = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    Instance inst(config);
    for (int i = 1; i < kCapacity; ++i) // the constructor's reset is queued already
        inst.host.setSampleRate(float(5000 + i));
    std::thread sender([&] {
        inst.host.sendMidi(numberedMidi(10));
        std::lock_guard<std::mutex> lock(m);
        senderDone = true;
        cv.notify_all();
    });
    bool senderWaited = false;
    bool faultShown = false;
    {
        // The sender is through, or stuck in a reset of its own; anything else means that
        // it waits for room (the callback below then drains the queue and frees it).
        std::unique_lock<std::mutex> lock(m);
        senderWaited = !cv.wait_for(lock, kHangGuard, [&] { return senderDone || resetOffCallback; });
        faultShown = senderWaited || resetOffCallback;
    }

    std::promise<std::thread::id> started;
    auto audioReady = started.get_future();
    std::promise<void> finished;
    auto audioDone = finished.get_future();
    std::thread audio([&] {
        {
            std::lock_guard<std::mutex> lock(m);
            audioThread = std::this_thread::get_id();
        }
        started.set_value(audioThread);
        runBlock(inst);
        finished.set_value();
    });
    const std::thread::id audioId = audioReady.get();
    // Once the sender has shown a fault the test fails anyway: a short look at the
    // callback is enough to say whether it waits too.
    const auto bound = faultShown ? std::chrono::seconds(1) : std::chrono::seconds(kHangGuard);
    const bool callbackReturned = audioDone.wait_for(bound) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(m);
        released = true;
    }
    cv.notify_all();
    sender.join();
    audio.join();
    EXPECT_FALSE(senderWaited) << "the sender waited for room in the queue";
    EXPECT_TRUE(callbackReturned) << "the audio callback waited for the sending thread";
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_FALSE(resetOffCallback) << "a reset ran outside the audio callback";
    }

    // Everything was applied by the one callback, on its thread.
    const auto resets = inst.journal().eventsOf(Event::reset);
    ASSERT_EQ(int(resets.size()), kCapacity);
    for (const Event& e : resets)
        EXPECT_EQ(e.thread, audioId);
    const auto midi = inst.journal().eventsOf(Event::midi);
    expectNumberedMidi(midi, 10);
    for (const Event& e : midi)
        EXPECT_EQ(e.thread, audioId);
    EXPECT_EQ(inst.vst().droppedMidiEvents(), 0u);
}

struct HeldPush
{
    std::string name;
    SetupQueue::Pause point;
    bool queueFull; // the held change goes behind a full queue
};

class HeldPushTest : public ::testing::TestWithParam<HeldPush> {};

// A host thread is held inside its push of a set-up change, at each point of it, as a
// preemption would hold it. An audio callback on another thread meanwhile returns without
// waiting for it, and the change is applied by the next callback once the sender goes on.
TEST_P(HeldPushTest, ACallbackNeverWaitsForASenderHeldInsideThePush)
{
    const HeldPush& c = GetParam();
    Instance inst;
    runBlock(inst);
    // The callback has a change to take ahead of the held one.
    const int changes = c.queueFull ? kCapacity : 1;
    for (int i = 0; i < changes; ++i)
        inst.host.setBlockSize(100 + i);
    Hold hold(inst.vst().setupQueue(), c.point);
    std::thread sender([&] {
        hold.armThisThread();
        inst.host.setSampleRate(48000.0f);
    });
    ASSERT_TRUE(hold.waitHeld()) << "the sender never reached that point";

    std::promise<void> finished;
    auto audioDone = finished.get_future();
    std::thread audio([&] {
        runBlock(inst);
        finished.set_value();
    });
    const bool callbackReturned = audioDone.wait_for(kHangGuard) == std::future_status::ready;
    const std::thread::id senderId = sender.get_id();
    hold.release();
    audio.join();
    sender.join();
    EXPECT_TRUE(callbackReturned) << "the audio callback waited for the held sender";

    runBlock(inst);
    const auto resets = inst.journal().eventsOf(Event::reset);
    ASSERT_FALSE(resets.empty());
    EXPECT_EQ(resets.back().sampleRate, 48000.0);
    EXPECT_EQ(resets.back().thread, std::this_thread::get_id());
    EXPECT_EQ(resets.back().frames, 100 + changes - 1);
    for (const Event& e : resets)
        EXPECT_NE(e.thread, senderId) << "a reset ran on the sender's thread";
}

INSTANTIATE_TEST_SUITE_P(
    Points, HeldPushTest,
    ::testing::Values(HeldPush{"BeforeItClaims", SetupQueue::Pause::beforeClaim, false},
                      HeldPush{"AfterItClaimed", SetupQueue::Pause::claimed, false},
                      HeldPush{"BeforeItPublishes", SetupQueue::Pause::stored, false},
                      HeldPush{"HoldingTheListBehindAFullQueue", SetupQueue::Pause::overflowLocked, true}),
    [](const ::testing::TestParamInfo<HeldPush>& info) { return info.param.name; });

// Hosts move an instance between the threads of their process graph from block to block.
TEST(Overflow, CallbacksFromSeveralThreadsInTurn)
{
    Instance inst;
    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        // Every third round overflows the queue, with set-up changes and events mixed.
        const int changes = round % 3 == 2 ? kCapacity + 20 : 2;
        for (int i = 0; i < changes; ++i) {
            inst.host.setBlockSize(64 + round);
            inst.host.sendMidi({vsthost::Host::midiEvent(round, 0x90, uint8_t(i % 128), 1)});
        }
        std::thread::id blockThread;
        std::thread audio([&] {
            blockThread = std::this_thread::get_id();
            runBlock(inst);
        });
        audio.join();
        const auto events = inst.journal().events();
        inst.journal().clear();
        ASSERT_EQ(int(events.size()), 2 * changes + (round == 0 ? 2 : 1)) << round;
        ASSERT_EQ(events.back().kind, Event::process);
        int midi = 0;
        for (size_t k = 0; k + 1 < events.size(); ++k) {
            const Event& e = events[k];
            EXPECT_EQ(e.thread, blockThread) << round;
            if (e.kind == Event::midi) {
                EXPECT_EQ(e.midiMessage.deltaFrames, round);
                EXPECT_EQ(uint8_t(e.midiMessage.data[1]), uint8_t(midi % 128)) << round;
                ++midi;
                // Every event follows the set-up change that was sent just before it.
                ASSERT_GT(k, 0u);
                EXPECT_EQ(events[k - 1].kind, Event::reset);
                EXPECT_EQ(events[k - 1].frames, 64 + round);
            }
        }
        EXPECT_EQ(midi, changes) << round;
        EXPECT_EQ(events.back().thread, blockThread);
    }
    EXPECT_EQ(inst.vst().droppedMidiEvents(), 0u);
}

} // namespace
} // namespace vsttest
