// The detector with its caller's filter in the band filters' pass equals the detector and
// the filter run one after the other, bit for bit.
#include "tormel/dsp/analysis.h"
#include "tormel/dsp/goldrabiner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace tormel;

namespace {

struct AlongsideCase
{
    const char* name;
    float sampleRate;
    int maxFrames;           // the detector's initialize
    std::vector<int> blocks; // repeated until the line is used up
    int nanAt = -1;          // a non-finite input sample at this index, or none
};

void PrintTo(const AlongsideCase& k, std::ostream* os)
{
    *os << k.name;
}

class DetectorAlongside : public ::testing::TestWithParam<AlongsideCase>
{
};

} // namespace

TEST_P(DetectorAlongside, EqualsTheDetectorThenTheFilter)
{
    const AlongsideCase& k = GetParam();
    using dsptest::SungNote;
    using dsptest::Vowel;
    // Low and high notes, short ones and pauses, with vibrato: the detector decides often.
    const std::vector<SungNote> notes = {{98, 0.12, Vowel::a, 0.03}, {330, 0.06, Vowel::i, 0.01},
                                         {147, 0.05, Vowel::o, 0.04}, {440, 0.09, Vowel::a, 0.0}};
    std::vector<float> x = dsptest::singFor(size_t(0.6 * k.sampleRate), notes, k.sampleRate,
                                            {.vibratoCents = 30, .level = 0.5})
                               .x;
    if (k.nanAt >= 0)
        x[size_t(k.nanAt)] = NAN;
    const size_t n = x.size();

    GoldRabinerDetector together, apart;
    together.initialize(k.sampleRate, k.maxFrames);
    apart.initialize(k.sampleRate, k.maxFrames);
    const vexal::BiquadCoeffs cut =
        vexal::makeBiquad(vexal::BiquadType::highPass, 120, k.sampleRate, 0, 0.7071067811865476);
    vexal::BiquadState cutTogether, cutApart;

    std::vector<uint8_t> voicedT(n, 9), voicedA(n, 9);
    std::vector<float> periodT(n), periodA(n), confT(n), confA(n), lowT(n, 2.0f), lowA(n, 2.0f);
    size_t at = 0;
    for (size_t b = 0; at < n; ++b) {
        const int frames = int(std::min(size_t(k.blocks[b % k.blocks.size()]), n - at));
        together.nextBufferAlongside(x.data() + at, voicedT.data() + at, periodT.data() + at, confT.data() + at,
                                     frames, cutTogether, cut, lowT.data() + at);
        apart.nextBuffer(x.data() + at, voicedA.data() + at, periodA.data() + at, confA.data() + at, frames);
        cutApart.nextBuffer(x.data() + at, lowA.data() + at, frames, cut);
        ASSERT_EQ(std::memcmp(&cutTogether, &cutApart, sizeof cutApart), 0) << "block " << b;
        ASSERT_EQ(together.period(), apart.period()) << "block " << b;
        at += size_t(frames);
    }
    EXPECT_EQ(std::memcmp(voicedT.data(), voicedA.data(), n), 0);
    EXPECT_EQ(std::memcmp(periodT.data(), periodA.data(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(confT.data(), confA.data(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(lowT.data(), lowA.data(), n * sizeof(float)), 0);
    // The line was tracked: a case in which the detector never trusted a period proves little.
    float best = 0;
    for (float c : confA)
        best = std::max(best, c);
    EXPECT_GT(best, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectorAlongside,
    ::testing::Values(AlongsideCase{"blocks_of_512", 44100, 512, {512}},
                      AlongsideCase{"blocks_of_1_2_3", 44100, 512, {1, 2, 3}},
                      // Blocks around the cascade's shortest pass and beyond the detector's
                      // largest, which it takes in pieces.
                      AlongsideCase{"odd_blocks", 48000, 512, {17, 16, 511, 513, 1023, 4, 65, 1500}},
                      AlongsideCase{"with_a_nan", 96000, 512, {512, 3, 700}, 20000}),
    [](const ::testing::TestParamInfo<AlongsideCase>& info) { return std::string(info.param.name); });

// Not initialised, nothing is analysed, and the caller's filter still runs.
TEST(DetectorAlongside, UninitialisedDetectorStillFilters)
{
    GoldRabinerDetector d;
    const vexal::BiquadCoeffs cut = vexal::makeBiquad(vexal::BiquadType::highPass, 120, 44100, 0, 0.7071067811865476);
    vexal::BiquadState st, plain;
    const std::vector<float> x = dsptest::sine(64, 300, 44100, 0.5);
    std::vector<uint8_t> voiced(64, 9);
    std::vector<float> period(64), confidence(64, 3.0f), low(64), expected(64);
    d.nextBufferAlongside(x.data(), voiced.data(), period.data(), confidence.data(), 64, st, cut, low.data());
    plain.nextBuffer(x.data(), expected.data(), 64, cut);
    EXPECT_EQ(std::memcmp(low.data(), expected.data(), sizeof(float) * 64), 0);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(voiced[size_t(i)], 0);
        ASSERT_EQ(confidence[size_t(i)], 0.0f);
    }
}
