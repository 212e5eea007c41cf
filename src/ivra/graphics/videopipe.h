#pragma once
// Reads a video stream that a decoder process writes to its standard output as a sequence
// of uncompressed 24-bit BMP files, one per frame. The caller starts the decoder (for
// example with platform::startProcess) and hands the stream the running process.
// One stream is read by one thread.

#include "ivra/graphics/image.h"
#include "platform/process.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ivra {

// Fills the whole buffer from the pipe. False when the pipe ends before giving any byte;
// ending part way fails with nxm::DataError "Unexpected end of stream".
bool readExactly(platform::Pipe& pipe, std::span<uint8_t> buffer);

class VideoStreamImpl
{
public:
    explicit VideoStreamImpl(platform::ChildProcess decoder);
    // Closes the stream (see close); never throws.
    ~VideoStreamImpl();
    VideoStreamImpl(const VideoStreamImpl&) = delete;
    VideoStreamImpl& operator=(const VideoStreamImpl&) = delete;

    // Reads the next frame into currentFrame(), or sets done() when the decoder's output
    // ended before another frame. Bad or cut-off data throws nxm::DataError; the frame may
    // then hold a partly updated picture.
    void readFrame();

    bool done() const { return done_; }
    const Image<BGR>& currentFrame() const { return frame_; }

    // Once the output has ended, the decoder's input is closed and the process waited for;
    // before that a still running decoder is terminated with exit code 1. Gives the
    // decoder's exit code; later calls give the same.
    int close();

private:
    void growFrameBuffer(size_t size);

    platform::ChildProcess decoder_; // holds the decoder's three pipes
    bool done_ = false;
    std::unique_ptr<uint8_t[]> frameBuffer_; // one whole BMP file
    size_t frameCapacity_ = 0;
    Image<BGR> frame_;
    bool closed_ = false;
    int exitCode_ = 0;
};

} // namespace ivra
