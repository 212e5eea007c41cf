// Sung vowels, not tones: a voice through four formants with a slow pitch and level wander
// (dsptest::sing), in more than one voice model where a table says so. A sample is right when trusted (voiced with a confidence above
// 0.2, as the voice processing takes it) within 50 cents of the sung pitch, and wrong when
// trusted further off. tools/sungtable prints the whole table; these are the cases that
// catch the faults.
#include "tormel/dsp/analysis.h"
#include "tormel/dsp/goldrabiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using namespace tormel;
using dsptest::NoteScore;
using dsptest::Phrase;
using dsptest::Singing;
using dsptest::SungNote;
using dsptest::VoiceModel;
using dsptest::Vowel;

namespace {

constexpr int kBlock = 512;

std::vector<NoteScore> scorePhrase(const Phrase& p, double sampleRate)
{
    GoldRabinerDetector d;
    d.initialize(float(sampleRate), kBlock);
    const size_t n = p.x.size();
    std::vector<uint8_t> voiced(n);
    std::vector<float> period(n), confidence(n);
    for (size_t i = 0; i < n; i += kBlock) {
        const int count = int(std::min(size_t(kBlock), n - i));
        d.nextBuffer(p.x.data() + i, voiced.data() + i, period.data() + i, confidence.data() + i, count);
    }
    std::vector<NoteScore> s;
    for (const dsptest::SungSpan& note : p.notes)
        s.push_back(dsptest::scoreNote(note, voiced.data(), period.data(), confidence.data(), sampleRate));
    return s;
}

double ms(size_t samples, double sampleRate)
{
    return 1000.0 * double(samples) / sampleRate;
}

// Every row in every voice model (but today's zero-phase voice, when another table has it).
template <class Row>
std::vector<Row> inEveryModel(const std::vector<Row>& rows, bool zeroPhase = true)
{
    std::vector<Row> out;
    for (VoiceModel m : dsptest::kVoiceModels)
        for (Row r : rows) {
            if (m == VoiceModel::zeroPhase && !zeroPhase)
                continue;
            r.model = m;
            out.push_back(r);
        }
    return out;
}

Singing voice(VoiceModel m)
{
    Singing how;
    how.model = m;
    return how;
}

// ---- a note after a pause ---------------------------------------------------------------

struct AfterPause
{
    float sampleRate;
    double hz;
    Vowel vowel;
    double before; // the note before (hertz), 0 for none: the note is the first
    double pause;  // seconds between the two
};

void PrintTo(const AfterPause& k, std::ostream* os)
{
    *os << k.hz << " Hz '" << dsptest::vowelName(k.vowel) << "' ";
    if (k.before > 0)
        *os << k.pause * 1000 << " ms after " << k.before << " Hz";
    else
        *os << "first";
    *os << " at " << k.sampleRate;
}

class NoteAfterPause : public ::testing::TestWithParam<AfterPause>
{
};

} // namespace

// A low 0.6 s note, first or 60 to 300 ms after a 0.4 s 'a' of 220 or 330 Hz: the
// estimators must time it with their own intervals, not the last note's or the onset's,
// and at least 85 % of it is right.
TEST_P(NoteAfterPause, MostOfTheNoteIsRight)
{
    const AfterPause k = GetParam();
    std::vector<SungNote> notes;
    if (k.before > 0)
        notes.push_back({k.before, 0.4, Vowel::a, k.pause});
    notes.push_back({k.hz, 0.6, k.vowel});
    const NoteScore s = scorePhrase(dsptest::sing(notes, k.sampleRate), k.sampleRate).back();
    EXPECT_GE(s.rightShare(), 0.85) << "wrong " << 100 * s.wrongShare() << " %";
}

INSTANTIATE_TEST_SUITE_P(Table, NoteAfterPause,
                         ::testing::Values(AfterPause{44100, 90, Vowel::a, 0, 0}, AfterPause{44100, 110, Vowel::a, 0, 0},
                                           AfterPause{44100, 110, Vowel::a, 330, 0.3},
                                           AfterPause{48000, 90, Vowel::a, 220, 0.06},
                                           AfterPause{48000, 110, Vowel::a, 330, 0.06},
                                           AfterPause{96000, 90, Vowel::a, 330, 0.15},
                                           AfterPause{96000, 90, Vowel::o, 220, 0.3}));

// ---- onsets -----------------------------------------------------------------------------

namespace {

enum class Start { silence, pause, vibrato, tremolo };

struct OnsetGroup
{
    float sampleRate;
    Start start;
    double before = 0; // seconds of a 330 Hz 'a' ending 150 ms before each note, 0 for none
    VoiceModel model = VoiceModel::zeroPhase;
};

void PrintTo(const OnsetGroup& k, std::ostream* os)
{
    static const char* const names[] = {"from silence", "after a pause", "vibrato ±50 cents", "tremolo to −40 dB"};
    *os << names[int(k.start)];
    if (k.before > 0)
        *os << " after " << k.before * 1000 << " ms of 330 Hz";
    *os << " at " << k.sampleRate << ", " << dsptest::voiceModelName(k.model) << " voice";
}

class SungOnset : public ::testing::TestWithParam<OnsetGroup>
{
};

} // namespace

// Notes of 90 to 330 Hz on the four vowels from silence, 150 ms after a 330 Hz note, or with
// a ±50-cent vibrato or a tremolo dipping to −40 dB (its phase at the onset set by the note
// before, if any): over the group, the wrong-pitch time in a note's first 150 ms has a
// median of at most 5 ms and a maximum of 15 ms.
TEST_P(SungOnset, LittleWrongPitchTimeAtTheStart)
{
    const OnsetGroup k = GetParam();
    const double sr = k.sampleRate;
    Singing how = voice(k.model);
    how.vibratoCents = k.start == Start::vibrato ? 50 : 0;
    how.tremoloDb = k.start == Start::tremolo ? 40 : 0;
    std::vector<double> wrong;
    std::string worst;
    for (double hz : {90.0, 110.0, 147.0, 220.0, 330.0})
        for (Vowel v : {Vowel::a, Vowel::o, Vowel::i, Vowel::u}) {
            std::vector<SungNote> notes;
            if (k.before > 0)
                notes.push_back({330, k.before, Vowel::a, 0.15});
            notes.push_back({hz, 0.2, v});
            wrong.push_back(ms(scorePhrase(dsptest::sing(notes, sr, how), sr).back().wrongInOnset, sr));
            if (wrong.back() >= *std::max_element(wrong.begin(), wrong.end()))
                worst = std::to_string(int(hz)) + " Hz '" + dsptest::vowelName(v) + "'";
        }
    std::sort(wrong.begin(), wrong.end());
    const double median = wrong[wrong.size() / 2];
    std::printf("[ sung onset ] %s voice: wrong pitch median %.1f ms, longest %.1f ms (%s)\n",
                dsptest::voiceModelName(k.model), median, wrong.back(), worst.c_str());
    EXPECT_LE(median, 5.0);
    EXPECT_LE(wrong.back(), 15.0) << worst;
}

INSTANTIATE_TEST_SUITE_P(Table, SungOnset,
                         ::testing::Values(OnsetGroup{44100, Start::silence}, OnsetGroup{48000, Start::pause, 0.3},
                                           OnsetGroup{96000, Start::vibrato}, OnsetGroup{44100, Start::tremolo},
                                           OnsetGroup{48000, Start::tremolo, 0.4}));

// A note's start from silence and after a pause hold in every voice model.
INSTANTIATE_TEST_SUITE_P(Models, SungOnset,
                         ::testing::ValuesIn(inEveryModel<OnsetGroup>({{44100, Start::silence},
                                                                       {96000, Start::pause, 0.3}},
                                                                      false)));

// ---- short notes ------------------------------------------------------------------------

namespace {

struct StaccatoRow
{
    float sampleRate;
    double seconds;
    VoiceModel model = VoiceModel::zeroPhase;
};

void PrintTo(const StaccatoRow& k, std::ostream* os)
{
    *os << k.seconds * 1000 << " ms notes at " << k.sampleRate << ", " << dsptest::voiceModelName(k.model)
        << " voice";
}

class Staccato : public ::testing::TestWithParam<StaccatoRow>
{
};

} // namespace

// Eight short 'a' notes from 175 to 392 Hz, 40 ms apart: none is trusted at a wrong pitch
// for more than 15 ms.
TEST_P(Staccato, NoNoteLongAtAWrongPitch)
{
    const StaccatoRow k = GetParam();
    std::vector<SungNote> notes;
    for (double hz : {175.0, 196.0, 220.0, 247.0, 262.0, 294.0, 330.0, 392.0})
        notes.push_back({hz, k.seconds, Vowel::a, 0.04});
    const std::vector<NoteScore> s = scorePhrase(dsptest::sing(notes, k.sampleRate, voice(k.model)), k.sampleRate);
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_LE(ms(s[i].wrong, k.sampleRate), 15.0) << notes[i].hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Table, Staccato,
                         ::testing::ValuesIn(inEveryModel<StaccatoRow>({{48000, 0.03}, {96000, 0.04}, {44100, 0.05}})));

// ---- phrases ----------------------------------------------------------------------------

namespace {

struct PhraseRow
{
    const char* name;
    float sampleRate;
    std::vector<double> hz;
    std::vector<double> pauses; // after each note, in turn
    double right;               // the least right share over the phrase
};

void PrintTo(const PhraseRow& k, std::ostream* os)
{
    *os << k.name << " at " << k.sampleRate;
}

class SungPhrase : public ::testing::TestWithParam<PhraseRow>
{
};

} // namespace

// Half-second notes on 'a', 'o', 'i' and 'u' in turn with pauses between them: the share
// of right samples over the phrase's notes.
TEST_P(SungPhrase, MostSamplesRight)
{
    const PhraseRow& k = GetParam();
    const Vowel vowels[] = {Vowel::a, Vowel::o, Vowel::i, Vowel::u};
    std::vector<SungNote> notes;
    for (size_t i = 0; i < k.hz.size(); ++i)
        notes.push_back({k.hz[i], 0.5, vowels[i % 4], k.pauses[i % k.pauses.size()]});
    size_t samples = 0, right = 0, wrong = 0;
    for (const NoteScore& s : scorePhrase(dsptest::sing(notes, k.sampleRate), k.sampleRate)) {
        samples += s.samples;
        right += s.right;
        wrong += s.wrong;
    }
    const double share = double(right) / double(samples);
    std::printf("[ phrase ] %s: right %.1f %%, wrong %.1f %%\n", k.name, 100 * share,
                100.0 * double(wrong) / double(samples));
    EXPECT_GE(share, k.right);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SungPhrase,
    ::testing::Values(PhraseRow{"sung notes 110-330 Hz", 44100, {110, 147, 196, 247, 330, 262, 220, 165, 131},
                                {0.06, 0.1, 0.15, 0.2, 0.3, 0.08, 0.12, 0.25}, 0.95},
                      PhraseRow{"low male voice 70-110 Hz", 48000, {70, 78, 87, 98, 110, 92, 82, 73},
                                {0.1, 0.15, 0.2, 0.12}, 0.85}));

// ---- vibrato ----------------------------------------------------------------------------

namespace {

struct VibratoRow
{
    float sampleRate;
    VoiceModel model = VoiceModel::zeroPhase;
};

void PrintTo(const VibratoRow& k, std::ostream* os)
{
    *os << k.sampleRate << ", " << dsptest::voiceModelName(k.model) << " voice";
}

class SungVibrato : public ::testing::TestWithParam<VibratoRow>
{
};

} // namespace

// A 2 s 'a' at 220 Hz with a ±50-cent vibrato: at least 98 % of it is right.
TEST_P(SungVibrato, FollowedAlmostThroughout)
{
    const VibratoRow k = GetParam();
    Singing how = voice(k.model);
    how.vibratoCents = 50;
    const NoteScore s = scorePhrase(dsptest::sing({{220, 2.0, Vowel::a}}, k.sampleRate, how), k.sampleRate)[0];
    EXPECT_GE(s.rightShare(), 0.98) << "wrong " << 100 * s.wrongShare() << " %";
}

INSTANTIATE_TEST_SUITE_P(Models, SungVibrato, ::testing::ValuesIn(inEveryModel<VibratoRow>({{44100}, {96000}})));

// ---- the test voices themselves -----------------------------------------------------------

namespace {

// The lag (samples) in [lo, hi] where the normalised autocorrelation of x[from, to) peaks.
size_t autocorrelationPeak(const std::vector<float>& x, size_t from, size_t to, size_t lo, size_t hi)
{
    size_t best = lo;
    double bestValue = -2;
    for (size_t lag = lo; lag <= hi; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i + lag < to; ++i) {
            xy += double(x[i]) * x[i + lag];
            xx += double(x[i]) * x[i];
            yy += double(x[i + lag]) * x[i + lag];
        }
        const double r = xy / std::sqrt(xx * yy + 1e-30);
        if (r > bestValue) {
            bestValue = r;
            best = lag;
        }
    }
    return best;
}

double relativeDeviation(const std::vector<double>& v)
{
    double mean = 0, square = 0;
    for (double x : v)
        mean += x / double(v.size());
    for (double x : v)
        square += (x - mean) * (x - mean) / double(v.size());
    return std::sqrt(square) / mean;
}

} // namespace

// Every model, male and female, sings the pitch it records for the note, within its level.
TEST(VoiceModels, SingTheRecordedPitchWithinTheLevel)
{
    const double sr = 48000;
    for (VoiceModel m : dsptest::kVoiceModels)
        for (dsptest::Speaker who : {dsptest::Speaker::male, dsptest::Speaker::female})
            for (double hz : {98.0, 262.0}) {
                Singing how = voice(m);
                how.speaker = who;
                const Phrase p = dsptest::sing({{hz, 0.5, Vowel::o}}, sr, how);
                const size_t period = size_t(sr / hz + 0.5);
                const size_t lag = autocorrelationPeak(p.x, 4800, 19200, period * 2 / 3, period * 3 / 2);
                double recorded = 0;
                for (double f : p.notes[0].f0)
                    recorded += sr / f / double(p.notes[0].f0.size());
                EXPECT_NEAR(double(lag), recorded, 0.01 * recorded + 1)
                    << dsptest::voiceModelName(m) << ' ' << hz << " Hz, speaker " << int(who);
                float peak = 0;
                for (float v : p.x)
                    peak = std::max(peak, std::fabs(v));
                EXPECT_LE(peak, 0.5f * 1.03f) << dsptest::voiceModelName(m);
                EXPECT_GT(peak, 0.1f) << dsptest::voiceModelName(m);
            }
}

// Jitter varies each cycle's recorded period by about its deviation; shimmer varies the
// cycles' peaks by about its deviation, and neither does anything when 0.
TEST(VoiceModels, JitterAndShimmerVaryEachCycle)
{
    const double sr = 44100, hz = 147;
    for (VoiceModel m : {VoiceModel::glottalPulse, VoiceModel::zeroPhase}) {
        for (double amount : {0.0, 1.0}) {
            Singing how = voice(m);
            how.jitter = 0.01 * amount;
            const Phrase j = dsptest::sing({{hz, 1.0, Vowel::a}}, sr, how);
            const double periodDeviation = relativeDeviation(j.notes[0].f0);
            if (amount > 0) {
                EXPECT_GT(periodDeviation, 0.007) << dsptest::voiceModelName(m);
                EXPECT_LT(periodDeviation, 0.013) << dsptest::voiceModelName(m);
            } else {
                EXPECT_LT(periodDeviation, 0.002) << dsptest::voiceModelName(m);
            }

            how = voice(m);
            how.shimmer = 0.05 * amount;
            const Phrase s = dsptest::sing({{hz, 1.0, Vowel::a}}, sr, how);
            // The largest value of each whole period, away from the ramps.
            const size_t period = size_t(sr / hz);
            std::vector<double> peaks;
            for (size_t at = 2205; at + period < s.x.size() - 2205; at += period) {
                float peak = 0;
                for (size_t i = at; i < at + period; ++i)
                    peak = std::max(peak, std::fabs(s.x[i]));
                peaks.push_back(peak);
            }
            const double peakDeviation = relativeDeviation(peaks);
            if (amount > 0) {
                EXPECT_GT(peakDeviation, 0.025) << dsptest::voiceModelName(m);
                EXPECT_LT(peakDeviation, 0.08) << dsptest::voiceModelName(m);
            } else {
                EXPECT_LT(peakDeviation, 0.015) << dsptest::voiceModelName(m);
            }
        }
    }
}
