#include "vexal/client/client.h"

#include "nxm/error/error.h"
#include "vexal/client/params.h"
#include "vexal/client/preset.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vexal {

Client::Client() = default;

Client::~Client() { destroy(); }

void Client::construct()
{
    info_ = buildInfo();
    buildLegalIO();
    params_ = buildParameters();
    // The host, the chunks and the widgets find a parameter by its place, and the parameter
    // reports its edits by its index: a table numbered otherwise would edit another one.
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i]->index() != int(i))
            throw nxm::Error("parameter \"" + params_[i]->name() + "\" at place " + std::to_string(i) +
                             " has index " + std::to_string(params_[i]->index()));
    presetBank_ = std::make_unique<PresetBank>(*this);
    buildPresets();

    maxInputs_ = 0;
    maxOutputs_ = 0;
    for (const LegalIO& io : legalIOs_) {
        if (io.numInputs > maxInputs_)
            maxInputs_ = io.numInputs;
        if (io.numOutputs > maxOutputs_)
            maxOutputs_ = io.numOutputs;
    }
    for (int i = 0; i < maxInputs_; ++i)
        inputPins_.push_back(std::make_unique<InputPin>());
    for (int i = 0; i < maxOutputs_; ++i)
        outputPins_.push_back(std::make_unique<OutputPin>());
    initialized_ = true;
}

void Client::destroy()
{
    if (!initialized_)
        return;
    initialized_ = false;
    delete graphics_.exchange(nullptr, std::memory_order_acq_rel);
    for (auto& p : params_)
        p.reset();
    params_.clear();
}

void Client::setParameterFromHost(int index, float value)
{
    // A NaN is no value at all: the write is dropped and the parameter keeps what the host
    // last set, rather than jumping to its default. Anything else outside [0, 1] is taken
    // as the nearer end, so no mapping extrapolates to a gain or cut-off beyond its range.
    if (std::isnan(value))
        return;
    params_[size_t(index)]->setFromHost(double(std::clamp(value, 0.0f, 1.0f)));
}

std::unique_ptr<IGraphics> Client::createGraphics() { return nullptr; }

int Client::latencySamples() { return 0; }

int Client::maxFramesInProcess() { return 0; }

void Client::processMidiMsg(const MidiMessage&) {}

std::vector<std::unique_ptr<Parameter>> Client::buildParameters() { return {}; }

void Client::buildPresets() { presetBank_->addPreset(makeDefaultPreset()); }

IGraphics* Client::ensureGraphics()
{
    IGraphics* g = graphics_.load(std::memory_order_acquire);
    if (g || !initialized_)
        return g;
    // Release: the audio thread must see the editor only once it is fully built.
    g = createGraphics().release();
    graphics_.store(g, std::memory_order_release);
    return g;
}

bool Client::setUsedInputs(int n)
{
    if (n > maxInputs_)
        return false;
    for (int i = 0; i < maxInputs_; ++i)
        inputPins_[size_t(i)]->setActive(i < n);
    return true;
}

bool Client::setUsedOutputs(int n)
{
    if (n > maxOutputs_)
        return false;
    for (int i = 0; i < maxOutputs_; ++i)
        outputPins_[size_t(i)]->setActive(i < n);
    return true;
}

std::unique_ptr<Preset> Client::makeDefaultPreset() const
{
    std::vector<float> values;
    values.reserve(params_.size());
    for (const auto& p : params_)
        values.push_back(float(p->getNormalizedDefault()));
    return std::make_unique<Preset>("Default", std::move(values));
}

} // namespace vexal
