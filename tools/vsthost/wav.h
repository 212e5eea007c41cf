#pragma once
// WAV files for the host tool, streamed block by block: PCM 16/24-bit and 32-bit float in,
// 32-bit float out. The tests read their WAV files with the same reader, taking every plain
// format.

#include "platform/tempfile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsthost {

struct WavError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The formats a reader takes: the host tool's (mono or stereo, PCM 16/24-bit or 32-bit float),
// or every plain one (PCM 8, 16, 24 or 32-bit or 32-bit float, any number of channels).
enum class WavFormats
{
    hostTool,
    all,
};

// Reads the header at construction and the samples on demand. Every error is a WavError
// whose message starts with the file's path (or the name given to bytes in memory).
class WavReader
{
public:
    explicit WavReader(const std::string& path, WavFormats formats = WavFormats::hostTool);
    // A whole file already in memory.
    WavReader(std::vector<uint8_t> file, const std::string& name, WavFormats formats = WavFormats::hostTool);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    int channels() const { return channels_; }
    uint32_t sampleRate() const { return sampleRate_; }
    // Frames the data chunk declares (a streamed file may declare more than it holds).
    uint64_t declaredFrames() const { return dataBytes_ / frameBytes_; }
    // The data chunk's size is 0xFFFFFFFF, which a recorder writes when it leaves the size
    // open: the file's end ends the data, and no length was promised.
    bool sizeOpen() const { return sizeOpen_; }
    // The frames read() will give: those declared, or fewer when the file ends before them.
    uint64_t framesHeld() const;

    // Up to maxFrames frames into out[c][0..n), one vector per channel (resized as needed);
    // answers n, 0 at the end of the data.
    size_t read(std::vector<std::vector<float>>& out, size_t maxFrames);

private:
    void readHeader(WavFormats formats);
    // The file or the bytes in memory, whichever was given.
    bool readExactly(void* to, size_t n);
    size_t readSome(void* to, size_t n);
    bool skip(uint64_t n);
    long tell();
    bool seek(long at);
    void close();

    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<uint8_t> memory_;
    uint64_t memoryAt_ = 0;
    int channels_ = 0;
    uint32_t sampleRate_ = 0;
    int bits_ = 0;
    bool float_ = false;
    size_t frameBytes_ = 1;
    uint64_t dataStart_ = 0;
    uint64_t dataBytes_ = 0;
    uint64_t dataLeft_ = 0;
    bool sizeOpen_ = false;
    std::vector<uint8_t> bytes_;
};

// Writes a 32-bit float WAV to a temporary file beside the target, made under a name no file
// had, which commit() renames to the target, so that a failed or abandoned write never leaves
// a half-written file under the target name and never touches another file. Throws WavError.
class WavWriter
{
public:
    // Refuses a sample rate or channel count that the header cannot hold.
    WavWriter(const std::string& path, int channels, uint32_t sampleRate);
    // Without commit(), the temporary file is removed.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Frames [0, frames) of channels 0 .. channels - 1 of in.
    void write(const std::vector<std::vector<float>>& in, size_t frames);
    // Completes the header, closes the file and renames it to the target.
    void commit();

    // Empty when the header can hold the rate with that many channels, else the reason.
    static std::string checkFormat(int channels, uint32_t sampleRate);
    // The most frames a file of that many channels can hold: its sizes are 32-bit.
    static uint64_t maxFrames(int channels);

private:
    void fail(const std::string& what);

    std::string path_;
    std::unique_ptr<platform::TemporaryFile> part_;
    std::FILE* file_ = nullptr; // part_'s, until commit() or a failure
    int channels_;
    uint64_t frames_ = 0;
    std::vector<uint8_t> bytes_;
};

// Whole files as bytes (program and bank chunks). The writers go through a temporary file
// beside the target and a rename, like WavWriter; the second is given one made beforehand.
// All throw WavError.
std::vector<uint8_t> readFileBytes(const std::string& path);
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFileAtomically(platform::TemporaryFile& file, const std::vector<uint8_t>& bytes);

} // namespace vsthost
