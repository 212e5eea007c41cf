/*
 * Holds the moves of pipes and child processes and the Windows command-line quoting. A move hands
 * the handle over and leaves the source closed or empty, so only one object ever closes a handle
 * or reaps a child.
 */
#include "platform/process.h"

#include "nxm/error/error.h"

#include <utility>

namespace platform {

Pipe& Pipe::operator=(Pipe&& o) noexcept
{
    // Without this check a self-move would close the very handle it then keeps.
    if (this != &o) {
        close();
        handle_ = std::exchange(o.handle_, kClosed);
    }
    return *this;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : handle_(std::exchange(o.handle_, kNone)), reaped_(o.reaped_), exitCode_(o.exitCode_), input_(std::move(o.input_)),
      output_(std::move(o.output_)), error_(std::move(o.error_))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept
{
    if (this != &o) {
        // Any child this object already held is terminated and reaped before the other's is taken
        // over.
        release();
        handle_ = std::exchange(o.handle_, kNone);
        reaped_ = o.reaped_;
        exitCode_ = o.exitCode_;
        input_ = std::move(o.input_);
        output_ = std::move(o.output_);
        error_ = std::move(o.error_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

namespace {

void appendQuoted(std::string& out, const std::string& arg)
{
    // An empty argument must be written as "" or the child would not see it as an argument at all.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        out += arg;
        return;
    }
    out += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\'); // so the closing quote stays a quote
    out += '"';
}

} // namespace

std::string buildWindowsCommandLine(const std::string& program, std::span<const std::string> args)
{
    // argv[0] is read without escapes, so a quote here could not be written in a form that comes
    // back unchanged.
    if (program.find('"') != std::string::npos)
        throw nxm::Error("program path holds a quote: " + program);
    std::string line = "\"" + program + "\"";
    for (const std::string& arg : args) {
        line += ' ';
        appendQuoted(line, arg);
    }
    return line;
}

} // namespace platform
