#pragma once
// A bounded FIFO that any thread fills and one consumer drains without blocking.
//
// The two semaphores carry the counts: a producer reserves a free place on the writer
// semaphore before it takes the lock, the consumer reserves an element on the reader
// semaphore, so the ring itself never sees a push when full or a pop when empty.
//
// When the queue is full, pushBack waits until the consumer pops. A producer that may
// be the consumer itself, or that cannot count on the consumer running (an audio
// thread that is stopped), must use tryPushBack, which never waits and answers false
// when there is no room; what to do with the element then is the caller's choice.

#include "nxm/error/error.h"
#include "platform/sync.h"

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace nxm {

enum class OverflowPolicy
{
    fatal = 1, // a push onto a full ring, or a pop from an empty one, is a program error
};

template <typename T, OverflowPolicy policy = OverflowPolicy::fatal>
class QueueImpl
{
public:
    explicit QueueImpl(size_t capacity) : data(capacity, T{}) {}

    size_t capacity() const { return data.size(); }
    size_t length() const { return count; }

    void pushBack(const T& x)
    {
        if (count == data.size())
            std::abort();
        data[(first + count) % data.size()] = x;
        ++count;
    }

    T popFront()
    {
        if (count == 0)
            std::abort();
        T x = data[first];
        first = (first + 1) % data.size();
        --count;
        return x;
    }

    // Index in the ring where the next push lands (used by tests of the wrap-around).
    size_t nextIndex() const { return (first + count) % data.size(); }

private:
    std::vector<T> data;
    size_t first = 0;
    size_t count = 0;
};

template <typename T>
class LockedQueue
{
public:
    explicit LockedQueue(size_t capacity)
        : queue(capacity), readerSemaphore(0, unsigned(capacity)), writerSemaphore(unsigned(capacity), unsigned(capacity))
    {
    }

    LockedQueue(const LockedQueue&) = delete;
    LockedQueue& operator=(const LockedQueue&) = delete;

    // Waits while the queue is full. Never call it from the only thread that drains the queue.
    void pushBack(const T& x)
    {
        writerSemaphore.wait();
        store(x);
    }

    // Never waits: false when the queue is full, and x is not stored.
    bool tryPushBack(const T& x)
    {
        if (!writerSemaphore.tryWait())
            return false;
        store(x);
        return true;
    }

    // Never waits. x is reset to T{} first; false when nothing is queued.
    bool tryPopFront(T& x)
    {
        x = T{};
        if (!readerSemaphore.tryWait())
            return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            x = queue.popFront();
        }
        writerSemaphore.release();
        return true;
    }

    size_t capacity() const { return queue.capacity(); }

    // For tests: where the next element will be stored.
    size_t nextRingIndex()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return queue.nextIndex();
    }

private:
    void store(const T& x)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.pushBack(x);
        }
        readerSemaphore.release();
    }

    QueueImpl<T> queue;
    std::mutex mutex;
    platform::Semaphore readerSemaphore;
    platform::Semaphore writerSemaphore;
};

} // namespace nxm
