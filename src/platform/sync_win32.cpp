/*
 * Builds the lock and semaphore on a CRITICAL_SECTION and a kernel semaphore, each placed in the
 * opaque byte storage that sync.h declares. The semaphore keeps only its HANDLE at the start of
 * that storage, created in the constructor and closed in the destructor.
 */
#include "platform/sync.h"
#include "nxm/error/error.h"

#include <windows.h>
#include <new>

namespace platform {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(CriticalSection::storage));

static CRITICAL_SECTION* cs(CriticalSection& c)
{
    return reinterpret_cast<CRITICAL_SECTION*>(c.storage);
}

void initCriticalSection(CriticalSection& c)
{
    InitializeCriticalSectionAndSpinCount(cs(c), 0);
}

void enterCriticalSection(CriticalSection& c) { EnterCriticalSection(cs(c)); }
void leaveCriticalSection(CriticalSection& c) { LeaveCriticalSection(cs(c)); }
void deleteCriticalSection(CriticalSection& c) { DeleteCriticalSection(cs(c)); }

// Every member reaches the same HANDLE through this view of the first bytes of storage_.
static HANDLE& handle(unsigned char* storage)
{
    return *reinterpret_cast<HANDLE*>(storage);
}

Semaphore::Semaphore(unsigned initialCount, unsigned maxCount)
{
    HANDLE h = CreateSemaphoreW(nullptr, LONG(initialCount), LONG(maxCount), nullptr);
    if (!h)
        throw nxm::Error("CreateSemaphore failed");
    // Placement new puts the HANDLE into storage_ only after creation succeeded; a throw before it
    // leaves nothing to close.
    new (storage_) HANDLE(h);
}

Semaphore::~Semaphore() { CloseHandle(handle(storage_)); }

void Semaphore::wait()
{
    // Any result other than WAIT_OBJECT_0, such as WAIT_FAILED, counts as a failure.
    if (WaitForSingleObject(handle(storage_), INFINITE) != WAIT_OBJECT_0)
        throw nxm::Error("semaphore wait failed");
}

bool Semaphore::tryWait()
{
    DWORD r = WaitForSingleObject(handle(storage_), 0);
    if (r == WAIT_OBJECT_0)
        return true;
    if (r == WAIT_TIMEOUT)
        return false;
    throw nxm::Error("semaphore wait failed");
}

void Semaphore::release()
{
    // ReleaseSemaphore fails when the count would pass the maxCount given at creation, and that
    // failure throws here.
    if (!ReleaseSemaphore(handle(storage_), 1, nullptr))
        throw nxm::Error("semaphore release failed");
}

} // namespace platform
