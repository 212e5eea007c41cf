#pragma once
// The plug-in's side of the VST 2.4 host callback: the IHostCommand that parameters and
// the editor talk to, and the few host queries only VST has.

#include "vexal/client/client.h"
#include "vexal/vst/aeffect.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexal {

// The host capabilities that VSTHostFromClientPOV::canDo can ask about.
enum class HostCaps : int32_t
{
    sendVstEvents = 0,
    sendVstMidiEvent,
    sendVstTimeInfo,
    receiveVstEvents,
    receiveVstMidiEvent,
    reportConnectionChanges,
    acceptIOChanges,
    sizeWindow,
    offline,
    openFileSelector,
    closeFileSelector,
    startStopProcess,
    shellCategory,
    sendVstMidiEventFlagIsRealtime,
    supplyIdle,
};

// The canDo text of a capability; null for a value outside the enumeration.
const char* hostCapsToString(HostCaps caps);

// The plug-in's side of the host callback. Every call into the host runs with the
// plug-in's floating-point state set and gives the caller's state back afterwards.
class VSTHostFromClientPOV : public IHostCommand
{
public:
    VSTHostFromClientPOV(HostCallbackFunction hostCallback, AEffect* effect);

    // Called on any plug-in thread: calls the host with the plug-in's floating-point
    // state; an error raised by the host passes on to the caller.
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // Called once at construction by an instrument: the host should send MIDI.
    virtual void wantEvents();
    // IHostCommand. Edits come from the editor's window thread; getDAW from the host's
    // GUI thread at every editor opening.
    bool requestResize(int width, int height) override;
    void beginParamEdit(int paramIndex) override;
    void paramAutomate(int paramIndex, float normalizedValue) override;
    void endParamEdit(int paramIndex) override;
    DAW getDAW() override;
    // Called on the host's GUI thread. "unknown" when the host does not answer 1.
    virtual std::string vendorString();
    virtual std::string productString();
    virtual bool canDo(HostCaps caps);

private:
    static constexpr size_t kTextBufferSize = 65; // the host writes at most 64 bytes
    std::string askText(int32_t opcode, char (&buffer)[kTextBufferSize]);

    AEffect* effect_;
    HostCallbackFunction hostCallback_;
    char vendor_[kTextBufferSize] = {};
    char product_[kTextBufferSize] = {};
};

} // namespace vexal
