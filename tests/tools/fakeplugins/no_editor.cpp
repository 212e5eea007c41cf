// A plug-in that works but claims no editor: a stereo pass-through with no parameters.
#include "vexal/vst/aeffect.h"

#include <cstring>

namespace {

// Gives 0 for every opcode the host sends, an editor request included, so the host finds no editor
// to open.
intptr_t dispatch(vexal::AEffect*, int32_t, int32_t, intptr_t, void*, float)
{
    return 0;
}

void copy(vexal::AEffect*, float** inputs, float** outputs, int32_t frames)
{
    // Copies both channels unchanged; a negative frame count copies nothing.
    for (int c = 0; c < 2; ++c)
        std::memcpy(outputs[c], inputs[c], sizeof(float) * size_t(frames > 0 ? frames : 0));
}

void setParameter(vexal::AEffect*, int32_t, float) {}
float getParameter(vexal::AEffect*, int32_t) { return 0.0f; }

} // namespace

extern "C" __declspec(dllexport) vexal::AEffect* VSTPluginMain(vexal::HostCallbackFunction)
{
    // Static, so every call returns the same record and all instances the host makes share it.
    static vexal::AEffect record{};
    record.magic = vexal::kEffectMagic;
    record.dispatcher = dispatch;
    record.process = copy;
    record.processReplacing = copy;
    record.setParameter = setParameter;
    record.getParameter = getParameter;
    record.numInputs = 2;
    record.numOutputs = 2;
    record.flags = vexal::effFlagsCanReplacing;
    record.uniqueID = vexal::fourCC('N', 'o', 'E', 'd');
    record.version = 1;
    return &record;
}
