#include "source/kestrune.h"

#include "source/gui.h"
#include "source/paramtable.h"

#include "nxm/core/memory.h"
#include "vexal/client/params.h"
#include "vexal/client/preset.h"
#include "vexal/core/decibels.h"
#include "vexal/vst/client.h"
#include "vexal/window/window.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <emmintrin.h>
#include <iterator>
#include <utility>

namespace kestrune {

using namespace vexal;

// Never defined: named where a constant evaluation reaches it, it fails the build with its
// own name.
void processAudio_reads_a_parameter_whose_row_in_kParams_has_Smoothing_none__give_the_row_a_smoothing();

namespace {

// The per-sample steps of the mix below run four samples at a time; every lane does the
// scalar tail's operations in the same order, so the results are the same bit for bit.

// out = (a + b) * k and out = (a - b) * k, in float.
void scaledSum(float* out, int n, float k, const float* a, const float* b)
{
    const __m128 vk = _mm_set1_ps(k);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)), vk));
    for (; i < n; ++i)
        out[i] = (a[i] + b[i]) * k;
}

void scaledDifference(float* out, int n, float k, const float* a, const float* b)
{
    const __m128 vk = _mm_set1_ps(k);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)), vk));
    for (; i < n; ++i)
        out[i] = (a[i] - b[i]) * k;
}

// The sub-voices against the plain low-cut voice by confidence, then level and dry/wet, four
// frames at a time or one.
struct VoiceMix
{
    const float *lowCut, *smoothedConfidence, *subVoiceSum, *confidence, *mid;
    float G, L, V, W;

    __m128 four(int i) const
    {
        const __m128 vG = _mm_set1_ps(G), vL = _mm_set1_ps(L), vV = _mm_set1_ps(V), vW = _mm_set1_ps(W);
        const __m128 lc = _mm_load_ps(lowCut + i);
        const __m128 plain =
            _mm_mul_ps(_mm_mul_ps(lc, vG), _mm_sub_ps(_mm_set1_ps(1.0f), _mm_load_ps(smoothedConfidence + i)));
        const __m128 shifted =
            _mm_add_ps(_mm_mul_ps(lc, vL), _mm_mul_ps(_mm_load_ps(subVoiceSum + i), _mm_load_ps(confidence + i)));
        const __m128 m = _mm_add_ps(plain, shifted);
        const __m128 dry = _mm_load_ps(mid + i);
        return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(m, vV), dry), vW), dry);
    }
    float one(int i) const
    {
        const float m =
            (lowCut[i] * G) * (1.0f - smoothedConfidence[i]) + ((lowCut[i] * L) + subVoiceSum[i] * confidence[i]);
        return ((m * V) - mid[i]) * W + mid[i];
    }
};

void mixVoices(float* mix, int n, const VoiceMix& v)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_store_ps(mix + i, v.four(i));
    for (; i < n; ++i)
        mix[i] = v.one(i);
}

// mixVoices, then outputs = mix + side and mix − side (the first written before the
// second), in one pass.
void mixAndSplit(float* mix, float* left, float* right, int n, const VoiceMix& v, const float* side)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 out = v.four(i);
        const __m128 sd = _mm_load_ps(side + i);
        _mm_store_ps(mix + i, out);
        _mm_storeu_ps(left + i, _mm_add_ps(out, sd));
        _mm_storeu_ps(right + i, _mm_sub_ps(out, sd));
    }
    for (; i < n; ++i) {
        mix[i] = v.one(i);
        left[i] = mix[i] + side[i];
        right[i] = mix[i] - side[i];
    }
}

// A parameter processAudio reads from its smoothed values: only one whose row smooths it,
// since the others are left at 0 and the parameter would do nothing.
struct SmoothedParam
{
    Param param;

    consteval SmoothedParam(Param p) : param(p)
    {
        if (kParams[p].smoothing == Smoothing::none)
            processAudio_reads_a_parameter_whose_row_in_kParams_has_Smoothing_none__give_the_row_a_smoothing();
    }
};

// What stepSmoothers gives, read by the name of a smoothed parameter.
struct SmoothedValues
{
    float values[paramCount];

    float operator[](SmoothedParam p) const { return values[p.param]; }
};

// Sub-voice i shifts the voice up by this fraction of the tracked pitch.
constexpr float kSubVoiceRatios[4] = {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f};
constexpr SmoothedParam kSubVoiceParams[4] = {paramSecondSubOctave, paramSecondSubFifth, paramFirstSubOctave,
                                              paramFirstSubFifth};

// One block step of a parameter smoother. A host value beyond every range (an infinite
// gain) leaves the smoother infinite, and the next step from there would be NaN for good:
// a value that is not finite restarts at the target instead.
float stepTowards(tormel::Smoother& s, float target)
{
    if (!std::isfinite(s.value))
        s.value = target;
    return s.step(target);
}

// The low cut is designed only where a high-pass is stable, above 0 Hz and below Nyquist:
// a host value far beyond the parameter's range is followed only that far.
double lowCutDesignFrequency(float cutoff, float sampleRate)
{
    return std::min(std::max(double(cutoff), 1.0), 0.49 * double(sampleRate));
}

// Shown as the nearest whole number of hertz, halves upward.
class CutoffParameter : public LogFloatParameter
{
public:
    using LogFloatParameter::LogFloatParameter;

    void toStringN(char* buffer, size_t size) const override
    {
        const double v = value();
        const double rounded = v + 0.5; // truncated toward zero below
        if (rounded > -2147483649.0 && rounded < 2147483648.0)
            std::snprintf(buffer, size, "%d", int(rounded));
        else if (std::isnan(v))
            std::snprintf(buffer, size, "nan");
        else // a host value far beyond the range, or infinite: no int holds it
            std::snprintf(buffer, size, "%.2g", v);
    }
};

class DryWetParameter : public LinearFloatParameter
{
public:
    DryWetParameter(Client& client, int index, std::string name, std::string label, double min, double max,
                    double defaultValue)
        : LinearFloatParameter(client, index, std::move(name), std::move(label), float(min), float(max),
                               float(defaultValue))
    {
    }

    void toStringN(char* buffer, size_t size) const override { std::snprintf(buffer, size, "%2.1f", value()); }
};

constexpr int countSmoothed()
{
    int n = 0;
    for (const ParamRow& row : kParams)
        n += row.smoothing != Smoothing::none ? 1 : 0;
    return n;
}

// The smoothed rows' parameters in table order: a call walks only these.
constexpr std::array<Param, countSmoothed()> smoothedParams()
{
    std::array<Param, countSmoothed()> list{};
    int n = 0;
    for (const ParamRow& row : kParams)
        if (row.smoothing != Smoothing::none)
            list[size_t(n++)] = row.param;
    return list;
}
constexpr std::array<Param, countSmoothed()> kSmoothedParams = smoothedParams();

// The smoother's target for a parameter's value, in the units of its smoothing.
float smoothingTarget(Smoothing smoothing, double v)
{
    return smoothing == Smoothing::gain      ? float(decibelsToGain(v))
           : smoothing == Smoothing::percent ? float(v * 0.01)
                                             : float(v);
}

} // namespace

KestruneClient::~KestruneClient() { destroy(); }

std::unique_ptr<IGraphics> KestruneClient::createGraphics()
{
    return std::make_unique<KestruneGUI>(*this);
}

PluginInfo KestruneClient::buildInfo()
{
    PluginInfo info;
    info.vendorName = "Tormel Sounds";
    info.effectName = "Kestrune";
    info.productName = "Tormel Sounds Kestrune";
    // A host offers an editor frame only where the editor can show a window in it.
    info.hasGUI = windowSystemAvailable();
    info.isSynth = false;
    info.uniqueID = 0x6D3F0200;
    info.pluginVersion = 10;
    return info;
}

void KestruneClient::buildLegalIO()
{
    addLegalIO(1, 1);
    addLegalIO(2, 1);
    addLegalIO(1, 2);
    addLegalIO(2, 2);
}

std::vector<std::unique_ptr<Parameter>> KestruneClient::buildParameters()
{
    std::vector<std::unique_ptr<Parameter>> p;
    for (const ParamRow& row : kParams) {
        const int i = row.param;
        switch (row.kind) {
        case ParamKind::gain:
            p.push_back(std::make_unique<GainParameter>(*this, i, row.name, row.max, row.defaultValue, row.shape));
            break;
        case ParamKind::cutoff:
            p.push_back(
                std::make_unique<CutoffParameter>(*this, i, row.name, row.label, row.min, row.max, row.defaultValue));
            break;
        case ParamKind::dryWet:
            p.push_back(
                std::make_unique<DryWetParameter>(*this, i, row.name, row.label, row.min, row.max, row.defaultValue));
            break;
        case ParamKind::linear:
            p.push_back(std::make_unique<LinearFloatParameter>(*this, i, row.name, row.label, float(row.min),
                                                               float(row.max), float(row.defaultValue)));
            break;
        case ParamKind::toggle:
            p.push_back(std::make_unique<BoolParameter>(*this, i, row.name, row.label, row.defaultValue != 0));
            break;
        }
    }
    return p;
}

void KestruneClient::addFactoryPreset(const char* name, std::initializer_list<ProgramValue> values)
{
    std::unique_ptr<Preset> preset = makeDefaultPreset();
    preset->setName(name);
    for (const ProgramValue& v : values)
        if (std::isfinite(v.normalized))
            preset->setNormalized(v.param, v.normalized);
    presetBank().addPreset(std::move(preset));
}

void KestruneClient::buildPresets()
{
    // Normalised values by parameter; a parameter left out keeps its default.
    addFactoryPreset("Default", {});
    addFactoryPreset("Just Octave I", {{paramSecondSubOctave, 0},
                                       {paramSecondSubFifth, 0},
                                       {paramFirstSubOctave, 1},
                                       {paramFirstSubFifth, 0},
                                       {paramDryWet, 0.5f},
                                       {paramLowCut, 0},
                                       {paramOutputLevel, 0.6f}});
    addFactoryPreset("Serious Male", {{paramSecondSubOctave, 0.25f},
                                      {paramSecondSubFifth, 0},
                                      {paramFirstSubOctave, 0.5f},
                                      {paramFirstSubFifth, 0},
                                      {paramDryWet, 1},
                                      {paramLowCut, 0},
                                      {paramOutputLevel, 0.7f}});
    addFactoryPreset("Robot Heart", {{paramLeadGain, 0},
                                     {paramSecondSubOctave, 0.75f},
                                     {paramSecondSubFifth, 0.25f},
                                     {paramFirstSubOctave, 0.55f},
                                     {paramFirstSubFifth, 0.95f},
                                     {paramDryWet, 1},
                                     {paramLowCut, 0.5f}});
    addFactoryPreset("Coleoptera", {{paramLeadGain, 0.33f},
                                    {paramSecondSubOctave, 0},
                                    {paramSecondSubFifth, 1},
                                    {paramFirstSubOctave, 0.8f},
                                    {paramFirstSubFifth, 1},
                                    {paramDryWet, 1},
                                    {paramLowCut, 1},
                                    {paramOutputLevel, 0.6f}});
    addFactoryPreset("All In", {{paramSecondSubOctave, 0.45f},
                                {paramSecondSubFifth, 1},
                                {paramFirstSubOctave, 1},
                                {paramFirstSubFifth, 1},
                                {paramDryWet, 1},
                                {paramLowCut, 0},
                                {paramOutputLevel, 0.53f},
                                {paramPlacebo, 1}});
    addFactoryPreset("Do nothing", {{paramSecondSubOctave, 0},
                                    {paramSecondSubFifth, 0},
                                    {paramFirstSubOctave, 0},
                                    {paramFirstSubFifth, 0},
                                    {paramDryWet, 1},
                                    {paramLowCut, 0},
                                    {paramPlacebo, 1}});
}

int waveformMaskFor(double sampleRate)
{
    // Every 8th, 16th, 32nd or 64th sample; a NaN rate fails every test and takes 63.
    if (sampleRate < 50000)
        return 7;
    if (sampleRate < 100000)
        return 15;
    if (sampleRate < 200000)
        return 31;
    return 63;
}

void KestruneClient::resetWaveformFeed(double sr)
{
    waveformBlockSize = waveformHop = int(WaveformFeed::kBlockLength);
    waveformBlock.resize(size_t(waveformBlockSize));
    std::fill_n(waveformBlock.data(), waveformBlockSize, 0.0f);
    waveformFill = 0;
    waveformMask = waveformMaskFor(sr);
}

void KestruneClient::reset(double sr, int n, int numInputs, int numOutputs)
{
    // Every I/O change reaches the client as a reset with the used counts, so they give
    // the number of channels the following processAudio calls receive.
    usedInputs = std::clamp(numInputs, 0, maxInputs());
    usedOutputs = std::clamp(numOutputs, 0, maxOutputs());
    sampleRate = float(sr);
    lowCutState.reset();
    const size_t frames = size_t(std::max(n, 0));
    detector.initialize(float(sr), n);
    heldPitch = 300;
    voiced.resize(frames);
    periods.resize(frames);
    resetWaveformFeed(sr);

    for (tormel::FrequencyShifter& s : shifters)
        s.prepare(float(sr), n);

    // The parameter smoothers step once per call, nominally every 512 frames.
    const float blockRate = float(sr / 512.0);
    const float blockCoef = tormel::Smoother::coefficient(double(0.05f), double(blockRate));
    for (const ParamRow& row : kParams) {
        tormel::Smoother& s = smoothers[row.param];
        s.riseCoef = s.fallCoef = blockCoef;
        s.value = row.smoothedFrom;
        targetCache[row.param] = {0, smoothingTarget(row.smoothing, 0.0)};
    }

    // Rises at once, falls over 0.1 s.
    confidenceEnvelope.value = 0;
    confidenceEnvelope.riseCoef = tormel::Smoother::coefficient(0.0, double(sampleRate));
    confidenceEnvelope.fallCoef = tormel::Smoother::coefficient(double(0.1f), double(sampleRate));

    for (AlignedBuffer<float>* array : {&mid, &side, &pitch, &confidence, &smoothedConfidence, &subVoiceSum, &mix,
                                        &lowCut})
        array->resize(frames);
}

void KestruneClient::stepSmoothers(float (&smoothed)[paramCount])
{
    std::fill(std::begin(smoothed), std::end(smoothed), 0.0f);
    for (const Param p : kSmoothedParams) {
        const double v = floatParam(p).value();
        // A target is a pure function of the value, and the value mostly the last one read.
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        if (bits != targetCache[p].valueBits)
            targetCache[p] = {bits, smoothingTarget(kParams[p].smoothing, v)};
        smoothed[p] = stepTowards(smoothers[p], targetCache[p].target);
    }
}

void KestruneClient::processAudio(const float* const* inputs, float* const* outputs, int frames)
{
    // Audio thread. Each parameter is read once, under its own lock; nothing allocates.
    SmoothedValues smoothed;
    stepSmoothers(smoothed.values);
    const float L = smoothed[paramLeadGain];
    float g[4];
    for (int i = 0; i < 4; ++i)
        g[i] = smoothed[kSubVoiceParams[i]];
    const float V = smoothed[paramOutputLevel];
    const float W = smoothed[paramDryWet];
    const float cutoff = smoothed[paramLowCut];

    lowCutCoeffs = makeBiquad(BiquadType::highPass, lowCutDesignFrequency(cutoff, sampleRate), double(sampleRate),
                              0.0, 0.7071067811865476);

    float* const mid = this->mid.data();
    float* const side = this->side.data();
    float* const lowCut = this->lowCut.data();
    float* const pitch = this->pitch.data();
    float* const confidence = this->confidence.data();
    float* const smoothedConfidence = this->smoothedConfidence.data();
    float* const subVoiceSum = this->subVoiceSum.data();
    float* const mix = this->mix.data();
    uint8_t* const voiced = this->voiced.data();

    if (usedInputs > 0) {
        const float* in0 = inputs[0];
        const float* in1 = usedInputs > 1 ? inputs[1] : inputs[0];
        scaledSum(mid, frames, 0.5f, in0, in1);
        scaledDifference(side, frames, 0.5f, in0, in1);
    } else {
        // A host that uses no input gets the effect of silence.
        std::fill(mid, mid + frames, 0.0f);
        std::fill(side, side + frames, 0.0f);
    }

    // The low cut runs in the detector's band filter pass: both filter the mid.
    detector.nextBufferAlongside(mid, voiced, periods.data(), confidence, frames, lowCutState, lowCutCoeffs, lowCut);

    // On copies, which stay in registers: the stores below could alias the members.
    const float* const period = periods.data();
    float held = heldPitch;
    tormel::Smoother envelope = confidenceEnvelope;
    for (int i = 0; i < frames; ++i) {
        if (voiced[i] && double(confidence[i]) > 0.2)
            held = 1.0f / period[i];
        pitch[i] = held;
        smoothedConfidence[i] = envelope.step(confidence[i]);
    }
    heldPitch = held;
    confidenceEnvelope = envelope;

    std::fill(subVoiceSum, subVoiceSum + frames, 0.0f);
    tormel::FrequencyShifter::nextBufferOfFour(shifters, lowCut, subVoiceSum, pitch, frames, kSubVoiceRatios, g);

    const float G = ((g[0] + g[1]) + g[2]) + g[3];
    // The outputs are written with the mix; the editor's feed reads the mix afterwards,
    // and the host sees nothing before the call returns.
    const VoiceMix voices{lowCut, smoothedConfidence, subVoiceSum, confidence, mid, G, L, V, W};
    if (usedOutputs > 1) {
        mixAndSplit(mix, outputs[0], outputs[1], frames, voices, side);
    } else {
        mixVoices(mix, frames, voices);
        if (usedOutputs == 1)
            std::copy(mix, mix + frames, outputs[0]);
    }

    // Without an editor the feed does nothing, not even count.
    if (graphics())
        feedWaveform(frames);
}

void KestruneClient::feedWaveform(int frames)
{
    float* const block = waveformBlock.data();
    if (!block || waveformBlockSize <= 0)
        return;
    const float* const mix = this->mix.data();
    for (int i = 0; i < frames; ++i) {
        if ((waveformCounter & uint32_t(waveformMask)) == 0) {
            block[waveformFill++] = mix[i];
            if (waveformFill >= waveformBlockSize) {
                waveformFeed_.pushSamples({block, size_t(waveformBlockSize)});
                std::copy(block + waveformHop, block + waveformBlockSize, block);
                waveformFill = waveformBlockSize - waveformHop;
            }
        }
        ++waveformCounter; // wraps; only its low bits matter
    }
}

} // namespace kestrune

namespace kestrune {

AEffect* VSTEntryPoint(HostCallbackFunction hostCallback)
{
    if (!hostCallback)
        return nullptr;
    try {
        std::unique_ptr<KestruneClient> client = makeClient<KestruneClient>();
        VSTClient* instance = nxm::mallocEmplace<VSTClient>(std::move(client), hostCallback);
        return instance->effect();
    } catch (...) {
        // Nothing may reach the host: an instance that cannot be built is no instance.
        return nullptr;
    }
}

} // namespace kestrune

// The exported entry; the build gives it its second export name, main.
extern "C" vexal::AEffect* VSTPluginMain(vexal::HostCallbackFunction hostCallback)
{
    return kestrune::VSTEntryPoint(hostCallback);
}
