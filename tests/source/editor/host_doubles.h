#pragma once
// Host doubles for editor tests: one that hears nothing, one that records the edit calls
// the editor makes, in order.

#include "vexal/client/client.h"

#include <algorithm>
#include <string>
#include <vector>

namespace editortest {

struct NullHost : vexal::IHostCommand
{
    void beginParamEdit(int) override {}
    void paramAutomate(int, float) override {}
    void endParamEdit(int) override {}
    bool requestResize(int, int) override { return false; }
    vexal::DAW getDAW() override { return vexal::DAW(0); }
};

struct Recorder : vexal::IHostCommand
{
    std::vector<std::string> calls;
    void beginParamEdit(int i) override { calls.push_back("begin " + std::to_string(i)); }
    void paramAutomate(int i, float) override { calls.push_back("automate " + std::to_string(i)); }
    void endParamEdit(int i) override { calls.push_back("end " + std::to_string(i)); }
    bool requestResize(int, int) override { return false; }
    vexal::DAW getDAW() override { return vexal::DAW(0); }
    long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

} // namespace editortest
