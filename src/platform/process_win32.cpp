/*
 * Starts a child with CreateProcessW, with its standard streams wired to anonymous pipes, and
 * reads, writes, polls, waits for and terminates it. startProcess builds the quoted command line,
 * makes pipes whose child ends alone are inheritable, limits inheritance to those three handles
 * and hands our ends to the ChildProcess. The process handle stays open after the child is reaped
 * so the stored exit code stays tied to it; release alone closes it.
 */
#include "platform/process.h"

#include "nxm/error/error.h"

#include <windows.h>

#include <utility>

namespace platform {

namespace {

[[noreturn]] void failLastError(const std::string& what)
{
    throw nxm::Error(what + " failed (error " + std::to_string(GetLastError()) + ")");
}

// Handles are kept as intptr_t in the shared class and cast back for each call.
HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t fromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

std::wstring widen(const std::string& s)
{
    if (s.empty())
        return {};
    // The first call only measures; MB_ERR_INVALID_CHARS makes it return 0 on invalid UTF-8
    // instead of substituting characters.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0)
        throw nxm::Error("text is not valid UTF-8");
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), w.data(), n);
    return w;
}

struct HandleCloser
{
    // CreatePipe yields null when unset and CreateFileW yields INVALID_HANDLE_VALUE on failure, so
    // the destructor skips both.
    HANDLE h = nullptr;
    ~HandleCloser()
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // Hands the handle over so the destructor no longer closes it.
    HANDLE take() { return std::exchange(h, nullptr); }
};

// A pipe whose child end is inheritable and whose parent end is not.
void makePipe(HandleCloser& childEnd, HandleCloser& parentEnd, bool childReads)
{
    // bInheritHandle TRUE makes both ends inheritable; the parent end is made non-inheritable just
    // below.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0))
        failLastError("CreatePipe");
    childEnd.h = childReads ? r : w;
    parentEnd.h = childReads ? w : r;
    if (!SetHandleInformation(parentEnd.h, HANDLE_FLAG_INHERIT, 0))
        failLastError("SetHandleInformation");
}

// Waits for the process and records its exit code.
int reap(HANDLE process)
{
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    // -1 when the exit code cannot be read.
    if (!GetExitCodeProcess(process, &code))
        return -1;
    return int(code);
}

} // namespace

size_t Pipe::read(void* buffer, size_t size)
{
    if (!isOpen() || size == 0)
        return 0;
    // Each call asks for at most 0x40000000 bytes, since a DWORD cannot hold every size_t.
    DWORD want = size > 0x40000000u ? 0x40000000u : DWORD(size);
    DWORD got = 0;
    if (!ReadFile(asHandle(handle_), buffer, want, &got, nullptr)) {
        // A closed writer shows up as a failed read with ERROR_BROKEN_PIPE, which is turned into
        // end of stream.
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return 0; // the writer closed its end
        failLastError("pipe read");
    }
    return got;
}

void Pipe::write(const void* data, size_t size)
{
    if (!isOpen())
        throw nxm::Error("pipe write: pipe is closed");
    const auto* p = static_cast<const unsigned char*>(data);
    // WriteFile may write less than asked; the loop goes on from what was written.
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
        DWORD done = 0;
        if (!WriteFile(asHandle(handle_), p, chunk, &done, nullptr))
            failLastError("pipe write");
        p += done;
        size -= done;
    }
}

void Pipe::close()
{
    if (isOpen())
        CloseHandle(asHandle(handle_));
    handle_ = kClosed;
}

bool ChildProcess::running()
{
    if (!started() || reaped_)
        return false;
    // A zero timeout only polls: WAIT_TIMEOUT means the process has not ended yet.
    if (WaitForSingleObject(asHandle(handle_), 0) == WAIT_TIMEOUT)
        return true;
    exitCode_ = reap(asHandle(handle_));
    reaped_ = true;
    return false;
}

int ChildProcess::wait()
{
    if (!started())
        throw nxm::Error("no process to wait for");
    if (!reaped_) {
        exitCode_ = reap(asHandle(handle_));
        reaped_ = true;
    }
    return exitCode_;
}

int ChildProcess::terminate(int exitCode)
{
    if (!started())
        throw nxm::Error("no process to terminate");
    if (!reaped_) {
        // Fails harmlessly when the process has just ended; its own code is kept then.
        TerminateProcess(asHandle(handle_), UINT(exitCode));
        exitCode_ = reap(asHandle(handle_));
        reaped_ = true;
    }
    return exitCode_;
}

void ChildProcess::release() noexcept
{
    input_.close();
    output_.close();
    error_.close();
    // Only here is the process handle closed; running, wait and terminate keep it open.
    if (started()) {
        if (!reaped_) {
            // An unreaped child is ended with exit code 1 and waited for before its handle closes.
            TerminateProcess(asHandle(handle_), 1);
            WaitForSingleObject(asHandle(handle_), INFINITE);
        }
        CloseHandle(asHandle(handle_));
    }
    handle_ = kNone;
    reaped_ = false;
}

ChildProcess startProcess(const std::string& program, std::span<const std::string> args, ErrorOutput errorOutput)
{
    // A NUL byte would end the wide command line early on the child's side.
    for (const std::string& a : args)
        if (a.find('\0') != std::string::npos)
            throw nxm::Error("argument holds a NUL byte");
    if (program.find('\0') != std::string::npos)
        throw nxm::Error("argument holds a NUL byte");
    // Passing the program as the application name means CreateProcessW does not search for it.
    std::wstring application = widen(program);
    std::wstring commandLine = widen(buildWindowsCommandLine(program, args));

    HandleCloser inChild, inParent, outChild, outParent, errChild, errParent;
    makePipe(inChild, inParent, true);
    makePipe(outChild, outParent, false);
    if (errorOutput == ErrorOutput::pipe) {
        makePipe(errChild, errParent, false);
    } else {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        // Opened through sa so the NUL device handle is inheritable like the pipe ends.
        errChild.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
        if (errChild.h == INVALID_HANDLE_VALUE)
            failLastError("opening NUL");
    }

    // Only these three handles are inherited, even while other threads start processes.
    HANDLE inherited[3] = {inChild.h, outChild.h, errChild.h};
    SIZE_T attrSize = 0;
    // This first call only reports the size the list needs; its failure is expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::vector<unsigned char> attrStorage(attrSize);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrStorage.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize))
        failLastError("InitializeProcThreadAttributeList");
    // Declared after attrStorage, so the list is deleted before its storage is freed, on every
    // exit including a throw.
    struct AttrListDeleter
    {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrListDeleter() { DeleteProcThreadAttributeList(list); }
    } attrDeleter{attrs};
    // Inheritance stays limited to the three handles in inherited even though bInheritHandles is
    // TRUE.
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr))
        failLastError("UpdateProcThreadAttribute");

    STARTUPINFOEXW si{};
    // cb is the size of the extended structure, which EXTENDED_STARTUPINFO_PRESENT tells
    // CreateProcessW to expect.
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = inChild.h;
    si.StartupInfo.hStdOutput = outChild.h;
    si.StartupInfo.hStdError = errChild.h;
    si.lpAttributeList = attrs;

    PROCESS_INFORMATION pi{};
    // Detached: a console decoder started from a GUI host opens no console window, and no
    // console host process gets hold of the pipe handles (under Wine it would keep them open).
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS, nullptr, nullptr, &si.StartupInfo, &pi))
        failLastError("cannot start " + program + ": CreateProcess");
    // The thread handle is not needed, so it is closed at once.
    CloseHandle(pi.hThread);

    ChildProcess child;
    child.handle_ = fromHandle(pi.hProcess);
    // Our ends move into Pipes; the child's ends close with their HandleClosers on return, so a
    // read sees end of stream once the child exits.
    child.input_ = Pipe(fromHandle(inParent.take()));
    child.output_ = Pipe(fromHandle(outParent.take()));
    if (errorOutput == ErrorOutput::pipe)
        child.error_ = Pipe(fromHandle(errParent.take()));
    return child;
}

} // namespace platform
