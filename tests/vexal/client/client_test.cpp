/*
 * Checks how vexal::makeClient builds a TestClient from a ClientSetup: the order of the build
 * hooks, the pin counts taken from the legal layouts, the default program, host writes and
 * teardown. Counting parameters and a counting editor push their names into a shared Teardown
 * record from their destructors. Tests can then see what was freed and in what order, including
 * when a hook throws or when parameter indexes do not match their places.
 */
#include "support/testclient.h"

#include "nxm/error/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testsupport;
using vexal::LegalIO;

namespace {

// The presets hook already sees all three parameters. Program 0 holds 0.75, yet the parameters
// must keep 0.25 after the build.
TEST(Client, HooksRunOnceInOrderAndProgramZeroIsNotApplied)
{
    std::vector<std::string> hooks;
    std::vector<int> paramsSeenByPresets;
    ClientSetup setup;
    setup.hookLog = &hooks;
    setup.parameters = linearParams(3, {0.25f});
    setup.presets = [&](vexal::Client& c, vexal::PresetBank& bank) {
        paramsSeenByPresets.push_back(c.numParams());
        auto p = c.makeDefaultPreset();
        for (int i = 0; i < 3; ++i)
            p->setNormalized(i, 0.75f);
        bank.addPreset(std::move(p));
    };
    auto client = vexal::makeClient<TestClient>(setup);

    EXPECT_EQ(hooks, (std::vector<std::string>{"buildInfo", "buildLegalIO", "buildParameters", "buildPresets"}));
    EXPECT_EQ(paramsSeenByPresets, std::vector<int>{3});
    EXPECT_TRUE(client->initialized());
    EXPECT_EQ(client->presetBank().currentPresetIndex(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client->param(i).index(), i);
        EXPECT_DOUBLE_EQ(client->param(i).getNormalized(), 0.25) << "program 0 must not be applied at start-up";
    }
}

struct LayoutCase
{
    std::vector<LegalIO> layouts;
    int maxInputs;
    int maxOutputs;
};

class ClientLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Each maximum is the largest count of its direction across the layouts: {1, 2} and {1, 4} give 1
// input and 4 outputs. No layouts, or only negative counts, give 0.
TEST_P(ClientLayouts, LargestCountsSizeThePinsAllInactive)
{
    ClientSetup setup;
    setup.layouts = GetParam().layouts;
    auto client = vexal::makeClient<TestClient>(setup);
    EXPECT_EQ(client->maxInputs(), GetParam().maxInputs);
    EXPECT_EQ(client->maxOutputs(), GetParam().maxOutputs);
    ASSERT_EQ(client->legalIOs().size(), GetParam().layouts.size());
    for (size_t i = 0; i < GetParam().layouts.size(); ++i) {
        EXPECT_EQ(client->legalIOs()[i].numInputs, GetParam().layouts[i].numInputs);
        EXPECT_EQ(client->legalIOs()[i].numOutputs, GetParam().layouts[i].numOutputs);
    }
    for (int i = 0; i < client->maxInputs(); ++i)
        EXPECT_FALSE(client->inputPin(i).isActive());
    for (int i = 0; i < client->maxOutputs(); ++i)
        EXPECT_FALSE(client->outputPin(i).isActive());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ClientLayouts,
                         ::testing::Values(LayoutCase{{{1, 1}, {2, 1}, {1, 2}, {2, 2}}, 2, 2},
                                           LayoutCase{{{1, 2}, {1, 4}}, 1, 4},
                                           LayoutCase{{{3, 0}, {0, 1}}, 3, 1},
                                           LayoutCase{{}, 0, 0},
                                           LayoutCase{{{-2, -1}}, 0, 0}));

struct UsedPinsStep
{
    bool inputs; // which kind of pin the call sets
    int n;
    bool answer;
    std::vector<bool> inputsAfter;
    std::vector<bool> outputsAfter;
};

// The steps run in order on one client with at most 1 input and 4 outputs. A call activates the
// first n pins and deactivates the rest. An n above the maximum is refused and changes nothing. A
// negative n is accepted and turns all pins off.
TEST(Client, SetUsedPinsActivatesTheFirstNOrRefusesAboveTheMaximum)
{
    ClientSetup setup;
    setup.layouts = {{1, 2}, {1, 4}};
    auto client = vexal::makeClient<TestClient>(setup);
    const UsedPinsStep steps[] = {
        {false, 3, true, {false}, {true, true, true, false}},
        {false, 5, false, {false}, {true, true, true, false}},
        {true, 1, true, {true}, {true, true, true, false}},
        {true, 2, false, {true}, {true, true, true, false}},
        {false, 4, true, {true}, {true, true, true, true}},
        {false, 1, true, {true}, {true, false, false, false}},
        {true, 0, true, {false}, {true, false, false, false}},
        {false, -1, true, {false}, {false, false, false, false}},
    };
    int step = 0;
    for (const UsedPinsStep& s : steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        bool answer = s.inputs ? client->setUsedInputs(s.n) : client->setUsedOutputs(s.n);
        EXPECT_EQ(answer, s.answer);
        // One input pin only, since no layout has more.
        for (int i = 0; i < 1; ++i)
            EXPECT_EQ(client->inputPin(i).isActive(), s.inputsAfter[size_t(i)]) << "input " << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(client->outputPin(i).isActive(), s.outputsAfter[size_t(i)]) << "output " << i;
    }
}

// Each default is stored normalised: Mix 100 over [0, 200] is 0.5, and a true bool is 1.0. Gain is
// expected at 1.0 for these arguments.
TEST(Client, DefaultProgramHoldsTheNormalisedDefaults)
{
    ClientSetup setup;
    setup.parameters = [](vexal::Client& c) {
        std::vector<std::unique_ptr<vexal::Parameter>> ps;
        ps.push_back(std::make_unique<vexal::LinearFloatParameter>(c, 0, "Mix", "%", 0.0f, 200.0f, 100.0f));
        ps.push_back(std::make_unique<vexal::BoolParameter>(c, 1, "On", "", true));
        ps.push_back(std::make_unique<vexal::GainParameter>(c, 2, "Gain", 6.0, 6.0, 2.0));
        return ps;
    };
    auto client = vexal::makeClient<TestClient>(setup);
    vexal::PresetBank& bank = client->presetBank();
    ASSERT_EQ(bank.numPresets(), 1);
    EXPECT_EQ(bank.preset(0).name(), "Default");
    EXPECT_EQ(bank.preset(0).values(), (std::vector<float>{0.5f, 1.0f, 1.0f}));
    ASSERT_NE(bank.currentPreset(), nullptr);
    EXPECT_EQ(bank.currentPreset(), &bank.preset(0));
}

TEST(Client, WithoutParametersTheDefaultProgramIsEmpty)
{
    auto client = vexal::makeClient<TestClient>(ClientSetup{});
    EXPECT_EQ(client->numParams(), 0);
    ASSERT_EQ(client->presetBank().numPresets(), 1);
    EXPECT_EQ(client->presetBank().preset(0).name(), "Default");
    EXPECT_TRUE(client->presetBank().preset(0).values().empty());
}

// The listener is told about parameter 1 only, and the log holds nothing from the host, so the
// host is not called back.
TEST(Client, SetParameterFromHostStoresWithoutCallingTheHost)
{
    EventLog log;
    RecordingHost host(log);
    ClientSetup setup;
    setup.parameters = linearParams(2, {0.0f});
    auto client = vexal::makeClient<TestClient>(setup);
    client->setHostCommand(&host);
    RecordingListener listener(log, "w");
    client->param(1).addListener(&listener);
    client->setParameterFromHost(1, 0.375f);
    EXPECT_DOUBLE_EQ(client->param(1).getNormalized(), 0.375);
    EXPECT_DOUBLE_EQ(client->param(0).getNormalized(), 0.0);
    EXPECT_EQ(log, EventLog{"w.changed 1"});
    // The listener is declared after the client and so is destroyed first. It must leave the
    // parameter's list before then.
    client->param(1).removeListener(&listener);
}

// Destruction record shared by the editor and parameters of one client.
struct Teardown
{
    // Names pushed by destructors, in the order they ran.
    std::vector<std::string> order;
    int graphicsCreated = 0;
};

// An editor that records "editor" when it is destroyed and reports a fixed size of 10 by 20.
class CountingGraphics : public vexal::IGraphics
{
public:
    explicit CountingGraphics(Teardown& t) : t_(t) {}
    ~CountingGraphics() override { t_.order.push_back("editor"); }
    void openUI(void*, vexal::DAW) override {}
    void closeUI() override {}
    void getGUISize(int& w, int& h) override { w = 10; h = 20; }

private:
    Teardown& t_;
};

// A bool parameter named "B" that records its own index when it is destroyed.
class CountingParameter : public vexal::BoolParameter
{
public:
    CountingParameter(vexal::Client& c, int index, Teardown& t) : BoolParameter(c, index, "B", "", false), t_(t) {}
    ~CountingParameter() override { t_.order.push_back("param " + std::to_string(index())); }

private:
    Teardown& t_;
};

class EditorClient : public TestClient
{
public:
    EditorClient(ClientSetup setup, Teardown& t) : TestClient(std::move(setup)), t_(t) {}

    // Counts every creation, so a test can see that ensureGraphics builds the editor only once.
    std::unique_ptr<vexal::IGraphics> createGraphics() override
    {
        ++t_.graphicsCreated;
        return std::make_unique<CountingGraphics>(t_);
    }

private:
    Teardown& t_;
};

// The hook captures t by reference, so the Teardown must outlive any client built from this setup.
ClientSetup countingParams(Teardown& t, int count)
{
    ClientSetup setup;
    setup.parameters = [&t, count](vexal::Client& c) {
        std::vector<std::unique_ptr<vexal::Parameter>> ps;
        for (int i = 0; i < count; ++i)
            ps.push_back(std::make_unique<CountingParameter>(c, i, t));
        return ps;
    };
    return setup;
}

// ensureGraphics returns the same editor on every call. destroy frees the editor before the
// parameters, which go in index order. A second destroy and the destructor free nothing again.
TEST(Client, EditorIsCreatedOnceAndDestroyedBeforeTheParametersOnce)
{
    Teardown t;
    {
        auto client = vexal::makeClient<EditorClient>(countingParams(t, 3), t);
        EXPECT_EQ(client->graphics(), nullptr);
        vexal::IGraphics* g = client->ensureGraphics();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(client->ensureGraphics(), g);
        EXPECT_EQ(client->graphics(), g);
        EXPECT_EQ(t.graphicsCreated, 1);

        client->destroy();
        EXPECT_FALSE(client->initialized());
        EXPECT_EQ(t.order, (std::vector<std::string>{"editor", "param 0", "param 1", "param 2"}));
        client->destroy();
        EXPECT_EQ(t.order.size(), 4u);
    } // the destructor is the third destruction
    EXPECT_EQ(t.order.size(), 4u);
}

// A plain TestClient makes no editor, so teardown records only the parameters.
TEST(Client, WithoutEditorTheParametersGoInIndexOrder)
{
    Teardown t;
    {
        auto client = vexal::makeClient<TestClient>(countingParams(t, 4));
        EXPECT_EQ(client->ensureGraphics(), nullptr);
    }
    EXPECT_EQ(t.order, (std::vector<std::string>{"param 0", "param 1", "param 2", "param 3"}));
}

// The presets hook throws after both parameters exist. The error reaches the caller as thrown, and
// both parameters are freed.
TEST(Client, AFailingHookFreesWhatWasBuilt)
{
    Teardown t;
    ClientSetup setup = countingParams(t, 2);
    setup.presets = [](vexal::Client&, vexal::PresetBank&) { throw nxm::Error("no programs today"); };
    try {
        vexal::makeClient<TestClient>(setup);
        FAIL() << "the hook's error must reach the caller";
    } catch (const nxm::Error& e) {
        EXPECT_STREQ(e.what(), "no programs today");
    }
    EXPECT_EQ(t.order.size(), 2u);
}

} // namespace

namespace {

// The host and the chunks address a parameter by its place, while the parameter reports its
// edits by its own index: a table where the two differ must not build.
struct MisnumberedCase
{
    const char* name;
    // Index given to each parameter. The place is its position in the vector.
    std::vector<int> indexes; // of the parameters, in their places
    const char* message;
};

class ClientMisnumbered : public ::testing::TestWithParam<MisnumberedCase>
{
};

// The build must fail at the first place whose index differs and free every parameter already
// built, so the count freed equals the table's size.
TEST_P(ClientMisnumbered, ATableNumberedOffItsPlacesFailsTheBuild)
{
    Teardown t;
    ClientSetup setup;
    // The init-capture copies the indexes, so the hook keeps them for the whole build.
    setup.parameters = [&t, indexes = GetParam().indexes](vexal::Client& c) {
        std::vector<std::unique_ptr<vexal::Parameter>> ps;
        for (int index : indexes)
            ps.push_back(std::make_unique<CountingParameter>(c, index, t));
        return ps;
    };
    try {
        vexal::makeClient<TestClient>(setup);
        FAIL() << "a misnumbered table built";
    } catch (const nxm::Error& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    // Every parameter built was freed.
    EXPECT_EQ(t.order.size(), GetParam().indexes.size());
}

// {0, 1, 1} passes places 0 and 1 and fails at place 2. {0, 2} fails at place 1. Each message
// names the parameter "B" that CountingParameter gives every entry.
INSTANTIATE_TEST_SUITE_P(Tables, ClientMisnumbered,
                         ::testing::Values(MisnumberedCase{"swapped", {1, 0}, "parameter \"B\" at place 0 has index 1"},
                                           MisnumberedCase{"twice", {0, 1, 1}, "parameter \"B\" at place 2 has index 1"},
                                           MisnumberedCase{"gap", {0, 2}, "parameter \"B\" at place 1 has index 2"},
                                           MisnumberedCase{"negative", {-1}, "parameter \"B\" at place 0 has index -1"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
