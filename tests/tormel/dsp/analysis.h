#pragma once
// Signal helpers for the DSP tests: sine generation, the amplitude and phase of one
// frequency component measured by projection, and sung vowels with a known pitch.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace dsptest {

constexpr double kPi = 3.14159265358979323846;

// x[i] ≈ amplitude · sin(2π f i / sampleRate + phase).
struct Tone
{
    double amplitude;
    double phase;
};

// Projection over x[start, start + count). Exact (no leakage) for every component
// with a whole number of cycles in the window; i counts from the start of x.
inline Tone measureTone(const std::vector<float>& x, size_t start, size_t count, double f, double sampleRate)
{
    double sc = 0, ss = 0;
    for (size_t i = start; i < start + count; ++i) {
        const double ph = 2 * kPi * f * double(i) / sampleRate;
        sc += double(x[i]) * std::cos(ph);
        ss += double(x[i]) * std::sin(ph);
    }
    return {2 * std::hypot(sc, ss) / double(count), std::atan2(sc, ss)};
}

inline std::vector<float> sine(size_t n, double f, double sampleRate, double amplitude, double phase = 0)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2 * kPi * f * double(i) / sampleRate + phase));
    return x;
}

// Angle a − b folded into (−π, π].
inline double angleDifference(double a, double b)
{
    return std::remainder(a - b, 2 * kPi);
}

// The steady test tones of the pitch sweeps, at peak amplitudes near 0.4 to 0.6.
enum class Wave { sine, threeHarmonics, sawtooth };

inline const char* waveName(Wave w)
{
    return w == Wave::sine ? "sine" : w == Wave::threeHarmonics ? "three harmonics" : "sawtooth";
}

// Polynomial correction of a unit step at phase t (in periods, [0, 1)) for a phase step
// dt: removes most of the aliasing of a naive sawtooth's jump.
inline double polyBlep(double t, double dt)
{
    if (t < dt) {
        const double x = t / dt;
        return x + x - x * x - 1;
    }
    if (t > 1 - dt) {
        const double x = (t - 1) / dt;
        return x * x + x + x + 1;
    }
    return 0;
}

// sine: 0.4 sin; three harmonics: 0.4/k sin(k·), k = 1 to 3; sawtooth: a rising ramp from
// −0.4 to 0.4 that drops once per period, band-limited by polyBlep, whose fundamental is
// 0.8/π ≈ 0.25. The start is `startCycles` periods into the wave.
inline std::vector<float> steadyTone(Wave w, size_t n, double f, double sampleRate, double startCycles = 0)
{
    std::vector<float> x(n);
    const double dt = f / sampleRate;
    for (size_t i = 0; i < n; ++i) {
        const double cycles = dt * double(i) + startCycles;
        const double ph = 2 * kPi * cycles;
        double s = 0;
        switch (w) {
        case Wave::sine: s = 0.4 * std::sin(ph); break;
        case Wave::threeHarmonics:
            s = 0.4 * (std::sin(ph) + std::sin(2 * ph) / 2 + std::sin(3 * ph) / 3);
            break;
        case Wave::sawtooth: {
            const double t = cycles - std::floor(cycles);
            s = 0.4 * (2 * t - 1 - polyBlep(t, dt));
            break;
        }
        }
        x[i] = float(s);
    }
    return x;
}

// Amplitude of the fundamental of steadyTone.
inline double fundamentalAmplitude(Wave w)
{
    return w == Wave::sawtooth ? 0.8 / kPi : 0.4;
}

// The tones of the pitch sweeps in whole hertz: every one from 40 to 60 Hz, the lowest,
// where a detector may never start, and 1000 Hz; between them every step-th from 40 Hz,
// step being KES_SWEEP_STEP when set (1 for the whole sweep) or defaultStep.
inline std::vector<int> sweepTones(int defaultStep)
{
    int step = defaultStep;
    if (const char* s = std::getenv("KES_SWEEP_STEP"))
        step = std::atoi(s) > 0 ? std::atoi(s) : 1;
    std::vector<int> tones;
    for (int hz = 40; hz <= 1000; ++hz)
        if (hz <= 60 || hz == 1000 || (hz - 40) % step == 0)
            tones.push_back(hz);
    return tones;
}

// ---- sung vowels ---------------------------------------------------------------------

enum class Vowel { a, i, u, o };

inline const char* vowelName(Vowel v)
{
    static const char* const names[] = {"a", "i", "u", "o"};
    return names[int(v)];
}

// One note of a phrase, followed by a pause of silence (both in seconds).
struct SungNote
{
    double hz;
    double seconds;
    Vowel vowel = Vowel::a;
    double pauseAfter = 0;
};

// How the voice is made. A pulse detector sees the waveform's shape, which the harmonics'
// phases, the formant bandwidths and the source's tilt change as much as the pitch does.
enum class VoiceModel {
    zeroPhase,      // harmonics at 1/k^tilt in sine phase, formant magnitudes only
    quadraticPhase, // harmonics at 1/k^tilt with phases π k²/12, through two-pole formants of
                    // bandwidths 60 to 300 Hz (magnitude and phase)
    glottalPulse,   // a Rosenberg pulse train, differentiated, through four time-domain
                    // two-pole resonators: the classic source-filter voice
    randomPhase,    // harmonics at 1/k^tilt with random phases (fixed per note) through the
                    // formants (magnitude and phase)
};

inline constexpr VoiceModel kVoiceModels[] = {VoiceModel::zeroPhase, VoiceModel::quadraticPhase,
                                              VoiceModel::glottalPulse, VoiceModel::randomPhase};

inline const char* voiceModelName(VoiceModel m)
{
    static const char* const names[] = {"zero phase", "quadratic phase", "glottal pulse", "random phase"};
    return names[int(m)];
}

// Formant set: adult male or female averages (Peterson and Barney's vowels).
enum class Speaker { male, female };

// What the voice does over the whole phrase.
struct Singing
{
    double vibratoCents = 0; // depth of a 5.5 Hz vibrato
    double tremoloDb = 0;    // a 5.5 Hz tremolo dipping this far below the note's level
    double level = 0.5;      // peak amplitude of the note's source sum (glottal pulse: of the note)
    uint32_t seed = 1;       // phases of the slow pitch and level wander, jitter, shimmer
    VoiceModel model = VoiceModel::zeroPhase;
    Speaker speaker = Speaker::male;
    double tilt = 1;    // source harmonics fall as 1/k^tilt (harmonic models)
    double jitter = 0;  // standard deviation of each glottal cycle's period, relative
    double shimmer = 0; // standard deviation of each glottal cycle's amplitude, relative
};

// Where a note sits in the phrase (samples) and its pitch at every sample of it.
struct SungSpan
{
    size_t start = 0, end = 0;
    double hz = 0;
    Vowel vowel = Vowel::a;
    std::vector<double> f0; // end − start entries
};

struct Phrase
{
    std::vector<float> x;
    std::vector<SungSpan> notes;
};

// Centre frequencies and bandwidths (hertz) of the first four formants.
struct Formants
{
    double hz[4];
    double bandwidth[4];
};

// Peterson and Barney's averages for men and women ('a' as in "father", 'o' as in
// "bought"); F4 and the bandwidths are typical values.
inline Formants formantsOf(Vowel v, Speaker who = Speaker::male)
{
    if (who == Speaker::female) {
        switch (v) {
        case Vowel::a: return {{850, 1220, 2810, 4100}, {100, 120, 180, 260}};
        case Vowel::i: return {{310, 2790, 3310, 4100}, {70, 110, 180, 260}};
        case Vowel::u: return {{370, 950, 2670, 4100}, {70, 100, 180, 260}};
        case Vowel::o: return {{590, 920, 2710, 4100}, {90, 100, 180, 260}};
        }
    }
    switch (v) {
    case Vowel::a: return {{730, 1090, 2440, 3400}, {90, 110, 170, 250}};
    case Vowel::i: return {{270, 2290, 3010, 3400}, {60, 100, 170, 250}};
    case Vowel::u: return {{300, 870, 2240, 3400}, {60, 90, 170, 250}};
    case Vowel::o: return {{570, 840, 2410, 3400}, {80, 90, 170, 250}};
    }
    return {};
}

// Magnitude at f of a cascade of four two-pole resonators, each 1 at 0 Hz.
inline double formantGain(const Formants& v, double f)
{
    double g = 1;
    for (int r = 0; r < 4; ++r) {
        const double c = v.hz[r], b = v.bandwidth[r] / 2;
        g *= (c * c + b * b) / std::sqrt(((f - c) * (f - c) + b * b) * ((f + c) * (f + c) + b * b));
    }
    return g;
}

// Phase at f (radians) of the same cascade: each resonator is (c² + b²) / (b² + c² − f² + 2jbf).
inline double formantPhase(const Formants& v, double f)
{
    double ph = 0;
    for (int r = 0; r < 4; ++r) {
        const double c = v.hz[r], b = v.bandwidth[r] / 2;
        ph -= std::atan2(2 * b * f, b * b + c * c - f * f);
    }
    return ph;
}

// The bandwidths 60 to 300 Hz of the quadratic-phase voice: narrow low formants ring
// longest and put the strongest ripple on the waveform.
inline Formants widened(Formants f)
{
    const double bw[4] = {60, 120, 200, 300};
    for (int r = 0; r < 4; ++r)
        f.bandwidth[r] = bw[r];
    return f;
}

// Rosenberg's glottal flow over one cycle (t in [0, 1)): a rise of 40 % of the cycle, a fall
// of 16 % and a closed phase.
inline double rosenbergFlow(double t)
{
    constexpr double open = 0.4, close = 0.16;
    if (t < open)
        return 0.5 - 0.5 * std::cos(kPi * t / open);
    if (t < open + close)
        return std::cos(kPi / 2 * (t - open) / close);
    return 0;
}

// A voice singing the notes: the model's source through the vowel's formants, with a slow
// pitch wander of 0.2 %, a level wander of 2 % and 5 ms ramps at the note's edges, plus the
// phrase's vibrato, tremolo and per-cycle jitter and shimmer. The harmonic models set each
// note's level so that its harmonic amplitudes sum to `level` (up to 5 kHz); the glottal
// pulse scales each note to a peak of `level`. The pitch of every sample is kept with the
// note.
inline Phrase sing(const std::vector<SungNote>& notes, double sampleRate, const Singing& how = {})
{
    Phrase out;
    uint32_t state = how.seed * 2654435761u + 12345u;
    auto random = [&state] { // [0, 1), a small LCG: the same phrase on every platform
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    auto gaussian = [&random] { // Irwin-Hall: twelve uniforms, mean 0, deviation 1
        double s = -6;
        for (int k = 0; k < 12; ++k)
            s += random();
        return s;
    };
    const double w1 = 2 * kPi * 1.3, w2 = 2 * kPi * 2.9, w3 = 2 * kPi * 0.7, w4 = 2 * kPi * 1.9;
    const double p1 = 2 * kPi * random(), p2 = 2 * kPi * random(), p3 = 2 * kPi * random(), p4 = 2 * kPi * random();
    const size_t ramp = size_t(0.005 * sampleRate);
    constexpr size_t kEnvelopeHop = 32; // harmonic amplitudes are updated this often
    const bool cycles = how.jitter > 0 || how.shimmer > 0;
    const VoiceModel model = how.model;
    std::vector<double> amplitude, sinPart, cosPart, sourcePhase;
    for (const SungNote& note : notes) {
        const Formants formants = model == VoiceModel::quadraticPhase ? widened(formantsOf(note.vowel, how.speaker))
                                                                      : formantsOf(note.vowel, how.speaker);
        SungSpan span;
        span.start = out.x.size();
        span.hz = note.hz;
        span.vowel = note.vowel;
        const size_t n = size_t(note.seconds * sampleRate);
        span.end = span.start + n;
        span.f0.resize(n);
        sourcePhase.assign(size_t(std::min(5000.0, 0.45 * sampleRate) / (note.hz * 0.5)) + 2, 0.0);
        for (size_t k = 1; k < sourcePhase.size(); ++k)
            sourcePhase[k] = model == VoiceModel::quadraticPhase ? kPi * double(k * k) / 12
                             : model == VoiceModel::randomPhase   ? 2 * kPi * random()
                                                                  : 0;
        // Glottal pulse: four resonators, each 1 at 0 Hz, and the flow's last value.
        double a1[4], a2[4], b0[4], y1[4] = {}, y2[4] = {}, lastFlow = 0, peak = 0;
        for (int r = 0; r < 4; ++r) {
            const double radius = std::exp(-kPi * formants.bandwidth[r] / sampleRate);
            a1[r] = 2 * radius * std::cos(2 * kPi * formants.hz[r] / sampleRate);
            a2[r] = -radius * radius;
            b0[r] = 1 - a1[r] - a2[r];
        }
        std::vector<double> filtered(model == VoiceModel::glottalPulse ? n : 0);
        double phase = 0, scale = 0;
        double cycleStretch = 1, cycleGain = 1, lastCycleGain = 1;
        size_t cycleStart = 0, cycleLength = 1;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(span.start + i) / sampleRate;
            const double wander = 0.001 * (std::sin(w1 * t + p1) + std::sin(w2 * t + p2));
            const double vibrato = how.vibratoCents / 1200 * std::sin(2 * kPi * 5.5 * t);
            const double f0 = note.hz * (1 + wander) * std::exp2(vibrato) / cycleStretch;
            span.f0[i] = f0;
            const int count = int(std::min(5000.0, 0.45 * sampleRate) / f0);
            if (model != VoiceModel::glottalPulse && i % kEnvelopeHop == 0) {
                amplitude.assign(size_t(count) + 1, 0.0);
                sinPart.assign(size_t(count) + 1, 0.0);
                cosPart.assign(size_t(count) + 1, 0.0);
                double sum = 0;
                for (int k = 1; k <= count; ++k) {
                    const double a = model == VoiceModel::zeroPhase && how.tilt == 1
                                         ? formantGain(formants, k * f0) / k
                                         : formantGain(formants, k * f0) / std::pow(double(k), how.tilt);
                    sum += amplitude[size_t(k)] = a;
                    if (model != VoiceModel::zeroPhase) {
                        const double ph = sourcePhase[std::min(size_t(k), sourcePhase.size() - 1)]
                                          + formantPhase(formants, k * f0);
                        sinPart[size_t(k)] = a * std::cos(ph);
                        cosPart[size_t(k)] = a * std::sin(ph);
                    }
                }
                if (i == 0)
                    scale = how.level / sum;
            }
            const double advanced = phase + 2 * kPi * f0 / sampleRate;
            phase = std::fmod(advanced, 2 * kPi);
            if (cycles && advanced >= 2 * kPi) {
                // A new glottal cycle: its own period and amplitude.
                lastCycleGain = cycleGain;
                cycleStretch = 1 + how.jitter * gaussian();
                cycleGain = 1 + how.shimmer * gaussian();
                cycleLength = std::max<size_t>(1, i - cycleStart);
                cycleStart = i;
            }
            double s = 0;
            if (model == VoiceModel::glottalPulse) {
                const double flow = rosenbergFlow(phase / (2 * kPi));
                s = flow - lastFlow; // radiated from the lips: the flow's derivative
                lastFlow = flow;
            } else if (model == VoiceModel::zeroPhase) {
                // sin(k·phase) by the recurrence sin((k+1)x) = 2 cos x sin kx − sin (k−1)x.
                const double c2 = 2 * std::cos(phase);
                double before = 0, now = std::sin(phase);
                for (int k = 1; k <= count && size_t(k) < amplitude.size(); ++k) {
                    s += amplitude[size_t(k)] * now;
                    const double next = c2 * now - before;
                    before = now;
                    now = next;
                }
            } else {
                // sin(kx + φ) = sin kx cos φ + cos kx sin φ, both by the recurrence.
                const double c2 = 2 * std::cos(phase);
                double sBefore = 0, sNow = std::sin(phase), cBefore = 1, cNow = std::cos(phase);
                for (int k = 1; k <= count && size_t(k) < amplitude.size(); ++k) {
                    s += sinPart[size_t(k)] * sNow + cosPart[size_t(k)] * cNow;
                    const double sNext = c2 * sNow - sBefore, cNext = c2 * cNow - cBefore;
                    sBefore = sNow;
                    sNow = sNext;
                    cBefore = cNow;
                    cNow = cNext;
                }
            }
            double gain = (model == VoiceModel::glottalPulse ? 1 : scale)
                          * (1 + 0.01 * (std::sin(w3 * t + p3) + std::sin(w4 * t + p4)));
            if (how.tremoloDb > 0)
                gain *= std::pow(10.0, -how.tremoloDb / 20 * (0.5 - 0.5 * std::cos(2 * kPi * 5.5 * t)));
            if (how.shimmer > 0) {
                // The amplitude glides from the last cycle's to this one's over a cycle.
                const double along = std::min(1.0, double(i - cycleStart) / double(cycleLength));
                gain *= lastCycleGain + (cycleGain - lastCycleGain) * along;
            }
            if (model == VoiceModel::glottalPulse) {
                double y = gain * s;
                for (int r = 0; r < 4; ++r) {
                    const double v = b0[r] * y + a1[r] * y1[r] + a2[r] * y2[r];
                    y2[r] = y1[r];
                    y1[r] = v;
                    y = v;
                }
                filtered[i] = y;
                peak = std::max(peak, std::fabs(y));
                continue;
            }
            const size_t edge = std::min(i, n - 1 - i);
            if (edge < ramp)
                gain *= 0.5 - 0.5 * std::cos(kPi * double(edge) / double(ramp));
            out.x.push_back(float(gain * s));
        }
        if (model == VoiceModel::glottalPulse) {
            const double g = peak > 0 ? how.level / peak : 0;
            for (size_t i = 0; i < n; ++i) {
                const size_t edge = std::min(i, n - 1 - i);
                const double r = edge < ramp ? 0.5 - 0.5 * std::cos(kPi * double(edge) / double(ramp)) : 1;
                out.x.push_back(float(g * r * filtered[i]));
            }
        }
        out.notes.push_back(std::move(span));
        out.x.resize(out.x.size() + size_t(note.pauseAfter * sampleRate), 0.0f);
    }
    return out;
}

// The notes sung over and over until the phrase holds n samples, then cut to n.
inline Phrase singFor(size_t n, const std::vector<SungNote>& pattern, double sampleRate, const Singing& how = {})
{
    double seconds = 0;
    for (const SungNote& note : pattern)
        seconds += note.seconds + note.pauseAfter;
    std::vector<SungNote> notes;
    while (double(notes.size() / pattern.size()) * seconds * sampleRate < double(n) + 1)
        notes.insert(notes.end(), pattern.begin(), pattern.end());
    Phrase p = sing(notes, sampleRate, how);
    p.x.resize(n, 0.0f);
    return p;
}

// A consonant before a vowel: white noise of the given RMS level over x[at, at + count).
inline void addBurst(std::vector<float>& x, size_t at, size_t count, double rms, uint32_t seed)
{
    uint32_t state = seed * 2654435761u + 777u;
    for (size_t i = at; i < at + count && i < x.size(); ++i) {
        double s = -6;
        for (int k = 0; k < 12; ++k) {
            state = state * 1664525u + 1013904223u;
            s += double(state >> 8) / double(1u << 24);
        }
        x[i] += float(rms * s);
    }
}

// How a detector's per-sample output fares on one note, judged as the voice processing
// uses it: a sample is trusted when voiced with a confidence above 0.2, right when
// trusted within 50 cents of the sung pitch and wrong when trusted further off.
struct NoteScore
{
    size_t samples = 0, right = 0, wrong = 0;
    size_t wrongInOnset = 0; // wrong samples within the note's first 150 ms
    double rightShare() const { return samples ? double(right) / double(samples) : 0; }
    double wrongShare() const { return samples ? double(wrong) / double(samples) : 0; }
};

inline NoteScore scoreNote(const SungSpan& note, const uint8_t* voiced, const float* period, const float* confidence,
                           double sampleRate)
{
    NoteScore s;
    s.samples = note.end - note.start;
    const size_t onset = size_t(0.15 * sampleRate);
    for (size_t i = note.start; i < note.end; ++i) {
        const bool trusted = voiced[i] && double(confidence[i]) > 0.2;
        const double cents = 1200 * std::log2(1 / (double(period[i]) * note.f0[i - note.start]));
        const bool right = trusted && std::fabs(cents) <= 50, wrong = trusted && !right;
        s.right += right ? 1 : 0;
        s.wrong += wrong ? 1 : 0;
        s.wrongInOnset += wrong && i - note.start < onset ? 1 : 0;
    }
    return s;
}

} // namespace dsptest
