/*
 * Starts a child with posix_spawn, with its standard streams wired to pipes, and reads, writes,
 * polls, waits for and kills it. startProcess makes the pipes, dups the child's ends onto 0, 1 and
 * 2 and hands our ends to the ChildProcess. running, wait and terminate all reap through waitpid
 * and store the result in reaped_ and exitCode_, so only the first reap talks to the system.
 * release kills and reaps a child that was never reaped.
 */
#include "platform/process.h"

#include "nxm/error/error.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform {

namespace {

[[noreturn]] void failErrno(const std::string& what, int err)
{
    throw nxm::Error(what + ": " + std::strerror(err));
}

// Example: a child ended by SIGKILL (signal 9) gives 137; a status that is neither an exit nor a
// signal gives -1.
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Both ends close on exec; the child's ends are dup2'ed onto 0, 1, 2, which clears that.
void makePipe(int fds[2])
{
    // Creating both ends close-on-exec in one call leaves no moment in which a process spawned by
    // another thread could inherit them.
    if (pipe2(fds, O_CLOEXEC) != 0)
        failErrno("pipe", errno);
}

// Closes its descriptor on every exit from startProcess, a throw included; the descriptors handed
// to the ChildProcess are set to -1 first so they stay open.
struct FdCloser
{
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

size_t Pipe::read(void* buffer, size_t size)
{
    if (!isOpen() || size == 0)
        return 0;
    for (;;) {
        // A read cut short by a signal is retried, not reported.
        ssize_t n = ::read(int(handle_), buffer, size);
        if (n >= 0)
            return size_t(n);
        if (errno != EINTR)
            failErrno("pipe read", errno);
    }
}

void Pipe::write(const void* data, size_t size)
{
    if (!isOpen())
        throw nxm::Error("pipe write: pipe is closed");
    // A reader that has gone raises SIGPIPE, which would end the whole host process: block it
    // on this thread for the write and swallow the one it left pending.
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // The old mask is kept so the caller's own blocking of SIGPIPE is restored exactly afterwards.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the write is not ours to swallow, so it is left for the
    // caller's mask to deliver.
    const bool wasPending = sigismember(&pending, SIGPIPE);
    const auto* p = static_cast<const unsigned char*>(data);
    int err = 0;
    while (size > 0) {
        ssize_t n = ::write(int(handle_), p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        p += n;
        size -= size_t(n);
    }
    // Only a write that failed with EPIPE can have raised the SIGPIPE this thread now has pending.
    if (err == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        // A zero timeout takes the pending signal without waiting; if none is pending it returns
        // at once.
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    // Restored only after the pending SIGPIPE is taken, or unblocking would deliver it.
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    if (err)
        failErrno("pipe write", err);
}

void Pipe::close()
{
    if (isOpen())
        ::close(int(handle_));
    handle_ = kClosed;
}

bool ChildProcess::running()
{
    if (!started() || reaped_)
        return false;
    int status = 0;
    pid_t r;
    do
        r = waitpid(pid_t(handle_), &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // waitpid gives 0 while the child runs; a failure other than EINTR counts as ended, with exit
    // code -1.
    if (r == 0)
        return true;
    reaped_ = true;
    exitCode_ = r > 0 ? decodeStatus(status) : -1;
    return false;
}

int ChildProcess::wait()
{
    if (!started())
        throw nxm::Error("no process to wait for");
    if (!reaped_) {
        int status = 0;
        pid_t r;
        do
            r = waitpid(pid_t(handle_), &status, 0);
        while (r < 0 && errno == EINTR);
        reaped_ = true;
        exitCode_ = r > 0 ? decodeStatus(status) : -1;
    }
    return exitCode_;
}

int ChildProcess::terminate(int exitCode)
{
    if (!started())
        throw nxm::Error("no process to terminate");
    if (!reaped_) {
        // The kill may reach a child that has just ended on its own; the status decides which code
        // is kept.
        kill(pid_t(handle_), SIGKILL);
        int status = 0;
        pid_t r;
        do
            r = waitpid(pid_t(handle_), &status, 0);
        while (r < 0 && errno == EINTR);
        reaped_ = true;
        // The signal only counts as our termination when it is what ended the child.
        if (r > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            exitCode_ = exitCode;
        else
            exitCode_ = r > 0 ? decodeStatus(status) : -1;
    }
    return exitCode_;
}

void ChildProcess::release() noexcept
{
    input_.close();
    output_.close();
    error_.close();
    // Pipes close first so a child blocked on one of them sees it go away; a running child is then
    // killed and reaped so no zombie is left.
    if (started() && !reaped_) {
        kill(pid_t(handle_), SIGKILL);
        while (waitpid(pid_t(handle_), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    handle_ = kNone;
    // Leaves the object as a default-constructed one, so a later move into it or its destructor
    // does nothing more.
    reaped_ = false;
}

ChildProcess startProcess(const std::string& program, std::span<const std::string> args, ErrorOutput errorOutput)
{
    std::vector<char*> argv;
    // One slot for the program as argv[0] and one for the terminating null.
    argv.reserve(args.size() + 2);
    auto push = [&](const std::string& s) {
        if (s.find('\0') != std::string::npos)
            throw nxm::Error("argument holds a NUL byte");
        // argv points into the caller's strings, which live until posix_spawn has copied them.
        argv.push_back(const_cast<char*>(s.c_str()));
    };
    push(program);
    for (const std::string& a : args)
        push(a);
    argv.push_back(nullptr);

    int in[2], out[2], err[2] = {-1, -1};
    makePipe(in);
    FdCloser inR{in[0]}, inW{in[1]};
    makePipe(out);
    FdCloser outR{out[0]}, outW{out[1]};
    FdCloser errR, errW;
    if (errorOutput == ErrorOutput::pipe) {
        makePipe(err);
        errR.fd = err[0];
        errW.fd = err[1];
    }

    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions))
        failErrno("posix_spawn_file_actions_init", e);
    // Each file action runs only when the one before succeeded; the first error code is the one
    // reported.
    int e = posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (!e)
        e = posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!e)
        e = errorOutput == ErrorOutput::pipe ? posix_spawn_file_actions_adddup2(&actions, err[1], 2)
                                             : posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (!e)
        e = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On failure the FdClosers close every pipe end made so far.
    if (e)
        failErrno("cannot start " + program, e);

    ChildProcess child;
    child.handle_ = pid;
    // Our ends leave their closers; the child's ends are closed when the closers go out of scope,
    // so a read sees end of stream once the child exits.
    child.input_ = Pipe(std::exchange(inW.fd, -1));
    child.output_ = Pipe(std::exchange(outR.fd, -1));
    if (errorOutput == ErrorOutput::pipe)
        child.error_ = Pipe(std::exchange(errR.fd, -1));
    return child;
}

} // namespace platform
