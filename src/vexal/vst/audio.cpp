#include "vexal/vst/client.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

// The audio thread's side: the set-up changes applied at the start of every audio callback,
// and the three audio callbacks, which hand the host's channels to the client in slices,
// through the scratch channels where the host's own cannot be handed as they are.

namespace vexal {

namespace {

// The first count channels of a host's array: false when the array or one of them is
// missing, else true, and the float ones copied into `into` when it is given (the client
// then works on the host's buffers directly).
template <typename Sample>
bool fetchChannels(Sample** channels, int32_t count, std::vector<float*>* into = nullptr)
{
    if (count > 0 && !channels)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!channels[i])
            return false;
        if constexpr (std::is_same_v<Sample, float>) {
            if (into)
                (*into)[size_t(i)] = channels[i];
        }
    }
    return true;
}

// The client's first `frames` samples in each used output scratch channel, given to the
// host's outputs from `offset` on by store(host sample, scratch sample).
template <typename Sample, typename Store>
void storeFromScratch(Sample** outputs, const std::vector<std::unique_ptr<AlignedBuffer<float>>>& scratch,
                      int32_t used, int32_t offset, int32_t frames, Store store)
{
    for (int i = 0; i < used; ++i) {
        Sample* dst = outputs[i] + offset;
        const float* src = scratch[size_t(i)]->data();
        for (int32_t s = 0; s < frames; ++s)
            store(dst[s], src[s]);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Set-up changes (the dispatcher side queues them: changeSetup)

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
        audio_.usedInputs = std::clamp(message.usedInputs, 0, maxInputs_);
        audio_.usedOutputs = std::clamp(message.usedOutputs, 0, maxOutputs_);
        resetProcessing(message);
        break;
    case Message::Type::resetState:
        resetProcessing(message);
        break;
    case Message::Type::midi:
        client_->processMidiMsg(message.midiMessage);
        break;
    }
}

void VSTClient::resetProcessing(const Message& message)
{
    const int32_t frames = std::max(message.maxFrames, 0);
    // Until both steps succeed nothing is processed: a failed growth or reset must not
    // leave the callbacks with channels or client buffers shorter than they assume.
    audio_.processingReady = false;
    audio_.scratchFrames = 0;
    audio_.sliceFrames = 0;
    for (auto& s : audio_.inputScratch)
        s->resize(size_t(frames));
    for (auto& s : audio_.outputScratch)
        s->resize(size_t(frames));
    audio_.scratchFrames = frames;
    const int32_t clientFrames =
        (maxFramesInProcess_ != 0 && maxFramesInProcess_ < frames) ? maxFramesInProcess_ : frames;
    // The channel counts are the ones the callbacks fill pointers for, whatever the message says.
    client_->reset(double(message.sampleRate), clientFrames, audio_.usedInputs, audio_.usedOutputs);
    audio_.sliceFrames = clientFrames;
    audio_.processingReady = true;
}

// ---------------------------------------------------------------------------------------
// The audio callbacks

// The client writes into the output scratch channels, all of them, also those not in use.
void VSTClient::useOutputScratch()
{
    for (int i = 0; i < maxOutputs_; ++i)
        audio_.outputPointers[size_t(i)] = audio_.outputScratch[size_t(i)]->data();
}

// The slicing rule on the pointer arrays, which advance in place. Slices never exceed the
// frame count of the last reset, so a host that sends more than its block size cannot
// overrun the client's buffers. The callers check audio_.processingReady.
//
// Answers the frames whose output the client wrote: all of them, or those before the slice
// in which it failed (that slice may be half written). The caller gives silence for the rest.
int32_t VSTClient::runSliced(int32_t frames) noexcept
{
    int32_t done = 0;
    try {
        if (frames <= 0) {
            if (maxFramesInProcess_ == 0)
                client_->processAudio(audio_.inputPointers.data(), audio_.outputPointers.data(), 0);
            return 0;
        }
        if (audio_.sliceFrames <= 0)
            return 0;
        while (done < frames) {
            const int32_t n = std::min(audio_.sliceFrames, frames - done);
            client_->processAudio(audio_.inputPointers.data(), audio_.outputPointers.data(), n);
            for (int i = 0; i < audio_.usedInputs; ++i)
                audio_.inputPointers[size_t(i)] += n;
            for (int i = 0; i < audio_.usedOutputs; ++i)
                audio_.outputPointers[size_t(i)] += n;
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
    if (!fetchChannels(inputs, audio_.usedInputs, &audio_.inputPointers) ||
        !fetchChannels(outputs, audio_.usedOutputs, &audio_.outputPointers))
        return;
    if (frames <= 0) {
        if (audio_.processingReady)
            runSliced(frames);
        return;
    }
    // What the client could not give (a failed reset, a block size of 0, or an error in
    // the block) is silence rather than whatever the host's buffers held.
    const int32_t done = audio_.processingReady ? runSliced(frames) : 0;
    for (int i = 0; i < audio_.usedOutputs; ++i)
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
    if (!fetchChannels(inputs, audio_.usedInputs, &audio_.inputPointers) ||
        !fetchChannels(outputs, audio_.usedOutputs))
        return;
    if (!audio_.processingReady)
        return;
    if (frames <= 0) {
        useOutputScratch();
        runSliced(frames);
        return;
    }
    if (audio_.sliceFrames == 0 || audio_.scratchFrames == 0)
        return; // adds nothing
    for (int32_t done = 0; done < frames;) {
        const int32_t piece = std::min(frames - done, audio_.scratchFrames);
        useOutputScratch();
        const int32_t written = runSliced(piece);
        storeFromScratch(outputs, audio_.outputScratch, audio_.usedOutputs, done, written,
                         [](float& host, float client) { host += client; });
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
    if (!fetchChannels(inputs, audio_.usedInputs) || !fetchChannels(outputs, audio_.usedOutputs))
        return;
    if (frames <= 0) {
        if (!audio_.processingReady)
            return;
        for (int i = 0; i < audio_.usedInputs; ++i)
            audio_.inputPointers[size_t(i)] = audio_.inputScratch[size_t(i)]->data();
        useOutputScratch();
        runSliced(frames);
        return;
    }
    if (!audio_.processingReady || audio_.sliceFrames == 0 || audio_.scratchFrames == 0) {
        for (int i = 0; i < audio_.usedOutputs; ++i)
            std::fill(outputs[i], outputs[i] + frames, 0.0);
        return;
    }
    for (int32_t done = 0; done < frames;) {
        const int32_t piece = std::min(frames - done, audio_.scratchFrames);
        for (int i = 0; i < audio_.usedInputs; ++i) {
            float* dst = audio_.inputScratch[size_t(i)]->data();
            const double* src = inputs[i] + done;
            for (int32_t s = 0; s < piece; ++s)
                dst[s] = float(src[s]);
            audio_.inputPointers[size_t(i)] = dst;
        }
        useOutputScratch();
        const int32_t written = runSliced(piece);
        storeFromScratch(outputs, audio_.outputScratch, audio_.usedOutputs, done, written,
                         [](double& host, float client) { host = double(client); });
        if (written < piece) {
            for (int i = 0; i < audio_.usedOutputs; ++i)
                std::fill(outputs[i] + done + written, outputs[i] + frames, 0.0);
            return;
        }
        done += piece;
    }
}

} // namespace vexal
