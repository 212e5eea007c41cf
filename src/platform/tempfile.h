#pragma once
// Files a tool writes in full before they appear under their name, and the questions about
// paths it asks before it writes anything. A temporary file is created beside its target under
// a name no file had, and it is the only file the tool ever removes: when the run fails, and
// when it is interrupted (SIGINT, SIGTERM, SIGHUP natively; Ctrl-C, Ctrl-Break and the console
// closing on Windows).
//
// Meant for a tool's main thread; the removal on interruption may run on any thread.

#include <cstdio>
#include <string>

namespace platform {

// What a path names, symbolic links followed.
enum class PathKind
{
    missing,
    file,
    directory,
    other, // a device, a pipe, a socket
};
PathKind pathKind(const std::string& path);

// True when both paths name one existing file, however each is spelt: "./" and "..", hard
// and symbolic links, letter case where the file system ignores it.
bool sameFile(const std::string& a, const std::string& b);

class TemporaryFile
{
public:
    // Creates a new, empty file in target's folder. Throws nxm::Error when it cannot.
    explicit TemporaryFile(const std::string& target);
    // Removes the file unless it was committed.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }

    // Closes the file and puts it in the target's place, replacing a file there but never a
    // folder. False when that fails; the temporary file is then removed.
    bool commit();
    // Closes and removes the file.
    void discard();

private:
    std::string target_, path_;
    std::FILE* file_ = nullptr;
};

} // namespace platform
