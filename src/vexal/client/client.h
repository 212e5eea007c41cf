#pragma once
// The host-neutral model of one plug-in instance. A plug-in derives from Client and
// describes itself through the build hooks; a host binding drives it through the other
// virtual operations and gives it an IHostCommand to talk back. Nothing here knows VST.

#include "vexal/client/daw.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexal {

class Parameter;
class Preset;
class PresetBank;

// One MIDI event as the audio thread receives it.
struct MidiMessage
{
    int32_t deltaFrames = 0; // frame offset inside the coming block
    uint8_t data[4] = {};
    int8_t detune = 0;
};

// The plug-in's description as the host sees it.
struct PluginInfo
{
    std::string vendorName = "Unknown vendor";
    std::string effectName = "Unnamed effect";
    std::string productName = "Unnamed product";
    bool hasGUI = false;
    bool isSynth = false;
    int32_t uniqueID = ('n' << 24) | ('x' << 16) | ('m' << 8) | '0';
    int32_t pluginVersion = 1000;
};

// One allowed pair of channel counts.
struct LegalIO
{
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
};

// Which channels the host uses; written only by the audio thread.
class InputPin
{
public:
    virtual ~InputPin() = default;
    virtual bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }

private:
    bool active_ = false;
};

class OutputPin
{
public:
    virtual ~OutputPin() = default;
    virtual bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }

private:
    bool active_ = false;
};

// The plug-in's requests to the host, implemented by the host binding.
class IHostCommand
{
public:
    virtual ~IHostCommand() = default;
    // Called on the editor's thread when a widget starts changing a parameter.
    virtual void beginParamEdit(int paramIndex) = 0;
    // Called on the editor's thread for each value a widget sets.
    virtual void paramAutomate(int paramIndex, float normalizedValue) = 0;
    // Called on the editor's thread when a widget stops changing a parameter.
    virtual void endParamEdit(int paramIndex) = 0;
    // Called on the editor's thread to ask the host to resize the editor; true when it
    // accepts.
    virtual bool requestResize(int width, int height) = 0;
    // Called on the host's GUI thread when the editor opens; asks the host for its name.
    virtual DAW getDAW() = 0;
};

// The editor as the host binding sees it. Owned by the Client once created.
class IGraphics
{
public:
    virtual ~IGraphics() = default;
    // Called on the host's GUI thread: open the editor window inside parentWindow.
    virtual void openUI(void* parentWindow, DAW daw) = 0;
    // Called on the host's GUI thread: close the window; the editor object stays.
    virtual void closeUI() = 0;
    // Called on the host's GUI thread: the editor's size in pixels.
    virtual void getGUISize(int& width, int& height) = 0;
};

class Client;

// Builds a client: constructs T, then runs its build hooks as T's overrides.
// Throws whatever a hook throws; the half-built client is freed then.
template <typename T, typename... Args>
std::unique_ptr<T> makeClient(Args&&... args);

class Client
{
public:
    using LegalIO = vexal::LegalIO;

    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Called on whatever thread the host uses for setParameter or effString2Parameter.
    // The caller checks the index. A value outside [0, 1] is taken as the nearer end; a
    // NaN changes nothing.
    virtual void setParameterFromHost(int index, float value);

    // Called once on the host's GUI thread, the first time the host wants the editor.
    // Answers the editor, or null for none.
    virtual std::unique_ptr<IGraphics> createGraphics();

    // Called on the audio thread before the first processAudio and after every set-up
    // change; maxFrames is already limited to maxFramesInProcess when that is not 0.
    virtual void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) = 0;

    // Read once, when the host binding is built on the thread creating the instance.
    virtual int latencySamples();

    // Read once, when the host binding is built on the thread creating the instance: the
    // largest frame count one processAudio call may receive; 0 means no limit.
    virtual int maxFramesInProcess();

    // Called on the audio thread for each MIDI event, before the block it belongs to.
    virtual void processMidiMsg(const MidiMessage& message);

    // Called on the audio thread: the used channels, each addressing frames samples.
    virtual void processAudio(const float* const* inputs, float* const* outputs, int frames) = 0;

    // Accessors. The caller guarantees 0 <= index < count where an index is taken.
    const PluginInfo& info() const { return info_; }
    int numParams() const { return int(params_.size()); }
    Parameter& param(int index) const { return *params_[size_t(index)]; }
    PresetBank& presetBank() const { return *presetBank_; }
    const std::vector<LegalIO>& legalIOs() const { return legalIOs_; }
    int maxInputs() const { return maxInputs_; }
    int maxOutputs() const { return maxOutputs_; }
    const InputPin& inputPin(int index) const { return *inputPins_[size_t(index)]; }
    const OutputPin& outputPin(int index) const { return *outputPins_[size_t(index)]; }
    bool initialized() const { return initialized_; }

    // Set by the host binding before any parameter can be edited; not owned.
    void setHostCommand(IHostCommand* hostCommand) { hostCommand_ = hostCommand; }
    IHostCommand* hostCommand() const { return hostCommand_; }

    // The editor, or null before the first ensureGraphics. Safe from the audio thread:
    // the editor is published only once fully built.
    IGraphics* graphics() const { return graphics_.load(std::memory_order_acquire); }
    // Called on the host's GUI thread: creates the editor through createGraphics when
    // there is none yet; answers it (null when the plug-in has none).
    IGraphics* ensureGraphics();

    // Called on the audio thread when an I/O change is applied. A count above the
    // maximum answers false and changes nothing; otherwise pin i is active for i < n.
    bool setUsedInputs(int n);
    bool setUsedOutputs(int n);

    // A program named "Default" holding every parameter's normalised default.
    std::unique_ptr<Preset> makeDefaultPreset() const;

    // Releases the editor, then every parameter in index order; once only. The
    // destructor calls it after the subclass's own clean-up.
    void destroy();

protected:
    Client();

    // The build hooks, each called once by makeClient, in this order: buildInfo,
    // buildLegalIO, buildParameters, buildPresets (the bank exists by then). They run
    // on the thread that creates the plug-in, after the subclass's constructor.
    // Parameter i must have index i; makeClient throws nxm::Error naming the first that has not.
    virtual std::vector<std::unique_ptr<Parameter>> buildParameters();
    // Fills presetBank(); by default with the one program of makeDefaultPreset.
    virtual void buildPresets();
    virtual PluginInfo buildInfo() = 0;
    // Appends the allowed layouts with addLegalIO.
    virtual void buildLegalIO() = 0;

    void addLegalIO(int numInputs, int numOutputs) { legalIOs_.push_back({numInputs, numOutputs}); }

private:
    template <typename T, typename... Args>
    friend std::unique_ptr<T> makeClient(Args&&... args);

    // Runs the build hooks; called once by makeClient.
    void construct();

    std::atomic<IGraphics*> graphics_{nullptr};
    IHostCommand* hostCommand_ = nullptr;
    PluginInfo info_;
    std::vector<std::unique_ptr<Parameter>> params_;
    std::unique_ptr<PresetBank> presetBank_;
    std::vector<LegalIO> legalIOs_;
    int32_t maxInputs_ = 0;
    int32_t maxOutputs_ = 0;
    std::vector<std::unique_ptr<InputPin>> inputPins_;
    std::vector<std::unique_ptr<OutputPin>> outputPins_;
    bool initialized_ = false;
};

template <typename T, typename... Args>
std::unique_ptr<T> makeClient(Args&&... args)
{
    static_assert(std::is_base_of_v<Client, T>, "makeClient builds Client subclasses");
    std::unique_ptr<T> client(new T(std::forward<Args>(args)...));
    static_cast<Client&>(*client).construct();
    return client;
}

} // namespace vexal
