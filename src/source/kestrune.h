#pragma once
// Kestrune: the voice effect's Client. It tracks the pitch of the mid signal and adds four
// sub-voices, each the low-cut voice shifted up by a fixed fraction of the tracked pitch.

#include "source/waveformfeed.h"
#include "tormel/dsp/freq_shift.h"
#include "tormel/dsp/goldrabiner.h"
#include "tormel/dsp/roughpitch.h"
#include "vexal/client/client.h"
#include "vexal/client/params.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/dsp/iir.h"
#include "vexal/vst/aeffect.h"

#include <cstdint>
#include <initializer_list>
#include <span>

namespace kestrune {

// The host's parameter numbers: the index of each parameter in the client, in chunks and in
// every VST parameter call.
//
// Adding a parameter: a chunk's program record is one float per parameter in this order,
// with no count, so the record's length follows from paramCount. A parameter appended,
// removed or moved would shift every value, and in a bank every later record, of the chunks
// that hosts have stored. A new parameter therefore takes the lowest reserved slot: rename
// it here and rewrite its row of kParams in paramtable.h, and use it in processAudio (and
// give it a row in the editor's kControls in controls.h). A project saved before it loads
// the value stored for that slot into it, which is the slot's default (0, 0, 0.5, 0.5, 1, 1
// for slots 0 to 5) unless the host automated the reserved parameter; so take a slot whose
// default is the new parameter's normalised value at which the sound stays as it was. The
// projects saved by version 10 in tests/source/chunks hold those defaults.
enum Param : int
{
    paramLeadGain = 0,
    paramSecondSubOctave = 1,
    paramSecondSubFifth = 2,
    paramFirstSubOctave = 3,
    paramFirstSubFifth = 4,
    paramDryWet = 5,
    paramLowCut = 6,
    paramOutputLevel = 7,
    paramPlacebo = 8,
    paramReserved0 = 9,
    paramReserved1 = 10,
    paramReserved2 = 11,
    paramReserved3 = 12,
    paramReserved4 = 13,
    paramReserved5 = 14,
    paramCount = 15
};

class KestruneClient : public vexal::Client
{
public:
    KestruneClient() = default;
    // Releases the editor before the feed its display reads.
    ~KestruneClient() override;

    // The parameter of that name in its own type: every one but paramPlacebo is a float.
    // Any thread, as param().
    vexal::FloatParameter& floatParam(Param p) const { return static_cast<vexal::FloatParameter&>(param(p)); }
    vexal::BoolParameter& boolParam(Param p) const { return static_cast<vexal::BoolParameter&>(param(p)); }

    // Called on the host's GUI thread the first time the host wants the editor: builds it.
    // A resource that does not decode throws, and no editor exists.
    std::unique_ptr<vexal::IGraphics> createGraphics() override;
    // Called on the audio thread before the first block and after every set-up change.
    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) override;
    // Read once by the host binding: blocks are sliced to at most this many frames.
    int maxFramesInProcess() override { return 512; }
    // Called on the audio thread: one slice of at most the last reset's maxFrames.
    void processAudio(const float* const* inputs, float* const* outputs, int frames) override;

    // What the editor's waveform display shows: filled by processAudio while an editor exists.
    WaveformFeed& waveformFeed() { return waveformFeed_; }

protected:
    std::vector<std::unique_ptr<vexal::Parameter>> buildParameters() override;
    void buildPresets() override;
    vexal::PluginInfo buildInfo() override;
    void buildLegalIO() override;

private:
    struct ProgramValue
    {
        Param param;
        float normalized;
    };
    void addFactoryPreset(const char* name, std::initializer_list<ProgramValue> values);
    // Audio thread: reads every smoothed parameter once and steps its smoother, giving the
    // smoothed values by parameter (0 for those not smoothed).
    void stepSmoothers(float (&smoothed)[paramCount]);
    void resetWaveformFeed(double sampleRate);
    // Audio thread: hands every full block of decimated processed mid samples to the feed.
    void feedWaveform(int frames);

    int usedInputs = 0;  // channels of the coming processAudio calls, from the last reset
    int usedOutputs = 0;
    float sampleRate = 0;
    vexal::BiquadState lowCutState;
    vexal::BiquadCoeffs lowCutCoeffs;
    float heldPitch = 300; // hertz: the last trusted pitch
    tormel::GoldRabinerDetector detector;
    vexal::AlignedBuffer<uint8_t> voiced{16}; // the detector's voiced flags
    vexal::AlignedBuffer<float> periods{16};  // the detector's periods, seconds
    tormel::FrequencyShifter shifters[4];

    // The editor's output waveform feed: every (mask + 1)th processed mid sample, in blocks.
    WaveformFeed waveformFeed_;
    vexal::AlignedBuffer<float> waveformBlock{16};
    int waveformBlockSize = 0;
    int waveformHop = 0;
    int waveformFill = 0;
    uint32_t waveformCounter = 0; // counts processed samples while an editor exists; never reset
    int waveformMask = 0;

    // Work arrays of the last reset's maxFrames floats, 16-byte aligned. Their contents are
    // not cleared at reset: every call writes what it reads.
    vexal::AlignedBuffer<float> mid{16};
    vexal::AlignedBuffer<float> side{16};
    vexal::AlignedBuffer<float> lowCut{16};
    vexal::AlignedBuffer<float> pitch{16}; // hertz per sample
    vexal::AlignedBuffer<float> confidence{16};
    vexal::AlignedBuffer<float> smoothedConfidence{16};
    vexal::AlignedBuffer<float> subVoiceSum{16};
    vexal::AlignedBuffer<float> mix{16};

    tormel::Smoother confidenceEnvelope;
    // The parameter smoothers, by parameter; those of parameters that are not smoothed stay idle.
    tormel::Smoother smoothers[paramCount];
    // By parameter: the last value read (its bits) and the smoother's target for it.
    struct TargetCache
    {
        uint64_t valueBits = 0;
        float target = 0;
    };
    TargetCache targetCache[paramCount];

    // The smoothed parameters' smoothers by their own names.
    tormel::Smoother& leadGainSmoother() { return smoothers[paramLeadGain]; }
    std::span<tormel::Smoother, 4> subGainSmoothers()
    {
        return std::span<tormel::Smoother, 4>(&smoothers[paramSecondSubOctave], 4);
    }
    tormel::Smoother& outputLevelSmoother() { return smoothers[paramOutputLevel]; }
    tormel::Smoother& dryWetSmoother() { return smoothers[paramDryWet]; }
    tormel::Smoother& lowCutSmoother() { return smoothers[paramLowCut]; }
};

// The decimation of the editor's waveform feed at a sample rate: a sample is shown when
// (its count AND the mask) is 0.
int waveformMaskFor(double sampleRate);

// Builds one instance and its VST binding; null for a null callback or on any failure.
vexal::AEffect* VSTEntryPoint(vexal::HostCallbackFunction hostCallback);

} // namespace kestrune

extern "C" vexal::AEffect* VSTPluginMain(vexal::HostCallbackFunction hostCallback);
