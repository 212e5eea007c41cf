// The entry's second export name, main. C++ reserves ::main, so the function is given that
// symbol name directly; it builds the instance exactly as VSTPluginMain does.
#include "source/kestrune.h"

extern "C" vexal::AEffect* kestruneMainEntry(vexal::HostCallbackFunction hostCallback) asm("main");

extern "C" vexal::AEffect* kestruneMainEntry(vexal::HostCallbackFunction hostCallback)
{
    return kestrune::VSTEntryPoint(hostCallback);
}
