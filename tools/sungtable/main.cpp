// kestrune-sung-table: how the pitch detector tracks sung vowels, as the voice processing
// uses its output (trusted = voiced with a confidence above 0.2; right = trusted within
// 50 cents of the sung pitch, wrong = trusted further off). Prints one table per voice
// model and sample rate; with -v also every note. Built against any version of the
// detector, it measures each on the same signals.
//
//   kestrune-sung-table [-v] [-m model]... [rate...]
//       model: zero, quadratic, glottal, random (default all four);
//       rate default 44100 48000 96000
#include "tormel/dsp/analysis.h"
#include "tormel/dsp/goldrabiner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace dsptest;

namespace {

// Set by -v; scores then prints one line per note and table lists every after-pause case below 85
// % right.
bool verbose = false;
// main sets voice.model before each table, and sung copies that model into every Singing it is
// given, so tables that build their own Singing still use the chosen model.
Singing voice; // the model of every table

// One entry per input sample in each vector, as the detector writes them.
struct Output
{
    std::vector<uint8_t> voiced;
    std::vector<float> period, confidence;
};

// Runs a fresh GoldRabinerDetector over the whole phrase in 512-sample blocks, the last block
// taking what is left: 1200 samples go in as 512, 512 and 176. A new detector per phrase keeps one
// phrase's state out of the next.
Output detect(const std::vector<float>& x, double rate)
{
    constexpr int kBlock = 512;
    tormel::GoldRabinerDetector d;
    d.initialize(float(rate), kBlock);
    Output o;
    o.voiced.resize(x.size());
    o.period.resize(x.size());
    o.confidence.resize(x.size());
    for (size_t i = 0; i < x.size(); i += kBlock) {
        const int n = int(std::min(size_t(kBlock), x.size() - i));
        d.nextBuffer(x.data() + i, o.voiced.data() + i, o.period.data() + i, o.confidence.data() + i, n);
    }
    return o;
}

// Returns one NoteScore per note, in the order of p.notes, so callers pick a note by its position
// with [0] or [1]. The onset figure is wrongInOnset samples in ms: 441 samples at 44100 Hz print
// as 10.0 ms.
std::vector<NoteScore> scores(const Phrase& p, double rate, const char* label)
{
    const Output o = detect(p.x, rate);
    std::vector<NoteScore> s;
    for (const dsptest::SungSpan& n : p.notes) {
        s.push_back(dsptest::scoreNote(n, o.voiced.data(), o.period.data(), o.confidence.data(), rate));
        if (verbose)
            std::printf("    %s %.0f Hz '%s': right %.1f %%, wrong %.1f %%, onset wrong %.1f ms\n", label, n.hz,
                        dsptest::vowelName(n.vowel), 100 * s.back().rightShare(), 100 * s.back().wrongShare(),
                        1000.0 * double(s.back().wrongInOnset) / rate);
    }
    return s;
}

// Totals samples over all notes, so row weights a long note more than a mean of per-note shares
// would.
struct Sum
{
    size_t samples = 0, right = 0, wrong = 0;
    void add(const std::vector<NoteScore>& v)
    {
        for (const NoteScore& s : v) {
            samples += s.samples;
            right += s.right;
            wrong += s.wrong;
        }
    }
};

// Both percentages are of all summed samples, so right and wrong need not add to 100; the rest
// were not trusted.
void row(const char* name, const Sum& s)
{
    std::printf("  %-38s right %5.1f %%  wrong %5.1f %%\n", name, 100.0 * double(s.right) / double(s.samples),
                100.0 * double(s.wrong) / double(s.samples));
}

// Note k takes hz[k], the vowels a, o, i, u in turn and pauses[k % pauses.size()], so a shorter
// pause list repeats: with 9 pitches and 8 pauses the ninth note gets 0.06 s again. pauses must
// not be empty.
std::vector<SungNote> withPauses(const std::vector<double>& hz, const std::vector<double>& pauses, double seconds)
{
    const Vowel vowels[] = {Vowel::a, Vowel::o, Vowel::i, Vowel::u};
    std::vector<SungNote> notes;
    for (size_t k = 0; k < hz.size(); ++k)
        notes.push_back({hz[k], seconds, vowels[k % 4], pauses[k % pauses.size()]});
    return notes;
}

// Takes a copy to sort; for an even count it returns the upper middle value, {1, 2, 3, 4} giving
// 3, and 0 when empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// how is a copy, so overriding its model leaves the caller's Singing as it was.
Phrase sung(const std::vector<SungNote>& notes, double rate, Singing how = voice)
{
    how.model = voice.model;
    return dsptest::sing(notes, rate, how);
}

// Every row synthesises and detects its phrases anew at rate with the current voice.model.
void table(double rate)
{
    std::printf("%s voice, %.0f Hz\n", dsptest::voiceModelName(voice.model), rate);
    // The issue-style table.
    {
        Sum s;
        s.add(scores(sung(withPauses({110, 147, 196, 247, 330, 262, 220, 165, 131},
                                              {0.06, 0.1, 0.15, 0.2, 0.3, 0.08, 0.12, 0.25}, 0.5),
                                   rate),
                     rate, "sung"));
        row("sung notes 110-330 Hz with pauses", s);
    }
    {
        Sum s;
        s.add(scores(sung(withPauses({70, 78, 87, 98, 110, 92, 82, 73}, {0.1, 0.15, 0.2, 0.12}, 0.5), rate),
                     rate, "low"));
        row("low male voice 70-110 Hz", s);
    }
    {
        Sum s;
        Singing how;
        how.jitter = 0.01;
        how.shimmer = 0.05;
        s.add(scores(sung(withPauses({110, 220, 330, 147, 262}, {0.1, 0.15, 0.2, 0.12}, 0.5), rate, how), rate,
                     "shimmer"));
        row("1 % jitter, 5 % shimmer, 110-330 Hz", s);
    }
    {
        // A consonant: 10 ms of noise, 20 ms before each vowel.
        Sum s;
        // Each burst starts 0.03 s before its note and lasts 0.01 s, leaving a 20 ms gap: at 44100
        // Hz it begins 1323 samples before the note and runs 441 samples.
        Phrase p = sung(withPauses({110, 147, 220, 330, 196, 131}, {0.2}, 0.5), rate);
        for (const SungSpan& n : p.notes)
            dsptest::addBurst(p.x, n.start - size_t(0.03 * rate), size_t(0.01 * rate), 0.1, uint32_t(n.start));
        s.add(scores(p, rate, "consonant"));
        row("consonant (10 ms noise, 20 ms gap)", s);
    }
    {
        Sum s;
        Singing how;
        how.vibratoCents = 50;
        s.add(scores(sung({{220, 2.0, Vowel::a}}, rate, how), rate, "vibrato"));
        row("vibrato +-50 cents at 220 Hz", s);
    }
    std::vector<double> staccatoWorst;
    // Eight notes of ms length with 40 ms pauses; worst is the largest wrong sample count of any
    // one note in ms, never the notes with no right sample at all.
    for (double ms : {30.0, 40.0, 50.0}) {
        std::vector<SungNote> notes;
        for (double hz : {175.0, 196.0, 220.0, 247.0, 262.0, 294.0, 330.0, 392.0})
            notes.push_back({hz, ms / 1000, Vowel::a, 0.04});
        Sum s;
        const std::vector<NoteScore> v = scores(sung(notes, rate), rate, "staccato");
        s.add(v);
        double worst = 0;
        int never = 0;
        for (const NoteScore& n : v) {
            worst = std::max(worst, 1000.0 * double(n.wrong) / rate);
            never += n.right == 0 ? 1 : 0;
        }
        staccatoWorst.push_back(worst);
        const std::string name = "staccato notes " + std::to_string(int(ms)) + " ms";
        row(name.c_str(), s);
        std::printf("  %-38s longest wrong %.1f ms, %d of 8 never right\n", "", worst, never);
    }
    {
        Sum s;
        Singing how;
        how.speaker = Speaker::female;
        s.add(scores(sung(withPauses({262, 330, 392, 523, 659, 784, 880, 1000}, {0.1}, 0.5), rate, how), rate,
                     "high"));
        row("female/child up to 1000 Hz", s);
    }

    // Notes after a pause: the least right share over the contexts, per pitch and vowel.
    int cases = 0, below = 0;
    // Index 0 gets the lone first notes, 1 the notes after a pause, 2 and 3 the vibrato and
    // tremolo runs below.
    std::vector<double> onsets[4]; // wrong ms in the first 150 ms: silence, pause, vibrato, tremolo
    std::printf("  notes after a pause, least right %% over first note and 196/220/330/440 Hz + 60/150/300 ms:\n");
    for (Vowel v : {Vowel::a, Vowel::o, Vowel::i, Vowel::u}) {
        std::printf("   '%s':", dsptest::vowelName(v));
        for (double hz : {90.0, 110.0, 147.0, 220.0, 330.0}) {
            // least starts at 100 % and takes the minimum over the lone note and the 12
            // after-pause cases (4 pitches by 3 pauses), so each printed cell summarises 13
            // phrases and cases reaches 5 x 4 x 13 = 260.
            double least = 1;
            const NoteScore first = scores(sung({{hz, 0.6, v}}, rate), rate, "first note:")[0];
            least = std::min(least, first.rightShare());
            ++cases;
            below += first.rightShare() < 0.85 ? 1 : 0;
            onsets[0].push_back(1000.0 * double(first.wrongInOnset) / rate);
            for (double before : {196.0, 220.0, 330.0, 440.0})
                for (double pause : {0.06, 0.15, 0.3}) {
                    char label[64];
                    std::snprintf(label, sizeof label, "after %.0f Hz + %.0f ms:", before, 1000 * pause);
                    // Index 1 is the tested note, after the 0.4 s lead note and its pause.
                    const NoteScore after =
                        scores(sung({{before, 0.4, Vowel::a, pause}, {hz, 0.6, v}}, rate), rate, label)[1];
                    least = std::min(least, after.rightShare());
                    ++cases;
                    if (after.rightShare() < 0.85) {
                        ++below;
                        if (verbose)
                            std::printf("    below 85 %%: %.0f Hz '%s' %s %.1f %%\n", hz, dsptest::vowelName(v), label,
                                        100 * after.rightShare());
                    }
                    onsets[1].push_back(1000.0 * double(after.wrongInOnset) / rate);
                }
            std::printf(" %4.0f Hz %5.1f", hz, 100 * least);
        }
        std::printf("\n");
    }
    std::printf("  notes after a pause below 85 %% right: %d of %d\n", below, cases);
    // colour 0 sings with 50 cents of vibrato, colour 1 with 40 dB of tremolo; each adds two
    // onsets per pitch and vowel, alone and after 330 Hz with a 150 ms pause, 40 values a group.
    for (int colour = 0; colour < 2; ++colour) {
        Singing how;
        how.vibratoCents = colour == 0 ? 50 : 0;
        how.tremoloDb = colour == 1 ? 40 : 0;
        for (double hz : {90.0, 110.0, 147.0, 220.0, 330.0})
            for (Vowel v : {Vowel::a, Vowel::o, Vowel::i, Vowel::u}) {
                onsets[2 + colour].push_back(
                    1000.0 * double(scores(sung({{hz, 0.6, v}}, rate, how), rate, "onset")[0].wrongInOnset)
                    / rate);
                onsets[2 + colour].push_back(
                    1000.0
                    * double(scores(sung({{330, 0.4, Vowel::a, 0.15}, {hz, 0.6, v}}, rate, how), rate,
                                    "onset")[1]
                                 .wrongInOnset)
                    / rate);
            }
    }
    static const char* const onsetNames[] = {"from silence", "after a pause", "vibrato +-50 cents",
                                             "tremolo to -40 dB"};
    // max_element needs a non-empty group; each of the four is filled above.
    for (int g = 0; g < 4; ++g)
        std::printf("  onsets %-20s wrong in first 150 ms: median %.1f ms, max %.1f ms\n", onsetNames[g],
                    median(onsets[g]), *std::max_element(onsets[g].begin(), onsets[g].end()));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<double> rates;
    std::vector<VoiceModel> models;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            const std::string m = argv[++i];
            // k is the index into kVoiceModels in the order zero, quadratic, glottal, random;
            // repeating -m repeats that model's tables.
            const int k = m == "zero" ? 0 : m == "quadratic" ? 1 : m == "glottal" ? 2 : m == "random" ? 3 : -1;
            if (k < 0) {
                std::fprintf(stderr, "unknown voice model %s (zero, quadratic, glottal, random)\n", m.c_str());
                return 2;
            }
            models.push_back(dsptest::kVoiceModels[k]);
        } else {
            // Anything else is a rate; atof gives 0 for text that is not a number, which the range
            // check rejects, and the negated form rejects NaN too.
            const double r = std::atof(argv[i]);
            if (!(r >= 8000 && r <= 384000)) {
                std::fprintf(stderr, "not a sample rate: %s\n", argv[i]);
                return 2;
            }
            rates.push_back(r);
        }
    }
    // With no rates or models given, every default one is measured.
    if (rates.empty())
        rates = {44100, 48000, 96000};
    if (models.empty())
        models.assign(std::begin(dsptest::kVoiceModels), std::end(dsptest::kVoiceModels));
    for (VoiceModel m : models)
        for (double r : rates) {
            // Must precede table, since sung reads voice.model for every phrase.
            voice.model = m;
            table(r);
        }
    return 0;
}
