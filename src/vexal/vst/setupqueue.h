#pragma once
// The queue that carries set-up changes and MIDI events from host threads to the audio
// thread. Any thread pushes; only the audio callbacks apply, at their start, in order.
// Neither side ever waits for the other.

#include "nxm/core/queue.h"
#include "vexal/client/client.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace vexal {

// One record of the set-up queue, copied by value.
struct Message
{
    enum class Type : int32_t
    {
        resetState = 0,
        changedIO = 1,
        midi = 2,
    };

    Type type = Type::resetState;
    int32_t maxFrames = 0;
    float sampleRate = std::numeric_limits<float>::quiet_NaN();
    int32_t usedInputs = 0;
    int32_t usedOutputs = 0;
    MidiMessage midiMessage;
};

static_assert(sizeof(MidiMessage) == 12);
static_assert(sizeof(Message) == 32);

class SetupQueue
{
public:
    static constexpr size_t kCapacity = 256;
    // MIDI events kept in order behind a full queue, at most.
    static constexpr size_t kOverflowCapacity = 16 * kCapacity;

    // Throws when memory runs out.
    SetupQueue();
    SetupQueue(const SetupQueue&) = delete;
    SetupQueue& operator=(const SetupQueue&) = delete;

    // Called on any host thread. Never waits for room, and never applies anything itself.
    void push(const Message& message);

    // Marks an audio callback as running for its whole run, so that a push can tell that
    // its thread is not the one that will make the next callback.
    class InCallback
    {
    public:
        explicit InCallback(SetupQueue& queue) : queue_(queue)
        {
            queue_.callbacksRunning_.fetch_add(1, std::memory_order_acq_rel);
        }
        ~InCallback() { queue_.callbacksRunning_.fetch_sub(1, std::memory_order_acq_rel); }
        InCallback(const InCallback&) = delete;
        InCallback& operator=(const InCallback&) = delete;

    private:
        SetupQueue& queue_;
    };

    // Called on the audio thread at the start of every audio callback, inside its
    // InCallback: hands every waiting message to apply (a callable taking a const
    // Message&), in order, without waiting.
    template <typename Apply>
    void applyWaiting(Apply&& apply);

    // MIDI events that could not be kept in order while an audio callback ran, or beyond
    // kOverflowCapacity.
    uint64_t droppedMidiEvents() const { return droppedMidiEvents_.load(std::memory_order_relaxed); }

private:
    void takeOverflow();
    template <typename Apply>
    void applyTaken(Apply& apply);
    template <typename Apply>
    static void applyOrDrop(Apply& apply, const Message& message) noexcept;

    nxm::LockedQueue<Message> queue_{kCapacity};

    // What comes once the queue is full, in order (see push()). Pushers lock the mutex;
    // an audio callback only tries it and swaps the list for overflowTaken_.
    std::mutex overflowMutex_;
    std::vector<Message> overflow_;
    std::atomic<bool> overflowPending_{false};
    std::vector<Message> overflowTaken_; // audio side
    std::atomic<int> callbacksRunning_{0};
    std::atomic<uint64_t> droppedMidiEvents_{0};
};

template <typename Apply>
void SetupQueue::applyWaiting(Apply&& apply)
{
    Message m;
    while (queue_.tryPopFront(m))
        applyOrDrop(apply, m);
    if (overflowPending_.load(std::memory_order_acquire)) {
        takeOverflow();
        applyTaken(apply);
    }
}

template <typename Apply>
void SetupQueue::applyTaken(Apply& apply)
{
    for (const Message& m : overflowTaken_)
        applyOrDrop(apply, m);
    overflowTaken_.clear();
}

// A message that fails is used up, and the ones behind it are applied all the same: each
// set-up message carries the whole set-up, so the last one that succeeds is the one in
// force.
template <typename Apply>
void SetupQueue::applyOrDrop(Apply& apply, const Message& message) noexcept
{
    try {
        apply(message);
    } catch (...) {
    }
}

} // namespace vexal
