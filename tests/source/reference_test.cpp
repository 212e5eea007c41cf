// The whole voice chain of the built plug-in against stored outputs of an independent
// model of it (tools/reference/kestrune_model.py, whose header says how that model was
// checked): a stretch of the voice fixture through every factory program at 44.1 and
// 96 kHz, and one mono case at 48 kHz in short host blocks.
#include "support/plugin_fixture.h"
#include "support/files.h"
#include "support/wav.h"

#include <cstdio>
#include <cstring>
#include <ostream>

using namespace kestrunetest;
using namespace vexal;

namespace {

// The model rounds every float operation as the plug-in does; today both builds match it
// bit for bit, and the tolerance leaves room for a libm whose cosine or expm1 rounds one
// coefficient differently. A changed mix, ratio or level misses it by orders of magnitude.
constexpr float kTolerance = 1e-5f;

struct ReferenceCase
{
    const char* name;
    int program;
    float sampleRate;
    int inputs, outputs;
    size_t start, frames; // the stretch of the voice fixture, used at sampleRate as it is
    int block;            // host block size
};

void PrintTo(const ReferenceCase& k, std::ostream* os)
{
    *os << k.name;
}

// With two inputs the right channel is the voice 50 samples earlier at half the level,
// so that the side is not zero.
constexpr size_t kRightDelay = 50;

Channels caseInput(const ReferenceCase& k)
{
    static const testsupport::WavData wav = testsupport::readWav(testsupport::sourcePath("tests/fixtures/voice.wav"));
    const std::vector<float>& voice = wav.samples;
    if (k.start < kRightDelay || k.start + k.frames > voice.size())
        throw std::runtime_error("the case's stretch is outside the voice fixture");
    Channels in{std::vector<float>(voice.begin() + long(k.start), voice.begin() + long(k.start + k.frames))};
    if (k.inputs == 2) {
        std::vector<float> right(k.frames);
        for (size_t i = 0; i < k.frames; ++i)
            right[i] = voice[k.start + i - kRightDelay] * 0.5f;
        in.push_back(right);
    }
    return in;
}

// The stored output: frames × outputs interleaved little-endian floats.
Channels readReference(const ReferenceCase& k)
{
    const std::vector<uint8_t> bytes =
        testsupport::readFileBytes(testsupport::sourcePath(std::string("tests/source/reference/") + k.name + ".f32"));
    Channels out(size_t(k.outputs), std::vector<float>(k.frames));
    if (bytes.size() != k.frames * size_t(k.outputs) * 4)
        return {};
    for (size_t i = 0; i < k.frames; ++i)
        for (size_t c = 0; c < size_t(k.outputs); ++c) {
            const uint8_t* b = bytes.data() + 4 * (i * size_t(k.outputs) + c);
            const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            std::memcpy(&out[c][i], &bits, 4);
        }
    return out;
}

class ReferenceOutput : public ::testing::TestWithParam<ReferenceCase>
{
};

} // namespace

TEST_P(ReferenceOutput, MatchesTheIndependentModel)
{
    const ReferenceCase k = GetParam();
    const Channels expected = readReference(k);
    ASSERT_EQ(expected.size(), size_t(k.outputs)) << "the stored output has the wrong size";

    Plugin p(library(), k.sampleRate, k.block);
    if (k.inputs != 2 || k.outputs != 2) {
        ASSERT_EQ(p.host.setSpeakerArrangement(k.inputs, k.outputs), 0);
    }
    p.host.dispatch(effSetProgram, 0, k.program);
    const Channels out = p.run(caseInput(k), k.outputs, k.block);

    double worst = 0, peak = 0;
    size_t worstAt = 0;
    for (size_t c = 0; c < size_t(k.outputs); ++c)
        for (size_t i = 0; i < k.frames; ++i) {
            const double d = std::fabs(double(out[c][i]) - expected[c][i]);
            peak = std::max(peak, std::fabs(double(expected[c][i])));
            if (!(d <= worst)) {
                worst = d;
                worstAt = i;
            }
        }
    std::printf("[ reference ] %s: largest difference %.3g at frame %zu, peak %.3f\n", k.name, worst, worstAt, peak);
    EXPECT_LE(worst, kTolerance) << "at frame " << worstAt;
    EXPECT_GT(peak, 0.05) << "the stretch should carry the voice";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ReferenceOutput,
    ::testing::Values(ReferenceCase{"p0_44k", 0, 44100, 2, 2, 4410, 13230, 512},
                      ReferenceCase{"p1_44k", 1, 44100, 2, 2, 4410, 13230, 512},
                      ReferenceCase{"p2_44k", 2, 44100, 2, 2, 4410, 13230, 512},
                      ReferenceCase{"p3_44k", 3, 44100, 2, 2, 4410, 13230, 512},
                      ReferenceCase{"p4_44k", 4, 44100, 2, 2, 4410, 13230, 512},
                      ReferenceCase{"p5_44k", 5, 44100, 2, 2, 4410, 13230, 512},
                      ReferenceCase{"p6_44k", 6, 44100, 2, 2, 4410, 13230, 512},
                      ReferenceCase{"p0_96k", 0, 96000, 2, 2, 4410, 24000, 512},
                      ReferenceCase{"p1_96k", 1, 96000, 2, 2, 4410, 24000, 512},
                      ReferenceCase{"p2_96k", 2, 96000, 2, 2, 4410, 24000, 512},
                      ReferenceCase{"p3_96k", 3, 96000, 2, 2, 4410, 24000, 512},
                      ReferenceCase{"p4_96k", 4, 96000, 2, 2, 4410, 24000, 512},
                      ReferenceCase{"p5_96k", 5, 96000, 2, 2, 4410, 24000, 512},
                      ReferenceCase{"p6_96k", 6, 96000, 2, 2, 4410, 24000, 512},
                      ReferenceCase{"mono_p2_48k", 2, 48000, 1, 1, 4410, 14400, 160}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });
