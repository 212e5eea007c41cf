// Any bytes through the image front end, for every requested channel count (or only the
// one named by KES_FUZZ_CHANNELS, 0 to 4). A decoder may refuse the input with an
// nxm::Error; anything else (a crash, a sanitizer report, another exception, a result
// whose size does not match its header) is a finding.
#include "imgfile/imgfile.h"

#include <cstdint>
#include <cstdlib>

namespace {
int onlyChannels = -1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* c = std::getenv("KES_FUZZ_CHANNELS"))
        onlyChannels = std::atoi(c);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int channels = 0; channels <= 4; ++channels) {
        if (onlyChannels >= 0 && channels != onlyChannels)
            continue;
        try {
            const imgfile::DecodedImage img = imgfile::readImageFromMemory({data, size}, channels);
            const int c = imgfile::channelCount(img.c);
            if (img.w < 1 || img.h < 1 || (channels != 0 && c != channels) ||
                img.pixels.size() != size_t(img.w) * size_t(img.h) * size_t(c))
                __builtin_trap();
            // Touch every byte so that a pixel left unwritten shows up under MSan-like tools
            // and every page of the result is really there.
            unsigned sum = 0;
            for (uint8_t b : img.pixels)
                sum += b;
            volatile unsigned sink = sum;
            (void)sink;
        } catch (const nxm::Error&) {
        }
    }
    return 0;
}
