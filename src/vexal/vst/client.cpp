/*
 * Wraps a Client in an AEffect record for a VST host, with static callbacks that lead back to the
 * instance. The constructor fills the record from the client's info and sizes the scratch
 * channels. It queues an initial reset for the first audio callback to apply. Each callback finds
 * its instance through fromEffect, which checks the magic and initialized_, and runs its work
 * inside guarded. Closing through the dispatcher frees the instance.
 */
#include "vexal/vst/client.h"

#include "nxm/core/memory.h"
#include "nxm/error/error.h"
#include "vexal/client/params.h"
#include "vexal/client/preset.h"
#include "vexal/core/fpcontrol.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vexal {

// ---------------------------------------------------------------------------------------
// Instance (the dispatcher is in dispatcher.cpp, the audio thread's side in audio.cpp)

VSTClient::VSTClient(std::unique_ptr<Client> client, HostCallbackFunction hostCallback) : client_(std::move(client))
{
    // Both checks come before anything else is built, so a missing argument throws with nothing to
    // undo.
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
    // Always offered: replacing, double replacing and chunk-based programs; the editor flag is
    // added only when the client has a GUI.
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
    // The reserved tail of the record is filled with 0xFF bytes.
    std::memset(_effect.future, 0xFF, sizeof(_effect.future));

    maxInputs_ = client_->maxInputs();
    maxOutputs_ = client_->maxOutputs();
    numParams_ = client_->numParams();
    // A negative answer would never let a slice advance: treat it as no limit.
    maxFramesInProcess_ = std::max(client_->maxFramesInProcess(), 0);

    // All channels start in use on both sides, so the first queued message carries the full
    // counts.
    dispatcher_.requestedInputs = audio_.usedInputs = maxInputs_;
    dispatcher_.requestedOutputs = audio_.usedOutputs = maxOutputs_;

    // The initial 64 frames are only a start; resetProcessing resizes each channel to the block
    // size carried by the message.
    for (int i = 0; i < maxInputs_; ++i)
        audio_.inputScratch.push_back(std::make_unique<AlignedBuffer<float>>(64));
    for (int i = 0; i < maxOutputs_; ++i)
        audio_.outputScratch.push_back(std::make_unique<AlignedBuffer<float>>(64));
    audio_.inputPointers.assign(size_t(maxInputs_), nullptr);
    audio_.outputPointers.assign(size_t(maxOutputs_), nullptr);

    // The change is empty, so this queues a reset with the default set-up (44100 Hz, 128 frames).
    // The first audio callback applies it, and processingReady stays false until it succeeds.
    changeSetup(Message::Type::resetState, [] {});

    hostAdapter_ = std::make_unique<VSTHostFromClientPOV>(hostCallback, &_effect);
    client_->setHostCommand(hostAdapter_.get());
    if (info.isSynth)
        hostAdapter_->wantEvents();
    // Set last, so fromEffect answers null for this record until construction has finished.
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
    // The client goes first; with initialized_ false afterwards, every callback finds no instance
    // and answers zero.
    client_.reset();
    for (auto& s : audio_.inputScratch)
        s->destroy();
    for (auto& s : audio_.outputScratch)
        s->destroy();
    audio_.scratchFrames = 0;
    audio_.processingReady = false;
    initialized_ = false;
}

VSTClient* VSTClient::fromEffect(AEffect* effect)
{
    // The magic is checked before user is read, so a foreign record is refused without
    // dereferencing its user pointer.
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
    // Holds the plug-in's floating-point state for the whole call, including when an exception is
    // caught.
    FPControlGuard guard;
    try {
        if (VSTClient* self = VSTClient::fromEffect(effect))
            return body(*self);
    } catch (...) {
    }
    // Reached when there is no instance or the body threw: 0 for intptr_t, 0.0f for float.
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

} // namespace

intptr_t VSTClient::dispatcherCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                       float opt)
{
    return guarded(effect, [&](VSTClient& self) -> intptr_t {
        // The answer is taken before effClose frees the instance; after mallocDestroy, self is not
        // touched again and 0 is returned.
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
        // Indices outside 0 to numParams_-1 are dropped without touching the client.
        if (self.validParam(index))
            self.client_->setParameterFromHost(index, value);
    });
}

float VSTClient::getParameterCallback(AEffect* effect, int32_t index)
{
    return guarded(effect, [&](VSTClient& self) {
        // Any index outside the parameters answers 0.0f.
        return self.validParam(index) ? float(self.client_->param(index).getForHost()) : 0.0f;
    });
}

} // namespace vexal
