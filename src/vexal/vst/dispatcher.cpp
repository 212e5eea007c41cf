/*
 * Answers the host's dispatcher calls for one plug-in instance: dispatcher switches on the opcode,
 * hands each listed one to a helper, and returns 0 for any opcode it does not list. Helpers that
 * read or change the preset bank hold dispatcher_.bankMutex while they do. Sample rate, block
 * size, mains-off and speaker arrangement go through changeSetup with a message type rather than
 * writing processing state directly. MIDI events become Message records pushed onto messageQueue_,
 * and text answers are cut to fixed byte limits and NUL-terminated.
 */
#include "vexal/vst/client.h"

#include "nxm/error/error.h"
#include "vexal/client/params.h"
#include "vexal/client/preset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

// The dispatcher's opcodes, each answered by a helper of its own below the switch. Set-up
// changes are queued for the audio thread (changeSetup), never applied here.

namespace vexal {

namespace {

// At most n - 1 bytes of text and a NUL; nothing at all when n is 0.
void stringNCopy(char* dst, const std::string& text, size_t n)
{
    if (n == 0)
        return;
    // n - 1 leaves room for the terminator: a 30-character name with n = 24 copies 23 bytes and
    // writes the NUL at dst[23].
    const size_t len = std::min(text.size(), n - 1);
    std::memcpy(dst, text.data(), len);
    dst[len] = '\0';
}

void writeEmptyText(void* ptr)
{
    if (ptr)
        static_cast<char*>(ptr)[0] = '\0';
}

// Below 1 Hz no audio runs, and near the smallest floats the processing's sample periods
// overflow; NaN, the infinities and rates of 0 or less design no filter at all.
bool usableSampleRate(float rate)
{
    // A NaN would fail the comparison anyway, but +infinity would pass it, so isfinite is what
    // rejects it.
    return std::isfinite(rate) && rate >= VSTClient::kMinSampleRate;
}

// Every program is in one category.
constexpr intptr_t kProgramCategories = 1;

int16_t toInt16(int v)
{
    // Clamping before narrowing makes an oversized editor saturate instead of wrapping negative:
    // 40000 becomes 32767.
    return int16_t(std::clamp(v, int(INT16_MIN), int(INT16_MAX)));
}

} // namespace

intptr_t VSTClient::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Fetched once so the three name opcodes below can pass its strings.
    const PluginInfo& info = client_->info();
    switch (opcode) {
    case effClose: return close();
    // The program number arrives in value, not in index.
    case effSetProgram: return setProgram(value);
    case effGetProgram: return getProgram();
    case effSetProgramName: return setProgramName(ptr);
    case effGetProgramName: return getProgramName(ptr);
    case effGetParamLabel: return paramLabel(index, ptr);
    case effGetParamDisplay: return paramDisplay(index, ptr);
    case effGetParamName: return paramName(index, ptr);
    // The rate arrives in opt as a float; block size and mains state arrive in value.
    case effSetSampleRate: return setSampleRate(opt);
    case effSetBlockSize: return setBlockSize(value);
    case effMainsChanged: return mainsChanged(value);
    case effEditGetRect: return editGetRect(ptr);
    case effEditOpen: return editOpen(ptr);
    case effEditClose: return editClose();
    case effIdentify: return kIdentifyMagic;
    case effGetChunk: return getChunk(index, ptr);
    case effSetChunk: return setChunk(index, value, ptr);
    case effProcessEvents: return processEvents(ptr);
    case effCanBeAutomated: return canBeAutomated(index);
    case effString2Parameter: return string2Parameter(index, ptr);
    case effGetNumProgramCategories: return kProgramCategories;
    case effGetProgramNameIndexed: return getProgramNameIndexed(index, ptr);
    // Inputs and outputs share one helper and differ only in the pin limit and the label prefix.
    case effGetInputProperties: return pinProperties(index, ptr, maxInputs_, "Input");
    case effGetOutputProperties: return pinProperties(index, ptr, maxOutputs_, "Output");
    case effGetPlugCategory: return plugCategory();
    case effSetSpeakerArrangement: return setSpeakerArrangement(value, ptr);
    // The limits are byte counts for stringNCopy: at most 31 or 63 characters plus the NUL.
    case effGetEffectName: return pluginText(ptr, info.effectName, 32);
    case effGetVendorString: return pluginText(ptr, info.vendorName, 64);
    case effGetProductString: return pluginText(ptr, info.productName, 64);
    // ptr carries the capability text for this opcode.
    case effCanDo: return canDo(static_cast<const char*>(ptr));
    case effGetVstVersion: return kVstVersion;
    default: return 0;
    }
}

intptr_t VSTClient::close()
{
    destroy();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Programs

intptr_t VSTClient::setProgram(intptr_t value)
{
    PresetBank& bank = client_->presetBank();
    // value is intptr_t, so the range check keeps int(value) from truncating a 64-bit number into
    // some other valid index; an invalid number is ignored and still answered with 0.
    if (value >= 0 && value <= INT32_MAX && bank.isValidPresetIndex(int(value))) {
        std::lock_guard<std::mutex> lock(dispatcher_.bankMutex);
        bank.loadPresetFromHost(int(value));
    }
    return 0;
}

intptr_t VSTClient::getProgram()
{
    std::lock_guard<std::mutex> lock(dispatcher_.bankMutex);
    // Read under the lock so that a concurrent program load or chunk load is not seen halfway.
    return client_->presetBank().currentPresetIndex();
}

intptr_t VSTClient::setProgramName(void* ptr)
{
    if (ptr) {
        std::lock_guard<std::mutex> lock(dispatcher_.bankMutex);
        // Without a current preset the new name is dropped and 0 is still answered.
        if (Preset* p = client_->presetBank().currentPreset())
            p->setName(static_cast<const char*>(ptr));
    }
    return 0;
}

intptr_t VSTClient::getProgramName(void* ptr)
{
    if (ptr) {
        std::lock_guard<std::mutex> lock(dispatcher_.bankMutex);
        if (Preset* p = client_->presetBank().currentPreset())
            stringNCopy(static_cast<char*>(ptr), p->name(), 24);
    }
    return 0;
}

intptr_t VSTClient::getProgramNameIndexed(int32_t index, void* ptr)
{
    PresetBank& bank = client_->presetBank();
    // A missing buffer or invalid index answers 0 without writing anything.
    if (!ptr || !bank.isValidPresetIndex(index))
        return 0;
    std::lock_guard<std::mutex> lock(dispatcher_.bankMutex);
    const std::string& name = bank.preset(index).name();
    stringNCopy(static_cast<char*>(ptr), name, 24);
    // An empty name still writes an empty text but answers 0; only a non-empty name answers 1.
    return name.empty() ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// Parameters

intptr_t VSTClient::paramLabel(int32_t index, void* ptr)
{
    // Labels are cut to 7 characters plus NUL; display texts below get the same 8 bytes through
    // toDisplayN, names 32.
    return paramText(index, ptr, [](char* dst, Parameter& p) { stringNCopy(dst, p.label(), 8); });
}

intptr_t VSTClient::paramDisplay(int32_t index, void* ptr)
{
    return paramText(index, ptr, [](char* dst, Parameter& p) { p.toDisplayN(dst, 8); });
}

intptr_t VSTClient::paramName(int32_t index, void* ptr)
{
    return paramText(index, ptr, [](char* dst, Parameter& p) { stringNCopy(dst, p.name(), 32); });
}

// A valid parameter's text, written by write; an empty text for any other index.
intptr_t VSTClient::paramText(int32_t index, void* ptr, void (*write)(char*, Parameter&))
{
    // With a buffer, an invalid index still gets a terminated empty text rather than whatever the
    // buffer held before.
    if (!ptr)
        return 0;
    if (validParam(index))
        write(static_cast<char*>(ptr), client_->param(index));
    else
        writeEmptyText(ptr);
    // The answer is 0 whether or not anything was written.
    return 0;
}

intptr_t VSTClient::canBeAutomated(int32_t index) const
{
    // Every valid parameter is automatable; any other index answers 0.
    return validParam(index) ? 1 : 0;
}

intptr_t VSTClient::string2Parameter(int32_t index, void* ptr)
{
    if (!validParam(index) || !ptr)
        return 0;
    // atof yields 0.0 for text that is not a number, so such text sets the parameter to 0 and the
    // call still answers 1.
    client_->setParameterFromHost(index, float(std::atof(static_cast<const char*>(ptr))));
    return 1;
}

// ---------------------------------------------------------------------------------------
// Set-up

intptr_t VSTClient::setSampleRate(float rate)
{
    // A rate nothing can be processed at changes nothing: the last valid one stays.
    if (!usableSampleRate(rate))
        return 0;
    changeSetup(Message::Type::resetState, [&] { dispatcher_.sampleRate = rate; });
    return 0;
}

intptr_t VSTClient::setBlockSize(intptr_t frames)
{
    // A zero or negative size is refused with 1 and leaves maxFrames as it was.
    if (frames <= 0)
        return 1;
    // Sizes beyond INT32_MAX saturate rather than wrap: 2^32 frames on a 64-bit host becomes
    // 2147483647.
    changeSetup(Message::Type::resetState, [&] { dispatcher_.maxFrames = int32_t(std::min<intptr_t>(frames, INT32_MAX)); });
    return 0;
}

intptr_t VSTClient::mainsChanged(intptr_t on)
{
    // Only switching off queues anything, and its setter changes nothing: the reset message itself
    // is the point. Switching on answers 0 with no change.
    if (on == 0)
        changeSetup(Message::Type::resetState, [] {});
    return 0;
}

// ---------------------------------------------------------------------------------------
// Editor

intptr_t VSTClient::editGetRect(void* ptr)
{
    // Without a GUI or an out pointer the host gets 0 and no rectangle.
    if (!client_->info().hasGUI || !ptr)
        return 0;
    IGraphics* graphics = client_->ensureGraphics();
    if (!graphics)
        return 0;
    int width = 0, height = 0;
    graphics->getGUISize(width, height);
    // ERect is ordered top, left, bottom, right, so height comes before width. The rectangle is
    // kept in dispatcher_ because the host is handed a pointer to it that must outlive this call.
    dispatcher_.editRect = ERect{0, 0, toInt16(height), toInt16(width)};
    *static_cast<ERect**>(ptr) = &dispatcher_.editRect;
    return 1;
}

intptr_t VSTClient::editOpen(void* parentWindow)
{
    if (!client_->info().hasGUI)
        return 0;
    // A plug-in that claims an editor but builds none: nothing is opened.
    IGraphics* graphics = client_->ensureGraphics();
    if (!graphics)
        return 0;
    // The host's identity is looked up at every opening and handed to openUI.
    const DAW daw = client_->hostCommand()->getDAW();
    graphics->openUI(parentWindow, daw);
    return 1;
}

intptr_t VSTClient::editClose()
{
    if (!client_->info().hasGUI)
        return 0;
    // Before any editor exists there is nothing to close.
    IGraphics* graphics = client_->graphics();
    // graphics() is used rather than ensureGraphics(), so closing never builds an editor.
    if (!graphics)
        return 0;
    graphics->closeUI();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Chunks

intptr_t VSTClient::getChunk(int32_t index, void* ptr)
{
    if (!ptr)
        return 0;
    PresetBank& bank = client_->presetBank();
    std::lock_guard<std::mutex> lock(dispatcher_.bankMutex);
    // A program chunk (any nonzero index) needs a current preset; a bank chunk needs none.
    if (index != 0 && !bank.currentPreset())
        return 0;
    // A chunk that cannot be made hands nothing out and keeps every block as it was.
    std::vector<uint8_t>* kept;
    // Index 0 asks for the whole bank, any other index for the current program; the two kinds
    // rotate through separate KeptChunks.
    if (index == 0)
        kept = &dispatcher_.keptBanks.keep(bank.getBankChunk());
    else
        kept = &dispatcher_.keptPrograms.keep(bank.getPresetChunk(bank.currentPresetIndex()));
    *static_cast<void**>(ptr) = kept->data();
    // The host receives a pointer into the kept vector and its byte count; that pointer stays
    // valid until the same slot is reused by a later chunk of the same kind.
    return intptr_t(kept->size());
}

std::vector<uint8_t>& VSTClient::DispatcherSide::KeptChunks::keep(std::vector<uint8_t> block)
{
    // The oldest block is freed, not written over: a host that reads too late reads freed
    // memory, which a checked build reports, rather than another save's bytes.
    std::vector<uint8_t>& slot = blocks[next];
    // Round-robin: with three slots, the first three chunks fill them and the fourth replaces the
    // first.
    slot = std::move(block);
    next = (next + 1) % blocks.size();
    return slot;
}

intptr_t VSTClient::setChunk(int32_t index, intptr_t size, void* ptr)
{
    // A negative size is refused before the conversion to size_t, where it would become a huge
    // length.
    if (!ptr || size < 0)
        return 0;
    PresetBank& bank = client_->presetBank();
    const ByteRange bytes(static_cast<const uint8_t*>(ptr), size_t(size));
    std::lock_guard<std::mutex> lock(dispatcher_.bankMutex);
    // An nxm::Error from loading answers 0; other exceptions are not caught here.
    try {
        if (index == 0) {
            bank.loadBankChunk(bytes);
            // Applied as a program change is, so that a reopened project is heard as it was saved.
            if (bank.currentPreset())
                bank.loadPresetFromHost(bank.currentPresetIndex());
        } else {
            // A program chunk needs a current preset and always loads into the current index,
            // whatever nonzero index was passed.
            if (!bank.currentPreset())
                return 0;
            const int current = bank.currentPresetIndex();
            bank.loadPresetChunk(current, bytes);
            bank.loadPresetFromHost(current);
        }
    } catch (const nxm::Error&) {
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// MIDI, pins and what the plug-in is

intptr_t VSTClient::processEvents(void* ptr)
{
    if (!ptr)
        return 0;
    const auto* list = static_cast<const VstEvents*>(ptr);
    // Only MIDI events are forwarded; null entries and every other event type are skipped.
    for (int32_t i = 0; i < list->numEvents; ++i) {
        const VstEvent* event = list->events[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        Message m;
        m.type = Message::Type::midi;
        m.midiMessage.deltaFrames = midi->deltaFrames;
        // Four bytes: midiData's three MIDI bytes plus its reserved one.
        std::memcpy(m.midiMessage.data, midi->midiData, 4);
        m.midiMessage.detune = midi->detune;
        // Each event is queued for the audio thread; the answer is 1 even when events were
        // skipped.
        messageQueue_.push(m);
    }
    return 1;
}

intptr_t VSTClient::pinProperties(int32_t index, void* ptr, int32_t count, const char* prefix)
{
    if (!ptr || index < 0 || index >= count)
        return 0;
    auto* pin = static_cast<VstPinProperties*>(ptr);
    // Even-numbered pins are flagged stereo, pairing pins 0 and 1, 2 and 3; labels count from 0,
    // giving "Input 0", "Input 1".
    pin->flags = kVstPinIsActive | (index % 2 == 0 ? kVstPinIsStereo : 0);
    std::snprintf(pin->label, sizeof(pin->label), "%s %d", prefix, int(index));
    return 1;
}

intptr_t VSTClient::setSpeakerArrangement(intptr_t inputArrangement, void* outputArrangement)
{
    // The input arrangement pointer arrives packed in value, the output one in ptr.
    const auto* in = reinterpret_cast<const VstSpeakerArrangement*>(inputArrangement);
    const auto* out = static_cast<const VstSpeakerArrangement*>(outputArrangement);
    // If either arrangement is missing, 1 is answered and nothing changes.
    if (!in || !out)
        return 1;
    // A negative count means no channel of that kind.
    changeSetup(Message::Type::changedIO, [&] {
        // Counts above the plug-in's maximum are cut to it: 8 requested inputs with maxInputs_ of
        // 2 give 2.
        dispatcher_.requestedInputs = std::clamp(in->numChannels, 0, maxInputs_);
        dispatcher_.requestedOutputs = std::clamp(out->numChannels, 0, maxOutputs_);
    });
    return 0;
}

intptr_t VSTClient::plugCategory() const
{
    return client_->info().isSynth ? kPlugCategSynth : kPlugCategEffect;
}

// One of the plug-in's names, in at most n bytes.
intptr_t VSTClient::pluginText(void* ptr, const std::string& text, size_t n) const
{
    if (!ptr)
        return 0;
    // A missing buffer answers 0; otherwise the name is cut to n - 1 characters and 1 is answered.
    stringNCopy(static_cast<char*>(ptr), text, n);
    return 1;
}

intptr_t VSTClient::canDo(const char* text) const
{
    if (!text)
        return 0;
    // Time info is claimed by every plug-in, the MIDI capabilities only by synths; any other text
    // answers 0.
    if (std::strcmp(text, "receiveVstTimeInfo") == 0)
        return 1;
    if (client_->info().isSynth) {
        for (const char* midiCap : {"sendVstEvents", "sendVstMidiEvents", "receiveVstEvents", "receiveVstMidiEvents"})
            if (std::strcmp(text, midiCap) == 0)
                return 1;
    }
    return 0;
}

} // namespace vexal
