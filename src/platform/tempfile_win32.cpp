#include "platform/tempfile.h"
#include "platform/tempfile_backend.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <vector>

namespace platform {

PathKind pathKind(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::directory;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::other : PathKind::file;
}

namespace {

bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // No access asked for: a file another program holds open is identified all the same.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

} // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION x, y;
    return identify(a, x) && identify(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

namespace tempfile_backend {

namespace {

// The files to remove when the console ends the process. The handler runs on a thread of
// its own, so the list is changed and read under the lock.
SRWLOCK lock = SRWLOCK_INIT;
std::vector<std::string>& pending()
{
    static std::vector<std::string> paths;
    return paths;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
        event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    AcquireSRWLockExclusive(&lock);
    // The files are open with FILE_SHARE_DELETE: each goes when the process's handles close.
    for (const std::string& p : pending())
        DeleteFileA(p.c_str());
    // The lock stays held: no new file is made while the process ends.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void forget(const std::string& path)
{
    auto& p = pending();
    p.erase(std::remove(p.begin(), p.end(), path), p.end());
}

} // namespace

std::FILE* createExclusive(const std::string& path, bool& taken)
{
    taken = false;
    static const bool installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    (void)installed;
    AcquireSRWLockExclusive(&lock);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    std::FILE* f = nullptr;
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    } else {
        const int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
        f = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (f) {
            pending().push_back(path);
        } else {
            if (fd >= 0)
                _close(fd);
            else
                CloseHandle(h);
            DeleteFileA(path.c_str());
        }
    }
    ReleaseSRWLockExclusive(&lock);
    return f;
}

bool replace(const std::string& from, const std::string& to)
{
    AcquireSRWLockExclusive(&lock);
    const bool ok = MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (ok)
        forget(from);
    ReleaseSRWLockExclusive(&lock);
    return ok;
}

void remove(const std::string& path)
{
    AcquireSRWLockExclusive(&lock);
    DeleteFileA(path.c_str());
    forget(path);
    ReleaseSRWLockExclusive(&lock);
}

} // namespace tempfile_backend

} // namespace platform
