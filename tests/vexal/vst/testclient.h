#pragma once
// The test client as the binding's tests use it: it describes itself from a Config, writes a
// known function of its inputs, and records every call the binding makes into a Journal
// that outlives it (so effClose can be checked too).

#include "support/testclient.h"
#include "vsthost/host.h"
#include "vexal/client/client.h"
#include "vexal/client/params.h"
#include "vexal/vst/client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vsttest {

struct Event
{
    enum Kind
    {
        reset,
        process,
        midi,
        clientReleased,   // the subclass's own clean-up, first in the destructor
        graphicsDestroyed,
        parameterDestroyed,
        openUI,
        closeUI,
    };
    Kind kind = reset;
    double sampleRate = 0;
    int frames = 0;
    int numInputs = 0;
    int numOutputs = 0;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    vexal::MidiMessage midiMessage{};
    int index = 0;               // parameterDestroyed
    void* parentWindow = nullptr; // openUI
    vexal::DAW daw = vexal::DAW::unknown;
    uint32_t mxcsr = 0;
    std::thread::id thread;
};

// Everything the binding did to the client, in order. Shared by the test and the client.
class Journal
{
public:
    void add(Event e);
    std::vector<Event> events() const;
    std::vector<Event> eventsOf(Event::Kind kind) const;
    void clear();
    // Counters kept even when recording is off (audio thread only, read after joining).
    void setRecording(bool on) { recording_ = on; }
    int64_t processedFrames = 0;
    int64_t processCalls = 0;
    int64_t midiEvents = 0;
    int64_t resets = 0;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    bool recording_ = true;
};

struct Config
{
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    int numParams = 4;
    // One program per name; program p holds the value (p + 1) / (numPrograms + 1) for
    // every parameter.
    std::vector<std::string> programs = {"First", "Second", "Third"};
    std::vector<vexal::LegalIO> legalIO = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    bool hasGUI = true;
    bool isSynth = false;
    bool editorIsNull = false; // hasGUI, but createGraphics answers null
    bool editorThrows = false; // createGraphics fails
    int guiWidth = 666;
    int guiHeight = 412;
    int maxFramesInProcess = 512;
    int latency = 0;
    int32_t uniqueID = vexal::fourCC('T', 's', 't', '1');
    int32_t version = 1234;
    // Fault injection: throw from the n-th processAudio / reset call (counting from 1).
    int throwInProcessCall = 0;
    int throwInResetCall = 0;
    // Run at the start of every processAudio / reset call, on the thread that makes it.
    std::function<void()> onProcess;
    std::function<void()> onReset;
};

// What processAudio writes on output channel `channel` for the sample `in` of input
// channel channel % numInputs (0 without inputs). It does not depend on the frame's place
// in the block, so the way a block is sliced does not change the result.
inline float expectedOutput(float in, int channel)
{
    return in * 2.0f + 0.25f * float(channel + 1);
}

class TestClient : public testsupport::TestClient
{
public:
    explicit TestClient(Config config);
    ~TestClient() override;

    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) override;
    void processAudio(const float* const* inputs, float* const* outputs, int frames) override;
    void processMidiMsg(const vexal::MidiMessage& message) override;
    int maxFramesInProcess() override { return config_.maxFramesInProcess; }
    int latencySamples() override { return config_.latency; }
    std::unique_ptr<vexal::IGraphics> createGraphics() override;

    Journal& journal() { return *config_.journal; }

protected:
    vexal::PluginInfo buildInfo() override;

private:
    Config config_;
    int numInputs_ = 0;
    int numOutputs_ = 0;
    int resetCalls_ = 0;
    int processCalls_ = 0;
    // Sized at every reset, as a plug-in's work buffers are: the reset allocates when it grows.
    vexal::AlignedBuffer<float> work_{64};
};

// A parameter over [0, 10] (index 3: [0, 1e6], for long display texts), default in the
// middle, that reports its destruction and can be made to fail.
class TestParameter : public vexal::LinearFloatParameter
{
public:
    TestParameter(vexal::Client& client, int index, std::shared_ptr<Journal> journal);
    ~TestParameter() override;
    double getForHost() const override;
    bool failGetForHost = false;

private:
    std::shared_ptr<Journal> journal_;
};

// A parameter listener that counts notifications.
class CountingListener : public vexal::IParameterListener
{
public:
    void onParameterChanged(vexal::Parameter&) override { ++changes; }
    void onBeginParameterEdit(vexal::Parameter&) override {}
    void onEndParameterEdit(vexal::Parameter&) override {}
    int changes = 0;
};

// Builds the client and its VSTClient the way a plug-in's entry does; null on any error.
vexal::AEffect* createInstance(const Config& config, vexal::HostCallbackFunction hostCallback);

// A test host with a loaded, started instance of the test client.
struct Instance
{
    explicit Instance(Config c = Config(), vsthost::HostAnswers answers = vsthost::HostAnswers());
    Config config;
    vsthost::Host host;
    vexal::VSTClient& vst() { return *static_cast<vexal::VSTClient*>(host.effect()->object); }
    TestClient& client() { return static_cast<TestClient&>(vst().client()); }
    Journal& journal() { return *config.journal; }
};

// Host channel buffers.
std::vector<std::vector<float>> channels(int count, int frames, float first = 0.0f, float step = 0.0f);
std::vector<std::vector<double>> doubleChannels(int count, int frames, double first = 0.0, double step = 0.0);

} // namespace vsttest
