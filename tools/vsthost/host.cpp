#include "host.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vsthost {

using namespace vexal;

namespace {
// The instance being created: the plug-in may call back from inside its entry,
// before the host has its AEffect pointer.
thread_local PluginInstance* creating = nullptr;

void copyText(void* ptr, const char* text, size_t size)
{
    std::strncpy(static_cast<char*>(ptr), text, size - 1);
    static_cast<char*>(ptr)[size - 1] = 0;
}
} // namespace

intptr_t PluginInstance::hostCallback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    PluginInstance* self = effect && effect->resvd1 ? reinterpret_cast<PluginInstance*>(effect->resvd1) : creating;
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetVendorString:
        if (ptr)
            copyText(ptr, "Kestrune developers", 64);
        return 1;
    case audioMasterGetProductString:
        if (ptr)
            copyText(ptr, "Kestrune test host", 64);
        return 1;
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterGetSampleRate:
        return self ? intptr_t(self->sampleRate) : 0;
    case audioMasterGetBlockSize:
        return self ? self->blockSize : 0;
    default:
        return 0; // automation, begin/end edit and everything else: an offline host has nothing to do
    }
}

PluginInstance::PluginInstance(const std::string& path)
{
    if (!library_.open(path))
        throw HostError("cannot load " + path + ": " + library_.error());
    using Entry = AEffect* (*)(HostCallbackFunction);
    auto entry = reinterpret_cast<Entry>(library_.symbol("VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<Entry>(library_.symbol("main"));
    if (!entry)
        throw HostError(path + " has no VSTPluginMain or main export: not a VST 2.4 plug-in");
    creating = this;
    AEffect* e = entry(&hostCallback);
    creating = nullptr;
    if (!e)
        throw HostError(path + ": the plug-in's entry answered null (it could not create an instance)");
    if (e->magic != kEffectMagic)
        throw HostError(path + ": wrong magic " + fourChars(e->magic) + " in the returned record");
    effect_ = e;
    // resvd1 belongs to the host: it lets the callback find this instance.
    effect_->resvd1 = reinterpret_cast<intptr_t>(this);
    dispatch(effOpen);
}

PluginInstance::~PluginInstance() { close(); }

void PluginInstance::close()
{
    if (effect_) {
        AEffect* e = effect_;
        effect_ = nullptr;
        e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    }
}

intptr_t PluginInstance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string PluginInstance::text(int32_t opcode, int32_t index, size_t size)
{
    std::vector<char> buf(size + 64, 0); // slack for plug-ins that write past the documented size
    dispatch(opcode, index, 0, buf.data());
    buf[size - 1] = 0;
    return buf.data();
}

std::string PluginInstance::programName(int index)
{
    std::vector<char> buf(256 + 64, 0);
    dispatch(effGetProgramNameIndexed, index, 0, buf.data());
    buf[255] = 0;
    return buf.data();
}

static bool parseIndex(const std::string& key, int count, int& out)
{
    if (key.empty() || key.size() > 9)
        return false;
    for (char c : key)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    int i = std::atoi(key.c_str());
    if (i >= count)
        return false;
    out = i;
    return true;
}

int PluginInstance::findParameter(const std::string& key)
{
    int i;
    if (parseIndex(key, effect_->numParams, i))
        return i;
    for (int p = 0; p < effect_->numParams; ++p)
        if (paramName(p) == key)
            return p;
    return -1;
}

int PluginInstance::findProgram(const std::string& key)
{
    int i;
    if (parseIndex(key, effect_->numPrograms, i))
        return i;
    for (int p = 0; p < effect_->numPrograms; ++p)
        if (programName(p) == key)
            return p;
    return -1;
}

std::vector<uint8_t> PluginInstance::getChunk(bool bank)
{
    void* data = nullptr;
    intptr_t size = dispatch(effGetChunk, bank ? 0 : 1, 0, &data);
    if (size <= 0 || !data)
        throw HostError("the plug-in handed out no chunk");
    auto* bytes = static_cast<const uint8_t*>(data);
    return {bytes, bytes + size};
}

bool PluginInstance::setChunk(bool bank, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> copy = bytes; // the plug-in reads a mutable block
    return dispatch(effSetChunk, bank ? 0 : 1, intptr_t(copy.size()), copy.data()) == 1;
}

std::string fourChars(int32_t id)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((uint32_t(id) >> shift) & 0xFF);
        s += std::isprint(static_cast<unsigned char>(c)) ? c : '.';
    }
    return s;
}

} // namespace vsthost
