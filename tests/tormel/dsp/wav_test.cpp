// The test-support WAV reader that loads the voice fixture.
#include "support/files.h"
#include "support/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::parseWav;
using testsupport::WavData;

namespace {

// Writes the low 16 bits of v low byte first; any higher bits are dropped by the byte casts.
void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Low half first, so 44100 (0x0000AC44) comes out as 44 AC 00 00, the little-endian order a RIFF
// reader expects.
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Copies exactly four characters and no terminator, as chunk IDs are four bytes.
void putTag(std::vector<uint8_t>& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(tag[i]));
}

// The defaults describe 16-bit mono PCM at 44100 Hz; the cases fill the fields positionally in
// declaration order, so a reordering here changes every case.
struct Layout
{
    uint32_t tag = 1; // 1 PCM, 3 float, 0xFFFE extensible
    uint32_t channels = 1;
    uint32_t rate = 44100;
    uint32_t bits = 16;
    uint32_t subTag = 1; // inside the extensible header
    bool extraChunkFirst = false;
};

// Builds the format chunk first and then the body, because each enclosing header needs the byte
// size of what it wraps.
std::vector<uint8_t> makeWav(const Layout& l, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> fmt;
    put16(fmt, l.tag);
    put16(fmt, l.channels);
    put32(fmt, l.rate);
    // Byte rate and block align are derived, not given: stereo 16-bit at 44100 gives 176400 and 4.
    put32(fmt, l.rate * l.channels * l.bits / 8);
    put16(fmt, l.channels * l.bits / 8);
    put16(fmt, l.bits);
    if (l.tag == 0xFFFE) {
        // 22 extension bytes: two of valid bits, four of channel mask, sixteen of sub-format
        // (subTag and a fixed 14-byte tail).
        put16(fmt, 22);
        put16(fmt, l.bits);
        put32(fmt, 0);
        put16(fmt, l.subTag);
        const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), guidTail, guidTail + 14);
    }
    std::vector<uint8_t> body;
    putTag(body, "WAVE");
    // A chunk ahead of "fmt " makes the reader walk the chunk list instead of assuming fixed
    // offsets.
    if (l.extraChunkFirst) {
        putTag(body, "LIST");
        put32(body, 3); // odd size: padded to 4
        body.insert(body.end(), {'a', 'b', 'c', 0});
    }
    putTag(body, "fmt ");
    put32(body, uint32_t(fmt.size()));
    body.insert(body.end(), fmt.begin(), fmt.end());
    putTag(body, "data");
    put32(body, uint32_t(payload.size()));
    body.insert(body.end(), payload.begin(), payload.end());
    std::vector<uint8_t> file;
    putTag(file, "RIFF");
    // The RIFF size counts everything after itself, from "WAVE" on: the file length minus 8.
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace

struct FormatCase
{
    const char* name;
    Layout layout;
    std::vector<uint8_t> payload;
    std::vector<float> expected;
};

class WavFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(WavFormats, DecodesToScaledFloats)
{
    const FormatCase& k = GetParam();
    const WavData w = parseWav(makeWav(k.layout, k.payload));
    EXPECT_EQ(w.sampleRate, int(k.layout.rate));
    EXPECT_EQ(w.channels, int(k.layout.channels));
    // Floats are compared exactly, so each expected value must be exactly representable and match
    // the reader's scaling.
    EXPECT_EQ(w.samples, k.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavFormats,
    ::testing::Values(
        FormatCase{"pcm16", {}, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x40}, {-1.0f, 32767 / 32768.0f, 0.0f, 0.5f}},
        FormatCase{"pcm8", {1, 1, 8000, 8}, {0, 128, 255, 192}, {-1.0f, 0.0f, 127 / 128.0f, 0.5f}},
        FormatCase{"pcm24", {1, 1, 48000, 24}, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}},
        FormatCase{"pcm32", {1, 1, 48000, 32}, {0, 0, 0, 0xC0, 0, 0, 0, 0x20}, {-0.5f, 0.25f}},
        FormatCase{"float", {3, 1, 96000, 32}, {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xBF}, {1.5f, -0.5f}},
        FormatCase{"stereo", {1, 2, 44100, 16}, {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0},
                   {0.5f, -0.5f, 0.25f, -0.25f}},
        FormatCase{"extensible", {0xFFFE, 1, 44100, 16, 1}, {0x00, 0x40}, {0.5f}},
        FormatCase{"chunk before fmt", {1, 1, 44100, 16, 1, true}, {0x00, 0xC0}, {-0.5f}},
        FormatCase{"partial frame dropped", {1, 2, 44100, 16}, {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20}, {0.5f, -0.5f}}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        // Test names may hold only letters, digits and underscores, so "chunk before fmt" becomes
        // "chunk_before_fmt".
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(WavReader, RejectsWhatItCannotRead)
{
    // A 46-byte file: 12 bytes of RIFF header, 24 of "fmt ", 8 of data header, then one sample.
    const std::vector<uint8_t> good = makeWav({}, {0x00, 0x40});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    std::vector<uint8_t> b = good;
    // Bytes 8 to 11 hold "WAVE"; the other form ID must be refused.
    b.at(8) = 'A';
    b.at(9) = 'V';
    b.at(10) = 'I';
    b.at(11) = ' ';
    cases.push_back({"not wave", b});
    cases.push_back({"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // 36 bytes end right after the format chunk, before any "data" header.
    cases.push_back({"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36)});
    cases.push_back({"adpcm", makeWav({2, 1, 44100, 4}, {0, 0})});
    cases.push_back({"float64", makeWav({3, 1, 44100, 64}, std::vector<uint8_t>(8, 0))});
    cases.push_back({"pcm12", makeWav({1, 1, 44100, 12}, {0, 0})});
    cases.push_back({"no channels", makeWav({1, 0, 44100, 16}, {0, 0})});
    cases.push_back({"extensible adpcm", makeWav({0xFFFE, 1, 44100, 16, 2}, {0, 0})});
    b = good;
    // Byte 16 is the low byte of the format chunk's size.
    b[16] = 8; // format chunk says 8 bytes: too short
    cases.push_back({"short fmt", b});
    for (const Case& k : cases)
        EXPECT_THROW(parseWav(k.bytes), std::runtime_error) << k.name;
}

TEST(WavReader, ReadsTheVoiceFixture)
{
    const WavData w = testsupport::readWav(testsupport::sourcePath("tests/fixtures/voice.wav"));
    EXPECT_EQ(w.sampleRate, 44100);
    EXPECT_EQ(w.channels, 1);
    // The fixture must last between 2 and 8 seconds at its 44100 Hz rate.
    EXPECT_GT(w.frames(), size_t(2 * 44100));
    EXPECT_LT(w.frames(), size_t(8 * 44100));
    float peak = 0;
    for (float v : w.samples)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.5f); // normalised near full scale, not silence
    EXPECT_EQ(w.channel(0).size(), w.frames());
    // A mono file has no second channel, so asking for one yields an empty result.
    EXPECT_TRUE(w.channel(1).empty());
}
