#include "vexal/vst/setupqueue.h"

namespace vexal {

namespace {

bool carriesSetup(Message::Type type)
{
    switch (type) {
    case Message::Type::resetState:
    case Message::Type::changedIO:
        return true;
    case Message::Type::midi:
        return false;
    }
    return false;
}

} // namespace

// A set-up message carries the whole dispatcher-side set-up, so the later of two holds the
// final one; they are an I/O change when either was. A MIDI event merges with nothing.
bool Message::mergeInto(Message& earlier) const
{
    switch (type) {
    case Type::resetState:
    case Type::changedIO: {
        if (!carriesSetup(earlier.type))
            return false;
        const bool ioChange = type == Type::changedIO || earlier.type == Type::changedIO;
        earlier = *this;
        earlier.type = ioChange ? Type::changedIO : Type::resetState;
        return true;
    }
    case Type::midi:
        return false;
    }
    return false;
}

bool Message::droppable() const
{
    switch (type) {
    case Type::resetState:
    case Type::changedIO:
        return false;
    case Type::midi:
        return true;
    }
    return false;
}

SetupQueue::SetupQueue()
{
    for (size_t i = 0; i < kCapacity; ++i)
        ring_[i].sequence.store(i, std::memory_order_relaxed);
    overflow_.reserve(kCapacity);
    overflowTaken_.reserve(kCapacity);
}

// When the queue holds its 256 messages, what comes next goes to the overflow list, which
// keeps the order: the queue is taken first, then the list, and nothing enters the queue
// while the list waits.
// - A message right behind another one in the list is merged into it when its kind says
//   so (Message::mergeInto): a set-up message into a set-up message.
// - A MIDI event cannot be merged. It is kept when no audio callback runs at the moment
//   (hosts send events from the thread that makes the next callback, also before the
//   first one); while a callback runs, its sender is another thread, and the event is
//   dropped and counted; so is one beyond kOverflowCapacity, so that a host sending
//   events while it makes no audio callback at all cannot grow the list without end.
// The list grows on the pushing thread; the audio callback only swaps it out.
void SetupQueue::push(const Message& message)
{
    if (!overflowPending_.load(std::memory_order_acquire) && tryPushToRing(message))
        return;
    pushToOverflow(message);
}

// A sender claims the next cell, stores into it and then publishes it; the audio side
// stops at the first cell that is claimed but not published, so the order of the claims
// is the order of application whatever the senders' speeds.
bool SetupQueue::tryPushToRing(const Message& message)
{
    pause(Pause::beforeClaim);
    uint64_t claim = claims_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = ring_[claim % kCapacity];
        const uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (sequence == claim) {
            if (claims_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
                pause(Pause::claimed);
                cell.message = message;
                pause(Pause::stored);
                cell.sequence.store(claim + 1, std::memory_order_release);
                return true;
            }
        } else if (sequence < claim) {
            return false; // the cell still holds the message of claim - kCapacity: full
        } else {
            claim = claims_.load(std::memory_order_relaxed); // another sender took it
        }
    }
}

void SetupQueue::pushToOverflow(const Message& message)
{
    const bool droppable = message.droppable();
    if (droppable && callbacksRunning_.load(std::memory_order_acquire) > 0) {
        droppedMidiEvents_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> lock(overflowMutex_);
    pause(Pause::overflowLocked);
    if (droppable && overflow_.size() >= kOverflowCapacity) {
        droppedMidiEvents_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (overflow_.empty() || !message.mergeInto(overflow_.back()))
        overflow_.push_back(message);
    overflowPending_.store(true, std::memory_order_release);
}

// The list is swapped out only when no pusher holds it; otherwise it waits for the next
// callback, and so does everything pushed after it. Under the lock every cell claimed
// before a message entered the list is counted in claims_: the list waits until those
// are taken.
SetupQueue::Take SetupQueue::takeOverflow()
{
    std::unique_lock<std::mutex> lock(overflowMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return Take::busy;
    if (claims_.load(std::memory_order_acquire) != taken_)
        return Take::claimsAhead;
    overflow_.swap(overflowTaken_);
    overflowPending_.store(false, std::memory_order_release);
    return Take::taken;
}

} // namespace vexal
