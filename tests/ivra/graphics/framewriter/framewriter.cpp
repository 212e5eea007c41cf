// A stand-in video decoder for the tests: writes BMP frames to its standard output.
//   frames N [code]     N frames, then exit with code (default 0)
//   truncated           one frame, then the first 60 bytes of the next
//   torn-header         20 bytes of a frame header
//   hang                one frame, then sleep until killed
//   wait-stdin N code   N frames, close standard output, read standard input to its end,
//                       then exit with code
//   noisy N             1 MiB to standard error, then N frames
//   echo                standard input copied to standard output
//   args A...           each argument followed by a NUL byte

#include "testframes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
static void binaryStdio()
{
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
}
#else
static void binaryStdio() {}
#endif

static void put(const std::vector<uint8_t>& bytes, size_t count)
{
    std::fwrite(bytes.data(), 1, count, stdout);
    std::fflush(stdout);
}

static void putFrames(int n)
{
    for (int k = 0; k < n; ++k) {
        std::vector<uint8_t> f = testframes::encodeFrame(k);
        put(f, f.size());
    }
}

int main(int argc, char** argv)
{
    binaryStdio();
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    if (mode == "frames") {
        putFrames(argc > 2 ? std::atoi(argv[2]) : 1);
        return argc > 3 ? std::atoi(argv[3]) : 0;
    }
    if (mode == "truncated") {
        putFrames(1);
        std::vector<uint8_t> next = testframes::encodeFrame(1);
        put(next, 60);
        return 0;
    }
    if (mode == "torn-header") {
        std::vector<uint8_t> f = testframes::encodeFrame(0);
        put(f, 20);
        return 0;
    }
    if (mode == "hang") {
        putFrames(1);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (mode == "wait-stdin" && argc > 3) {
        putFrames(std::atoi(argv[2]));
        std::fclose(stdout); // the reader sees the end of the frames while we still run
        char buf[256];
        while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
        }
        return std::atoi(argv[3]);
    }
    if (mode == "noisy" && argc > 2) {
        std::string noise(1 << 20, 'x');
        std::fwrite(noise.data(), 1, noise.size(), stderr);
        putFrames(std::atoi(argv[2]));
        return 0;
    }
    if (mode == "echo") {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
            std::fwrite(buf, 1, n, stdout);
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
        return 0;
    }
    return 2;
}
