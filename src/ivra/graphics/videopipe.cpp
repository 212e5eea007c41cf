/*
 * Reads BMP frames one after another from a decoder process's output pipe into one growing buffer,
 * then parses each into frame_. readFrame first reads the fixed 54-byte header, takes the file
 * size from it, grows the buffer and reads the rest. A clean end before a header sets done_. close
 * waits for the decoder when the output was read to its end and terminates it otherwise; the
 * destructor calls close.
 */
#include "ivra/graphics/videopipe.h"

#include "nxm/error/error.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace ivra {

namespace {

constexpr size_t kHeaderBytes = 54;

[[noreturn]] void unexpectedEnd()
{
    throw nxm::DataError("Unexpected end of stream", __FILE__, __LINE__);
}

} // namespace

bool readExactly(platform::Pipe& pipe, std::span<uint8_t> buffer)
{
    size_t got = 0;
    while (got < buffer.size()) {
        // A pipe read may return fewer bytes than asked, so the loop continues until the span is
        // full; a read of 0 means the pipe has ended.
        size_t n = pipe.read(buffer.data() + got, buffer.size() - got);
        if (n == 0) {
            if (got == 0)
                return false;
            unexpectedEnd();
        }
        got += n;
    }
    return true;
}

VideoStreamImpl::VideoStreamImpl(platform::ChildProcess decoder) : decoder_(std::move(decoder))
{
    growFrameBuffer(kHeaderBytes);
}

VideoStreamImpl::~VideoStreamImpl()
{
    try {
        close();
    } catch (...) {
    }
}

void VideoStreamImpl::growFrameBuffer(size_t size)
{
    if (size <= frameCapacity_)
        return;
    std::unique_ptr<uint8_t[]> bigger;
    try {
        // Not zeroed: a header may announce up to 4 GiB, and only what arrives gets touched.
        bigger = std::make_unique_for_overwrite<uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
        throw nxm::OutOfMemoryError();
    }
    // Only the header is carried over, because growth happens between reading the header and the
    // body, so nothing past 54 bytes is live yet.
    if (frameBuffer_)
        std::memcpy(bigger.get(), frameBuffer_.get(), kHeaderBytes);
    frameBuffer_ = std::move(bigger);
    frameCapacity_ = size;
}

void VideoStreamImpl::readFrame()
{
    platform::Pipe& out = decoder_.output();
    if (!readExactly(out, {frameBuffer_.get(), kHeaderBytes})) {
        done_ = true;
        return;
    }
    const uint8_t* h = frameBuffer_.get();
    // Little-endian 32-bit file size from bytes 2 to 5. For example 0x36, 0x10, 0, 0 gives 0x1036
    // = 4150, so 4096 more bytes follow the header.
    const size_t fileSize = uint32_t(h[2]) | uint32_t(h[3]) << 8 | uint32_t(h[4]) << 16 | uint32_t(h[5]) << 24;
    // A size below the header leaves the 54 bytes read as the data, which parseBMP refuses.
    const size_t length = std::max(fileSize, kHeaderBytes);
    growFrameBuffer(length);
    if (!readExactly(out, {frameBuffer_.get() + kHeaderBytes, length - kHeaderBytes}))
        unexpectedEnd();
    parseBMP({frameBuffer_.get(), length}, frame_);
}

int VideoStreamImpl::close()
{
    if (closed_ || !decoder_.started())
        return exitCode_;
    closed_ = true;
    if (done_) {
        // A decoder may wait for the end of its input before it exits.
        decoder_.input().close();
        exitCode_ = decoder_.wait();
    } else if (decoder_.running()) {
        exitCode_ = decoder_.terminate(1);
    } else {
        exitCode_ = decoder_.wait();
    }
    decoder_.input().close();
    decoder_.output().close();
    decoder_.error().close();
    return exitCode_;
}

} // namespace ivra
