#pragma once
// A child process started from an argument vector, with pipes to its standard streams.
// No shell is involved: the program is a path (no search of PATH) and every argument
// reaches the child unchanged. On Windows the command line is built with the quoting
// that the C runtime's argument parser undoes (buildWindowsCommandLine below).
// Windows: CreateProcessW and anonymous pipes. Native: posix_spawn and pipes.
//
// Nothing here is thread-safe: one process object and its pipes are used by one thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Our end of one pipe. Move-only; the destructor closes it.
class Pipe
{
public:
    Pipe() = default;
    explicit Pipe(intptr_t handle) : handle_(handle) {}
    ~Pipe() { close(); }
    Pipe(Pipe&& o) noexcept : handle_(o.handle_) { o.handle_ = kClosed; }
    Pipe& operator=(Pipe&& o) noexcept;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool isOpen() const { return handle_ != kClosed; }

    // Blocks until at least one byte is there; 0 at the end of the stream (the writer closed
    // its end) and on a closed pipe. Other failures throw nxm::Error.
    size_t read(void* buffer, size_t size);
    // Writes every byte; throws nxm::Error when the reader is gone or the pipe is closed.
    void write(const void* data, size_t size);
    void close();

private:
    static constexpr intptr_t kClosed = -1;
    intptr_t handle_ = kClosed; // file descriptor or HANDLE
};

// Where the child's standard error goes. A piped error stream that nobody reads can fill
// up and stall the child; discard it when it is not read.
enum class ErrorOutput
{
    pipe,
    discard,
};

class ChildProcess
{
public:
    ChildProcess() = default;
    // Closes the pipes; a child not yet waited for is terminated and reaped, so none outlives
    // its owner or lingers as a zombie.
    ~ChildProcess();
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return handle_ != kNone; }

    Pipe& input() { return input_; }   // the child's standard input: we write
    Pipe& output() { return output_; } // the child's standard output: we read
    Pipe& error() { return error_; }   // the child's standard error (closed when discarded)

    // False once the child has ended (or was never started).
    bool running();
    // Blocks until the child ends; its exit code. A native child ended by a signal gives
    // 128 + the signal number. Once reaped, further calls give the same code.
    int wait();
    // Ends the child at once if it still runs and reaps it: exitCode then becomes its exit
    // code; a child that had already ended keeps its own.
    int terminate(int exitCode);

private:
    friend ChildProcess startProcess(const std::string&, std::span<const std::string>, ErrorOutput);
    void release() noexcept;

    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone; // pid or process HANDLE
    bool reaped_ = false;
    int exitCode_ = 0;
    Pipe input_, output_, error_;
};

// Starts program with args as argv[1..] (argv[0] is the program). Arguments must not hold
// NUL bytes; text is UTF-8. Throws nxm::Error when the program cannot be started.
ChildProcess startProcess(const std::string& program, std::span<const std::string> args,
                          ErrorOutput errorOutput = ErrorOutput::pipe);

// The Windows command line for argv (program first), in UTF-8: the program in quotes
// (the C runtime reads argv[0] without escapes, so it may not contain '"'), each further
// argument bare when it holds no blank or quote and is not empty, otherwise quoted with its
// quotes escaped and the backslashes that precede a quote or the closing quote doubled.
// Throws nxm::Error for a program name holding '"'.
std::string buildWindowsCommandLine(const std::string& program, std::span<const std::string> args);

} // namespace platform
