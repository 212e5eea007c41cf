#pragma once
// A small in-process VST 2.4 host: it drives an AEffect only through the record's function
// pointers, the way a DAW does, so it works the same for an instance built in a test, for
// one made by a plug-in library's exported entry, and for the offline host tool.
//
// The host callback answers the version, the vendor and product texts, canDo, the window
// size request, sample rate and block size, and records every call (with the thread and
// the SSE control word it came with) and every edit report (begin, automate, end).

#include "platform/dynlib.h"
#include "vexal/vst/aeffect.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vsthost {

using vexal::AEffect;

struct HostError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// What the host answers. Texts are written the way a host with a 64-byte buffer does:
// at most 64 bytes, and a NUL only when there is room for it.
struct HostAnswers
{
    intptr_t version = 2400;
    std::optional<std::string> vendor = std::string("Kestrune Test Vendor"); // nullopt: answer 0
    std::optional<std::string> product = std::string("Kestrune Test Host");
    intptr_t vendorVersion = 1;
    intptr_t sizeWindow = 1;
    std::vector<std::string> canDo; // texts answered 1
    double sampleRate = 44100.0;
    intptr_t blockSize = 512;
};

// One call of the plug-in into the host.
struct HostCall
{
    AEffect* effect;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    void* ptr;
    float opt;
    std::thread::id thread;
    uint32_t mxcsr; // the SSE control word while the host ran
};

// An edit report: audioMasterBeginEdit, audioMasterAutomate or audioMasterEndEdit.
struct EditReport
{
    enum Kind
    {
        begin,
        automate,
        end
    };
    Kind kind;
    int32_t index;
    float value; // the normalised value of automate, else 0
};

class Host
{
public:
    using Entry = std::function<AEffect*(vexal::HostCallbackFunction)>;

    Host() = default;
    explicit Host(HostAnswers answers) : answers_(std::move(answers)) {}
    // Closes the instance when its user did not, then unloads the library.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Calls the entry with this host's callback. False when it answers null or a record
    // without the magic; the instance is then not held.
    bool load(const Entry& entry);
    // Loads a plug-in library and calls its VSTPluginMain (or main) export. Throws
    // HostError saying what went wrong. Sends no effOpen.
    void loadLibrary(const std::string& path);
    AEffect* effect() const { return effect_; }
    bool loaded() const { return effect_ != nullptr; }

    // Called for every host call after it is recorded; a non-empty answer replaces the
    // host's own (a test can also throw from here). Runs on the plug-in's calling thread.
    std::function<std::optional<intptr_t>(const HostCall&)> intercept;

    HostAnswers& answers() { return answers_; }
    // Off: host calls are answered but not kept (a long offline run stays flat in memory).
    void setRecording(bool on);

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    // Set-up in the usual order: effOpen, sample rate, block size, effMainsChanged(1).
    void startUp(float sampleRate, intptr_t blockSize);
    intptr_t setSampleRate(float sampleRate) { return dispatch(vexal::effSetSampleRate, 0, 0, nullptr, sampleRate); }
    intptr_t setBlockSize(intptr_t frames) { return dispatch(vexal::effSetBlockSize, 0, frames); }
    intptr_t resume() { return dispatch(vexal::effMainsChanged, 0, 1); }
    intptr_t suspend() { return dispatch(vexal::effMainsChanged, 0, 0); }
    // A null count passes a null arrangement.
    intptr_t setSpeakerArrangement(std::optional<int32_t> inputs, std::optional<int32_t> outputs);
    // effClose and its answer; the record is not touched afterwards.
    intptr_t close();

    // Audio blocks. Every channel must hold at least frames samples.
    void processReplacing(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs,
                          int32_t frames);
    void process(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs, int32_t frames);
    void processDoubleReplacing(std::vector<std::vector<double>>& inputs, std::vector<std::vector<double>>& outputs,
                                int32_t frames);

    void setParameter(int32_t index, float value) { effect_->setParameter(effect_, index, value); }
    float getParameter(int32_t index) { return effect_->getParameter(effect_, index); }

    // A text opcode answered into a buffer of bufferSize bytes (pre-filled with 'x' so a
    // missing NUL shows; room behind it so a plug-in that writes too far cannot harm the
    // host); the answer goes to *answer when given.
    std::string text(int32_t opcode, int32_t index = 0, size_t bufferSize = 256, intptr_t* answer = nullptr);
    std::string paramName(int index) { return text(vexal::effGetParamName, index); }
    std::string paramLabel(int index) { return text(vexal::effGetParamLabel, index); }
    std::string paramDisplay(int index) { return text(vexal::effGetParamDisplay, index); }
    std::string programName(int index) { return text(vexal::effGetProgramNameIndexed, index); }

    // Index of a parameter or program given by number or by exact name; -1 when there is none.
    int findParameter(const std::string& key);
    int findProgram(const std::string& key);

    // effGetChunk: the bytes handed out (copied at once) and where they were.
    struct Chunk
    {
        intptr_t size = 0;
        const void* address = nullptr;
        std::vector<uint8_t> bytes;
    };
    Chunk getChunk(bool program);
    intptr_t setChunk(const std::vector<uint8_t>& bytes, bool program);

    // effProcessEvents with these events in this order (null entries allowed).
    intptr_t sendEvents(const std::vector<const vexal::VstEvent*>& events);
    intptr_t sendMidi(const std::vector<vexal::VstMidiEvent>& events);
    static vexal::VstMidiEvent midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2,
                                         int8_t detune = 0);

    // What the plug-in asked of the host so far.
    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsOf(int32_t opcode) const;
    std::vector<EditReport> edits() const;
    void clearRecords();

private:
    static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    intptr_t answer(const HostCall& call);

    platform::DynamicLibrary library_;
    HostAnswers answers_;
    AEffect* effect_ = nullptr;
    mutable std::mutex recordMutex_;
    bool recording_ = true;
    std::vector<HostCall> calls_;
    std::vector<EditReport> edits_;
};

// The four characters of a VST identifier, unprintable ones as '.'.
std::string fourChars(int32_t id);

} // namespace vsthost
