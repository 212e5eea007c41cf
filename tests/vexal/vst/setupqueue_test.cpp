// The set-up queue on its own: messages come out in the order they went in, what does not
// fit waits behind the queue (set-up merged, MIDI kept unless an audio callback runs), a
// message whose application fails is used up without holding back the ones behind it,
// and an empty queue hands nothing. The thread tests run under ThreadSanitizer in the CI.

#include "queuehold.h"
#include "vexal/vst/setupqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vsttest {
namespace {

using namespace vexal;

constexpr int kCapacity = int(SetupQueue::kCapacity);
constexpr int kOverflowCapacity = int(SetupQueue::kOverflowCapacity);

Message setup(int32_t frames, Message::Type type = Message::Type::resetState, int32_t inputs = 2, int32_t outputs = 2)
{
    Message m;
    m.type = type;
    m.maxFrames = frames;
    m.sampleRate = 44100.0f + float(frames);
    m.usedInputs = inputs;
    m.usedOutputs = outputs;
    return m;
}

Message midi(int32_t n, uint8_t tag = 0x90)
{
    Message m;
    m.type = Message::Type::midi;
    m.midiMessage.deltaFrames = n;
    m.midiMessage.data[0] = tag;
    m.midiMessage.data[1] = uint8_t(n % 128);
    m.midiMessage.data[2] = 64;
    m.midiMessage.detune = int8_t(n % 50);
    return m;
}

::testing::AssertionResult same(const Message& a, const Message& b)
{
    const bool rates = a.sampleRate == b.sampleRate || (std::isnan(a.sampleRate) && std::isnan(b.sampleRate));
    const MidiMessage& x = a.midiMessage;
    const MidiMessage& y = b.midiMessage;
    if (a.type == b.type && a.maxFrames == b.maxFrames && rates && a.usedInputs == b.usedInputs &&
        a.usedOutputs == b.usedOutputs && x.deltaFrames == y.deltaFrames && x.detune == y.detune &&
        std::equal(std::begin(x.data), std::end(x.data), std::begin(y.data)))
        return ::testing::AssertionSuccess();
    auto text = [](const Message& m) {
        return "{type " + std::to_string(int(m.type)) + ", frames " + std::to_string(m.maxFrames) + ", rate " +
               std::to_string(m.sampleRate) + ", io " + std::to_string(m.usedInputs) + "/" +
               std::to_string(m.usedOutputs) + ", delta " + std::to_string(m.midiMessage.deltaFrames) + "}";
    };
    return ::testing::AssertionFailure() << text(a) << " != " << text(b);
}

void expectSame(const std::vector<Message>& got, const std::vector<Message>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(same(got[i], expected[i])) << "message " << i;
}

// What one audio callback's call hands over.
std::vector<Message> applyWaiting(SetupQueue& queue)
{
    std::vector<Message> applied;
    queue.applyWaiting([&](const Message& m) { applied.push_back(m); });
    return applied;
}

TEST(SetupQueue, AnEmptyQueueHandsNothing)
{
    SetupQueue queue;
    int calls = 0;
    queue.applyWaiting([&](const Message&) { ++calls; });
    {
        SetupQueue::InCallback inCallback(queue);
        queue.applyWaiting([&](const Message&) { ++calls; });
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(queue.droppedMidiEvents(), 0u);
}

TEST(SetupQueue, HandsOutEveryMessageInPushOrderOnce)
{
    SetupQueue queue;
    std::vector<Message> pushed{Message{}}; // the default record, NaN rate included
    for (int i = 1; i < kCapacity; ++i) {
        switch (i % 3) {
        case 0:
            pushed.push_back(setup(i));
            break;
        case 1:
            pushed.push_back(midi(i));
            break;
        default:
            pushed.push_back(setup(i, Message::Type::changedIO, i % 2, 1));
            break;
        }
    }
    for (const Message& m : pushed)
        queue.push(m);
    expectSame(applyWaiting(queue), pushed);
    EXPECT_TRUE(applyWaiting(queue).empty());
    EXPECT_EQ(queue.droppedMidiEvents(), 0u);
}

// ---------------------------------------------------------------------------------------
// Behind a full queue

struct Push
{
    Message message;
    bool duringCallback = false; // pushed while an audio callback runs on another thread
};

struct OverflowCase
{
    std::string name;
    std::vector<Push> pushes;
    std::vector<Message> applied; // by the next callback, in order
    uint64_t dropped = 0;
};

// n set-up messages with frames first, first + 1, ...
void addSetups(OverflowCase& c, int n, int first = 0)
{
    for (int i = 0; i < n; ++i) {
        c.pushes.push_back({setup(first + i)});
        c.applied.push_back(setup(first + i));
    }
}

std::vector<OverflowCase> overflowCases()
{
    std::vector<OverflowCase> cases;
    {
        OverflowCase c;
        c.name = "SetupIsMergedIntoTheLastOne";
        addSetups(c, kCapacity);
        for (int i = 0; i < 50; ++i)
            c.pushes.push_back({setup(1000 + i)});
        c.applied.push_back(setup(1049));
        cases.push_back(c);
    }
    {
        OverflowCase c;
        c.name = "AMergeKeepsAnIOChangeAndTheLaterFields";
        addSetups(c, kCapacity);
        c.pushes.push_back({setup(600, Message::Type::resetState, 2, 2)});
        c.pushes.push_back({setup(601, Message::Type::changedIO, 1, 1)});
        c.pushes.push_back({setup(602, Message::Type::resetState, 0, 2)});
        c.applied.push_back(setup(602, Message::Type::changedIO, 0, 2));
        cases.push_back(c);
    }
    {
        OverflowCase c;
        c.name = "SetupIsNotMergedAcrossAnEvent";
        addSetups(c, kCapacity);
        for (const Message& m : {setup(800), midi(0), setup(801), setup(802)})
            c.pushes.push_back({m});
        for (const Message& m : {setup(800), midi(0), setup(802)})
            c.applied.push_back(m);
        cases.push_back(c);
    }
    {
        OverflowCase c;
        c.name = "MidiIsKeptUpToItsBoundAndSetupBeyondIt";
        for (int i = 0; i < kCapacity + kOverflowCapacity + 10; ++i) {
            c.pushes.push_back({midi(i)});
            if (i < kCapacity + kOverflowCapacity)
                c.applied.push_back(midi(i));
        }
        c.pushes.push_back({setup(99)});
        c.applied.push_back(setup(99));
        c.dropped = 10;
        cases.push_back(c);
    }
    {
        // Its sender is not the thread that makes the next callback: an event that cannot
        // be queued at once is dropped, a set-up change waits all the same.
        OverflowCase c;
        c.name = "MidiDuringACallbackIsDroppedWhenItCannotBeQueued";
        c.pushes.push_back({midi(0), true});
        c.applied.push_back(midi(0));
        addSetups(c, kCapacity - 1);
        c.pushes.push_back({midi(1), true});
        c.pushes.push_back({setup(700), true});
        c.pushes.push_back({midi(2), true});
        c.pushes.push_back({midi(3)});
        c.applied.push_back(setup(700));
        c.applied.push_back(midi(3));
        c.dropped = 2;
        cases.push_back(c);
    }
    return cases;
}

class OverflowCaseTest : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(OverflowCaseTest, WaitsInOrderBehindTheQueue)
{
    const OverflowCase& c = GetParam();
    SetupQueue queue;
    for (const Push& p : c.pushes) {
        if (p.duringCallback) {
            SetupQueue::InCallback inCallback(queue);
            queue.push(p.message);
        } else {
            queue.push(p.message);
        }
    }
    EXPECT_EQ(queue.droppedMidiEvents(), c.dropped);
    {
        SetupQueue::InCallback inCallback(queue);
        expectSame(applyWaiting(queue), c.applied);
    }
    EXPECT_TRUE(applyWaiting(queue).empty());
    // Once taken, the queue is used again, in order.
    queue.push(setup(900));
    queue.push(midi(901));
    expectSame(applyWaiting(queue), {setup(900), midi(901)});
    EXPECT_EQ(queue.droppedMidiEvents(), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverflowCaseTest, ::testing::ValuesIn(overflowCases()),
                         [](const ::testing::TestParamInfo<OverflowCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Failures

struct FailureCase
{
    std::string name;
    std::set<int32_t> failing; // events whose application throws
};

class FailingMessageTest : public ::testing::TestWithParam<FailureCase> {};

// Events only, so that nothing behind the queue is merged: every message is handed over
// exactly once, the failing ones too, and none of them again at the next callback.
TEST_P(FailingMessageTest, IsUsedUpAndTheOnesBehindItAreApplied)
{
    const FailureCase& c = GetParam();
    SetupQueue queue;
    std::vector<Message> pushed;
    for (int i = 0; i < kCapacity + 20; ++i) {
        pushed.push_back(midi(i));
        queue.push(pushed.back());
    }
    std::vector<Message> handed;
    queue.applyWaiting([&](const Message& m) {
        handed.push_back(m);
        if (c.failing.count(m.midiMessage.deltaFrames))
            throw std::runtime_error("the client failed");
    });
    expectSame(handed, pushed);
    EXPECT_TRUE(applyWaiting(queue).empty());
    queue.push(setup(5));
    expectSame(applyWaiting(queue), {setup(5)});
}

INSTANTIATE_TEST_SUITE_P(
    Positions, FailingMessageTest,
    ::testing::Values(FailureCase{"First", {0}}, FailureCase{"InTheQueue", {7}},
                      FailureCase{"LastOfTheQueue", {kCapacity - 1}}, FailureCase{"BehindTheQueue", {kCapacity + 3}},
                      FailureCase{"Last", {kCapacity + 19}},
                      FailureCase{"SeveralOnBothSides", {1, 2, 100, kCapacity, kCapacity + 1, kCapacity + 19}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Threads

constexpr int kPerProducer = 6000;

// Runs each producer on a thread of its own while an audio thread makes callbacks, some of
// them long enough for the queue to fill; answers what the callbacks applied, in order.
std::vector<Message> applyWhileProducing(SetupQueue& queue, const std::vector<std::function<void()>>& producers)
{
    std::atomic<int> producing{int(producers.size())};
    std::vector<Message> applied; // audio thread only, until it is joined
    std::thread audio([&] {
        auto record = [&](const Message& m) { applied.push_back(m); };
        for (int round = 0; producing.load(std::memory_order_acquire) > 0; ++round) {
            {
                SetupQueue::InCallback inCallback(queue);
                queue.applyWaiting(record);
                if (round % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(50)); // a long block
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        SetupQueue::InCallback inCallback(queue);
        queue.applyWaiting(record);
    });
    std::vector<std::thread> threads;
    for (const auto& produce : producers) {
        threads.emplace_back([&] {
            produce();
            producing.fetch_sub(1, std::memory_order_release);
        });
    }
    for (std::thread& t : threads)
        t.join();
    audio.join();
    return applied;
}

// The way hosts send events: from the thread that makes the callbacks, or from one other.
TEST(SetupQueueThreads, OneSendersEventsStayInOrder)
{
    SetupQueue queue;
    auto send = [&] {
        for (int i = 0; i < kPerProducer; ++i) {
            queue.push(midi(i));
            if (i % 64 == 0)
                std::this_thread::yield();
        }
    };
    const auto applied = applyWhileProducing(queue, {send});
    int last = -1;
    for (const Message& m : applied) {
        ASSERT_TRUE(same(m, midi(m.midiMessage.deltaFrames)));
        ASSERT_GT(m.midiMessage.deltaFrames, last);
        last = m.midiMessage.deltaFrames;
    }
    EXPECT_EQ(uint64_t(applied.size()) + queue.droppedMidiEvents(), uint64_t(kPerProducer));
    EXPECT_TRUE(applyWaiting(queue).empty());
}

// Two host threads send set-up changes and events at once. Every event is applied once or
// counted as dropped, no set-up change is applied twice or torn, each sender's messages
// are applied in the order it sent them, and the last one sent is applied.
TEST(SetupQueueThreads, TwoProducersAndAnAudioThread)
{
    constexpr int kSetupEvery = 5; // every fifth push is a set-up change
    SetupQueue queue;
    auto produce = [&](uint8_t tag) {
        for (int i = 0; i < kPerProducer; ++i) {
            if (i % kSetupEvery == 0)
                queue.push(setup(i, i % 2 ? Message::Type::changedIO : Message::Type::resetState, tag, tag));
            else
                queue.push(midi(i, tag));
            if (i % 64 == 0)
                std::this_thread::yield();
        }
    };
    const auto applied = applyWhileProducing(queue, {[&] { produce(1); }, [&] { produce(2); }});
    EXPECT_TRUE(applyWaiting(queue).empty());

    std::set<std::pair<int, int32_t>> events;     // (producer, frame offset)
    std::set<std::pair<int32_t, int32_t>> setups; // (producer, frames)
    int32_t lastOf[3] = {-1, -1, -1};             // each producer's last number applied
    int outOfOrder = 0;
    for (const Message& m : applied) {
        int tag = 0;
        int32_t number = 0;
        if (m.type == Message::Type::midi) {
            tag = m.midiMessage.data[0];
            number = m.midiMessage.deltaFrames;
            ASSERT_TRUE(tag == 1 || tag == 2) << tag;
            ASSERT_TRUE(same(m, midi(m.midiMessage.deltaFrames, uint8_t(tag))));
            ASSERT_TRUE(events.insert({tag, m.midiMessage.deltaFrames}).second) << "applied twice";
        } else {
            ASSERT_TRUE(m.usedInputs == 1 || m.usedInputs == 2) << m.usedInputs;
            ASSERT_EQ(m.maxFrames % kSetupEvery, 0);
            // A merge may turn a reset into an I/O change, never the other way.
            if (m.type == Message::Type::resetState) {
                ASSERT_EQ(m.maxFrames % 2, 0) << m.maxFrames;
            }
            ASSERT_TRUE(same(m, setup(m.maxFrames, m.type, m.usedInputs, m.usedInputs)));
            ASSERT_TRUE(setups.insert({m.usedInputs, m.maxFrames}).second) << "applied twice: " << m.maxFrames;
            tag = m.usedInputs;
            number = m.maxFrames;
        }
        if (number <= lastOf[tag])
            ++outOfOrder;
        lastOf[tag] = number;
    }
    EXPECT_EQ(outOfOrder, 0) << "messages applied before one that their sender sent earlier";
    const int midiPushed = 2 * (kPerProducer - kPerProducer / kSetupEvery);
    EXPECT_EQ(uint64_t(events.size()) + queue.droppedMidiEvents(), uint64_t(midiPushed));
    // Nothing comes after the last change to merge it away.
    const int32_t lastSetup = (kPerProducer - 1) / kSetupEvery * kSetupEvery;
    EXPECT_TRUE(setups.count({1, lastSetup}) + setups.count({2, lastSetup}) > 0);

    queue.push(setup(3));
    expectSame(applyWaiting(queue), {setup(3)});
}

// ---------------------------------------------------------------------------------------
// Forced interleavings: a thread held at one point inside the queue, as a preemption would

// One audio callback's call on a thread of its own.
class AudioCall
{
public:
    AudioCall(SetupQueue& queue, std::vector<Message>& applied)
        : done_(finished_.get_future()), thread_([this, &queue, &applied] {
              queue.applyWaiting([&](const Message& m) { applied.push_back(m); });
              finished_.set_value();
          })
    {
    }
    ~AudioCall() { join(); }
    bool returned() { return done_.wait_for(kHangGuard) == std::future_status::ready; }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::promise<void> finished_;
    std::future<void> done_;
    std::thread thread_;
};

// Callbacks until one hands nothing (a bounded number of them).
void applyUntilEmpty(SetupQueue& queue, std::vector<Message>& applied)
{
    for (int i = 0; i < 8; ++i) {
        const auto more = applyWaiting(queue);
        if (more.empty() && i > 0)
            return;
        applied.insert(applied.end(), more.begin(), more.end());
    }
}

// Each sender's events, numbered from 0 in the order it sent them, are all applied once in
// that order; tag 1 (sent before the others began) comes first.
void expectEachSendersOrder(const std::vector<Message>& applied, const std::vector<int>& sentBy)
{
    std::vector<int> next(sentBy.size(), 0);
    bool othersBegun = false;
    for (const Message& m : applied) {
        ASSERT_EQ(m.type, Message::Type::midi);
        const int tag = m.midiMessage.data[0];
        ASSERT_TRUE(tag >= 1 && tag < int(sentBy.size())) << tag;
        EXPECT_EQ(m.midiMessage.deltaFrames, next[size_t(tag)]) << "sender " << tag;
        next[size_t(tag)] = m.midiMessage.deltaFrames + 1;
        if (tag != 1)
            othersBegun = true;
        else
            EXPECT_FALSE(othersBegun) << "an earlier message applied after later ones";
    }
    for (size_t tag = 1; tag < sentBy.size(); ++tag)
        EXPECT_EQ(next[tag], sentBy[tag]) << "sender " << tag;
}

struct Interleaving
{
    std::string name;
    SetupQueue::Pause point;
    int before; // events already queued by sender 1
};

class HeldSenderTest : public ::testing::TestWithParam<Interleaving> {};

// Sender 2 is held at one point of its push while sender 3 fills the queue and goes on
// behind it, and an audio callback runs. The callback returns without waiting for the
// held sender, and once it is released every sender's messages are applied in the order
// it sent them.
TEST_P(HeldSenderTest, NeitherWaitsForItNorOvertakesItsOrder)
{
    const Interleaving& c = GetParam();
    constexpr int kFromHeld = 2;
    constexpr int kFromOther = 20;
    SetupQueue queue;
    Hold hold(queue, c.point);
    for (int i = 0; i < c.before; ++i)
        queue.push(midi(i, 1));
    std::thread held([&] {
        hold.armThisThread();
        for (int i = 0; i < kFromHeld; ++i)
            queue.push(midi(i, 2));
    });
    ASSERT_TRUE(hold.waitHeld()) << "the sender never reached that point";
    // Sender 3 waits for nothing but the list's lock, and only when the held sender holds it.
    std::promise<void> otherFinished;
    auto otherDone = otherFinished.get_future();
    std::thread other([&] {
        for (int i = 0; i < kFromOther; ++i)
            queue.push(midi(i, 3));
        otherFinished.set_value();
    });
    if (c.point != SetupQueue::Pause::overflowLocked) {
        EXPECT_EQ(otherDone.wait_for(kHangGuard), std::future_status::ready) << "a sender waited for the held one";
    }

    std::vector<Message> applied;
    AudioCall call(queue, applied);
    EXPECT_TRUE(call.returned()) << "the audio callback waited for a held sender";
    hold.release();
    call.join();
    held.join();
    other.join();
    applyUntilEmpty(queue, applied);
    expectEachSendersOrder(applied, {0, c.before, kFromHeld, kFromOther});
    EXPECT_EQ(queue.droppedMidiEvents(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Points, HeldSenderTest,
    ::testing::Values(Interleaving{"BeforeItClaims", SetupQueue::Pause::beforeClaim, kCapacity - 6},
                      Interleaving{"AfterItClaimed", SetupQueue::Pause::claimed, kCapacity - 2},
                      Interleaving{"BeforeItPublishes", SetupQueue::Pause::stored, kCapacity - 2},
                      Interleaving{"HoldingTheListBehindAFullQueue", SetupQueue::Pause::overflowLocked, kCapacity}),
    [](const ::testing::TestParamInfo<Interleaving>& info) { return info.param.name; });

// A host that sets 44100 ... 255 other set-up calls ... 48000 from one thread while the
// audio thread pauses between its drain and its look at the list behind it: the changes
// are applied in the order sent, and the last one is in force.
TEST(SetupQueueInterleavings, OneSendersChangesWhileTheAudioThreadPausesAfterItsDrain)
{
    constexpr int kChanges = kCapacity + 44;
    SetupQueue queue;
    Hold hold(queue, SetupQueue::Pause::drained);
    std::vector<Message> applied;
    std::thread audio([&] {
        hold.armThisThread();
        queue.applyWaiting([&](const Message& m) { applied.push_back(m); });
    });
    ASSERT_TRUE(hold.waitHeld());
    for (int i = 1; i <= kChanges; ++i)
        queue.push(setup(i));
    hold.release();
    audio.join();
    applyUntilEmpty(queue, applied);
    ASSERT_FALSE(applied.empty());
    for (size_t i = 1; i < applied.size(); ++i)
        ASSERT_GT(applied[i].maxFrames, applied[i - 1].maxFrames) << i;
    EXPECT_TRUE(same(applied.back(), setup(kChanges)));
}

} // namespace
} // namespace vsttest
