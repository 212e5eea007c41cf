// A plug-in whose entry answers a record without the VstP magic.
#include "vexal/vst/aeffect.h"

extern "C" vexal::AEffect* VSTPluginMain(vexal::HostCallbackFunction)
{
    static vexal::AEffect record{};
    record.magic = vexal::fourCC('N', 'o', 'p', 'e');
    return &record;
}
