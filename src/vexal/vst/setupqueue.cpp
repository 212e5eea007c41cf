#include "vexal/vst/setupqueue.h"

namespace vexal {

SetupQueue::SetupQueue()
{
    overflow_.reserve(kCapacity);
    overflowTaken_.reserve(kCapacity);
}

// When the queue holds its 256 messages, what comes next goes to the overflow list, which
// keeps the order: the queue is taken first, then the list, and nothing enters the queue
// while the list waits.
// - A set-up message right behind another one in the list is merged into it. It carries
//   the whole dispatcher-side state, so the merged message holds the final set-up, and
//   it is an I/O change when either was.
// - A MIDI event cannot be merged. It is kept when no audio callback runs at the moment
//   (hosts send events from the thread that makes the next callback, also before the
//   first one); while a callback runs, its sender is another thread, and the event is
//   dropped and counted; so is one beyond kOverflowCapacity, so that a host sending
//   events while it makes no audio callback at all cannot grow the list without end.
// The list grows on the pushing thread; the audio callback only swaps it out.
void SetupQueue::push(const Message& message)
{
    const bool midi = message.type == Message::Type::midi;
    if (!overflowPending_.load(std::memory_order_acquire) && queue_.tryPushBack(message))
        return;
    if (midi && callbacksRunning_.load(std::memory_order_acquire) > 0) {
        droppedMidiEvents_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> lock(overflowMutex_);
    if (midi && overflow_.size() >= kOverflowCapacity) {
        droppedMidiEvents_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!midi && !overflow_.empty() && overflow_.back().type != Message::Type::midi) {
        const bool ioChange = message.type == Message::Type::changedIO || overflow_.back().type == Message::Type::changedIO;
        overflow_.back() = message;
        overflow_.back().type = ioChange ? Message::Type::changedIO : Message::Type::resetState;
    } else {
        overflow_.push_back(message);
    }
    overflowPending_.store(true, std::memory_order_release);
}

// The list is swapped out only when no pusher holds it; otherwise it waits for the next
// callback, and so does everything pushed after it.
void SetupQueue::takeOverflow()
{
    std::unique_lock<std::mutex> lock(overflowMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    overflow_.swap(overflowTaken_);
    overflowPending_.store(false, std::memory_order_release);
}

} // namespace vexal
