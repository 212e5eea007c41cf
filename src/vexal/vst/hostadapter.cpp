/*
 * Turns the plug-in's requests to the host into calls of the host callback: each method picks an
 * audioMaster opcode and goes through callHost, which wraps the call in an FPControlGuard and
 * passes the effect given at construction. Text queries fill a member buffer and fall back to
 * "unknown"; capability queries map a HostCaps value to its text by position in kHostCapsTexts.
 */
#include "vexal/vst/hostadapter.h"

#include "vexal/client/daw.h"
#include "vexal/core/fpcontrol.h"

#include <cstring>
#include <iterator>

namespace vexal {

namespace {

// Indexed by the HostCaps value, so entries must keep the enumeration's order and count.
constexpr const char* kHostCapsTexts[] = {
    "sendVstEvents",
    "sendVstMidiEvent",
    "sendVstTimeInfo",
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "reportConnectionChanges",
    "acceptIOChanges",
    "sizeWindow",
    "offline",
    "openFileSelector",
    "closeFileSelector",
    "startStopProcess",
    "shellCategory",
    "sendVstMidiEventFlagIsRealtime",
    "supplyIdle",
};

} // namespace

const char* hostCapsToString(HostCaps caps)
{
    // Going through int32_t first turns a negative value into a huge size_t that fails the bound
    // check and yields null.
    const auto i = size_t(int32_t(caps));
    return i < std::size(kHostCapsTexts) ? kHostCapsTexts[i] : nullptr;
}

VSTHostFromClientPOV::VSTHostFromClientPOV(HostCallbackFunction hostCallback, AEffect* effect)
    : effect_(effect), hostCallback_(hostCallback)
{
}

intptr_t VSTHostFromClientPOV::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // The host may have left the FPU in any state; our own is set around the call too,
    // because the caller may be a window message or a widget without a guard of its own.
    FPControlGuard guard;
    return hostCallback_(effect_, opcode, index, value, ptr, opt);
}

void VSTHostFromClientPOV::wantEvents()
{
    callHost(audioMasterWantMidi, 0, 1, nullptr, 0.0f);
}

bool VSTHostFromClientPOV::requestResize(int width, int height)
{
    // Width goes in index and height in value; a nonzero answer means the host accepted.
    return callHost(audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

void VSTHostFromClientPOV::beginParamEdit(int paramIndex)
{
    callHost(audioMasterBeginEdit, paramIndex, 0, nullptr, 0.0f);
}

void VSTHostFromClientPOV::paramAutomate(int paramIndex, float normalizedValue)
{
    callHost(audioMasterAutomate, paramIndex, 0, nullptr, normalizedValue);
}

void VSTHostFromClientPOV::endParamEdit(int paramIndex)
{
    callHost(audioMasterEndEdit, paramIndex, 0, nullptr, 0.0f);
}

DAW VSTHostFromClientPOV::getDAW()
{
    // identifyDAW matches on the host's product text, or on "unknown" when the host gives none.
    return identifyDAW(productString().c_str());
}

std::string VSTHostFromClientPOV::vendorString()
{
    return askText(audioMasterGetVendorString, vendor_);
}

std::string VSTHostFromClientPOV::productString()
{
    return askText(audioMasterGetProductString, product_);
}

bool VSTHostFromClientPOV::canDo(HostCaps caps)
{
    const char* text = hostCapsToString(caps);
    if (!text)
        return false;
    // Only an answer of exactly 1 counts as yes; a HostCaps value without text answers false
    // without calling the host.
    return callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text), 0.0f) == 1;
}

std::string VSTHostFromClientPOV::askText(int32_t opcode, char (&buffer)[kTextBufferSize])
{
    // Cleared first, so a host that answers without writing leaves an empty, terminated text.
    std::memset(buffer, 0, kTextBufferSize);
    const intptr_t answer = callHost(opcode, 0, 0, buffer, 0.0f);
    // A host that fills all 64 bytes leaves no NUL of its own.
    buffer[kTextBufferSize - 1] = '\0';
    // Any answer other than 1 discards whatever the host wrote.
    if (answer != 1)
        return "unknown";
    // strnlen bounds the length by the buffer even if no NUL came earlier.
    return std::string(buffer, strnlen(buffer, kTextBufferSize - 1));
}

} // namespace vexal
