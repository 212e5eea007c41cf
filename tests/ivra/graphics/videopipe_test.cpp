/*
 * Tests parseBMP, which decodes a 24-bit BMP into an Image<BGR>, and VideoStreamImpl, which reads
 * consecutive BMP frames from a child process's output. parseBMP is checked on both row orders,
 * every row padding, longer headers, a missing final pad and reuse of the frame's storage. A table
 * of spoiled files must each fail with a DataError. The stream tests start the program named by
 * KES_FRAMEWRITER in several modes and compare each frame with the testframes generator. They
 * check the done flag after the last frame, the exit codes close returns, and readExactly on
 * whole, empty and torn reads.
 */
#include "ivra/graphics/videopipe.h"

#include "framewriter/testframes.h"
#include "nxm/error/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using ivra::BGR;
using ivra::Image;

// 2 x 2 pixels, 24 bits, rows of 6 bytes padded to 8. Stored bottom-up: the first stored
// row is the bottom row of the picture.
const std::vector<uint8_t> kBottomUp2x2 = {
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                 // file header: size 70, pixels at 54
    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,               // info: 40 bytes, 2 x 2, 1 plane, 24 bits
    0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 2, 3, 4, 5, 6, 0xEE, 0xEE,                                   // stored row 0 = bottom row
    7, 8, 9, 10, 11, 12, 0xEE, 0xEE,                                // stored row 1 = top row
};

std::vector<uint8_t> topDownCopy()
{
    std::vector<uint8_t> f = kBottomUp2x2;
    // A negative height marks a top-down BMP; swapping the two 8-byte stored rows at 54 and 62
    // keeps the picture the same.
    testframes::putU32(f, 22, uint32_t(-2));
    for (int i = 0; i < 8; ++i)
        std::swap(f[54 + i], f[62 + i]);
    return f;
}

void expect2x2(const Image<BGR>& frame)
{
    ASSERT_EQ(frame.width(), 2);
    ASSERT_EQ(frame.height(), 2);
    // The top row is the second stored row. Bytes are b, g, r in that order, so pixel (1, 1) has r
    // 6.
    EXPECT_EQ(frame.pixel(0, 0), (BGR{7, 8, 9}));
    EXPECT_EQ(frame.pixel(1, 0), (BGR{10, 11, 12}));
    EXPECT_EQ(frame.pixel(0, 1), (BGR{1, 2, 3}));
    EXPECT_EQ(frame.pixel(1, 1), (BGR{4, 5, 6}));
    EXPECT_EQ(frame.pixel(1, 1).r, 6);
}

TEST(ParseBmp, BottomUpRowsAreReversedAndPaddingSkipped)
{
    Image<BGR> frame;
    // parseBMP returns the frame it was given.
    Image<BGR>& result = ivra::parseBMP(kBottomUp2x2, frame);
    EXPECT_EQ(&result, &frame);
    expect2x2(frame);
}

TEST(ParseBmp, TopDownRowsGiveTheSamePicture)
{
    Image<BGR> frame;
    ivra::parseBMP(topDownCopy(), frame);
    expect2x2(frame);
}

TEST(ParseBmp, EveryRowPaddingInBothOrders)
{
    // Widths 1 to 9 give rows of 3w bytes padded to a multiple of 4, so every pad length occurs:
    // width 1 pads 1 byte, width 2 pads 2, width 3 pads 3 and width 4 pads 0.
    for (int w = 1; w <= 9; ++w)
        for (int h : {1, 2, 5})
            for (bool topDown : {false, true}) {
                // Two channels depend on position and one on the width, so a pixel read from the
                // wrong place or from a wrong-sized frame shows a different value.
                auto px = [&](int x, int y) { return testframes::Pixel{uint8_t(x + 16 * y), uint8_t(w), uint8_t(200 - x * y)}; };
                Image<BGR> frame;
                ivra::parseBMP(testframes::encodeBmp(w, h, topDown, px), frame);
                ASSERT_EQ(frame.width(), w);
                ASSERT_EQ(frame.height(), h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        testframes::Pixel p = px(x, y);
                        ASSERT_EQ(frame.pixel(x, y), (BGR{p.b, p.g, p.r}))
                            << w << "x" << h << (topDown ? " top-down" : " bottom-up") << " at " << x << "," << y;
                    }
            }
}

TEST(ParseBmp, PixelDataMayStartAfterALongerHeaderAndTheLastPadMayBeMissing)
{
    // A 108-byte information header: the pixels start at 14 + 108.
    std::vector<uint8_t> f = kBottomUp2x2;
    // 68 filler bytes after the 40-byte info header make it 108 bytes. The pixel offset, info size
    // and file size fields are all updated to match.
    f.insert(f.begin() + 54, 68, 0x55);
    testframes::putU32(f, 10, 14 + 108);
    testframes::putU32(f, 14, 108);
    testframes::putU32(f, 2, uint32_t(f.size()));
    Image<BGR> frame;
    ivra::parseBMP(f, frame);
    expect2x2(frame);

    std::vector<uint8_t> cut = kBottomUp2x2;
    // Dropping the last 2 bytes removes only the final row's padding. The size field is set to the
    // new 68, so the size check still passes.
    cut.resize(cut.size() - 2);
    testframes::putU32(cut, 2, uint32_t(cut.size()));
    Image<BGR> frame2;
    ivra::parseBMP(cut, frame2);
    expect2x2(frame2);
}

TEST(ParseBmp, TheFrameGrowsButNeverShrinks)
{
    Image<BGR> frame;
    // The 3 x 6 frame leaves 18 pixels of storage, enough for 2 x 2, so the pointer stays. The 40
    // x 30 file then needs a larger array.
    ivra::parseBMP(testframes::encodeFrame(4), frame); // 3 x 6
    const BGR* storage = frame.pixels();
    ivra::parseBMP(kBottomUp2x2, frame);
    expect2x2(frame);
    EXPECT_EQ(frame.pixels(), storage);
    std::vector<uint8_t> big = testframes::encodeBmp(40, 30, false, [](int x, int y) {
        return testframes::Pixel{uint8_t(x), uint8_t(y), 9};
    });
    ivra::parseBMP(big, frame);
    EXPECT_EQ(frame.width(), 40);
    EXPECT_EQ(frame.pixel(39, 29), (BGR{39, 29, 9}));
}

struct BadBmpCase
{
    const char* name;
    // spoil alters a fresh copy of kBottomUp2x2.
    std::function<void(std::vector<uint8_t>&)> spoil;
    std::function<std::string(const std::vector<uint8_t>&)> message; // empty: any DataError
};

std::string sizeMessage(const std::vector<uint8_t>& f)
{
    // Reads the little-endian size field at offset 2 and builds the expected text; for example, an
    // extra byte gives "Incorrect file size (70 in header, 71 in file)".
    uint32_t field = uint32_t(f[2]) | uint32_t(f[3]) << 8 | uint32_t(f[4]) << 16 | uint32_t(f[5]) << 24;
    return "Incorrect file size (" + std::to_string(field) + " in header, " + std::to_string(f.size()) + " in file)";
}

// A size field of 0x80000010 appears in the message as 2147483664. A pixel offset of 57 puts the
// last row's 6 pixel bytes at 57 + 8 + 6 = 71, one past the 70 in the file.
const BadBmpCase kBadBmps[] = {
    {"header only", [](std::vector<uint8_t>& f) { f.resize(54), testframes::putU32(f, 2, 54); }, nullptr},
    {"ten bytes", [](std::vector<uint8_t>& f) { f.resize(10); }, nullptr},
    {"empty", [](std::vector<uint8_t>& f) { f.clear(); }, nullptr},
    {"signature", [](std::vector<uint8_t>& f) { f[1] = 'N'; }, [](auto&) { return std::string("Invalid signature"); }},
    {"size field one too large", [](std::vector<uint8_t>& f) { testframes::putU32(f, 2, uint32_t(f.size() + 1)); }, sizeMessage},
    {"size field one too small", [](std::vector<uint8_t>& f) { testframes::putU32(f, 2, uint32_t(f.size() - 1)); }, sizeMessage},
    {"size field above 2^31", [](std::vector<uint8_t>& f) { testframes::putU32(f, 2, 0x80000010u); }, sizeMessage},
    {"extra byte", [](std::vector<uint8_t>& f) { f.push_back(0); }, sizeMessage},
    {"info header 39", [](std::vector<uint8_t>& f) { testframes::putU32(f, 14, 39); }, nullptr},
    {"two planes", [](std::vector<uint8_t>& f) { testframes::putU16(f, 26, 2); },
     [](auto&) { return std::string("Multiplane BMPs not supported"); }},
    {"32 bits", [](std::vector<uint8_t>& f) { testframes::putU16(f, 28, 32); },
     [](auto&) { return std::string("Mismatching BMP bcBitCount - trying to load a 32-bit .BMP file to a 24-bit Image"); }},
    {"8 bits", [](std::vector<uint8_t>& f) { testframes::putU16(f, 28, 8); },
     [](auto&) { return std::string("Mismatching BMP bcBitCount - trying to load a 8-bit .BMP file to a 24-bit Image"); }},
    // The checks run in order: the first failing one names the error.
    {"signature and bits", [](std::vector<uint8_t>& f) { f[0] = 'X', testframes::putU16(f, 28, 32); },
     [](auto&) { return std::string("Invalid signature"); }},
    {"planes and bits", [](std::vector<uint8_t>& f) { testframes::putU16(f, 26, 3), testframes::putU16(f, 28, 16); },
     [](auto&) { return std::string("Multiplane BMPs not supported"); }},
    // Rows that do not fit the data are refused, not read past its end.
    {"one row too many", [](std::vector<uint8_t>& f) { testframes::putU32(f, 22, 3); }, nullptr},
    {"one row too many top-down", [](std::vector<uint8_t>& f) { testframes::putU32(f, 22, uint32_t(-3)); }, nullptr},
    {"one pixel too wide", [](std::vector<uint8_t>& f) { testframes::putU32(f, 18, 3); }, nullptr},
    {"huge width", [](std::vector<uint8_t>& f) { testframes::putU32(f, 18, 0x7FFFFFFF); }, nullptr},
    {"huge height", [](std::vector<uint8_t>& f) { testframes::putU32(f, 22, 0x7FFFFFFF); }, nullptr},
    {"lowest height", [](std::vector<uint8_t>& f) { testframes::putU32(f, 22, 0x80000000u); }, nullptr},
    {"negative width", [](std::vector<uint8_t>& f) { testframes::putU32(f, 18, uint32_t(-2)); }, nullptr},
    {"pixels start too late", [](std::vector<uint8_t>& f) { testframes::putU32(f, 10, 57); }, nullptr}, // last row ends one byte past
    {"pixels start far away", [](std::vector<uint8_t>& f) { testframes::putU32(f, 10, 0xFFFFFFF0u); }, nullptr},
};

TEST(ParseBmp, BadFilesFailWithTheirOwnError)
{
    // Each case spoils its own copy. If nothing is thrown a failure is added, and an exception
    // other than DataError escapes and fails the test.
    for (const BadBmpCase& c : kBadBmps) {
        std::vector<uint8_t> f = kBottomUp2x2;
        c.spoil(f);
        Image<BGR> frame;
        try {
            ivra::parseBMP(f, frame);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const nxm::DataError& e) {
            if (c.message)
                EXPECT_EQ(std::string(e.what()), c.message(f)) << c.name;
            else
                EXPECT_FALSE(std::string(e.what()).empty()) << c.name;
        }
    }
}

// --- The stream, reading from the stand-in decoder ---------------------------------------

ivra::VideoStreamImpl openStream(std::vector<std::string> args)
{
    // Standard error is discarded, so a full error pipe cannot stall the child.
    return ivra::VideoStreamImpl(platform::startProcess(KES_FRAMEWRITER, args, platform::ErrorOutput::discard));
}

void expectFrame(const Image<BGR>& frame, int k)
{
    // Sizes and pixels come from testframes for frame k, and ASSERT stops at the first wrong
    // pixel.
    ASSERT_EQ(frame.width(), testframes::frameWidth(k)) << "frame " << k;
    ASSERT_EQ(frame.height(), testframes::frameHeight(k)) << "frame " << k;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            testframes::Pixel p = testframes::framePixel(k, x, y);
            ASSERT_EQ(frame.pixel(x, y), (BGR{p.b, p.g, p.r})) << "frame " << k << " at " << x << "," << y;
        }
}

// Returns the message of a DataError, or "(no error)" when nothing is thrown; other exceptions
// pass through.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const nxm::DataError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(VideoStream, ReadsEveryFrameThenSetsDoneAndWaitsForTheDecoder)
{
    // frames mode with 12 frames and exit code 5.
    ivra::VideoStreamImpl stream = openStream({"frames", "12", "5"});
    for (int k = 0; k < 12; ++k) {
        stream.readFrame();
        ASSERT_FALSE(stream.done()) << "frame " << k;
        expectFrame(stream.currentFrame(), k);
    }
    // The 13th read finds the end: done is set and the last frame is kept, and a further read
    // stays done.
    stream.readFrame();
    EXPECT_TRUE(stream.done());
    expectFrame(stream.currentFrame(), 11); // the last frame stays
    stream.readFrame();
    EXPECT_TRUE(stream.done());
    EXPECT_EQ(stream.close(), 5); // waited for: the decoder's own exit code
    // A second close returns the same code.
    EXPECT_EQ(stream.close(), 5);
}

TEST(VideoStream, AnEmptyStreamIsDoneAtOnce)
{
    ivra::VideoStreamImpl stream = openStream({"frames", "0"});
    stream.readFrame();
    EXPECT_TRUE(stream.done());
    // With no frame ever read, the current frame stays 0 wide.
    EXPECT_EQ(stream.currentFrame().width(), 0);
    EXPECT_EQ(stream.close(), 0);
}

TEST(VideoStream, CutOffDataFailsWithUnexpectedEndOfStream)
{
    struct Case
    {
        const char* mode;
        int goodFrames;
    };
    // truncated yields one whole frame before the data stops; torn-header stops inside the first
    // frame's header.
    const Case cases[] = {{"truncated", 1}, {"torn-header", 0}};
    for (const Case& c : cases) {
        ivra::VideoStreamImpl stream = openStream({c.mode});
        for (int k = 0; k < c.goodFrames; ++k) {
            stream.readFrame();
            expectFrame(stream.currentFrame(), k);
        }
        EXPECT_EQ(errorOf([&] { stream.readFrame(); }), "Unexpected end of stream") << c.mode;
        // A failed read does not set done.
        EXPECT_FALSE(stream.done()) << c.mode;
    }
}

TEST(VideoStream, ClosingBeforeTheEndTerminatesTheDecoderWithCodeOne)
{
    ivra::VideoStreamImpl stream = openStream({"hang"});
    stream.readFrame();
    expectFrame(stream.currentFrame(), 0);
    // In hang mode the child never ends by itself, so close terminates it with code 1, and a
    // second close returns the same code.
    EXPECT_EQ(stream.close(), 1);
    EXPECT_EQ(stream.close(), 1);
}

TEST(VideoStream, ClosingAfterTheEndEndsTheDecodersInputFirst)
{
    // This decoder exits only once its input ends; waiting without closing it would hang.
    ivra::VideoStreamImpl stream = openStream({"wait-stdin", "2", "9"});
    stream.readFrame();
    stream.readFrame();
    expectFrame(stream.currentFrame(), 1);
    stream.readFrame();
    ASSERT_TRUE(stream.done());
    // close ends the child's input before waiting, and returns the exit code 9.
    EXPECT_EQ(stream.close(), 9);
}

TEST(VideoStream, ReadExactlyTellsNothingFromTooLittle)
{
    platform::ChildProcess child = platform::startProcess(KES_FRAMEWRITER, std::vector<std::string>{"frames", "1"});
    std::vector<uint8_t> whole = testframes::encodeFrame(0);
    std::vector<uint8_t> buf(whole.size());
    // readExactly returns true once the buffer is filled, here with frame 0.
    ASSERT_TRUE(ivra::readExactly(child.output(), buf));
    EXPECT_EQ(buf, whole);
    EXPECT_TRUE(ivra::readExactly(child.output(), {})); // nothing asked, nothing needed
    // At the end of the stream with no byte read, it returns false rather than throwing.
    EXPECT_FALSE(ivra::readExactly(child.output(), buf));
    EXPECT_EQ(child.wait(), 0);

    platform::ChildProcess torn = platform::startProcess(KES_FRAMEWRITER, std::vector<std::string>{"torn-header"});
    // A stream that ends after filling part of the buffer throws "Unexpected end of stream".
    EXPECT_EQ(errorOf([&] { ivra::readExactly(torn.output(), buf); }), "Unexpected end of stream");
}

} // namespace
