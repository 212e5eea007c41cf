/*
 * Tests the value mapping, defaults, text output and notification order of the linear,
 * logarithmic, gain, power-shaped float, integer and boolean parameter classes. Each parameter is
 * built by a MakeParam factory on a fresh client that has no parameters of its own. It is then
 * driven through setFromHost with a normalised value or setFromGUI with a plain one. Table suites
 * compare the stored plain value and what is read back for the host. The EditFixture suites record
 * host and listener callbacks into one shared EventLog, so their relative order is checked in a
 * single comparison.
 */
#include "support/testclient.h"

#include "vexal/core/decibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace testsupport;
using vexal::Parameter;

namespace {

// Minus infinity is the gain's silence value. NaN shows which classes pass a NaN host value
// through and which replace it.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// A client with no parameters of its own: the parameters under test hang on it.
std::unique_ptr<TestClient> bareClient() { return vexal::makeClient<TestClient>(ClientSetup{}); }

using MakeParam = std::function<std::unique_ptr<Parameter>(vexal::Client&)>;

// Each factory captures its range by value and returns a callable, so a table row holds a recipe
// and a fresh parameter is built on each test's own client.
MakeParam linear(float lo, float hi, float def)
{
    return [=](vexal::Client& c) { return std::make_unique<vexal::LinearFloatParameter>(c, 0, "Lin", "Hz", lo, hi, def); };
}
MakeParam logarithmic(double lo, double hi, double def)
{
    return [=](vexal::Client& c) { return std::make_unique<vexal::LogFloatParameter>(c, 0, "Log", "Hz", lo, hi, def); };
}
MakeParam gain(double maxDb, double defDb, double shape)
{
    return [=](vexal::Client& c) { return std::make_unique<vexal::GainParameter>(c, 0, "Gain", maxDb, defDb, shape); };
}
MakeParam power(double lo, double hi, double def, double shape)
{
    return [=](vexal::Client& c) { return std::make_unique<vexal::PowFloatParameter>(c, 0, "Pow", "", lo, hi, def, shape); };
}
MakeParam integer(int lo, int hi, int def)
{
    return [=](vexal::Client& c) { return std::make_unique<vexal::IntParameter>(c, 0, "Int", "", lo, hi, def); };
}
MakeParam boolean(bool def)
{
    return [=](vexal::Client& c) { return std::make_unique<vexal::BoolParameter>(c, 0, "Bool", "", def); };
}

// The plain value of any parameter of the family, as a double.
double plainOf(const Parameter& p)
{
    // Tries the float base first, then int, then bool. A class outside these three records a
    // failure and returns 0 instead of aborting, so the row's remaining checks still run.
    if (auto* f = dynamic_cast<const vexal::FloatParameter*>(&p))
        return f->value();
    if (auto* i = dynamic_cast<const vexal::IntParameter*>(&p))
        return double(i->value());
    if (auto* b = dynamic_cast<const vexal::BoolParameter*>(&p))
        return b->value() ? 1.0 : 0.0;
    ADD_FAILURE() << "unknown parameter class";
    return 0.0;
}

// NaN is recognised only with isnan, and infinities must match exactly, because a relative
// tolerance would itself be infinite. Finite values get a tolerance of 1e-9 scaled by the expected
// size but never below 1e-9 absolute; for example, 20000 allows 2e-5.
void expectSame(double actual, double expected, const char* what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    else if (std::isinf(expected))
        EXPECT_EQ(actual, expected) << what;
    else
        EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

// readBack differs from normalized when the stored value cannot reproduce it. Clamped values read
// back as 0 or 1. For integer 0..4, 0.625 gives 2.5, which is stored as 3 and read back as 3/4 =
// 0.75. For -4..4, 0.4375 gives -0.5, which is stored as -1 and read back as 3/8 = 0.375.
struct MappingCase
{
    const char* what;
    MakeParam make;
    double normalized;  // given by the host
    double plain;       // stored
    double readBack;    // getNormalized afterwards
};

// Names the row in test output instead of dumping a struct that holds a std::function.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.what; }

class ParameterMapping : public ::testing::TestWithParam<MappingCase> {};

// Both getNormalized and getForHost must equal readBack, so what the host reads afterwards is the
// normalised form of the stored value, not the number it sent.
TEST_P(ParameterMapping, HostValueToPlainAndBack)
{
    auto client = bareClient();
    auto p = GetParam().make(*client);
    p->setFromHost(GetParam().normalized);
    expectSame(plainOf(*p), GetParam().plain, "plain value");
    expectSame(p->getNormalized(), GetParam().readBack, "normalised read back");
    expectSame(p->getForHost(), GetParam().readBack, "value for the host");
}

// gain6 is the linear factor of +6 dB, about 1.995; the gain rows derive their expected decibels
// from it.
const double dbMax6 = 6.0;
const double gain6 = std::pow(10.0, dbMax6 / 20.0);

// In these rows, linear 20..300 at 0.5 gives 20 + 0.5 * 280 = 160. Log 20..20000 at n gives 20 *
// 1000^n, so 0.5 is the geometric mean 632.46, and 2.0 extrapolates to 2e7 yet reads back as 1.
// Gain with shape 2 stores 20 * log10(n^2 * gain6), so 0.5 gives about -6.04 dB. Pow 0..10 with
// shape 3 at 0.5 gives 10 * 0.125 = 1.25. Bool is true from 0.5 up and for NaN.
INSTANTIATE_TEST_SUITE_P(
    Family, ParameterMapping,
    ::testing::Values(
        MappingCase{"linear 0", linear(20, 300, 20), 0.0, 20.0, 0.0},
        MappingCase{"linear middle", linear(20, 300, 20), 0.5, 160.0, 0.5},
        MappingCase{"linear quarter", linear(20, 300, 20), 0.25, 90.0, 0.25},
        MappingCase{"linear above 1 clamps", linear(20, 300, 20), 1.5, 300.0, 1.0},
        MappingCase{"linear below 0 clamps", linear(20, 300, 20), -0.5, 20.0, 0.0},
        MappingCase{"linear NaN passes", linear(20, 300, 20), nan, nan, nan},
        MappingCase{"log 0", logarithmic(20, 20000, 20), 0.0, 20.0, 0.0},
        MappingCase{"log geometric mean", logarithmic(20, 20000, 20), 0.5, std::sqrt(20.0 * 20000.0), 0.5},
        MappingCase{"log 1", logarithmic(20, 20000, 20), 1.0, 20000.0, 1.0},
        MappingCase{"log extrapolates above", logarithmic(20, 20000, 20), 2.0, 20.0 * 1000.0 * 1000.0, 1.0},
        MappingCase{"log extrapolates below", logarithmic(20, 20000, 20), -1.0, 20.0 / 1000.0, 0.0},
        MappingCase{"gain 1 is max", gain(6, 0, 2), 1.0, 6.0, 1.0},
        MappingCase{"gain 0 is silence", gain(6, 0, 2), 0.0, -inf, 0.0},
        MappingCase{"gain half", gain(6, 0, 2), 0.5, 20.0 * std::log10(0.25 * gain6), 0.5},
        MappingCase{"gain extrapolates above", gain(6, 0, 2), 2.0, 20.0 * std::log10(4.0 * gain6), 1.0},
        MappingCase{"gain shape 1 is linear in gain", gain(0, 0, 1), 0.5, 20.0 * std::log10(0.5), 0.5},
        MappingCase{"pow half cubed", power(0, 10, 0, 3), 0.5, 1.25, 0.5},
        MappingCase{"pow above 1 clamps", power(0, 10, 0, 3), 1.5, 10.0, 1.0},
        MappingCase{"pow below 0 clamps", power(0, 10, 0, 3), -1.0, 0.0, 0.0},
        MappingCase{"pow square root", power(100, 200, 100, 0.5), 0.25, 150.0, 0.25},
        MappingCase{"int rounds 2.5 up", integer(0, 4, 2), 0.625, 3.0, 0.75},
        MappingCase{"int rounds 1.5 up", integer(0, 4, 2), 0.375, 2.0, 0.5},
        MappingCase{"int rounds 1.4 down", integer(0, 4, 2), 0.35, 1.0, 0.25},
        MappingCase{"int rounds -0.5 away from zero", integer(-4, 4, 0), 0.4375, -1.0, 0.375},
        MappingCase{"int above 1 clamps", integer(0, 4, 2), 1.2, 4.0, 1.0},
        MappingCase{"int below 0 clamps", integer(0, 4, 2), -0.3, 0.0, 0.0},
        MappingCase{"int huge clamps", integer(-3, 3, 0), 1e300, 3.0, 1.0},
        MappingCase{"int NaN lands on min", integer(-3, 3, 0), nan, -3.0, 0.0},
        MappingCase{"int full 32-bit range", integer(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0), 1.0,
                    double(std::numeric_limits<int32_t>::max()), 1.0},
        MappingCase{"bool 0.5 is true", boolean(false), 0.5, 1.0, 1.0},
        MappingCase{"bool 0.4999 is false", boolean(true), 0.4999, 0.0, 0.0},
        MappingCase{"bool NaN is true", boolean(false), nan, 1.0, 1.0},
        MappingCase{"bool negative is false", boolean(true), -1.0, 0.0, 0.0},
        MappingCase{"bool above 1 is true", boolean(false), 7.0, 1.0, 1.0}));

// normalizedDefault is what the host sees before any write; plainDefault is the value the class
// holds.
struct DefaultCase
{
    const char* what;
    MakeParam make;
    double normalizedDefault;
    double plainDefault;
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.what; }

class ParameterDefault : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(ParameterDefault, StartsAtTheDefault)
{
    auto client = bareClient();
    auto p = GetParam().make(*client);
    expectSame(p->getNormalizedDefault(), GetParam().normalizedDefault, "normalised default");
    expectSame(p->getNormalized(), GetParam().normalizedDefault, "normalised value at start");
    expectSame(plainOf(*p), GetParam().plainDefault, "plain value at start");
}

// For gain 0 dB with a 6 dB max and shape 2, n^2 * gain6 must equal 1, so n = sqrt(1/gain6), about
// 0.708. An integer default of 9 in 0..4 keeps plain 9 while its normalised default clamps to 1.
// The one-value range 5..5 gives normalised 0. The linear row expects the float default widened to
// double, so 0.1f and not 0.1.
INSTANTIATE_TEST_SUITE_P(
    Family, ParameterDefault,
    ::testing::Values(DefaultCase{"gain 0 dB of 6 dB, shape 2", gain(6, 0, 2), std::sqrt(1.0 / gain6), 0.0},
                      DefaultCase{"gain at max", gain(6, 6, 2), 1.0, 6.0},
                      DefaultCase{"gain at silence", gain(6, -inf, 2), 0.0, -inf},
                      DefaultCase{"int middle", integer(0, 4, 2), 0.5, 2.0},
                      DefaultCase{"int outside the range clamps", integer(0, 4, 9), 1.0, 9.0},
                      DefaultCase{"int empty range", integer(5, 5, 5), 0.0, 5.0},
                      DefaultCase{"log at min", logarithmic(20, 20000, 20), 0.0, 20.0},
                      DefaultCase{"log geometric mean", logarithmic(20, 20000, std::sqrt(20.0 * 20000.0)), 0.5, std::sqrt(20.0 * 20000.0)},
                      DefaultCase{"linear widened from float", linear(0.0f, 1.0f, 0.1f), double(0.1f), double(0.1f)},
                      DefaultCase{"pow", power(0, 10, 1.25, 3), 0.5, 1.25},
                      DefaultCase{"bool true", boolean(true), 1.0, 1.0},
                      DefaultCase{"bool false", boolean(false), 0.0, 0.0}));

// A gain parameter takes no label argument: its label is fixed to dB, and its minimum is minus
// infinity.
TEST(GainParameter, HasTheDecibelLabelAndRange)
{
    auto client = bareClient();
    vexal::GainParameter p(*client, 4, "Output Level", 6.0, 0.0, 2.0);
    EXPECT_EQ(p.name(), "Output Level");
    EXPECT_EQ(p.label(), "dB");
    EXPECT_EQ(p.index(), 4);
    EXPECT_EQ(p.minValue(), -inf);
    EXPECT_EQ(p.maxValue(), 6.0);
    EXPECT_DOUBLE_EQ(p.shape(), 2.0);
}

// How the value is set before the text is taken.
struct DisplayCase
{
    const char* what;
    MakeParam make;
    std::function<void(Parameter&)> set;
    // Bytes the writer may use, including the terminating NUL; 0 means nothing at all may be
    // written.
    size_t size;
    const char* text;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.what; }

// Sets a float parameter's stored value through the GUI path. The reference dynamic_cast throws
// std::bad_cast on an int or bool parameter.
std::function<void(Parameter&)> plain(double v)
{
    return [v](Parameter& p) { dynamic_cast<vexal::FloatParameter&>(p).setFromGUI(v); };
}
// Passes a normalised value, which works for every parameter class.
std::function<void(Parameter&)> host(double n)
{
    return [n](Parameter& p) { p.setFromHost(n); };
}

class ParameterDisplay : public ::testing::TestWithParam<DisplayCase> {};

// toStringN and toDisplayN are checked against the same expected text. The buffer is pre-filled
// with X so that any byte written at or beyond size is caught. With size 0 even the first byte
// must stay untouched, so not even a terminator may be written.
TEST_P(ParameterDisplay, WritesTheTextCutToTheBuffer)
{
    auto client = bareClient();
    auto p = GetParam().make(*client);
    GetParam().set(*p);
    const size_t size = GetParam().size;
    for (bool display : {false, true}) {
        char buffer[64];
        std::memset(buffer, 'X', sizeof buffer);
        if (display)
            p->toDisplayN(buffer, size);
        else
            p->toStringN(buffer, size);
        if (size == 0) {
            EXPECT_EQ(buffer[0], 'X');
            continue;
        }
        EXPECT_STREQ(buffer, GetParam().text) << (display ? "toDisplayN" : "toStringN");
        // ASSERT stops at the first overrun instead of reporting every remaining byte.
        for (size_t i = size; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 'X') << "byte " << i << " is outside the buffer";
    }
}

// In these rows, 20000 with two decimals needs eight characters, so in 8 bytes the last digit is
// cut rather than the value reformatted. 0.125 is expected as 0.12. Three bytes leave room for two
// characters. Gain prints one decimal, or -inf at silence. Int -10..10 at host 0.15 is -10 + 20 *
// 0.15 = -7.
INSTANTIATE_TEST_SUITE_P(
    Family, ParameterDisplay,
    ::testing::Values(DisplayCase{"float 20000 in 8 bytes", linear(20, 20000, 20), plain(20000), 8, "20000.0"},
                      DisplayCase{"float 20000 in 16 bytes", linear(20, 20000, 20), plain(20000), 16, "20000.00"},
                      DisplayCase{"float small value keeps two decimals", linear(0, 1, 0), plain(0.5), 8, "0.50"},
                      DisplayCase{"float rounds", linear(0, 1, 0), plain(0.125), 8, "0.12"},
                      DisplayCase{"float negative", linear(-10, 10, 0), plain(-7.5), 8, "-7.50"},
                      DisplayCase{"float in 3 bytes", linear(0, 1, 0), plain(0.5), 3, "0."},
                      DisplayCase{"float in 1 byte", linear(0, 1, 0), plain(0.5), 1, ""},
                      DisplayCase{"nothing in 0 bytes", linear(0, 1, 0), plain(0.5), 0, ""},
                      DisplayCase{"log geometric mean", logarithmic(20, 20000, 20), host(0.5), 8, "632.46"},
                      DisplayCase{"pow", power(0, 10, 0, 3), host(0.5), 8, "1.25"},
                      DisplayCase{"gain one decimal, ASCII minus", gain(6, 0, 2), plain(-3.04), 8, "-3.0"},
                      DisplayCase{"gain max", gain(6, 0, 2), host(1.0), 8, "6.0"},
                      DisplayCase{"gain silence", gain(6, 0, 2), host(0.0), 8, "-inf"},
                      DisplayCase{"gain in 3 bytes", gain(6, 0, 2), plain(-12.25), 3, "-1"},
                      DisplayCase{"bool true", boolean(false), host(1.0), 8, "true"},
                      DisplayCase{"bool false", boolean(true), host(0.0), 8, "false"},
                      DisplayCase{"bool false in 4 bytes", boolean(true), host(0.0), 4, "fal"},
                      DisplayCase{"int", integer(-10, 10, 0), host(0.15), 8, "-7"},
                      DisplayCase{"int in 2 bytes", integer(-10, 10, 0), host(0.15), 2, "-"}));

// ---- host calls and listeners

struct EditFixture : ::testing::Test
{
    // log is declared first so it is built before the recorders that hold a reference to it, since
    // members are initialised in declaration order.
    EventLog log;
    RecordingHost hostCommand{log};
    RecordingListener a{log, "a"};
    RecordingListener b{log, "b"};
    std::unique_ptr<TestClient> client = bareClient();

    // Attaches the recording host so every host call made through the client is logged.
    void SetUp() override { client->setHostCommand(&hostCommand); }
};

// A value from the host is not reported back as automation. Listeners still hear of it, in the
// order they were added.
TEST_F(EditFixture, HostWritesNotifyListenersButNeverTheHost)
{
    vexal::LinearFloatParameter p(*client, 3, "Freq", "Hz", 20, 300, 20);
    p.addListener(&a);
    p.addListener(&b);
    p.setFromHost(0.5);
    EXPECT_EQ(log, (EventLog{"a.changed 3", "b.changed 3"}));
    EXPECT_TRUE(hostCommand.automated.empty());
}

// GUI writes are clamped before use: -5 becomes 20 and 1000 becomes 300, and the host receives the
// normalised 0 and 1. The host entry precedes the listeners in the log.
TEST_F(EditFixture, GuiWriteClampsAndReportsToTheHostBeforeTheListeners)
{
    vexal::LinearFloatParameter p(*client, 2, "Freq", "Hz", 20, 300, 100);
    p.addListener(&a);
    p.addListener(&b);
    p.setFromGUI(-5.0);
    EXPECT_EQ(p.value(), 20.0);
    EXPECT_EQ(log, (EventLog{"host.automate 2", "a.changed 2", "b.changed 2"}));
    EXPECT_EQ(hostCommand.automated, std::vector<float>{0.0f});

    log.clear();
    p.setFromGUI(1000.0);
    EXPECT_EQ(p.value(), 300.0);
    EXPECT_EQ(log, (EventLog{"host.automate 2", "a.changed 2", "b.changed 2"}));
    EXPECT_EQ(hostCommand.automated.back(), 1.0f);
}

// The geometric mean of 20..20000 normalises to 0.5. automated holds floats, so the comparison
// allows float rounding.
TEST_F(EditFixture, GuiWriteReportsTheStoredValueAsFloat)
{
    vexal::LogFloatParameter p(*client, 0, "Freq", "Hz", 20, 20000, 20);
    p.setFromGUI(std::sqrt(20.0 * 20000.0));
    ASSERT_EQ(hostCommand.automated.size(), 1u);
    EXPECT_FLOAT_EQ(hostCommand.automated[0], 0.5f);
}

// A bool's GUI writes reach the host as 1 and 0, and writing does not change the default.
TEST_F(EditFixture, BoolGuiWriteReportsZeroOrOne)
{
    vexal::BoolParameter p(*client, 5, "On", "", false);
    p.addListener(&a);
    p.setFromGUI(true);
    p.setFromGUI(false);
    EXPECT_EQ(hostCommand.automated, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(log, (EventLog{"host.automate 5", "a.changed 5", "host.automate 5", "a.changed 5"}));
    EXPECT_FALSE(p.value());
    EXPECT_FALSE(p.defaultValue());
}

// The first beginParamEdit, before any listener is added, reaches only the host. With listeners
// attached, begin, automate and end each go to the host first and then to each listener in order.
TEST_F(EditFixture, EditBracketsReachTheHostFirst)
{
    vexal::GainParameter p(*client, 7, "Gain", 6, 0, 2);
    p.beginParamEdit();
    EXPECT_EQ(log, EventLog{"host.begin 7"});
    p.addListener(&a);
    p.addListener(&b);
    log.clear();
    p.beginParamEdit();
    p.setFromGUI(0.0);
    p.endParamEdit();
    EXPECT_EQ(log, (EventLog{"host.begin 7", "a.begin 7", "b.begin 7", "host.automate 7", "a.changed 7", "b.changed 7",
                             "host.end 7", "a.end 7", "b.end 7"}));
}

// With the host command cleared, edits skip the host calls but still reach the listeners.
TEST_F(EditFixture, WithoutAHostEditsStillReachTheListeners)
{
    client->setHostCommand(nullptr);
    vexal::LinearFloatParameter p(*client, 1, "Freq", "Hz", 0, 1, 0);
    p.addListener(&a);
    p.beginParamEdit();
    p.setFromGUI(0.5);
    p.endParamEdit();
    EXPECT_EQ(log, (EventLog{"a.begin 1", "a.changed 1", "a.end 1"}));
}

// Removing a listener never added leaves the list unchanged. Removing one listed twice takes only
// its first entry, so &a stays after &b. Removing it once it is gone does nothing.
TEST_F(EditFixture, RemoveListenerTakesTheFirstEntryOnly)
{
    RecordingListener never(log, "n");
    vexal::BoolParameter p(*client, 0, "On", "", false);
    p.addListener(&a);
    p.addListener(&b);
    p.addListener(&a);
    p.removeListener(&never);
    EXPECT_EQ(p.listeners(), (std::vector<vexal::IParameterListener*>{&a, &b, &a}));
    p.removeListener(&a);
    EXPECT_EQ(p.listeners(), (std::vector<vexal::IParameterListener*>{&b, &a}));
    p.notifyListeners();
    EXPECT_EQ(log, (EventLog{"b.changed 0", "a.changed 0"}));
    p.removeListener(&a);
    p.removeListener(&a);
    EXPECT_EQ(p.listeners(), std::vector<vexal::IParameterListener*>{&b});
}

// destroy clears the initialised state, and a second call is expected to leave it cleared.
TEST_F(EditFixture, DestroyTwiceReleasesOnce)
{
    vexal::IntParameter p(*client, 0, "Steps", "", 0, 8, 4);
    EXPECT_TRUE(p.initialized());
    p.destroy();
    EXPECT_FALSE(p.initialized());
    p.destroy(); // and the destructor once more; the sanitizer run sees a double release
    EXPECT_FALSE(p.initialized());
}

} // namespace
