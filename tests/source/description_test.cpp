// What a host sees of the built plug-in library: the record, parameters and programs.
#include "support/plugin_fixture.h"

#include "source/kestrune.h"
#include "vexal/client/params.h"
#include "vexal/client/preset.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace kestrunetest;
using namespace vexal;
using namespace kestrune;

namespace {

struct ParamRow
{
    const char* name;
    const char* label;
    const char* display;
    double normalized;
};

// Normalised defaults: 0 dB of +6 dB and -6 dB of 0 dB on the shape-2 curve are 10^(-6/40);
// the cut-off is ln 4 / ln(500/30).
const double kMinus6 = std::pow(10.0, -6.0 / 40.0);
const double kCutoff = std::log(4.0) / std::log(500.0 / 30.0);

const ParamRow kParams[paramCount] = {
    {"Lead Gain", "dB", "0.0", kMinus6},
    {"2nd Sub Octave Amount", "dB", "-inf", 0},
    {"2nd Sub Fifth Amount", "dB", "-6.0", kMinus6},
    {"1st Sub Octave Amount", "dB", "-6.0", kMinus6},
    {"1st Sub Fifth Amount", "dB", "-inf", 0},
    {"Dry/Wet Mix", "%", "100.0", 1},
    {"Low Cut Frequency", "Hz", "120", kCutoff},
    {"Output Level", "dB", "0.0", kMinus6},
    {"Placebo", "", "false", 0},
    {"Reserved 0", "", "0.00", 0},
    {"Reserved 1", "", "0.00", 0},
    {"Reserved 2", "", "0.50", 0.5},
    {"Reserved 3", "", "0.50", 0.5},
    {"Reserved 4", "", "1.00", 1},
    {"Reserved 5", "", "1.00", 1},
};

} // namespace

TEST(PluginEntry, NullCallbackAndBothExports)
{
    for (const char* name : {"VSTPluginMain", "main"}) {
        auto entry = library().entry(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry(nullptr), nullptr) << name;
        vsthost::Host host;
        ASSERT_TRUE(host.load(entry)) << name;
        AEffect* e = host.effect();
        EXPECT_EQ(e->magic, kEffectMagic);
        EXPECT_EQ(e->object, e->user);
        EXPECT_NE(e->object, nullptr);
        EXPECT_EQ(host.close(), 0);
    }
}

TEST(PluginDescription, RecordAsTheHostSeesIt)
{
    Plugin p(library());
    AEffect* e = p.host.effect();
    EXPECT_EQ(e->uniqueID, 0x6D3F0200);
    EXPECT_EQ(e->version, 10);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numParams, paramCount);
    EXPECT_EQ(e->numPrograms, 7);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(p.host.text(effGetEffectName), "Kestrune");
    EXPECT_EQ(p.host.text(effGetVendorString), "Tormel Sounds");
    EXPECT_EQ(p.host.text(effGetProductString), "Tormel Sounds Kestrune");
    EXPECT_EQ(p.host.dispatch(effGetPlugCategory), kPlugCategEffect);
}

TEST(PluginDescription, ParametersWithNamesLabelsTextsAndDefaults)
{
    Plugin p(library());
    for (int i = 0; i < paramCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.host.text(effGetParamName, i), kParams[i].name);
        EXPECT_EQ(p.host.text(effGetParamLabel, i), kParams[i].label);
        EXPECT_EQ(p.host.text(effGetParamDisplay, i), kParams[i].display);
        EXPECT_NEAR(p.host.getParameter(i), kParams[i].normalized, 1e-6);
    }
    EXPECT_NEAR(kMinus6, 0.70795, 1e-5);
    EXPECT_NEAR(kCutoff, 0.49275, 1e-5);
}

TEST(PluginDescription, EveryNamedIndexIsItsParameter)
{
    const struct
    {
        Param index;
        const char* name;
    } names[] = {{paramLeadGain, "Lead Gain"},
                 {paramSecondSubOctave, "2nd Sub Octave Amount"},
                 {paramSecondSubFifth, "2nd Sub Fifth Amount"},
                 {paramFirstSubOctave, "1st Sub Octave Amount"},
                 {paramFirstSubFifth, "1st Sub Fifth Amount"},
                 {paramDryWet, "Dry/Wet Mix"},
                 {paramLowCut, "Low Cut Frequency"},
                 {paramOutputLevel, "Output Level"},
                 {paramPlacebo, "Placebo"},
                 {paramReserved0, "Reserved 0"},
                 {paramReserved1, "Reserved 1"},
                 {paramReserved2, "Reserved 2"},
                 {paramReserved3, "Reserved 3"},
                 {paramReserved4, "Reserved 4"},
                 {paramReserved5, "Reserved 5"}};
    auto client = makeClient<KestruneClient>();
    ASSERT_EQ(client->numParams(), paramCount);
    for (const auto& n : names) {
        EXPECT_EQ(client->param(n.index).name(), n.name) << n.index;
        EXPECT_EQ(client->param(n.index).index(), n.index);
    }
}

TEST(PluginDescription, ProgramsWithNamesAndValues)
{
    const char* names[7] = {"Default",    "Just Octave I", "Serious Male", "Robot Heart",
                            "Coleoptera", "All In",        "Do nothing"};
    Plugin p(library());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(p.host.text(effGetProgramNameIndexed, i), names[i]);
    EXPECT_EQ(p.host.dispatch(effGetProgram), 0);

    // Program 0 holds exactly the defaults.
    p.host.dispatch(effSetProgram, 0, 0);
    for (int i = 0; i < paramCount; ++i)
        EXPECT_NEAR(p.host.getParameter(i), kParams[i].normalized, 1e-6) << i;

    // "Just Octave I": 1st sub octave at 0 dB, the others silent, 50 % wet, 30 Hz, about -2.87 dB.
    p.host.dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(p.host.text(effGetProgramName), "Just Octave I");
    // Lead Gain keeps its default as the stored float, a hair below 0 dB, so its text is
    // "-0.0"; its value is checked in decibels below.
    const char* expected[8] = {nullptr, "-inf", "-inf", "0.0", "-inf", "50.0", "30", "-2.9"};
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(p.host.text(effGetParamDisplay, i), expected[i]) << i;
    EXPECT_FLOAT_EQ(p.host.getParameter(paramOutputLevel), 0.6f);

    // Table values a host reads back as stored: "Robot Heart" keeps the output level default,
    // "All In" and "Do nothing" store the placebo flag.
    const struct
    {
        int program, param;
        double value;
    } cells[] = {{2, paramSecondSubOctave, 0.25}, {2, paramOutputLevel, 0.7},  {3, paramLeadGain, 0},
                 {3, paramFirstSubFifth, 0.95},   {3, paramLowCut, 0.5},       {3, paramOutputLevel, kMinus6},
                 {4, paramLeadGain, 0.33},        {4, paramFirstSubOctave, 0.8}, {5, paramSecondSubOctave, 0.45},
                 {5, paramOutputLevel, 0.53},     {5, paramPlacebo, 1},        {6, paramPlacebo, 1},
                 {6, paramOutputLevel, kMinus6},  {6, paramSecondSubFifth, 0}, {1, paramPlacebo, 0},
                 {4, paramReserved2, 0.5}};
    for (const auto& c : cells) {
        p.host.dispatch(effSetProgram, 0, c.program);
        EXPECT_NEAR(p.host.getParameter(c.param), c.value, 1e-6) << c.program << "/" << c.param;
    }
}

TEST(PluginDescription, ProgramOneOutputLevelInDecibels)
{
    auto client = makeClient<kestrune::KestruneClient>();
    client->presetBank().loadPresetFromHost(1);
    EXPECT_NEAR(static_cast<FloatParameter&>(client->param(paramLeadGain)).value(), 0.0, 1e-5);
    EXPECT_NEAR(static_cast<FloatParameter&>(client->param(paramOutputLevel)).value(), -2.87, 0.01);
    EXPECT_EQ(static_cast<FloatParameter&>(client->param(paramLowCut)).value(), 30.0);
}

TEST(PluginDescription, CutoffAndDryWetTexts)
{
    auto client = makeClient<kestrune::KestruneClient>();
    auto& cutoff = static_cast<FloatParameter&>(client->param(paramLowCut));
    auto& dryWet = static_cast<FloatParameter&>(client->param(paramDryWet));
    const struct
    {
        FloatParameter* param;
        double value;
        const char* text;
    } cases[] = {{&cutoff, 120.0, "120"}, {&cutoff, 122.5, "123"}, {&cutoff, 30.4, "30"},
                 {&cutoff, 499.5, "500"}, {&dryWet, 50, "50.0"},   {&dryWet, 0, "0.0"},
                 {&dryWet, 33.33, "33.3"}};
    for (const auto& c : cases) {
        c.param->setFromGUI(c.value);
        char buf[8];
        c.param->toDisplayN(buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.value;
    }
    // A small host buffer gets a truncated, terminated text.
    dryWet.setFromGUI(100);
    char small[4];
    dryWet.toDisplayN(small, sizeof small);
    EXPECT_STREQ(small, "100");
}

TEST(PluginDescription, CutoffTextOfAValueBeyondEveryInt)
{
    // The display text (an 8-byte buffer, as the host asks for it) of normalised values that
    // the logarithmic mapping takes far past the range, to infinity, to 0 Hz or to NaN. A
    // host cannot send them (it gets the range's ends), but the parameter itself takes them.
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float normalized;
        const char* text;
    } cases[] = {{10.0f, "5e+13"}, {1e20f, "inf"}, {inf, "inf"}, {-inf, "0"}, {-1e20f, "0"},
                 {std::numeric_limits<float>::quiet_NaN(), "nan"}, {1.0f, "500"}, {0.0f, "30"}};
    auto client = makeClient<KestruneClient>();
    for (const auto& c : cases) {
        client->param(paramLowCut).setFromHost(c.normalized);
        char text[8];
        client->param(paramLowCut).toDisplayN(text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.normalized;
    }
}
