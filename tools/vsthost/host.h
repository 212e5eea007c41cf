#pragma once
// A plug-in instance driven the way a DAW drives it: load, entry, dispatcher calls, audio.

#include "platform/dynlib.h"
#include "vexal/vst/aeffect.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsthost {

struct HostError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class PluginInstance
{
public:
    // Loads the library, calls its entry with our host callback and checks the magic.
    explicit PluginInstance(const std::string& path);
    // effClose (once), then the library is unloaded.
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    vexal::AEffect* effect() const { return effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0);

    std::string text(int32_t opcode, int32_t index = 0, size_t size = 256);
    std::string paramName(int index) { return text(vexal::effGetParamName, index); }
    std::string paramLabel(int index) { return text(vexal::effGetParamLabel, index); }
    std::string paramDisplay(int index) { return text(vexal::effGetParamDisplay, index); }
    std::string programName(int index);
    float getParameter(int index) { return effect_->getParameter(effect_, index); }
    void setParameter(int index, float v) { effect_->setParameter(effect_, index, v); }

    // Index of a parameter or program given by number or by exact name; -1 when there is none.
    int findParameter(const std::string& key);
    int findProgram(const std::string& key);

    std::vector<uint8_t> getChunk(bool bank);
    bool setChunk(bool bank, const std::vector<uint8_t>& bytes);

    void close();

    // The host's answers, readable by the plug-in through audioMasterGetSampleRate/BlockSize.
    double sampleRate = 44100;
    int blockSize = 512;

private:
    static intptr_t hostCallback(vexal::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);

    platform::DynamicLibrary library_;
    vexal::AEffect* effect_ = nullptr;
};

std::string fourChars(int32_t id);

} // namespace vsthost
