#include "mallochold.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace {

// The stopped thread waits at most this long, so that a test that fails early cannot leave
// it stuck.
constexpr auto kHangGuard = std::chrono::seconds(300);

std::atomic<bool> armed{false};
std::atomic<std::thread::id> holder{};
std::mutex m;
std::condition_variable cv;
bool held = false;
bool released = false;

void hold()
{
    std::unique_lock<std::mutex> lock(m);
    held = true;
    cv.notify_all();
    cv.wait_for(lock, kHangGuard, [] { return released; });
}

} // namespace

namespace mallochold {

void armThisThread()
{
    {
        std::lock_guard<std::mutex> lock(m);
        released = false;
    }
    holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    armed.store(true, std::memory_order_release);
}

bool waitUntilHeld(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, timeout, [] { return held; });
}

void release()
{
    {
        std::lock_guard<std::mutex> lock(m);
        held = false; // or the next wait would see this stop before its thread is armed
        released = true;
    }
    cv.notify_all();
}

} // namespace mallochold

extern "C" {
void* __real_malloc(size_t);

void* __wrap_malloc(size_t n)
{
    // Disarmed before waiting: the wait itself may allocate on some platforms.
    if (armed.load(std::memory_order_acquire) && holder.load(std::memory_order_relaxed) == std::this_thread::get_id()
        && armed.exchange(false, std::memory_order_acq_rel))
        hold();
    return __real_malloc(n);
}
}
