/*
 * Builds the lock and semaphore on pthreads and POSIX semaphores, each placed in the opaque byte
 * storage that sync.h declares. The static_asserts make the build fail when a native object would
 * not fit there.
 */
#include "platform/sync.h"
#include "nxm/error/error.h"

#include <cerrno>
#include <pthread.h>
#include <semaphore.h>

namespace platform {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CriticalSection::storage));
static_assert(sizeof(sem_t) <= 64);

static pthread_mutex_t* mtx(CriticalSection& c)
{
    return reinterpret_cast<pthread_mutex_t*>(c.storage);
}

// A critical section may be entered again by the thread that holds it.
void initCriticalSection(CriticalSection& c)
{
    pthread_mutexattr_t attr;
    // The attribute object is needed only while the mutex is initialised and is destroyed right
    // after.
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mtx(c), &attr);
    pthread_mutexattr_destroy(&attr);
}

void enterCriticalSection(CriticalSection& c) { pthread_mutex_lock(mtx(c)); }
void leaveCriticalSection(CriticalSection& c) { pthread_mutex_unlock(mtx(c)); }
void deleteCriticalSection(CriticalSection& c) { pthread_mutex_destroy(mtx(c)); }

static sem_t* sem(unsigned char* storage) { return reinterpret_cast<sem_t*>(storage); }

// POSIX semaphores take no maximum, so maxCount plays no part here; pshared 0 shares the semaphore
// between the threads of this process only.
Semaphore::Semaphore(unsigned initialCount, unsigned /*maxCount*/)
{
    if (sem_init(sem(storage_), 0, initialCount) != 0)
        throw nxm::Error("sem_init failed");
}

Semaphore::~Semaphore() { sem_destroy(sem(storage_)); }

void Semaphore::wait()
{
    // A wait cut short by a signal is retried rather than reported.
    while (sem_wait(sem(storage_)) != 0) {
        if (errno != EINTR)
            throw nxm::Error("semaphore wait failed");
    }
}

bool Semaphore::tryWait()
{
    while (sem_trywait(sem(storage_)) != 0) {
        // EAGAIN means the count was 0; any other failure except EINTR throws.
        if (errno == EAGAIN)
            return false;
        if (errno != EINTR)
            throw nxm::Error("semaphore wait failed");
    }
    return true;
}

void Semaphore::release()
{
    if (sem_post(sem(storage_)) != 0)
        throw nxm::Error("semaphore release failed");
}

} // namespace platform
