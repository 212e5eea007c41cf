/*
 * AEffect is the record the plug-in fills and the host keeps; it carries the plug-in's callbacks
 * and its counts. The host talks to the dispatcher through the AEffectOpcodes numbers, and the
 * plug-in calls back through the AudioMasterOpcodes numbers. Events, pins and speakers pass as
 * records through the dispatcher's pointer argument.
 */
#pragma once
// The VST 2.4 binary interface as this framework and its test host use it: the records
// exchanged with the host, the callback types and the opcode and flag numbers.
// Plain C layout; the static_asserts pin the x86-64 offsets that hosts rely on.

#include <cstddef>
#include <cstdint>

namespace vexal {

struct AEffect;

using HostCallbackFunction = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                          void* ptr, float opt);
using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                           void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32_t sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);

// The four characters of a chunk of text, most significant byte first ('VstP').
constexpr int32_t fourCC(char a, char b, char c, char d)
{
    // Each char is cast to uint8_t first, so a negative char cannot sign-extend into the higher
    // bytes.
    return int32_t((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
                   uint32_t(uint8_t(d)));
}

// fromEffect checks this value before it trusts a record's user pointer.
constexpr int32_t kEffectMagic = fourCC('V', 's', 't', 'P');

struct AEffect
{
    int32_t magic;
    // Takes every opcode from AEffectOpcodes; the index, value, ptr and opt arguments mean
    // different things for each opcode.
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating; deprecated, still called by some hosts
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    // Reserved, so it must stay at this size and place for the later offsets to hold.
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // VSTClient stores its own address in both this field and user, and it reads back user.
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // The VSTClient constructor fills these bytes with 0xFF.
    char future[56];
};

// The values are single bits that are ORed together into AEffect::flags.
enum AEffectFlags : int32_t
{
    effFlagsHasEditor = 1,
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsCanDoubleReplacing = 4096,
};

// Editor rectangle in 16-bit coordinates; effEditGetRect hands one back.
struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

enum VstEventTypes : int32_t
{
    kVstMidiType = 1,
};

// The common event header. A host passes events of different kinds behind it and readers choose
// the layout from type. It is 32 bytes, the same as VstMidiEvent.
struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

// Shares the first four fields and the 32-byte size of VstEvent, so an event whose type is
// kVstMidiType is read with this layout.
struct VstMidiEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    int8_t detune;
    uint8_t noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Declared with two entries; hosts allocate as many as they pass.
struct VstEvents
{
    int32_t numEvents;
    // On a 64-bit target this pointer-sized field places events at offset 16.
    intptr_t reserved;
    VstEvent* events[2];
};

enum VstPinPropertiesFlags : int32_t
{
    kVstPinIsActive = 1,
    kVstPinIsStereo = 2,
    kVstPinUseSpeaker = 4,
};

struct VstPinProperties
{
    // A fixed 64-byte text field; anything written here must fit within it, terminator included.
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// Declared with eight speakers; hosts may allocate more.
struct VstSpeakerArrangement
{
    int32_t type;
    int32_t numChannels;
    // 8 bytes of header plus 8 speakers of 112 bytes each gives 904.
    VstSpeakerProperties speakers[8];
};

enum VstPlugCategory : int32_t
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

// Opcodes the host sends to the plug-in's dispatcher.
enum AEffectOpcodes : int32_t
{
    // The numbers are fixed by the binary interface. Opcodes this code does not use are left out,
    // which is why there are gaps.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetVstVersion = 58,
};

// Opcodes the plug-in sends to the host callback.
enum AudioMasterOpcodes : int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

constexpr int32_t kVstVersion = 2400;

// The offsets below hold only for 64-bit pointers; a 32-bit build stops here.
static_assert(sizeof(void*) == 8, "the records below are laid out for a 64-bit target");
static_assert(sizeof(AEffect) == 192);
// The 4-byte magic is followed by 4 bytes of padding that align the first pointer.
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, numPrograms) == 40);
// The counts sit at 40, 44, 48 and 52, then flags at 56, and 4 bytes of padding bring resvd1 to
// 64.
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
// realQualities and offQualities at 84 and 88 put ioRatio at 92, so object lands aligned at 96.
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
// The 56 future bytes after offset 136 make up the 192 total.
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
// Six 4-byte fields come first; the four MIDI bytes at 24 and the four 1-byte fields from 28 fill
// out 32.
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(sizeof(VstSpeakerArrangement) == 904);

} // namespace vexal
