/*
 * Implements Host: loading an AEffect through an entry function, driving it through the record's
 * function pointers, and answering and recording the plug-in's calls back. The static hostCallback
 * finds its Host through the record's resvd1, which load sets after the entry returns; during the
 * entry it falls back to the thread-local loadingHost. The call and edit records are guarded by
 * recordMutex_ because callbacks may come from any thread, while intercept and answer run outside
 * that lock. The processing methods turn vectors of channels into the null-terminated pointer
 * arrays the record's calls take.
 */
#include "vsthost/host.h"

#include "vexal/core/fpcontrol.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vsthost {

using namespace vexal;

namespace {

// The host being loaded on this thread: the plug-in may call back from inside its entry,
// before the host knows the record.
thread_local Host* loadingHost = nullptr;

// Room behind every text buffer for plug-ins that write past the documented size.
constexpr size_t kTextSlack = 64;

// e.g. a 20-byte text is written with a NUL at offset 20; a text of 64 bytes or more gets only its
// first 64 bytes and no NUL.
void writeHostText(void* ptr, const std::string& text)
{
    // A 64-byte host buffer: no NUL when the text fills it.
    const size_t n = std::min<size_t>(text.size(), 64);
    std::memcpy(ptr, text.data(), n);
    if (n < 64)
        static_cast<char*>(ptr)[n] = '\0';
}

// The pointers point into the vectors' storage, so channels must not be resized until the plug-in
// call returns; a frames value of 0 or less skips the length check.
template <typename T>
std::vector<T*> channelPointers(std::vector<std::vector<T>>& channels, int32_t frames)
{
    std::vector<T*> pointers;
    for (auto& c : channels) {
        if (frames > 0 && c.size() < size_t(frames))
            throw std::invalid_argument("host: a channel is shorter than the block");
        pointers.push_back(c.data());
    }
    // Room for plug-ins that read more channel pointers than the host fills.
    pointers.push_back(nullptr);
    return pointers;
}

// Accepts only decimal digits, at most nine, so atoi cannot overflow an int. Leading zeros are
// allowed, e.g. "007" gives 7, while a sign, a space or any other text returns false so that the
// caller looks up a name instead.
bool parseIndex(const std::string& key, int count, int& out)
{
    if (key.empty() || key.size() > 9)
        return false;
    for (char c : key)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    const int i = std::atoi(key.c_str());
    // e.g. with 4 entries "3" gives 3 and "4" is refused; a count of 0 refuses every number.
    if (i >= count)
        return false;
    out = i;
    return true;
}

} // namespace

// The instance is closed before the library is unloaded, because effClose runs the plug-in's code,
// which must still be loaded.
Host::~Host()
{
    if (effect_)
        close();
    library_.close();
}

bool Host::load(const Entry& entry)
{
    if (effect_)
        throw std::logic_error("host: an instance is loaded already");
    // Lets callbacks made from inside the entry reach this host before resvd1 is set; it is
    // cleared on both the normal and the throwing path, so later calls on this thread never see a
    // stale host.
    loadingHost = this;
    AEffect* e = nullptr;
    try {
        e = entry(&hostCallback);
    } catch (...) {
        loadingHost = nullptr;
        throw;
    }
    loadingHost = nullptr;
    // A null record or a wrong magic leaves effect_ null, so this host holds no instance.
    if (!e || e->magic != kEffectMagic)
        return false;
    // resvd1 is the host's own field of the record.
    e->resvd1 = reinterpret_cast<intptr_t>(this);
    effect_ = e;
    return true;
}

void Host::loadLibrary(const std::string& path)
{
    // A second library is refused as well as a second instance, since library_ holds only one.
    if (effect_ || library_.isOpen())
        throw std::logic_error("host: a plug-in is loaded already");
    if (!library_.open(path))
        throw HostError("cannot load " + path + ": " + library_.error());
    using EntryFunction = AEffect* (*)(HostCallbackFunction);
    // VSTPluginMain is tried first and main only when it is missing.
    auto entry = reinterpret_cast<EntryFunction>(library_.symbol("VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<EntryFunction>(library_.symbol("main"));
    if (!entry)
        throw HostError(path + " has no VSTPluginMain or main export: not a VST 2.4 plug-in");
    AEffect* returned = nullptr;
    // The wrapper keeps the returned record so that, when load refuses it, the message can tell a
    // null answer from a wrong magic.
    const bool ok = load([&](HostCallbackFunction callback) { return returned = entry(callback); });
    if (ok)
        return;
    if (!returned)
        throw HostError(path + ": the plug-in's entry answered null (it could not create an instance)");
    throw HostError(path + ": wrong magic " + fourChars(returned->magic) + " in the returned record");
}

void Host::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    recording_ = on;
}

intptr_t Host::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Throws instead of calling through a null record when no instance is loaded.
    if (!effect_)
        throw std::logic_error("host: no instance loaded");
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Host::startUp(float sampleRate, intptr_t blockSize)
{
    dispatch(effOpen);
    setSampleRate(sampleRate);
    setBlockSize(blockSize);
    resume();
}

intptr_t Host::setSpeakerArrangement(std::optional<int32_t> inputs, std::optional<int32_t> outputs)
{
    VstSpeakerArrangement in{};
    VstSpeakerArrangement out{};
    in.numChannels = inputs.value_or(0);
    out.numChannels = outputs.value_or(0);
    // The input arrangement travels in value and the output one in ptr. A missing count sends 0 or
    // null in its place, and both arrangements live only for the length of this call.
    return dispatch(effSetSpeakerArrangement, 0, inputs ? reinterpret_cast<intptr_t>(&in) : 0,
                    outputs ? &out : nullptr);
}

intptr_t Host::close()
{
    if (!effect_)
        return 0;
    // effect_ is cleared before effClose, so the destructor does not close a second time and later
    // dispatches throw, even if effClose itself throws.
    AEffect* e = effect_;
    effect_ = nullptr;
    return e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

void Host::processReplacing(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs,
                            int32_t frames)
{
    // Requires a loaded instance: these calls go through effect_ without the check that dispatch
    // makes.
    auto in = channelPointers(inputs, frames);
    auto out = channelPointers(outputs, frames);
    effect_->processReplacing(effect_, in.data(), out.data(), frames);
}

void Host::process(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs, int32_t frames)
{
    auto in = channelPointers(inputs, frames);
    auto out = channelPointers(outputs, frames);
    effect_->process(effect_, in.data(), out.data(), frames);
}

void Host::processDoubleReplacing(std::vector<std::vector<double>>& inputs, std::vector<std::vector<double>>& outputs,
                                  int32_t frames)
{
    auto in = channelPointers(inputs, frames);
    auto out = channelPointers(outputs, frames);
    effect_->processDoubleReplacing(effect_, in.data(), out.data(), frames);
}

std::string Host::text(int32_t opcode, int32_t index, size_t bufferSize, intptr_t* answer)
{
    // e.g. bufferSize 32 allocates 96 bytes of 'x' with NULs at offsets 32 and 95. If the plug-in
    // writes "Gain" with no NUL, the result is "Gain" followed by 28 'x'.
    std::vector<char> buffer(bufferSize + kTextSlack, 'x');
    buffer[bufferSize] = '\0';
    buffer.back() = '\0';
    const intptr_t a = dispatch(opcode, index, 0, buffer.data());
    if (answer)
        *answer = a;
    // A plug-in that wrote past bufferSize may have overwritten both NULs, so the last byte is
    // reset to keep the string within the buffer.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

int Host::findParameter(const std::string& key)
{
    int i;
    // A number is tried first, so "2" means index 2 even when a parameter is named "2"; a number
    // out of range falls back to an exact name match, with each name fetched in turn.
    if (parseIndex(key, effect_->numParams, i))
        return i;
    for (int p = 0; p < effect_->numParams; ++p)
        if (paramName(p) == key)
            return p;
    return -1;
}

int Host::findProgram(const std::string& key)
{
    int i;
    // Numbers are tried before names here as well, and names are compared exactly through
    // effGetProgramNameIndexed.
    if (parseIndex(key, effect_->numPrograms, i))
        return i;
    for (int p = 0; p < effect_->numPrograms; ++p)
        if (programName(p) == key)
            return p;
    return -1;
}

Host::Chunk Host::getChunk(bool program)
{
    Chunk chunk;
    void* address = nullptr;
    // The plug-in answers the size and writes a pointer to its own memory into address. The bytes
    // are copied at once, and a null pointer or a size of 0 or less leaves bytes empty.
    chunk.size = dispatch(effGetChunk, program ? 1 : 0, 0, &address);
    chunk.address = address;
    if (address && chunk.size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(address);
        chunk.bytes.assign(bytes, bytes + chunk.size);
    }
    return chunk;
}

intptr_t Host::setChunk(const std::vector<uint8_t>& bytes, bool program)
{
    // A copy of its own, as a host reading from its project file would pass.
    std::vector<uint8_t> copy(bytes);
    // The plug-in's answer is passed back unchanged; main counts anything other than 1 as a
    // refusal.
    return dispatch(effSetChunk, program ? 1 : 0, intptr_t(copy.size()), copy.data());
}

intptr_t Host::sendEvents(const std::vector<const VstEvent*>& events)
{
    // VstEvents is declared with two pointers; the host allocates as many as it passes.
    const size_t bytes = offsetof(VstEvents, events) + std::max<size_t>(events.size(), 2) * sizeof(VstEvent*);
    // e.g. one event still reserves room for two slots. Storage made of uint64_t keeps the list
    // 8-byte aligned for its pointers, and the zero fill leaves unused slots null.
    std::vector<uint64_t> storage((bytes + 7) / 8, 0);
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = int32_t(events.size());
    // Slots are reached by offset rather than through the declared two-element array, so writing
    // more than two stays inside storage.
    auto** slots = reinterpret_cast<const VstEvent**>(reinterpret_cast<char*>(list) + offsetof(VstEvents, events));
    for (size_t i = 0; i < events.size(); ++i)
        slots[i] = events[i];
    return dispatch(effProcessEvents, 0, 0, list);
}

intptr_t Host::sendMidi(const std::vector<VstMidiEvent>& events)
{
    std::vector<const VstEvent*> pointers;
    // Only addresses are passed, so events must outlive the call.
    for (const auto& e : events)
        pointers.push_back(reinterpret_cast<const VstEvent*>(&e));
    return sendEvents(pointers);
}

VstMidiEvent Host::midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2, int8_t detune)
{
    // Value-initialisation leaves every field that is not set below at zero.
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = int32_t(sizeof(VstMidiEvent));
    e.deltaFrames = deltaFrames;
    e.midiData[0] = char(status);
    e.midiData[1] = char(data1);
    e.midiData[2] = char(data2);
    e.detune = detune;
    return e;
}

std::vector<HostCall> Host::calls() const
{
    // Copies are returned under the lock, so callers can read while the plug-in keeps calling back
    // from other threads.
    std::lock_guard<std::mutex> lock(recordMutex_);
    return calls_;
}

std::vector<HostCall> Host::callsOf(int32_t opcode) const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    std::vector<HostCall> out;
    for (const auto& c : calls_)
        if (c.opcode == opcode)
            out.push_back(c);
    return out;
}

std::vector<EditReport> Host::edits() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return edits_;
}

void Host::clearRecords()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    calls_.clear();
    edits_.clear();
}

// Called by the plug-in, on whatever thread it calls from.
intptr_t Host::hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Once load has finished, resvd1 names the host; before that, a callback inside the entry
    // finds it through loadingHost. A call with neither answers 0.
    Host* host = (effect && effect->resvd1) ? reinterpret_cast<Host*>(effect->resvd1) : loadingHost;
    if (!host)
        return 0;
    // MXCSR is read on the calling thread, so each record shows the floating-point mode the
    // plug-in called with.
    const HostCall call{effect, opcode, index, value, ptr, opt, std::this_thread::get_id(), getMXCSR()};
    {
        // Only the recording is locked; intercept and answer run after the lock is released, so an
        // intercept may call calls() without deadlocking on the mutex.
        std::lock_guard<std::mutex> lock(host->recordMutex_);
        if (host->recording_) {
            host->calls_.push_back(call);
            if (opcode == audioMasterBeginEdit)
                host->edits_.push_back({EditReport::begin, index, 0.0f});
            else if (opcode == audioMasterAutomate)
                host->edits_.push_back({EditReport::automate, index, opt});
            else if (opcode == audioMasterEndEdit)
                host->edits_.push_back({EditReport::end, index, 0.0f});
        }
    }
    if (host->intercept) {
        // A value from intercept wins; an empty optional falls through to the configured answers.
        if (auto a = host->intercept(call))
            return *a;
    }
    return host->answer(call);
}

intptr_t Host::answer(const HostCall& call)
{
    switch (call.opcode) {
    case audioMasterVersion:
        return answers_.version;
    case audioMasterGetVendorString:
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
        // The plug-in's text must equal a configured string exactly, e.g. with canDo
        // {"sendVstEvents"} only that exact text answers 1.
        for (const auto& t : answers_.canDo)
            if (t == static_cast<const char*>(call.ptr))
                return 1;
        return 0;
    case audioMasterSizeWindow:
        return answers_.sizeWindow;
    case audioMasterGetSampleRate:
        // The rate is truncated to an integer, e.g. 22050.5 answers 22050.
        return intptr_t(answers_.sampleRate);
    case audioMasterGetBlockSize:
        return answers_.blockSize;
    case audioMasterWantMidi:
    // These four are accepted with 1 and nothing more; the edit opcodes were already recorded
    // above.
    case audioMasterBeginEdit:
    case audioMasterAutomate:
    case audioMasterEndEdit:
        return 1;
    default:
        return 0;
    }
}

std::string fourChars(int32_t id)
{
    std::string s;
    // Most significant byte first, e.g. 0x41424344 gives "ABCD" and a zero byte shows as '.'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((uint32_t(id) >> shift) & 0xFF);
        s += std::isprint(static_cast<unsigned char>(c)) ? c : '.';
    }
    return s;
}

} // namespace vsthost
