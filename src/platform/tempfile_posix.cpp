/*
 * Answers path questions with stat and keeps temporary files removable when a signal ends the
 * process. Each live temporary file sits in one of eight fixed slots that the signal handler
 * walks, unlinking every one that is in use. Every change to the slots, and the installing of the
 * handlers, happens with SIGINT, SIGTERM and SIGHUP blocked, so the handler never sees a slot half
 * written.
 */
#include "platform/tempfile.h"
#include "platform/tempfile_backend.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

PathKind pathKind(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, and any failure, not only a missing file, reports missing.
    if (::stat(path.c_str(), &st) != 0)
        return PathKind::missing;
    if (S_ISREG(st.st_mode))
        return PathKind::file;
    return S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat x, y;
    // Equal device and inode numbers mean one file, however each path is spelt.
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

namespace tempfile_backend {

namespace {

// The files to remove when a signal ends the process. The handler reads them while the tool
// may be changing them, so every change happens with the signals blocked.
struct Slot
{
    volatile sig_atomic_t used;
    char path[4096];
};
// At most eight temporary files at once; a ninth createExclusive returns null with taken false.
Slot slots[8];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int sig)
{
    for (Slot& s : slots)
        if (s.used)
            ::unlink(s.path);
    // Ended by the signal, as the caller expects of it.
    std::signal(sig, SIG_DFL);
    // The signal stays blocked inside the handler, so the raised one waits until the handler
    // returns and then takes its default action.
    std::raise(sig);
}

// Blocks the signals for its lifetime.
class Blocked
{
public:
    Blocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals)
            sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~Blocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

void installHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int s : kSignals) {
        struct sigaction old;
        sigaction(s, nullptr, &old);
        // sigaction with a null new action only reads the current one.
        if (old.sa_handler == SIG_IGN) // started under nohup and the like: stays ignored
            continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // All three signals are blocked while the handler runs, so a second one cannot start it
        // again halfway through.
        for (int t : kSignals)
            sigaddset(&sa.sa_mask, t);
        sigaction(s, &sa, nullptr);
    }
}

void forget(const std::string& path)
{
    for (Slot& s : slots)
        if (s.used && path == s.path)
            s.used = 0;
}

} // namespace

std::FILE* createExclusive(const std::string& path, bool& taken)
{
    taken = false;
    // A path that does not fit a slot fails with taken false, so TemporaryFile stops rather than
    // retrying.
    if (path.size() >= sizeof slots[0].path)
        return nullptr;
    // Blocked first, so creating the file and marking its slot cannot be split by the handler.
    Blocked blocked;
    installHandlers();
    Slot* slot = nullptr;
    for (Slot& s : slots)
        if (!s.used && !slot)
            slot = &s;
    if (!slot)
        return nullptr;
    // O_EXCL makes creation fail with EEXIST when anything, even a dangling link, has that name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        taken = errno == EEXIST;
        return nullptr;
    }
    // The path, terminator included, is written before used is set, so the handler only ever reads
    // a whole path.
    std::memcpy(slot->path, path.c_str(), path.size() + 1);
    slot->used = 1;
    std::FILE* f = ::fdopen(fd, "wb");
    // When fdopen fails the file is closed, unlinked and its slot freed, so creation and recording
    // both happen or neither does.
    if (!f) {
        ::close(fd);
        ::unlink(path.c_str());
        slot->used = 0;
    }
    return f;
}

bool replace(const std::string& from, const std::string& to)
{
    Blocked blocked;
    // When the rename fails the slot stays used, so an interrupting signal still removes the file.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    forget(from);
    return true;
}

void remove(const std::string& path)
{
    Blocked blocked;
    ::unlink(path.c_str());
    forget(path);
}

} // namespace tempfile_backend

} // namespace platform
