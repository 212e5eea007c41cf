/*
 * Implements the test client's bookkeeping and its fault injection. A Journal holds Events under a
 * mutex. TestClient, TestGraphics and TestParameter each append an Event stamped with the caller's
 * MXCSR and thread id. Every one of them holds the same shared Journal, so events logged from
 * destructors still land somewhere the test can read. Instance loads the host through
 * createInstance, which wraps a TestClient in a VSTClient. The binding then drives reset,
 * processAudio and processMidiMsg, and each of these writes to the journal.
 */
#include "testclient.h"

#include "nxm/core/memory.h"
#include "vexal/client/preset.h"
#include "vexal/core/fpcontrol.h"

#include <algorithm>
#include <stdexcept>

namespace vsttest {

using namespace vexal;

// Takes the lock even when recording is off. This only gates the event list; the public counters
// are not touched here.
void Journal::add(Event e)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (recording_)
        events_.push_back(std::move(e));
}

// Returns a copy taken under the lock, so a test can read it while the audio thread keeps adding.
std::vector<Event> Journal::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<Event> Journal::eventsOf(Event::Kind kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

void Journal::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

namespace {

// Reads the MXCSR and thread id where the event is made, so tests can check which thread ran a
// call and under which floating-point control state.
Event makeEvent(Event::Kind kind)
{
    Event e;
    e.kind = kind;
    e.mxcsr = getMXCSR();
    e.thread = std::this_thread::get_id();
    return e;
}

class TestGraphics : public IGraphics
{
public:
    TestGraphics(std::shared_ptr<Journal> journal, int width, int height)
        : journal_(std::move(journal)), width_(width), height_(height)
    {
    }
    // The shared journal_ keeps the Journal alive past the client, so this destruction is still
    // recorded.
    ~TestGraphics() override { journal_->add(makeEvent(Event::graphicsDestroyed)); }

    void openUI(void* parentWindow, DAW daw) override
    {
        Event e = makeEvent(Event::openUI);
        e.parentWindow = parentWindow;
        e.daw = daw;
        journal_->add(e);
    }
    void closeUI() override { journal_->add(makeEvent(Event::closeUI)); }
    void getGUISize(int& width, int& height) override
    {
        width = width_;
        height = height_;
    }

private:
    std::shared_ptr<Journal> journal_;
    int width_;
    int height_;
};

// Layouts, parameters and programs from the config.
testsupport::ClientSetup setupOf(const Config& config)
{
    testsupport::ClientSetup setup;
    setup.layouts = config.legalIO;
    setup.pluginVersion = config.version;
    // Captures numParams and the journal by value, so the setup stays usable after the Config it
    // was built from is gone.
    setup.parameters = [numParams = config.numParams, journal = config.journal](Client& client) {
        std::vector<std::unique_ptr<Parameter>> params;
        for (int i = 0; i < numParams; ++i)
            params.push_back(std::make_unique<TestParameter>(client, i, journal));
        return params;
    };
    // With three programs, program 0 sets every parameter to 1/4, program 1 to 2/4 and program 2
    // to 3/4.
    setup.presets = [programs = config.programs](Client& client, PresetBank& bank) {
        const int n = int(programs.size());
        for (int p = 0; p < n; ++p) {
            std::unique_ptr<Preset> preset = client.makeDefaultPreset();
            preset->setName(programs[size_t(p)]);
            for (int i = 0; i < client.numParams(); ++i)
                preset->setNormalized(i, float(p + 1) / float(n + 1));
            bank.addPreset(std::move(preset));
        }
    };
    return setup;
}

} // namespace

// The base class is built before config_, so setupOf reads config before it is moved from.
TestClient::TestClient(Config config) : testsupport::TestClient(setupOf(config)), config_(std::move(config)) {}

TestClient::~TestClient()
{
    // Runs before the base destructor, which is why clientReleased comes before the graphics and
    // parameter events.
    journal().add(makeEvent(Event::clientReleased));
}

// The onReset hook runs even on the call that throws. The counter is 1 on the first call, so a
// throwInResetCall of 0 never matches.
void TestClient::reset(double sampleRate, int maxFrames, int numInputs, int numOutputs)
{
    if (config_.onReset)
        config_.onReset();
    if (++resetCalls_ == config_.throwInResetCall)
        throw std::runtime_error("reset fails");
    // A negative maxFrames is clamped, leaving the work buffer empty.
    work_.resize(size_t(std::max(maxFrames, 0)));
    numInputs_ = numInputs;
    numOutputs_ = numOutputs;
    ++journal().resets;
    Event e = makeEvent(Event::reset);
    e.sampleRate = sampleRate;
    e.frames = maxFrames;
    e.numInputs = numInputs;
    e.numOutputs = numOutputs;
    journal().add(std::move(e));
}

void TestClient::processAudio(const float* const* inputs, float* const* outputs, int frames)
{
    if (config_.onProcess)
        config_.onProcess();
    if (++processCalls_ == config_.throwInProcessCall)
        throw std::runtime_error("processAudio fails");
    Journal& j = journal();
    ++j.processCalls;
    j.processedFrames += frames;
    Event e = makeEvent(Event::process);
    e.frames = frames;
    e.numInputs = numInputs_;
    e.numOutputs = numOutputs_;
    // Records the buffer pointers, not the samples, so tests can compare them against the host's
    // buffers.
    for (int i = 0; i < numInputs_; ++i)
        e.inputs.push_back(inputs[i]);
    for (int i = 0; i < numOutputs_; ++i)
        e.outputs.push_back(outputs[i]);
    j.add(std::move(e));
    for (int c = 0; c < numOutputs_; ++c) {
        for (int s = 0; s < frames; ++s) {
            // Output channel c reads input c % numInputs. With one input, both outputs read input
            // 0; a sample of 0.5 on channel 1 gives 0.5 * 2 + 0.5 = 1.5.
            const float in = numInputs_ > 0 ? inputs[c % numInputs_][s] : 0.0f;
            outputs[c][s] = expectedOutput(in, c);
        }
    }
}

void TestClient::processMidiMsg(const MidiMessage& message)
{
    ++journal().midiEvents;
    Event e = makeEvent(Event::midi);
    e.midiMessage = message;
    journal().add(std::move(e));
}

std::unique_ptr<IGraphics> TestClient::createGraphics()
{
    // editorThrows is checked before editorIsNull, so it wins when both are set.
    if (config_.editorThrows)
        throw std::runtime_error("no editor today");
    if (config_.editorIsNull)
        return nullptr;
    return std::make_unique<TestGraphics>(config_.journal, config_.guiWidth, config_.guiHeight);
}

PluginInfo TestClient::buildInfo()
{
    PluginInfo info = testsupport::TestClient::buildInfo();
    info.vendorName = "Test Vendor";
    info.effectName = "Test Effect";
    info.productName = "Test Product";
    info.hasGUI = config_.hasGUI;
    info.isSynth = config_.isSynth;
    info.uniqueID = config_.uniqueID;
    return info;
}

// Odd indexes get the unit "dB" and even ones "%". Index 3 spans 0 to 1e6 with default 0.5e6; the
// rest span 0 to 10 with default 5.
TestParameter::TestParameter(Client& client, int index, std::shared_ptr<Journal> journal)
    : LinearFloatParameter(client, index, "Param " + std::to_string(index), index % 2 ? "dB" : "%", 0.0f,
                           index == 3 ? 1.0e6f : 10.0f, index == 3 ? 0.5e6f : 5.0f),
      journal_(std::move(journal))
{
}

TestParameter::~TestParameter()
{
    Event e = makeEvent(Event::parameterDestroyed);
    e.index = index();
    journal_->add(e);
}

double TestParameter::getForHost() const
{
    if (failGetForHost)
        throw std::runtime_error("getForHost fails");
    return LinearFloatParameter::getForHost();
}

AEffect* createInstance(const Config& config, HostCallbackFunction hostCallback)
{
    // Any exception from building the client or the VSTClient becomes a null effect, which the
    // host's load then sees as a failure.
    try {
        auto client = makeClient<TestClient>(config);
        auto* vst = nxm::mallocEmplace<VSTClient>(std::move(client), hostCallback);
        return vst->effect();
    } catch (...) {
        return nullptr;
    }
}

Instance::Instance(Config c, vsthost::HostAnswers answers) : config(std::move(c)), host(std::move(answers))
{
    // A null effect from createInstance surfaces here as an exception, so an Instance never exists
    // unloaded.
    if (!host.load([this](HostCallbackFunction cb) { return createInstance(config, cb); }))
        throw std::runtime_error("the test instance did not load");
}

// Sample values run on across channels: first + step * (c * frames + s). With two channels, three
// frames, first 0 and step 1, channel 1 holds 3, 4, 5.
std::vector<std::vector<float>> channels(int count, int frames, float first, float step)
{
    std::vector<std::vector<float>> out(size_t(count), std::vector<float>(size_t(std::max(frames, 0))));
    for (int c = 0; c < count; ++c)
        for (int s = 0; s < frames; ++s)
            out[size_t(c)][size_t(s)] = first + step * float(c * frames + s);
    return out;
}

std::vector<std::vector<double>> doubleChannels(int count, int frames, double first, double step)
{
    std::vector<std::vector<double>> out(size_t(count), std::vector<double>(size_t(std::max(frames, 0))));
    for (int c = 0; c < count; ++c)
        for (int s = 0; s < frames; ++s)
            out[size_t(c)][size_t(s)] = first + step * double(c * frames + s);
    return out;
}

} // namespace vsttest
