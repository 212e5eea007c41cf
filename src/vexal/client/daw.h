#pragma once
// The host application's identity as a small number, found from the host's product text.
// The numbers are stable: editors may pick host-specific behaviour by them.

#include <cstdint>

namespace vexal {

enum class DAW : int32_t
{
    unknown = 0,
    reaper = 1,
    protools = 2,
    cubase = 3,
    nuendo = 4,
    cakewalk = 5,
    fruity = 7,
    samplitude = 8,
    live = 9,
    melodyne = 12,
    vstmanlib = 13,
    aulab = 14,
    forte = 15,
    chainer = 16,
    audition = 17,
    orion = 18,
    sawstudio = 20,
    logic = 21,
    garageband = 22,
    digital = 23,
    standalone = 24,
    audiomulch = 25,
    presonus = 26,
    vst3plugintesthost = 27,
    ardour = 28,
};

// The first known host word found in the NUL-terminated product text (case-insensitive),
// or DAW::unknown. A null text, or one that is not valid UTF-8, is unknown.
DAW identifyDAW(const char* productText);

// True when word occurs in text, both read as UTF-8 and compared character by character
// in lower case. A text or word that is null or not valid UTF-8 gives false.
bool containsCaseInsensitive(const char* text, const char* word);

} // namespace vexal
