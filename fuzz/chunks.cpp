// Program and bank chunk loading from host bytes. Each input is loaded both as a program
// chunk and as a bank chunk into a fresh 15-parameter, 7-program plug-in; whether the load
// fails or not, the bank must stay whole and writable, what loaded must read back, and a
// load that fails must change nothing.

#include "nxm/error/error.h"
#include "vexal/client/client.h"
#include "vexal/client/params.h"
#include "vexal/client/preset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Parameters cycle through five kinds, three of each across these fifteen.
constexpr int kParams = 15;
constexpr int kPrograms = 7;

// Does no audio work; chunk loading sees only its parameters, its 2-in 2-out layout and its seven
// named factory presets.
class FuzzClient : public vexal::Client
{
public:
    void reset(double, int, int, int) override {}
    void processAudio(const float* const*, float* const*, int) override {}

protected:
    vexal::PluginInfo buildInfo() override
    {
        vexal::PluginInfo info;
        info.pluginVersion = 10;
        return info;
    }
    void buildLegalIO() override { addLegalIO(2, 2); }
    std::vector<std::unique_ptr<vexal::Parameter>> buildParameters() override
    {
        std::vector<std::unique_ptr<vexal::Parameter>> ps;
        for (int i = 0; i < kParams; ++i) {
            std::string name = "P" + std::to_string(i);
            // i % 5 chooses the kind: 0 linear, 1 log frequency, 2 gain, 3 bool, 4 int. Parameters
            // 0, 5 and 10 are therefore the linear floats.
            switch (i % 5) {
            case 0: ps.push_back(std::make_unique<vexal::LinearFloatParameter>(*this, i, name, "", 0.0f, 1.0f, 0.5f)); break;
            case 1: ps.push_back(std::make_unique<vexal::LogFloatParameter>(*this, i, name, "Hz", 20.0, 20000.0, 200.0)); break;
            case 2: ps.push_back(std::make_unique<vexal::GainParameter>(*this, i, name, 6.0, 0.0, 2.0)); break;
            case 3: ps.push_back(std::make_unique<vexal::BoolParameter>(*this, i, name, "", true)); break;
            default: ps.push_back(std::make_unique<vexal::IntParameter>(*this, i, name, "", -3, 9, 2)); break;
            }
        }
        return ps;
    }
    void buildPresets() override
    {
        for (int k = 0; k < kPrograms; ++k) {
            // Every factory preset holds the default values and differs only by name.
            auto p = makeDefaultPreset();
            p->setName("Factory " + std::to_string(k));
            presetBank().addPreset(std::move(p));
        }
    }
};

// Aborts, so the fuzzer keeps the input as a finding, with the broken rule printed first.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "chunk load broke the bank: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok)
        broken(what);
}

// Whole bank: every program keeps its value count, every value is a valid normalised one,
// and the bank still writes a chunk that loads back to the same bytes.
void checkBank(const vexal::Client& client)
{
    const vexal::PresetBank& bank = client.presetBank();
    check(bank.numPresets() == kPrograms, "program count changed");
    // Whatever a load did, program 0 must stay current.
    check(bank.currentPresetIndex() == 0, "current program moved");
    for (int k = 0; k < kPrograms; ++k) {
        const std::vector<float>& values = bank.preset(k).values();
        check(values.size() == size_t(kParams), "value count changed");
        for (float v : values)
            check(v >= 0.0f && v <= 1.0f, "invalid value stored");
    }
    // The bank is written out, loaded into a fresh client, applied and written again, and the
    // second chunk must match the first byte for byte.
    std::vector<uint8_t> chunk = bank.getBankChunk();
    auto again = vexal::makeClient<FuzzClient>();
    try {
        again->presetBank().loadBankChunk(chunk);
    } catch (const nxm::Error&) {
        // Any nxm::Error here counts, not only a DataError, since the bank's own output must
        // always load.
        broken("the bank's own chunk does not load");
    }
    // Restored as a host restores a bank: its current program applied.
    again->presetBank().loadPresetFromHost(0);
    check(again->presetBank().getBankChunk() == chunk, "bank chunk round trip differs");
}

// Live normalised values, compared exactly with == after a refused load.
std::vector<double> liveValues(const vexal::Client& client)
{
    std::vector<double> v;
    for (int i = 0; i < kParams; ++i)
        v.push_back(client.param(i).getNormalized());
    return v;
}

using Programs = std::vector<std::pair<std::string, std::vector<float>>>;

// Every program's name and values, compared as a whole to prove a refused load left them alone.
Programs programs(const vexal::Client& client)
{
    Programs p;
    const vexal::PresetBank& bank = client.presetBank();
    for (int k = 0; k < bank.numPresets(); ++k)
        p.emplace_back(bank.preset(k).name(), bank.preset(k).values());
    return p;
}

void checkUnchanged(const vexal::Client& client, const Programs& before, const std::vector<double>& liveBefore)
{
    check(programs(client) == before, "a refused load changed a program");
    check(liveValues(client) == liveBefore, "a refused load changed a parameter");
    check(client.presetBank().currentPresetIndex() == 0, "a refused load moved the current program");
}

void loadAsProgram(vexal::ByteRange input)
{
    auto client = vexal::makeClient<FuzzClient>();
    vexal::PresetBank& bank = client->presetBank();
    const Programs before = programs(*client);
    const std::vector<double> liveBefore = liveValues(*client);
    // Only nxm::DataError counts as a refusal; any other exception leaves the function and reaches
    // the fuzzer as a crash.
    bool loaded = true;
    try {
        bank.loadPresetChunk(bank.currentPresetIndex(), input);
    } catch (const nxm::DataError&) {
        loaded = false;
    }
    if (loaded) {
        // Applies the loaded program to the live parameters, so the written record can be compared
        // with what is heard.
        bank.loadPresetFromHost(bank.currentPresetIndex());
        // The record written back holds the name that was read and the values as applied.
        std::vector<uint8_t> out = bank.getPresetChunk(0);
        check(out.size() <= input.size(), "written chunk longer than the input");
        // The record ends with kParams 4-byte values, so values start 60 bytes before its end.
        // Bytes from offset 16 up to there are compared with the input as the name: a 100-byte
        // record puts values at 40 and compares 24 bytes.
        const size_t valuesAt = out.size() - 4 * size_t(kParams);
        check(std::memcmp(out.data() + 16, input.data() + 16, valuesAt - 16) == 0, "program name differs");
        for (int i = 0; i < kParams; ++i) {
            const uint8_t* b = out.data() + valuesAt + 4 * size_t(i);
            // The float's bits are assembled little-endian, so the check means the same on any
            // host byte order.
            const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            float written;
            std::memcpy(&written, &bits, 4);
            // Each written value must equal the live normalised value narrowed to float.
            check(written == float(client->param(i).getNormalized()), "record is not what is heard");
        }
        const std::vector<float>& values = bank.preset(0).values();
        // Steps by 5, so only parameters 0, 5 and 10, the linear floats, are compared with the
        // stored program.
        for (int i = 0; i < kParams; i += 5)
            check(client->param(i).getNormalized() == double(values[size_t(i)]), "program not applied");
    } else {
        // A refused program load must leave programs, live values and the current index exactly as
        // before.
        checkUnchanged(*client, before, liveBefore);
    }
    checkBank(*client);
}

void loadAsBank(vexal::ByteRange input)
{
    auto client = vexal::makeClient<FuzzClient>();
    const Programs before = programs(*client);
    const std::vector<double> liveBefore = liveValues(*client);
    try {
        // A bank load that succeeds is checked only through checkBank below.
        client->presetBank().loadBankChunk(input);
    } catch (const nxm::DataError&) {
        checkUnchanged(*client, before, liveBefore);
    }
    checkBank(*client);
}

} // namespace

// Each input goes through both loaders, each on its own fresh client, so one load cannot affect
// the other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexal::ByteRange input(data, size);
    loadAsProgram(input);
    loadAsBank(input);
    return 0;
}
