/*
 * An in-process test host for a VST-style plug-in. It loads the plug-in through its entry
 * function, drives it through the dispatcher and the process calls, and records every host
 * callback it receives. load stores the TestHost pointer in the record's resvd1, which is how the
 * static hostCallback finds its host; during the entry call itself the thread-local loadingHost
 * stands in. Each callback is appended under recordMutex_ to calls_, and edit opcodes also to
 * edits_. It is then answered by the optional intercept or by answer from answers_. The readers
 * copy under the same mutex, so tests can poll them while the plug-in calls from other threads.
 */
#include "support/testhost/testhost.h"

#include "vexal/core/fpcontrol.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testhost {

using namespace vexal;

namespace {

// The host being loaded on this thread: the plug-in may call back from inside its entry,
// before the host knows the record.
thread_local TestHost* loadingHost = nullptr;

// Fills the plug-in's 64-byte text buffer. A 10-character text gets its NUL at index 10; a
// 70-character one is cut to 64 bytes with none.
void writeHostText(void* ptr, const std::string& text)
{
    // A 64-byte host buffer: no NUL when the text fills it.
    const size_t n = std::min<size_t>(text.size(), 64);
    std::memcpy(ptr, text.data(), n);
    if (n < 64)
        static_cast<char*>(ptr)[n] = '\0';
}

// Collects the data pointer of each channel for a process call, first checking that the channel
// holds at least frames samples, because the plug-in reads or writes that many through it. With
// frames zero or negative no length is checked.
template <typename T>
std::vector<T*> channelPointers(std::vector<std::vector<T>>& channels, int32_t frames)
{
    std::vector<T*> pointers;
    for (auto& c : channels) {
        if (frames > 0 && c.size() < size_t(frames))
            throw std::invalid_argument("test host: a channel is shorter than the block");
        pointers.push_back(c.data());
    }
    // Room for hosts that pass more channel pointers than they fill.
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// Closes a still-loaded instance, so effClose reaches the plug-in even when a test never calls
// close.
TestHost::~TestHost()
{
    if (effect_)
        close();
}

bool TestHost::load(const Entry& entry)
{
    // One TestHost holds one instance; load again only after close has cleared effect_.
    if (effect_)
        throw std::logic_error("test host: an instance is loaded already");
    // Set before the entry runs, so callbacks made from inside it, before resvd1 is set, still
    // reach this host. It is cleared on both the throwing and the normal path, so it never
    // outlives the call.
    loadingHost = this;
    AEffect* e = nullptr;
    try {
        e = entry(&hostCallback);
    } catch (...) {
        loadingHost = nullptr;
        throw;
    }
    loadingHost = nullptr;
    // A null record or a wrong magic answers false and keeps nothing, so close and the destructor
    // leave that record alone.
    if (!e || e->magic != kEffectMagic)
        return false;
    // resvd1 is the host's own field of the record.
    e->resvd1 = reinterpret_cast<intptr_t>(this);
    effect_ = e;
    return true;
}

// Every dispatcher call except close goes through here and throws when nothing is loaded.
intptr_t TestHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (!effect_)
        throw std::logic_error("test host: no instance loaded");
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// Opens the instance, then sets rate and block size, then resumes, so both are known before any
// processing.
void TestHost::startUp(float sampleRate, intptr_t blockSize)
{
    dispatch(effOpen);
    setSampleRate(sampleRate);
    setBlockSize(blockSize);
    resume();
}

intptr_t TestHost::setSpeakerArrangement(std::optional<int32_t> inputs, std::optional<int32_t> outputs)
{
    VstSpeakerArrangement in{};
    VstSpeakerArrangement out{};
    in.numChannels = inputs.value_or(0);
    out.numChannels = outputs.value_or(0);
    // An absent side is passed as a null pointer rather than as zero channels: the inputs
    // arrangement travels in value and the outputs one in ptr.
    return dispatch(effSetSpeakerArrangement, 0, inputs ? reinterpret_cast<intptr_t>(&in) : 0,
                    outputs ? &out : nullptr);
}

intptr_t TestHost::close()
{
    if (!effect_)
        return 0;
    // effect_ is cleared before effClose is sent. A second close or the destructor then returns 0
    // without dispatching, and dispatch from a callback during the close throws.
    AEffect* e = effect_;
    effect_ = nullptr;
    return e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

// Requires a loaded instance: effect_ is used here without the check dispatch makes. The same
// holds for process and processDoubleReplacing.
void TestHost::processReplacing(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs,
                                int32_t frames)
{
    auto in = channelPointers(inputs, frames);
    auto out = channelPointers(outputs, frames);
    effect_->processReplacing(effect_, in.data(), out.data(), frames);
}

void TestHost::process(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs,
                       int32_t frames)
{
    auto in = channelPointers(inputs, frames);
    auto out = channelPointers(outputs, frames);
    effect_->process(effect_, in.data(), out.data(), frames);
}

void TestHost::processDoubleReplacing(std::vector<std::vector<double>>& inputs,
                                      std::vector<std::vector<double>>& outputs, int32_t frames)
{
    auto in = channelPointers(inputs, frames);
    auto out = channelPointers(outputs, frames);
    effect_->processDoubleReplacing(effect_, in.data(), out.data(), frames);
}

std::string TestHost::text(int32_t opcode, int32_t index, size_t bufferSize, intptr_t* answer)
{
    // The buffer is filled with 'x' and ends in a NUL past bufferSize, so a plug-in that writes no
    // terminator returns the filler up to that NUL. With bufferSize 8, an unterminated "ab" gives
    // "abxxxxxx".
    std::vector<char> buffer(bufferSize + 1, 'x');
    buffer[bufferSize] = '\0';
    const intptr_t a = dispatch(opcode, index, 0, buffer.data());
    if (answer)
        *answer = a;
    return std::string(buffer.data());
}

TestHost::Chunk TestHost::getChunk(bool program)
{
    Chunk chunk;
    void* address = nullptr;
    // The plug-in answers the size and writes the address of its data into address. The bytes are
    // copied only when the address is non-null and the size positive.
    chunk.size = dispatch(effGetChunk, program ? 1 : 0, 0, &address);
    chunk.address = address;
    if (address && chunk.size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(address);
        chunk.bytes.assign(bytes, bytes + chunk.size);
    }
    return chunk;
}

intptr_t TestHost::setChunk(const std::vector<uint8_t>& bytes, bool program)
{
    // A copy of its own, as a host reading from its project file would pass.
    std::vector<uint8_t> copy(bytes);
    // The copy is freed when setChunk returns, so the plug-in has to take what it needs during the
    // call.
    return dispatch(effSetChunk, program ? 1 : 0, intptr_t(copy.size()), copy.data());
}

intptr_t TestHost::sendEvents(const std::vector<const VstEvent*>& events)
{
    // VstEvents is declared with two pointers; the host allocates as many as it passes.
    const size_t bytes = offsetof(VstEvents, events) + std::max<size_t>(events.size(), 2) * sizeof(VstEvent*);
    // The list needs room for at least the two declared pointers: 5 events take the offset plus 5
    // pointers, and 0 or 1 event still take 2. The uint64_t storage rounds the size up to whole
    // 8-byte words, zero-filled and aligned for the pointers.
    std::vector<uint64_t> storage((bytes + 7) / 8, 0);
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = int32_t(events.size());
    // The slots are reached by offset, so indices past 1 are not taken through the two-element
    // array as declared.
    auto** slots = reinterpret_cast<const VstEvent**>(reinterpret_cast<char*>(list) + offsetof(VstEvents, events));
    for (size_t i = 0; i < events.size(); ++i)
        slots[i] = events[i];
    return dispatch(effProcessEvents, 0, 0, list);
}

intptr_t TestHost::sendMidi(const std::vector<VstMidiEvent>& events)
{
    std::vector<const VstEvent*> pointers;
    // Each pointer refers into events, which outlives the dispatch because sendEvents returns only
    // after it.
    for (const auto& e : events)
        pointers.push_back(reinterpret_cast<const VstEvent*>(&e));
    return sendEvents(pointers);
}

VstMidiEvent TestHost::midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2, int8_t detune)
{
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = int32_t(sizeof(VstMidiEvent));
    e.deltaFrames = deltaFrames;
    // midiData holds char; the casts keep the bit patterns of the status and data bytes.
    e.midiData[0] = char(status);
    e.midiData[1] = char(data1);
    e.midiData[2] = char(data2);
    e.detune = detune;
    return e;
}

std::vector<HostCall> TestHost::calls() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Returns a copy taken under the lock, so the caller can read it while callbacks keep
    // appending.
    return calls_;
}

std::vector<HostCall> TestHost::callsOf(int32_t opcode) const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    std::vector<HostCall> out;
    for (const auto& c : calls_)
        if (c.opcode == opcode)
            out.push_back(c);
    return out;
}

std::vector<EditReport> TestHost::edits() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return edits_;
}

void TestHost::clearRecords()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    calls_.clear();
    edits_.clear();
}

// Called by the plug-in, on whatever thread it calls from.
intptr_t TestHost::hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt)
{
    // Uses resvd1 once load has stored it, and the thread's loadingHost before that. A callback
    // from another thread during the entry call finds neither, gets 0 and is not recorded.
    TestHost* host = (effect && effect->resvd1) ? reinterpret_cast<TestHost*>(effect->resvd1) : loadingHost;
    if (!host)
        return 0;
    // Keeps the calling thread's id and the value getMXCSR returns, so tests can check which
    // thread called and its floating-point mode.
    const HostCall call{effect, opcode, index, value, ptr, opt, std::this_thread::get_id(), getMXCSR()};
    {
        // The lock is released before intercept and answer run, so they may call the host's
        // readers, which take the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(host->recordMutex_);
        host->calls_.push_back(call);
        if (opcode == audioMasterBeginEdit)
            host->edits_.push_back({EditReport::begin, index, 0.0f});
        else if (opcode == audioMasterAutomate)
            host->edits_.push_back({EditReport::automate, index, opt});
        else if (opcode == audioMasterEndEdit)
            host->edits_.push_back({EditReport::end, index, 0.0f});
    }
    if (host->intercept) {
        // An intercept that returns a value overrides answer; an empty result falls through to the
        // default.
        if (auto a = host->intercept(call))
            return *a;
    }
    return host->answer(call);
}

intptr_t TestHost::answer(const HostCall& call)
{
    switch (call.opcode) {
    case audioMasterVersion:
        return answers_.version;
    case audioMasterGetVendorString:
        // With no vendor configured or a null buffer the answer is 0, and the buffer is left
        // untouched.
        if (!answers_.vendor || !call.ptr)
            return 0;
        writeHostText(call.ptr, *answers_.vendor);
        return 1;
    case audioMasterGetProductString:
        if (!answers_.product || !call.ptr)
            return 0;
        writeHostText(call.ptr, *answers_.product);
        return 1;
    case audioMasterGetVendorVersion:
        return answers_.vendorVersion;
    case audioMasterCanDo:
        if (!call.ptr)
            return 0;
        // Compares the plug-in's query string exactly against each configured entry.
        for (const auto& t : answers_.canDo)
            if (t == static_cast<const char*>(call.ptr))
                return 1;
        return 0;
    case audioMasterSizeWindow:
        return answers_.sizeWindow;
    case audioMasterGetSampleRate:
        // The sample rate is truncated to an integer: 44100.5 answers 44100.
        return intptr_t(answers_.sampleRate);
    case audioMasterGetBlockSize:
        return answers_.blockSize;
    case audioMasterWantMidi:
    case audioMasterBeginEdit:
    case audioMasterAutomate:
    case audioMasterEndEdit:
        // Edit and MIDI requests are accepted with 1; the edits were already recorded in edits_
        // above.
        return 1;
    default:
        return 0;
    }
}

} // namespace testhost
