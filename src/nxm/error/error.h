#pragma once
// The system's error hierarchy: every failure is an nxm::Error carrying a message.
// Data errors (bad chunks, images, fonts) also carry the place where they were raised.

#include <exception>
#include <string>

namespace nxm {

class Error : public std::exception
{
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

class OutOfMemoryError : public Error
{
public:
    OutOfMemoryError() : Error("out of memory") {}
};

// An error in outside data, with the source place that detected it.
class DataError : public Error
{
public:
    DataError(std::string message, const char* file, int line)
        : Error(std::move(message)), file_(file), line_(line) {}
    const char* file() const noexcept { return file_; }
    int line() const noexcept { return line_; }

private:
    const char* file_;
    int line_;
};

} // namespace nxm
