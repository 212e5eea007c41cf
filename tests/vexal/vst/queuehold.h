#pragma once
// Holds a thread at one point inside the set-up queue, as a preemption would, until the
// test releases it.

#include "vexal/vst/setupqueue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vsttest {

// The waits are bounded only so that a binding that hangs fails instead of stalling the run;
// a sound one passes whatever the machine's load.
constexpr auto kHangGuard = std::chrono::seconds(20);

// Holds the thread that armed it the first time that thread reaches the point, until
// released.
class Hold
{
public:
    Hold(vexal::SetupQueue& queue, vexal::SetupQueue::Pause point)
    {
        queue.setPauseHook([this, point](vexal::SetupQueue::Pause p) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (p != point || !armed_ || std::this_thread::get_id() != thread_)
                return;
            armed_ = false;
            held_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_; });
        });
    }
    ~Hold() { release(); }

    void armThisThread()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread_ = std::this_thread::get_id();
        armed_ = true;
    }
    bool waitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kHangGuard, [&] { return held_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread::id thread_;
    bool armed_ = false;
    bool held_ = false;
    bool released_ = false;
};

} // namespace vsttest
