#pragma once
// The framework's plain lock: one critical section, no ownership checks, no try-lock.
// No thread takes it again while holding it, and no code path holds two at once.

#include "platform/sync.h"

namespace vexal {

class UncheckedMutex
{
public:
    UncheckedMutex() { platform::initCriticalSection(cs_); initialized_ = true; }
    ~UncheckedMutex() { destroy(); }

    UncheckedMutex(const UncheckedMutex&) = delete;
    UncheckedMutex& operator=(const UncheckedMutex&) = delete;

    void lock() { platform::enterCriticalSection(cs_); }
    void unlock() { platform::leaveCriticalSection(cs_); }

    // Deletes the critical section once; later calls do nothing.
    void destroy()
    {
        if (initialized_) {
            initialized_ = false;
            platform::deleteCriticalSection(cs_);
        }
    }

    bool initialized() const { return initialized_; }

private:
    platform::CriticalSection cs_;
    bool initialized_ = false;
};

// Scope lock for UncheckedMutex.
class MutexLock
{
public:
    explicit MutexLock(UncheckedMutex& m) : m_(m) { m_.lock(); }
    ~MutexLock() { m_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    UncheckedMutex& m_;
};

} // namespace vexal
