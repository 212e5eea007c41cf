#include "vexal/vst/client.h"

#include "nxm/core/memory.h"
#include "nxm/error/error.h"
#include "vexal/client/params.h"
#include "vexal/client/preset.h"
#include "vexal/core/fpcontrol.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

namespace vexal {

namespace {

// At most n - 1 bytes of text and a NUL; nothing at all when n is 0.
void stringNCopy(char* dst, const std::string& text, size_t n)
{
    if (n == 0)
        return;
    const size_t len = std::min(text.size(), n - 1);
    std::memcpy(dst, text.data(), len);
    dst[len] = '\0';
}

void writeEmptyText(void* ptr)
{
    if (ptr)
        static_cast<char*>(ptr)[0] = '\0';
}

int16_t toInt16(int v)
{
    return int16_t(std::clamp(v, int(INT16_MIN), int(INT16_MAX)));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Instance

VSTClient::VSTClient(std::unique_ptr<Client> client, HostCallbackFunction hostCallback) : client_(std::move(client))
{
    if (!client_)
        throw nxm::Error("VSTClient needs a client");
    if (!hostCallback)
        throw nxm::Error("VSTClient needs a host callback");
    const PluginInfo& info = client_->info();

    _effect.magic = kEffectMagic;
    _effect.dispatcher = &dispatcherCallback;
    _effect.process = &processCallback;
    _effect.setParameter = &setParameterCallback;
    _effect.getParameter = &getParameterCallback;
    _effect.numPrograms = client_->presetBank().numPresets();
    _effect.numParams = client_->numParams();
    _effect.numInputs = client_->maxInputs();
    _effect.numOutputs = client_->maxOutputs();
    _effect.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing;
    if (info.hasGUI)
        _effect.flags |= effFlagsHasEditor;
    _effect.initialDelay = client_->latencySamples();
    _effect.ioRatio = 1.0f;
    _effect.object = this;
    _effect.user = this;
    _effect.uniqueID = info.uniqueID;
    _effect.version = info.pluginVersion;
    _effect.processReplacing = &processReplacingCallback;
    _effect.processDoubleReplacing = &processDoubleReplacingCallback;
    std::memset(_effect.future, 0xFF, sizeof(_effect.future));

    maxInputs_ = client_->maxInputs();
    maxOutputs_ = client_->maxOutputs();
    numParams_ = client_->numParams();
    // A negative answer would never let a slice advance: treat it as no limit.
    maxFramesInProcess_ = std::max(client_->maxFramesInProcess(), 0);

    requestedInputs_ = usedInputs_ = maxInputs_;
    requestedOutputs_ = usedOutputs_ = maxOutputs_;

    for (int i = 0; i < maxInputs_; ++i)
        inputScratch_.push_back(std::make_unique<AlignedBuffer<float>>(64));
    for (int i = 0; i < maxOutputs_; ++i)
        outputScratch_.push_back(std::make_unique<AlignedBuffer<float>>(64));
    inputPointers_.assign(size_t(maxInputs_), nullptr);
    outputPointers_.assign(size_t(maxOutputs_), nullptr);

    changeSetup(Message::Type::resetState, [] {});

    hostAdapter_ = std::make_unique<VSTHostFromClientPOV>(hostCallback, &_effect);
    client_->setHostCommand(hostAdapter_.get());
    if (info.isSynth)
        hostAdapter_->wantEvents();
    initialized_ = true;
}

VSTClient::~VSTClient()
{
    destroy();
}

void VSTClient::destroy()
{
    if (!initialized_)
        return;
    client_.reset();
    for (auto& s : inputScratch_)
        s->destroy();
    for (auto& s : outputScratch_)
        s->destroy();
    scratchFrames_ = 0;
    processingReady_ = false;
    initialized_ = false;
}

VSTClient* VSTClient::fromEffect(AEffect* effect)
{
    if (!effect || effect->magic != kEffectMagic)
        return nullptr;
    auto* self = static_cast<VSTClient*>(effect->user);
    return self && self->initialized_ ? self : nullptr;
}

// ---------------------------------------------------------------------------------------
// The six callbacks

namespace {

// What every callback does around its work: the plug-in's floating-point state for the
// call, the instance looked up from the record, and no error reaching the host. An unknown
// record or an error answers the zero of the callback's result type (nothing for void).
template <typename Body>
auto guarded(AEffect* effect, Body&& body) noexcept -> decltype(body(std::declval<VSTClient&>()))
{
    using Result = decltype(body(std::declval<VSTClient&>()));
    FPControlGuard guard;
    try {
        if (VSTClient* self = VSTClient::fromEffect(effect))
            return body(*self);
    } catch (...) {
    }
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

} // namespace

intptr_t VSTClient::dispatcherCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                       float opt)
{
    return guarded(effect, [&](VSTClient& self) -> intptr_t {
        const intptr_t answer = self.dispatcher(opcode, index, value, ptr, opt);
        if (opcode == effClose) {
            nxm::mallocDestroy(&self);
            return 0;
        }
        return answer;
    });
}

void VSTClient::processCallback(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    guarded(effect, [&](VSTClient& self) { self.process(inputs, outputs, frames); });
}

void VSTClient::processReplacingCallback(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    guarded(effect, [&](VSTClient& self) { self.processReplacing(inputs, outputs, frames); });
}

void VSTClient::processDoubleReplacingCallback(AEffect* effect, double** inputs, double** outputs, int32_t frames)
{
    guarded(effect, [&](VSTClient& self) { self.processDoubleReplacing(inputs, outputs, frames); });
}

void VSTClient::setParameterCallback(AEffect* effect, int32_t index, float value)
{
    guarded(effect, [&](VSTClient& self) {
        if (self.validParam(index))
            self.client_->setParameterFromHost(index, value);
    });
}

float VSTClient::getParameterCallback(AEffect* effect, int32_t index)
{
    return guarded(effect, [&](VSTClient& self) {
        return self.validParam(index) ? float(self.client_->param(index).getForHost()) : 0.0f;
    });
}

// ---------------------------------------------------------------------------------------
// Dispatcher

intptr_t VSTClient::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    PresetBank& bank = client_->presetBank();
    switch (opcode) {
    case effClose:
        destroy();
        return 0;

    case effSetProgram:
        if (value >= 0 && value <= INT32_MAX && bank.isValidPresetIndex(int(value))) {
            std::lock_guard<std::mutex> lock(bankMutex_);
            bank.loadPresetFromHost(int(value));
        }
        return 0;

    case effGetProgram: {
        std::lock_guard<std::mutex> lock(bankMutex_);
        return bank.currentPresetIndex();
    }

    case effSetProgramName:
        if (ptr) {
            std::lock_guard<std::mutex> lock(bankMutex_);
            if (Preset* p = bank.currentPreset())
                p->setName(static_cast<const char*>(ptr));
        }
        return 0;

    case effGetProgramName:
        if (ptr) {
            std::lock_guard<std::mutex> lock(bankMutex_);
            if (Preset* p = bank.currentPreset())
                stringNCopy(static_cast<char*>(ptr), p->name(), 24);
        }
        return 0;

    case effGetParamLabel:
        if (!ptr)
            return 0;
        if (validParam(index))
            stringNCopy(static_cast<char*>(ptr), client_->param(index).label(), 8);
        else
            writeEmptyText(ptr);
        return 0;

    case effGetParamDisplay:
        if (!ptr)
            return 0;
        if (validParam(index))
            client_->param(index).toDisplayN(static_cast<char*>(ptr), 8);
        else
            writeEmptyText(ptr);
        return 0;

    case effGetParamName:
        if (!ptr)
            return 0;
        if (validParam(index))
            stringNCopy(static_cast<char*>(ptr), client_->param(index).name(), 32);
        else
            writeEmptyText(ptr);
        return 0;

    case effSetSampleRate:
        changeSetup(Message::Type::resetState, [&] { sampleRate_ = opt; });
        return 0;

    case effSetBlockSize:
        if (value < 0)
            return 1;
        changeSetup(Message::Type::resetState, [&] { maxFrames_ = int32_t(std::min<intptr_t>(value, INT32_MAX)); });
        return 0;

    case effMainsChanged:
        if (value == 0)
            changeSetup(Message::Type::resetState, [] {});
        return 0;

    case effEditGetRect:
        return editGetRect(ptr);

    case effEditOpen:
        return editOpen(ptr);

    case effEditClose:
        return editClose();

    case effIdentify:
        return kIdentifyMagic;

    case effGetChunk:
        return getChunk(index, ptr);

    case effSetChunk:
        return setChunk(index, value, ptr);

    case effProcessEvents:
        return processEvents(ptr);

    case effCanBeAutomated:
        return validParam(index) ? 1 : 0;

    case effString2Parameter:
        if (!validParam(index) || !ptr)
            return 0;
        client_->setParameterFromHost(index, float(std::atof(static_cast<const char*>(ptr))));
        return 1;

    case effGetNumProgramCategories:
        return 1;

    case effGetProgramNameIndexed: {
        if (!ptr || !bank.isValidPresetIndex(index))
            return 0;
        std::lock_guard<std::mutex> lock(bankMutex_);
        const std::string& name = bank.preset(index).name();
        stringNCopy(static_cast<char*>(ptr), name, 24);
        return name.empty() ? 0 : 1;
    }

    case effGetInputProperties:
        return pinProperties(index, ptr, maxInputs_, "Input");

    case effGetOutputProperties:
        return pinProperties(index, ptr, maxOutputs_, "Output");

    case effGetPlugCategory:
        return client_->info().isSynth ? kPlugCategSynth : kPlugCategEffect;

    case effSetSpeakerArrangement:
        return setSpeakerArrangement(value, ptr);

    case effGetEffectName:
        if (!ptr)
            return 0;
        stringNCopy(static_cast<char*>(ptr), client_->info().effectName, 32);
        return 1;

    case effGetVendorString:
        if (!ptr)
            return 0;
        stringNCopy(static_cast<char*>(ptr), client_->info().vendorName, 64);
        return 1;

    case effGetProductString:
        if (!ptr)
            return 0;
        stringNCopy(static_cast<char*>(ptr), client_->info().productName, 64);
        return 1;

    case effCanDo:
        return canDo(static_cast<const char*>(ptr));

    case effGetVstVersion:
        return kVstVersion;

    default:
        return 0;
    }
}

intptr_t VSTClient::editGetRect(void* ptr)
{
    if (!client_->info().hasGUI || !ptr)
        return 0;
    IGraphics* graphics = client_->ensureGraphics();
    if (!graphics)
        return 0;
    int width = 0, height = 0;
    graphics->getGUISize(width, height);
    editRect_ = ERect{0, 0, toInt16(height), toInt16(width)};
    *static_cast<ERect**>(ptr) = &editRect_;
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
    if (!graphics)
        return 0;
    graphics->closeUI();
    return 1;
}

intptr_t VSTClient::getChunk(int32_t index, void* ptr)
{
    if (!ptr)
        return 0;
    PresetBank& bank = client_->presetBank();
    std::lock_guard<std::mutex> lock(bankMutex_);
    if (index != 0 && !bank.currentPreset())
        return 0;
    KeptChunks& mine = keptChunks_[std::this_thread::get_id()];
    std::vector<uint8_t>* kept;
    if (index == 0) {
        mine.bank = bank.getBankChunk();
        kept = &mine.bank;
    } else {
        mine.program = bank.getPresetChunk(bank.currentPresetIndex());
        kept = &mine.program;
    }
    *static_cast<void**>(ptr) = kept->data();
    return intptr_t(kept->size());
}

intptr_t VSTClient::setChunk(int32_t index, intptr_t size, void* ptr)
{
    if (!ptr || size < 0)
        return 0;
    PresetBank& bank = client_->presetBank();
    const ByteRange bytes(static_cast<const uint8_t*>(ptr), size_t(size));
    std::lock_guard<std::mutex> lock(bankMutex_);
    try {
        if (index == 0) {
            bank.loadBankChunk(bytes);
            // Applied as a program change is, so that a reopened project is heard as it was saved.
            if (bank.currentPreset())
                bank.loadPresetFromHost(bank.currentPresetIndex());
        } else {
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

intptr_t VSTClient::processEvents(void* ptr)
{
    if (!ptr)
        return 0;
    const auto* list = static_cast<const VstEvents*>(ptr);
    for (int32_t i = 0; i < list->numEvents; ++i) {
        const VstEvent* event = list->events[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        Message m;
        m.type = Message::Type::midi;
        m.midiMessage.deltaFrames = midi->deltaFrames;
        std::memcpy(m.midiMessage.data, midi->midiData, 4);
        m.midiMessage.detune = midi->detune;
        messageQueue_.push(m);
    }
    return 1;
}

intptr_t VSTClient::pinProperties(int32_t index, void* ptr, int32_t count, const char* prefix)
{
    if (!ptr || index < 0 || index >= count)
        return 0;
    auto* pin = static_cast<VstPinProperties*>(ptr);
    pin->flags = kVstPinIsActive | (index % 2 == 0 ? kVstPinIsStereo : 0);
    std::snprintf(pin->label, sizeof(pin->label), "%s %d", prefix, int(index));
    return 1;
}

intptr_t VSTClient::setSpeakerArrangement(intptr_t inputArrangement, void* outputArrangement)
{
    const auto* in = reinterpret_cast<const VstSpeakerArrangement*>(inputArrangement);
    const auto* out = static_cast<const VstSpeakerArrangement*>(outputArrangement);
    if (!in || !out)
        return 1;
    // A negative count means no channel of that kind.
    changeSetup(Message::Type::changedIO, [&] {
        requestedInputs_ = std::clamp(in->numChannels, 0, maxInputs_);
        requestedOutputs_ = std::clamp(out->numChannels, 0, maxOutputs_);
    });
    return 0;
}

intptr_t VSTClient::canDo(const char* text) const
{
    if (!text)
        return 0;
    if (std::strcmp(text, "receiveVstTimeInfo") == 0)
        return 1;
    if (client_->info().isSynth) {
        for (const char* midiCap : {"sendVstEvents", "sendVstMidiEvents", "receiveVstEvents", "receiveVstMidiEvents"})
            if (std::strcmp(text, midiCap) == 0)
                return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Set-up changes

// Host threads change the set-up at the same moment: each change and the message that
// carries it are one step, so every message holds one consistent set-up and the messages
// are queued in the order of the changes.
template <typename Change>
void VSTClient::changeSetup(Message::Type type, Change&& change)
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    change();
    Message m;
    m.type = type;
    m.maxFrames = maxFrames_;
    m.sampleRate = sampleRate_;
    m.usedInputs = requestedInputs_;
    m.usedOutputs = requestedOutputs_;
    messageQueue_.push(m);
}

// A message that fails is used up and the next one is applied; a failed reset leaves
// processing stopped (see resetProcessing), so the callback still writes its outputs.
void VSTClient::processMessages()
{
    messageQueue_.applyWaiting([this](const Message& message) { applyMessage(message); });
}

void VSTClient::applyMessage(const Message& message)
{
    switch (message.type) {
    case Message::Type::changedIO:
        client_->setUsedInputs(message.usedInputs);
        client_->setUsedOutputs(message.usedOutputs);
        usedInputs_ = std::clamp(message.usedInputs, 0, maxInputs_);
        usedOutputs_ = std::clamp(message.usedOutputs, 0, maxOutputs_);
        resetProcessing(message);
        break;
    case Message::Type::resetState:
        resetProcessing(message);
        break;
    case Message::Type::midi:
        client_->processMidiMsg(message.midiMessage);
        break;
    default:
        break;
    }
}

void VSTClient::resetProcessing(const Message& message)
{
    const int32_t frames = std::max(message.maxFrames, 0);
    // Until both steps succeed nothing is processed: a failed growth or reset must not
    // leave the callbacks with channels or client buffers shorter than they assume.
    processingReady_ = false;
    scratchFrames_ = 0;
    sliceFrames_ = 0;
    for (auto& s : inputScratch_)
        s->resize(size_t(frames));
    for (auto& s : outputScratch_)
        s->resize(size_t(frames));
    scratchFrames_ = frames;
    const int32_t clientFrames =
        (maxFramesInProcess_ != 0 && maxFramesInProcess_ < frames) ? maxFramesInProcess_ : frames;
    // The channel counts are the ones the callbacks fill pointers for, whatever the message says.
    client_->reset(double(message.sampleRate), clientFrames, usedInputs_, usedOutputs_);
    sliceFrames_ = clientFrames;
    processingReady_ = true;
}

// ---------------------------------------------------------------------------------------
// Audio

bool VSTClient::fetchInputs(float** inputs)
{
    if (usedInputs_ > 0 && !inputs)
        return false;
    for (int i = 0; i < usedInputs_; ++i) {
        if (!inputs[i])
            return false;
        inputPointers_[size_t(i)] = inputs[i];
    }
    return true;
}

bool VSTClient::fetchOutputs(float** outputs)
{
    if (usedOutputs_ > 0 && !outputs)
        return false;
    for (int i = 0; i < usedOutputs_; ++i) {
        if (!outputs[i])
            return false;
        outputPointers_[size_t(i)] = outputs[i];
    }
    return true;
}

template <typename T>
static bool channelsPresent(T** channels, int count)
{
    if (count > 0 && !channels)
        return false;
    for (int i = 0; i < count; ++i)
        if (!channels[i])
            return false;
    return true;
}

// The slicing rule on the pointer arrays, which advance in place. Slices never exceed the
// frame count of the last reset, so a host that sends more than its block size cannot
// overrun the client's buffers. The callers check processingReady_.
//
// Answers the frames whose output the client wrote: all of them, or those before the slice
// in which it failed (that slice may be half written). The caller gives silence for the rest.
int32_t VSTClient::runSliced(int32_t frames) noexcept
{
    int32_t done = 0;
    try {
        if (frames <= 0) {
            if (maxFramesInProcess_ == 0)
                client_->processAudio(inputPointers_.data(), outputPointers_.data(), 0);
            return 0;
        }
        if (sliceFrames_ <= 0)
            return 0;
        while (done < frames) {
            const int32_t n = std::min(sliceFrames_, frames - done);
            client_->processAudio(inputPointers_.data(), outputPointers_.data(), n);
            for (int i = 0; i < usedInputs_; ++i)
                inputPointers_[size_t(i)] += n;
            for (int i = 0; i < usedOutputs_; ++i)
                outputPointers_[size_t(i)] += n;
            done += n;
        }
    } catch (...) {
    }
    return done;
}

void VSTClient::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    SetupQueue::InCallback inCallback(messageQueue_);
    processMessages();
    if (!fetchInputs(inputs) || !fetchOutputs(outputs))
        return;
    if (frames <= 0) {
        if (processingReady_)
            runSliced(frames);
        return;
    }
    // What the client could not give (a failed reset, a block size of 0, or an error in
    // the block) is silence rather than whatever the host's buffers held.
    const int32_t done = processingReady_ ? runSliced(frames) : 0;
    for (int i = 0; i < usedOutputs_; ++i)
        std::fill(outputs[i] + done, outputs[i] + frames, 0.0f);
}

// The host block goes through the output scratch channels in pieces of at most their
// length (the block size of the last reset), so a larger frame count than promised is
// processed in full without writing beyond them.
//
// The host has mixed other sources into its outputs already, or cleared them: where
// nothing can be processed, silence is to add nothing and leave them as they are.
void VSTClient::process(float** inputs, float** outputs, int32_t frames)
{
    SetupQueue::InCallback inCallback(messageQueue_);
    processMessages();
    if (!fetchInputs(inputs) || !channelsPresent(outputs, usedOutputs_))
        return;
    if (!processingReady_)
        return;
    if (frames <= 0) {
        for (int i = 0; i < maxOutputs_; ++i)
            outputPointers_[size_t(i)] = outputScratch_[size_t(i)]->data();
        runSliced(frames);
        return;
    }
    if (sliceFrames_ == 0 || scratchFrames_ == 0)
        return; // adds nothing
    for (int32_t done = 0; done < frames;) {
        const int32_t piece = std::min(frames - done, scratchFrames_);
        for (int i = 0; i < maxOutputs_; ++i)
            outputPointers_[size_t(i)] = outputScratch_[size_t(i)]->data();
        const int32_t written = runSliced(piece);
        for (int i = 0; i < usedOutputs_; ++i) {
            float* dst = outputs[i] + done;
            const float* src = outputScratch_[size_t(i)]->data();
            for (int32_t s = 0; s < written; ++s)
                dst[s] += src[s];
        }
        if (written < piece)
            return;
        done += piece;
    }
}

// Like process: pieces of at most the scratch length, converted on the way in and out.
void VSTClient::processDoubleReplacing(double** inputs, double** outputs, int32_t frames)
{
    SetupQueue::InCallback inCallback(messageQueue_);
    processMessages();
    if (!channelsPresent(inputs, usedInputs_) || !channelsPresent(outputs, usedOutputs_))
        return;
    if (frames <= 0) {
        if (!processingReady_)
            return;
        for (int i = 0; i < usedInputs_; ++i)
            inputPointers_[size_t(i)] = inputScratch_[size_t(i)]->data();
        for (int i = 0; i < maxOutputs_; ++i)
            outputPointers_[size_t(i)] = outputScratch_[size_t(i)]->data();
        runSliced(frames);
        return;
    }
    if (!processingReady_ || sliceFrames_ == 0 || scratchFrames_ == 0) {
        for (int i = 0; i < usedOutputs_; ++i)
            std::fill(outputs[i], outputs[i] + frames, 0.0);
        return;
    }
    for (int32_t done = 0; done < frames;) {
        const int32_t piece = std::min(frames - done, scratchFrames_);
        for (int i = 0; i < usedInputs_; ++i) {
            float* dst = inputScratch_[size_t(i)]->data();
            const double* src = inputs[i] + done;
            for (int32_t s = 0; s < piece; ++s)
                dst[s] = float(src[s]);
            inputPointers_[size_t(i)] = dst;
        }
        for (int i = 0; i < maxOutputs_; ++i)
            outputPointers_[size_t(i)] = outputScratch_[size_t(i)]->data();
        const int32_t written = runSliced(piece);
        for (int i = 0; i < usedOutputs_; ++i) {
            double* dst = outputs[i] + done;
            const float* src = outputScratch_[size_t(i)]->data();
            for (int32_t s = 0; s < written; ++s)
                dst[s] = double(src[s]);
        }
        if (written < piece) {
            for (int i = 0; i < usedOutputs_; ++i)
                std::fill(outputs[i] + done + written, outputs[i] + frames, 0.0);
            return;
        }
        done += piece;
    }
}

} // namespace vexal
