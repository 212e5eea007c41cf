// Out-of-range host values. No parameter value spoils a block, and a sample rate or block
// size the plug-in cannot process with changes nothing. Once the host sends a valid value
// again the output is finite again at the next block, without a suspend and resume.
#include "support/plugin_fixture.h"

#include "source/kestrune.h"
#include "tormel/dsp/analysis.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

using namespace kestrunetest;
using namespace kestrune;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kBlock = 512;

// A voiced two-harmonic tone, so the detector locks and every sub-voice runs.
struct Voice
{
    double phase = 0;
    Channels next(int frames)
    {
        Channels in(2, std::vector<float>(size_t(frames)));
        for (int i = 0; i < frames; ++i) {
            phase += 2 * std::numbers::pi * 180.0 / 44100.0;
            in[0][size_t(i)] = float(0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase));
            in[1][size_t(i)] = 0.8f * in[0][size_t(i)];
        }
        return in;
    }
};

// A sung "ah" at 180 Hz with vibrato: twelve harmonics of a 1/k source through resonances
// near 700, 1200 and 2500 Hz.
struct SungVowel
{
    double phase = 0, vibrato = 0;
    Channels next(int frames)
    {
        Channels in(2, std::vector<float>(size_t(frames)));
        for (int i = 0; i < frames; ++i) {
            vibrato += 2 * std::numbers::pi * 5.5 / 44100.0;
            const double f0 = 180.0 * (1 + 0.02 * std::sin(vibrato));
            phase += 2 * std::numbers::pi * f0 / 44100.0;
            double x = 0;
            for (int k = 1; k <= 12; ++k) {
                double a = 0.2;
                for (double formant : {700.0, 1200.0, 2500.0})
                    a += 1 / (1 + std::pow((180.0 * k - formant) / 90, 2));
                x += 0.1 / k * a * std::sin(k * phase);
            }
            in[0][size_t(i)] = float(x);
            in[1][size_t(i)] = 0.8f * float(x);
        }
        return in;
    }
};

bool allFinite(const Channels& out)
{
    for (const auto& c : out)
        for (float x : c)
            if (!std::isfinite(x))
                return false;
    return true;
}

struct BadValue
{
    std::string what;
    std::function<void(vsthost::Host&)> spoil;
    std::function<void(vsthost::Host&)> mend;
};

std::function<void(vsthost::Host&)> setParam(Param index, float value)
{
    return [=](vsthost::Host& h) { h.setParameter(index, value); };
}

std::function<void(vsthost::Host&)> setRate(float rate)
{
    return [=](vsthost::Host& h) { h.setSampleRate(rate); };
}

std::string printed(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

std::vector<BadValue> badValues()
{
    const struct
    {
        Param index;
        const char* name;
    } gains[] = {{paramLeadGain, "lead"},           {paramSecondSubOctave, "2nd octave"},
                 {paramSecondSubFifth, "2nd fifth"}, {paramFirstSubOctave, "1st octave"},
                 {paramFirstSubFifth, "1st fifth"},  {paramOutputLevel, "output"}};
    std::vector<BadValue> cases;
    for (const auto& g : gains)
        for (float v : {kInf, -kInf, 1e20f, -1e20f})
            cases.push_back({std::string(g.name) + " at " + printed(v), setParam(g.index, v),
                             setParam(g.index, 0.5f)});
    // Cut-offs far above Nyquist and at or below zero, and a NaN one.
    for (float v : {3.0f, 1e20f, kInf, -kInf, -1e20f, kNaN})
        cases.push_back(
            {"low cut at " + printed(v), setParam(paramLowCut, v), setParam(paramLowCut, 0.5f)});
    // A sample rate that no filter can be designed for, then a valid one.
    for (float rate : {0.0f, kNaN, -44100.0f, kInf})
        cases.push_back({"sample rate " + printed(rate), setRate(rate), setRate(44100.0f)});
    return cases;
}

} // namespace

TEST(PluginRecovery, FiniteAgainOneBlockAfterAValidValue)
{
    for (const BadValue& bad : badValues()) {
        SCOPED_TRACE(bad.what);
        Plugin p(library());
        p.host.dispatch(vexal::effSetProgram, 0, 5); // "All In": every sub-voice on
        Voice voice;
        Channels out(2, std::vector<float>(kBlock));

        // Settled and tracking before the bad value arrives.
        for (int b = 0; b < 200; ++b) {
            Channels in = voice.next(kBlock);
            p.host.processReplacing(in, out, kBlock);
        }
        ASSERT_TRUE(allFinite(out));

        bad.spoil(p.host);
        for (int b = 0; b < 40; ++b) {
            Channels in = voice.next(kBlock);
            p.host.processReplacing(in, out, kBlock);
        }

        bad.mend(p.host);
        for (int b = 0; b < 200; ++b) {
            Channels in = voice.next(kBlock);
            p.host.processReplacing(in, out, kBlock);
            if (!allFinite(out)) {
                ADD_FAILURE() << "not finite " << b << " blocks after the valid value";
                break;
            }
        }
        // And it still sounds: the voice comes through.
        double energy = 0;
        for (float x : out[0])
            energy += double(x) * x;
        EXPECT_GT(energy, 1.0);
    }
}

// Whatever float the host sends, every sample stays finite and the parameter answers a
// normalised value: beyond [0, 1] it acts as the nearer end, and a NaN leaves it as it was.
TEST(PluginHostValues, AnyFloatKeepsEverySampleFiniteAndTheValueNormalised)
{
    for (int index = 0; index < paramCount; ++index) {
        for (float v : {kNaN, kInf, -kInf, 1e30f, -1.0f, 2.0f}) {
            SCOPED_TRACE("parameter " + std::to_string(index) + " at " + printed(v));
            Plugin p(library());
            p.host.dispatch(vexal::effSetProgram, 0, 5); // "All In": every sub-voice on
            SungVowel voice;
            Channels out(2, std::vector<float>(kBlock));
            for (int b = 0; b < 50; ++b) {
                Channels in = voice.next(kBlock);
                p.host.processReplacing(in, out, kBlock);
            }
            const float before = p.host.getParameter(index);

            p.host.setParameter(index, v);
            const float answer = p.host.getParameter(index);
            int spoiled = 0;
            for (int b = 0; b < 20; ++b) {
                Channels in = voice.next(kBlock);
                p.host.processReplacing(in, out, kBlock);
                spoiled += allFinite(out) ? 0 : 1;
            }
            EXPECT_EQ(spoiled, 0) << "blocks of 20 with a non-finite sample";
            EXPECT_TRUE(answer >= 0.0f && answer <= 1.0f) << answer;

            float expected = before;
            if (!std::isnan(v)) {
                p.host.setParameter(index, v < 0 ? 0.0f : 1.0f);
                expected = p.host.getParameter(index);
            }
            EXPECT_EQ(answer, expected);
        }
    }
}

// A host's set-up call with a rate or block size nothing can be processed with, sent the way
// DAWs send set-up (suspended around it): the plug-in goes on at the last valid values,
// sample for sample as if the call had not come, and every sample stays finite.
TEST(PluginSetupValues, ARateOrBlockSizeThatCannotBeUsedChangesNothing)
{
    constexpr float kRate = 48000;
    constexpr int kBlocks = 48;
    constexpr int kBadAt = 12;
    const struct
    {
        std::string what;
        std::function<void(vsthost::Host&)> send;
    } cases[] = {
        {"rate 0", setRate(0.0f)},
        {"rate -0", setRate(-0.0f)},
        {"rate -44100", setRate(-44100.0f)},
        {"rate NaN", setRate(kNaN)},
        {"rate inf", setRate(kInf)},
        {"rate -inf", setRate(-kInf)},
        {"rate of a denormal", setRate(std::numeric_limits<float>::denorm_min())},
        {"rate of the smallest float", setRate(std::numeric_limits<float>::min())},
        {"rate 0.5", setRate(0.5f)},
        {"block 0", [](vsthost::Host& h) { h.setBlockSize(0); }},
        {"block -1", [](vsthost::Host& h) { h.setBlockSize(-1); }},
        {"block INT32_MIN", [](vsthost::Host& h) { h.setBlockSize(INT32_MIN); }},
    };
    // A low note after a pause, a short high one with vibrato, a held one in another vowel.
    const dsptest::Phrase phrase =
        dsptest::singFor(size_t(kBlocks * kBlock),
                         {{98, 0.14, dsptest::Vowel::o, 0.03}, {392, 0.08, dsptest::Vowel::i}, {220, 0.2, dsptest::Vowel::a}},
                         kRate, {.vibratoCents = 50});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Plugin sent(library(), kRate, kBlock), notSent(library(), kRate, kBlock);
        int nonFinite = 0, differing = 0;
        for (Plugin* p : {&sent, &notSent})
            p->host.dispatch(vexal::effSetProgram, 0, 5); // "All In": every sub-voice on
        for (int b = 0; b < kBlocks; ++b) {
            if (b == kBadAt) {
                for (Plugin* p : {&sent, &notSent}) {
                    p->host.suspend();
                    if (p == &sent)
                        c.send(p->host);
                    p->host.resume();
                }
            }
            const auto from = phrase.x.begin() + long(b) * kBlock;
            Channels in(2, std::vector<float>(from, from + kBlock));
            Channels a(2, std::vector<float>(kBlock)), w(2, std::vector<float>(kBlock));
            sent.host.processReplacing(in, a, kBlock);
            notSent.host.processReplacing(in, w, kBlock);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i) {
                    nonFinite += std::isfinite(a[size_t(ch)][size_t(i)]) ? 0 : 1;
                    differing += a[size_t(ch)][size_t(i)] == w[size_t(ch)][size_t(i)] ? 0 : 1;
                }
        }
        EXPECT_EQ(nonFinite, 0);
        EXPECT_EQ(differing, 0);
    }
}
