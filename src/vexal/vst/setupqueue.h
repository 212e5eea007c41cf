#pragma once
// The queue that carries set-up changes and MIDI events from host threads to the audio
// thread. Any thread pushes; only the audio callbacks apply, at their start, in order.
// Neither side ever waits for the other: the audio side takes no lock that a sender can
// hold, and a sender never waits for room.

#include "vexal/client/client.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Behind a full queue, a message pushed right behind `earlier` in the list may be folded
    // into it: then earlier becomes the one message that does what both did, and the answer
    // is true.
    bool mergeInto(Message& earlier) const;
    // Whether it may be dropped (and counted) behind a full queue when it cannot be kept.
    bool droppable() const;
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
    // InCallback: hands the waiting messages to apply (a callable taking a const
    // Message&), in order, without waiting. A message that a sender is still storing
    // waits for a later callback, and so does everything pushed behind it.
    template <typename Apply>
    void applyWaiting(Apply&& apply);

    // MIDI events that could not be kept in order while an audio callback ran, or beyond
    // kOverflowCapacity.
    uint64_t droppedMidiEvents() const { return droppedMidiEvents_.load(std::memory_order_relaxed); }

    // Points inside push() and applyWaiting() where a test can hold the thread that
    // reaches them, as a preemption would.
    enum class Pause
    {
        beforeClaim,    // push: the list behind the queue was empty, no cell claimed yet
        claimed,        // push: a cell is claimed, the message not stored
        stored,         // push: the message is stored, the cell not yet published
        overflowLocked, // push: the queue was full; holding the list's lock
        drained,        // applyWaiting: the queue is drained, the list not yet looked at
    };
    // For tests only: set before any other thread uses the queue.
    void setPauseHook(std::function<void(Pause)> hook) { pauseHook_ = std::move(hook); }

private:
    // A cell's sequence number says whose it is. For the message of claim number n it is
    // n while the cell is free for it, n + 1 once the message is published, and
    // n + kCapacity once the audio side has taken it (free for claim n + kCapacity).
    struct Cell
    {
        std::atomic<uint64_t> sequence{0};
        Message message;
    };

    bool tryPushToRing(const Message& message);
    void pushToOverflow(const Message& message);
    // Drains the published cells, at most those claimed when it starts. False when it
    // stopped at a cell that is claimed but not yet published.
    template <typename Apply>
    bool drainRing(Apply& apply);
    enum class Take
    {
        taken,
        busy,        // a sender holds the list
        claimsAhead, // cells claimed before the list was looked at are not drained yet
    };
    Take takeOverflow();
    template <typename Apply>
    void applyTaken(Apply& apply);
    template <typename Apply>
    static void applyOrDrop(Apply& apply, const Message& message) noexcept;
    void pause(Pause point)
    {
        if (pauseHook_)
            pauseHook_(point);
    }

    std::array<Cell, kCapacity> ring_;
    // Claims so far; a sender claims the cell of number claims_ % kCapacity.
    std::atomic<uint64_t> claims_{0};
    // Messages taken so far (audio side).
    uint64_t taken_ = 0;

    // What comes once the queue is full, in order (see push()). Pushers lock the mutex;
    // an audio callback only tries it and swaps the list for overflowTaken_.
    std::mutex overflowMutex_;
    std::vector<Message> overflow_;
    std::atomic<bool> overflowPending_{false};
    std::vector<Message> overflowTaken_; // audio side
    std::atomic<int> callbacksRunning_{0};
    std::atomic<uint64_t> droppedMidiEvents_{0};
    std::function<void(Pause)> pauseHook_;
};

// The list behind the queue holds what was pushed after everything claimed in the queue
// before it, so it is taken only once the queue is drained up to its claims. A second pass
// catches cells claimed while the first one ran; beyond that, what is left waits for the
// next callback, so one call does a bounded amount of work.
template <typename Apply>
void SetupQueue::applyWaiting(Apply&& apply)
{
    for (int pass = 0; pass < 2; ++pass) {
        if (!drainRing(apply))
            return;
        pause(Pause::drained);
        if (!overflowPending_.load(std::memory_order_acquire))
            return;
        switch (takeOverflow()) {
        case Take::taken:
            applyTaken(apply);
            return;
        case Take::busy:
            return;
        case Take::claimsAhead:
            break;
        }
    }
}

template <typename Apply>
bool SetupQueue::drainRing(Apply& apply)
{
    const uint64_t end = claims_.load(std::memory_order_acquire);
    while (taken_ != end) {
        Cell& cell = ring_[taken_ % kCapacity];
        if (cell.sequence.load(std::memory_order_acquire) != taken_ + 1)
            return false; // its sender is still storing: everything behind it waits
        const Message m = cell.message;
        cell.sequence.store(taken_ + kCapacity, std::memory_order_release);
        ++taken_;
        applyOrDrop(apply, m);
    }
    return true;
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
