#pragma once
// A small plug-in for tests: its layouts, parameters and programs are set before it is built,
// and it can record every hook call; and a host and listeners that record every request.

#include "vexal/client/client.h"
#include "vexal/client/params.h"
#include "vexal/client/preset.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// One shared, ordered record of what reached the host and the listeners.
using EventLog = std::vector<std::string>;

class RecordingHost : public vexal::IHostCommand
{
public:
    explicit RecordingHost(EventLog& log) : log_(log) {}

    void beginParamEdit(int paramIndex) override { log_.push_back("host.begin " + std::to_string(paramIndex)); }
    void paramAutomate(int paramIndex, float normalizedValue) override
    {
        log_.push_back("host.automate " + std::to_string(paramIndex));
        automated.push_back(normalizedValue);
    }
    void endParamEdit(int paramIndex) override { log_.push_back("host.end " + std::to_string(paramIndex)); }
    bool requestResize(int, int) override { return false; }
    vexal::DAW getDAW() override { return vexal::DAW::unknown; }

    std::vector<float> automated;

private:
    EventLog& log_;
};

class RecordingListener : public vexal::IParameterListener
{
public:
    RecordingListener(EventLog& log, std::string name) : log_(log), name_(std::move(name)) {}

    void onParameterChanged(vexal::Parameter& p) override { log_.push_back(name_ + ".changed " + std::to_string(p.index())); }
    void onBeginParameterEdit(vexal::Parameter& p) override { log_.push_back(name_ + ".begin " + std::to_string(p.index())); }
    void onEndParameterEdit(vexal::Parameter& p) override { log_.push_back(name_ + ".end " + std::to_string(p.index())); }

private:
    EventLog& log_;
    std::string name_;
};

// What the test client is made of, given before it is built.
struct ClientSetup
{
    std::vector<vexal::LegalIO> layouts{{1, 1}};
    // Builds the parameters; empty means the base class's default (none).
    std::function<std::vector<std::unique_ptr<vexal::Parameter>>(vexal::Client&)> parameters;
    // Fills the bank; empty means the base class's default program.
    std::function<void(vexal::Client&, vexal::PresetBank&)> presets;
    int pluginVersion = 1000;
    std::vector<std::string>* hookLog = nullptr;
};

class TestClient : public vexal::Client
{
public:
    explicit TestClient(ClientSetup setup) : setup_(std::move(setup)) {}

    void reset(double, int, int, int) override {}
    void processAudio(const float* const*, float* const*, int) override {}

protected:
    vexal::PluginInfo buildInfo() override
    {
        note("buildInfo");
        vexal::PluginInfo info;
        info.pluginVersion = setup_.pluginVersion;
        return info;
    }

    void buildLegalIO() override
    {
        note("buildLegalIO");
        for (const vexal::LegalIO& io : setup_.layouts)
            addLegalIO(io.numInputs, io.numOutputs);
    }

    std::vector<std::unique_ptr<vexal::Parameter>> buildParameters() override
    {
        note("buildParameters");
        if (setup_.parameters)
            return setup_.parameters(*this);
        return Client::buildParameters();
    }

    void buildPresets() override
    {
        note("buildPresets");
        if (setup_.presets)
            setup_.presets(*this, presetBank());
        else
            Client::buildPresets();
    }

private:
    void note(const char* hook)
    {
        if (setup_.hookLog)
            setup_.hookLog->push_back(hook);
    }

    ClientSetup setup_;
};

// count linear parameters over [0, 1], parameter i defaulting to defaults[i % size].
inline std::function<std::vector<std::unique_ptr<vexal::Parameter>>(vexal::Client&)>
linearParams(int count, std::vector<float> defaults)
{
    return [count, defaults](vexal::Client& c) {
        std::vector<std::unique_ptr<vexal::Parameter>> ps;
        for (int i = 0; i < count; ++i)
            ps.push_back(std::make_unique<vexal::LinearFloatParameter>(
                c, i, "P" + std::to_string(i), "", 0.0f, 1.0f, defaults[size_t(i) % defaults.size()]));
        return ps;
    };
}

// The default program plus copies named "Program 1" .. "Program count-1", program k
// holding k / 8 + i / 128 for parameter i (inside [0, 1] for k < 8, i < 16).
inline std::function<void(vexal::Client&, vexal::PresetBank&)> numberedPrograms(int count)
{
    return [count](vexal::Client& c, vexal::PresetBank& bank) {
        bank.addPreset(c.makeDefaultPreset());
        for (int k = 1; k < count; ++k) {
            auto p = c.makeDefaultPreset();
            p->setName("Program " + std::to_string(k));
            for (int i = 0; i < c.numParams(); ++i)
                p->setNormalized(i, float(k) / 8.0f + float(i) / 128.0f);
            bank.addPreset(std::move(p));
        }
    };
}

} // namespace testsupport
