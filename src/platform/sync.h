#pragma once
// The operating system's lock and semaphore, behind one small interface.
// Windows: critical sections and kernel semaphores. Native: pthreads and POSIX semaphores.

namespace platform {

// Storage big enough for a CRITICAL_SECTION or a pthread mutex; each backend checks its fit.
struct CriticalSection
{
    alignas(16) unsigned char storage[64];
};

// Spin count 0: a contended lock waits in the kernel at once.
void initCriticalSection(CriticalSection& cs);
void enterCriticalSection(CriticalSection& cs);
void leaveCriticalSection(CriticalSection& cs);
void deleteCriticalSection(CriticalSection& cs);

// A counting semaphore. Creation, wait and release throw nxm::Error when the system refuses.
class Semaphore
{
public:
    Semaphore(unsigned initialCount, unsigned maxCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void wait();      // blocks until the count is positive, then decrements it
    bool tryWait();   // never blocks: false when the count is 0
    void release();   // count + 1

private:
    alignas(16) unsigned char storage_[64];
};

} // namespace platform
