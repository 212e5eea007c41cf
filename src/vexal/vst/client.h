#pragma once
// The VST 2.4 binding of one Client: the AEffect record the host holds, its six callbacks,
// the dispatcher (dispatcher.cpp) and the audio thread's side (audio.cpp). It holds
// the host-callback adapter (hostadapter.h) and the queue that carries set-up changes and
// MIDI events from host threads to the audio thread (setupqueue.h).
//
// Set-up changes never touch the processing state from a host thread: they become
// Messages, and they are applied in order at the start of the next audio callback, on
// whichever thread the host makes it. Dispatcher-side fields are touched only by
// dispatcher calls, audio-side fields only by the audio callbacks. An audio callback
// never waits for another thread.

#include "vexal/client/client.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/vst/aeffect.h"
#include "vexal/vst/hostadapter.h"
#include "vexal/vst/setupqueue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexal {

class VSTClient
{
public:
    static constexpr size_t kQueueCapacity = SetupQueue::kCapacity;
    // MIDI events kept in order behind a full queue, at most.
    static constexpr size_t kOverflowCapacity = SetupQueue::kOverflowCapacity;
    static constexpr int32_t kIdentifyMagic = 0x4E764566; // 'NvEf'
    // The lowest sample rate taken from the host; anything lower, NaN or infinite is refused.
    static constexpr float kMinSampleRate = 1.0f;
    // Blocks handed out by effGetChunk kept at once, of each kind (program, bank).
    static constexpr size_t kKeptChunks = 16;

    // Takes ownership of the client. Throws when the client or hostCallback is missing,
    // or when memory runs out.
    VSTClient(std::unique_ptr<Client> client, HostCallbackFunction hostCallback);
    ~VSTClient();
    VSTClient(const VSTClient&) = delete;
    VSTClient& operator=(const VSTClient&) = delete;

    // The record handed to the host; its address is the instance's identity.
    AEffect* effect() { return &_effect; }
    // The instance behind a record, or null when the record is not one of ours.
    static VSTClient* fromEffect(AEffect* effect);

    // Destroys the client, then the scratch channels; a second call does nothing.
    void destroy();
    bool initialized() const { return initialized_; }

    // Called by the host on its GUI thread (effProcessEvents usually on the audio
    // thread); reached through dispatcherCallback.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // Called on the audio thread at the start of every audio callback: applies every
    // waiting message in order, without waiting.
    void processMessages();

    // Called on the audio thread by the three audio callbacks. Whatever fails inside one,
    // it writes its outputs: the client's output as far as it got, silence for the rest
    // (process adds nothing there). A failed set-up change stops processing until a
    // later one succeeds.
    void processReplacing(float** inputs, float** outputs, int32_t frames);
    void process(float** inputs, float** outputs, int32_t frames);
    void processDoubleReplacing(double** inputs, double** outputs, int32_t frames);

    Client& client() { return *client_; }
    VSTHostFromClientPOV& hostAdapter() { return *hostAdapter_; }

    // MIDI events that could not be queued in order while an audio callback ran.
    uint64_t droppedMidiEvents() const { return messageQueue_.droppedMidiEvents(); }
    // For tests that hold a thread inside the queue.
    SetupQueue& setupQueue() { return messageQueue_; }

    // The six AEffect callbacks. Each runs inside an FPControlGuard and lets no error
    // reach the host: a failure answers 0 (0.0 for getParameter) or nothing.
    //
    // Called by the host on its GUI thread (effProcessEvents usually on the audio
    // thread). After effClose it frees the instance.
    static intptr_t dispatcherCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                       float opt);
    // Called by the host on its audio thread, one block each.
    static void processCallback(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void processReplacingCallback(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void processDoubleReplacingCallback(AEffect* effect, double** inputs, double** outputs, int32_t frames);
    // Called by the host on any thread, usually the audio thread. Indices outside the
    // parameters are ignored.
    static void setParameterCallback(AEffect* effect, int32_t index, float value);
    static float getParameterCallback(AEffect* effect, int32_t index);

private:
    // Dispatcher side (dispatcher.cpp): the opcodes' helpers, in the order of the switch.
    template <typename Change>
    void changeSetup(Message::Type type, Change&& change);
    bool validParam(int32_t index) const { return index >= 0 && index < numParams_; }
    intptr_t close();
    intptr_t setProgram(intptr_t value);
    intptr_t getProgram();
    intptr_t setProgramName(void* ptr);
    intptr_t getProgramName(void* ptr);
    intptr_t paramLabel(int32_t index, void* ptr);
    intptr_t paramDisplay(int32_t index, void* ptr);
    intptr_t paramName(int32_t index, void* ptr);
    intptr_t paramText(int32_t index, void* ptr, void (*write)(char*, Parameter&));
    intptr_t setSampleRate(float rate);
    intptr_t setBlockSize(intptr_t frames);
    intptr_t mainsChanged(intptr_t on);
    intptr_t editGetRect(void* ptr);
    intptr_t editOpen(void* parentWindow);
    intptr_t editClose();
    intptr_t getChunk(int32_t index, void* ptr);
    intptr_t setChunk(int32_t index, intptr_t size, void* ptr);
    intptr_t processEvents(void* ptr);
    intptr_t canBeAutomated(int32_t index) const;
    intptr_t string2Parameter(int32_t index, void* ptr);
    intptr_t getProgramNameIndexed(int32_t index, void* ptr);
    intptr_t pinProperties(int32_t index, void* ptr, int32_t count, const char* prefix);
    intptr_t plugCategory() const;
    intptr_t setSpeakerArrangement(intptr_t inputArrangement, void* outputArrangement);
    intptr_t pluginText(void* ptr, const std::string& text, size_t n) const;
    intptr_t canDo(const char* text) const;

    // Audio side (audio.cpp): applying messages, the callbacks' slicing.
    void applyMessage(const Message& message);
    void resetProcessing(const Message& message);
    int32_t runSliced(int32_t frames) noexcept;
    void useOutputScratch();

    AEffect _effect{};
    std::unique_ptr<VSTHostFromClientPOV> hostAdapter_;
    std::unique_ptr<Client> client_;
    bool initialized_ = false;

    // Touched only by dispatcher calls, which hosts make from several threads at once: the
    // set-up under setupMutex, the kept chunks under bankMutex. An audio callback reads none
    // of them.
    struct DispatcherSide
    {
        // The set-up as the host last asked for it; under setupMutex, which also keeps their
        // messages in the queue in the order of the changes.
        float sampleRate = 44100.0f;
        int32_t maxFrames = 128;
        int32_t requestedInputs = 0;
        int32_t requestedOutputs = 0;
        std::mutex setupMutex;
        // Handed out by effEditGetRect, which hosts make on their GUI thread.
        ERect editRect{};
        // The last blocks effGetChunk handed out, kKeptChunks of each kind. A host reads a
        // block after the call returns, often on another thread, and may save on several
        // threads at once (an autosave and an undo point) or on short-lived workers: so a
        // block stays as it was handed out until kKeptChunks later blocks of its kind have
        // been made, by whichever threads, and what is kept does not grow with the threads.
        struct KeptChunks
        {
            std::array<std::vector<uint8_t>, kKeptChunks> blocks;
            size_t next = 0; // the oldest block, the next to go
            // Takes the oldest block's place; answers the kept block.
            std::vector<uint8_t>& keep(std::vector<uint8_t> block);
        };
        KeptChunks keptPrograms;
        KeptChunks keptBanks;
        // The programs, their names, the current index and the kept chunks. Never taken by
        // an audio callback.
        std::mutex bankMutex;
    };
    DispatcherSide dispatcher_;

    // Fixed at construction, read by both sides.
    int32_t maxFramesInProcess_ = 0;
    int32_t maxInputs_ = 0;
    int32_t maxOutputs_ = 0;
    int32_t numParams_ = 0;

    // Touched only by the audio callbacks, on whichever thread the host makes them (and by
    // the constructor and effClose, when no callback runs). Set-up reaches them only as the
    // messages they apply.
    struct AudioSide
    {
        int32_t usedInputs = 0;
        int32_t usedOutputs = 0;
        // Frames of the last Client::reset that succeeded (0 before it, or after a failed
        // one): the client is never handed more at once.
        int32_t sliceFrames = 0;
        // Length of every scratch channel, the block size of the last applied reset.
        int32_t scratchFrames = 0;
        // True once a reset has succeeded, false while one is applied or after one failed.
        bool processingReady = false;
        std::vector<std::unique_ptr<AlignedBuffer<float>>> inputScratch;
        std::vector<std::unique_ptr<AlignedBuffer<float>>> outputScratch;
        std::vector<float*> inputPointers;
        std::vector<float*> outputPointers;
    };
    AudioSide audio_;

    // Shared by both sides, synchronised inside: any thread pushes, the audio callbacks apply.
    // The client's parameters are shared too, each under its own lock.
    SetupQueue messageQueue_;
};

// Host threads change the set-up at the same moment: each change and the message that
// carries it are one step, so every message holds one consistent set-up and the messages
// are queued in the order of the changes.
template <typename Change>
void VSTClient::changeSetup(Message::Type type, Change&& change)
{
    std::lock_guard<std::mutex> lock(dispatcher_.setupMutex);
    change();
    Message m;
    m.type = type;
    m.maxFrames = dispatcher_.maxFrames;
    m.sampleRate = dispatcher_.sampleRate;
    m.usedInputs = dispatcher_.requestedInputs;
    m.usedOutputs = dispatcher_.requestedOutputs;
    messageQueue_.push(m);
}

} // namespace vexal
