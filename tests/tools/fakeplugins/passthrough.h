// What the test plug-ins with an editor share: a client that passes its audio through in mono
// or stereo, and the DLL's entry point around it.
#pragma once

#include "nxm/core/memory.h"
#include "vexal/client/client.h"
#include "vexal/vst/client.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fakeplugin {

class PassThroughClient : public vexal::Client
{
public:
    // Audio thread.
    void reset(double, int, int numInputs, int numOutputs) override
    {
        inputs_ = numInputs;
        outputs_ = numOutputs;
    }
    // Audio thread: each output copies the input of its number, or the first one.
    void processAudio(const float* const* inputs, float* const* outputs, int frames) override
    {
        for (int c = 0; c < outputs_; ++c) {
            if (inputs_ > 0)
                std::memcpy(outputs[c], inputs[std::min(c, inputs_ - 1)], size_t(frames) * sizeof(float));
            else
                std::memset(outputs[c], 0, size_t(frames) * sizeof(float));
        }
    }

protected:
    // A test plug-in with an editor, by the name the host shows and its four-letter id.
    static vexal::PluginInfo testInfo(const std::string& effectName, int32_t uniqueID)
    {
        vexal::PluginInfo info;
        info.vendorName = "Kestrune Tests";
        info.effectName = effectName;
        info.productName = "Kestrune " + effectName;
        info.hasGUI = true;
        info.uniqueID = uniqueID;
        info.pluginVersion = 1;
        return info;
    }
    void buildLegalIO() override
    {
        addLegalIO(1, 1);
        addLegalIO(2, 2);
    }
    // The channel count of the last reset; audio thread.
    int outputCount() const { return outputs_; }

private:
    int inputs_ = 0;
    int outputs_ = 0;
};

// VSTPluginMain's body: the client T behind its VST record, or null where the host gave no
// callback or the client could not be built.
template <class T>
vexal::AEffect* createEffect(vexal::HostCallbackFunction hostCallback)
{
    if (!hostCallback)
        return nullptr;
    try {
        auto client = vexal::makeClient<T>();
        auto* instance = nxm::mallocEmplace<vexal::VSTClient>(std::move(client), hostCallback);
        return instance->effect();
    } catch (...) {
        return nullptr;
    }
}

} // namespace fakeplugin
