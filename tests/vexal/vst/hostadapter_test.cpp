// The host-callback adapter: the calls it makes, the texts it reads, host identification
// and the floating-point state around every call into the host.

#include "testclient.h"

#include "vexal/core/fpcontrol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace vsttest {
namespace {

using namespace vexal;

// Checks the adapter a plug-in uses to call its host. Each adapter method must produce exactly one
// recorded host call with the expected opcode, index, value, pointer presence and float, and its
// answer comes from the stubbed HostAnswers or from an intercept hook. Tests build an Instance,
// drive inst.vst().hostAdapter(), and read back inst.host.calls(), callsOf() or edits(). Further
// cases cover how capability, vendor and product texts are read and cut to 64 bytes, and how the
// product text maps to a DAW value. The last ones check that the caller's MXCSR control bits
// survive each host call, also when the host throws.
struct CallCase
{
    const char* name;
    std::function<void(VSTHostFromClientPOV&)> call;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    bool hasPtr;
    float opt;
};

// Each CallCase runs its lambda on a fresh instance; the numbers in the table are compared as they
// stand with what the stub host recorded.
class AdapterCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(AdapterCallTest, MakesExactlyOneHostCall)
{
    const CallCase& c = GetParam();
    Instance inst;
    // Construction may already call the host (a synth asks for MIDI), so the record is cleared to
    // count only the call under test.
    inst.host.clearRecords();
    c.call(inst.vst().hostAdapter());
    const auto calls = inst.host.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].effect, inst.host.effect());
    EXPECT_EQ(calls[0].opcode, c.opcode);
    EXPECT_EQ(calls[0].index, c.index);
    EXPECT_EQ(calls[0].value, c.value);
    // Only whether a pointer was passed is checked, since text and capability queries pass a
    // buffer or string whose address varies from run to run.
    EXPECT_EQ(calls[0].ptr != nullptr, c.hasPtr);
    EXPECT_EQ(calls[0].opt, c.opt);
}

// requestResize(666, 412) shows the width travelling in the index and the height in the value;
// paramAutomate carries its value in the float; getDAW makes the same query as productString.
INSTANTIATE_TEST_SUITE_P(
    Operations, AdapterCallTest,
    ::testing::Values(CallCase{"WantEvents", [](auto& a) { a.wantEvents(); }, 6, 0, 1, false, 0.0f},
                      CallCase{"RequestResize", [](auto& a) { a.requestResize(666, 412); }, 15, 666, 412, false, 0.0f},
                      CallCase{"BeginEdit", [](auto& a) { a.beginParamEdit(3); }, 43, 3, 0, false, 0.0f},
                      CallCase{"Automate", [](auto& a) { a.paramAutomate(3, 0.25f); }, 0, 3, 0, false, 0.25f},
                      CallCase{"EndEdit", [](auto& a) { a.endParamEdit(3); }, 44, 3, 0, false, 0.0f},
                      CallCase{"Vendor", [](auto& a) { a.vendorString(); }, 32, 0, 0, true, 0.0f},
                      CallCase{"Product", [](auto& a) { a.productString(); }, 33, 0, 0, true, 0.0f},
                      CallCase{"DAW", [](auto& a) { a.getDAW(); }, 33, 0, 0, true, 0.0f},
                      CallCase{"CanDo", [](auto& a) { a.canDo(HostCaps::sizeWindow); }, 37, 0, 0, true, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Adapter, RequestResizeIsTrueWhenTheHostAnswersNonZero)
{
    Instance inst;
    // Answers 0, 1 and 2 give false, true and true: any non-zero answer means the host accepted
    // the size.
    for (intptr_t answer : {0, 1, 2}) {
        inst.host.answers().sizeWindow = answer;
        EXPECT_EQ(inst.vst().hostAdapter().requestResize(666, 412), answer != 0) << answer;
    }
}

TEST(Adapter, CanDoIsTrueOnlyWhenTheHostAnswersOne)
{
    Instance inst;
    // The stub answers 1 only for the capability texts listed here, so offline gets 0 and reads as
    // false.
    inst.host.answers().canDo = {"sizeWindow", "supplyIdle"};
    VSTHostFromClientPOV& a = inst.vst().hostAdapter();
    EXPECT_TRUE(a.canDo(HostCaps::sizeWindow));
    EXPECT_TRUE(a.canDo(HostCaps::supplyIdle));
    EXPECT_FALSE(a.canDo(HostCaps::offline));
    // Forcing every canDo answer to 2 shows that a non-zero answer other than 1 still counts as
    // no.
    inst.host.intercept = [](const vsthost::HostCall& c) -> std::optional<intptr_t> {
        if (c.opcode == audioMasterCanDo)
            return 2;
        return std::nullopt;
    };
    EXPECT_FALSE(a.canDo(HostCaps::sizeWindow));
    // A value outside the enumeration asks nothing.
    inst.host.clearRecords();
    // 99 has no text (hostCapsToString answers null past the last value), so the adapter returns
    // false without calling the host.
    EXPECT_FALSE(a.canDo(HostCaps(99)));
    EXPECT_TRUE(inst.host.calls().empty());
}

TEST(Adapter, CapabilityTexts)
{
    const char* want[] = {"sendVstEvents",     "sendVstMidiEvent",  "sendVstTimeInfo",
                          "receiveVstEvents",  "receiveVstMidiEvent", "reportConnectionChanges",
                          "acceptIOChanges",   "sizeWindow",        "offline",
                          "openFileSelector",  "closeFileSelector", "startStopProcess",
                          "shellCategory",     "sendVstMidiEventFlagIsRealtime", "supplyIdle"};
    // Values 0 to 14 map one-to-one onto the texts in this order; 15 and -1 fall outside and
    // answer null.
    for (int i = 0; i < 15; ++i)
        EXPECT_STREQ(hostCapsToString(HostCaps(i)), want[i]) << i;
    EXPECT_EQ(hostCapsToString(HostCaps(15)), nullptr);
    EXPECT_EQ(hostCapsToString(HostCaps(-1)), nullptr);
}

struct TextCase
{
    const char* name;
    std::optional<std::string> hostText;
    std::string expected;
};

class AdapterTextTest : public ::testing::TestWithParam<TextCase> {};

// Vendor and product get the same host text, so one expected value covers both reads.
TEST_P(AdapterTextTest, VendorAndProductTexts)
{
    vsthost::HostAnswers answers;
    answers.vendor = GetParam().hostText;
    answers.product = GetParam().hostText;
    Instance inst(Config(), answers);
    EXPECT_EQ(inst.vst().hostAdapter().vendorString(), GetParam().expected);
    EXPECT_EQ(inst.vst().hostAdapter().productString(), GetParam().expected);
}

// No answer from the host reads as "unknown", while an empty answer stays empty; 64 bytes without
// a NUL come back whole, and 100 bytes are cut to 64.
INSTANTIATE_TEST_SUITE_P(
    Hosts, AdapterTextTest,
    ::testing::Values(TextCase{"Plain", std::string("Cockos"), "Cockos"},
                      TextCase{"NoAnswer", std::nullopt, "unknown"}, TextCase{"Empty", std::string(), ""},
                      // The host fills the whole 64-byte buffer without a NUL.
                      TextCase{"SixtyFour", std::string(64, 'v'), std::string(64, 'v')},
                      TextCase{"Longer", std::string(100, 'w'), std::string(64, 'w')}),
    [](const auto& info) { return std::string(info.param.name); });

// The second read must not show the tail of the first 60-byte text: "bb" comes back, not "bb"
// followed by 58 'a's.
TEST(Adapter, ShorterTextAfterALongerOneKeepsNothingOfTheFirst)
{
    Instance inst;
    inst.host.answers().product = std::string(60, 'a');
    EXPECT_EQ(inst.vst().hostAdapter().productString(), std::string(60, 'a'));
    inst.host.answers().product = "bb";
    EXPECT_EQ(inst.vst().hostAdapter().productString(), "bb");
}

struct DAWCase
{
    std::optional<std::string> product;
    DAW expected;
};

class AdapterDAWTest : public ::testing::TestWithParam<DAWCase> {};

// Both paths go through the same host product query, so one stubbed text decides both answers.
TEST_P(AdapterDAWTest, IdentifiesTheHostFromItsProductText)
{
    vsthost::HostAnswers answers;
    answers.product = GetParam().product;
    Instance inst(Config(), answers);
    EXPECT_EQ(inst.vst().hostAdapter().getDAW(), GetParam().expected);
    // The client reaches the same answer through its IHostCommand.
    EXPECT_EQ(inst.client().hostCommand()->getDAW(), GetParam().expected);
}

// Product texts with extra words still match, Pro Tools is not recognised, and "REAPER " followed
// by a further byte is unknown, as is no answer at all.
INSTANTIATE_TEST_SUITE_P(Hosts, AdapterDAWTest,
                         ::testing::Values(DAWCase{std::string("REAPER"), DAW::reaper},
                                           DAWCase{std::string("Ableton Live 9"), DAW::live},
                                           DAWCase{std::string("Nuendo / Cubase"), DAW::cubase},
                                           DAWCase{std::string("Pro Tools"), DAW::unknown},
                                           DAWCase{std::string("REAPER \xC3"), DAW::unknown},
                                           DAWCase{std::nullopt, DAW::unknown}));

TEST(Adapter, HostCallsRunWithThePluginsFloatingPointState)
{
    Instance inst;
    // The real MXCSR is saved, a caller state that differs from the plug-in's is set, and the
    // saved one is put back afterwards so later tests are unaffected.
    const uint32_t saved = getMXCSR();
    const uint32_t callerMXCSR = 0x1F80 | 0x4000; // round up, no flushing
    setMXCSR(callerMXCSR);
    inst.vst().hostAdapter().beginParamEdit(0);
    const uint32_t after = getMXCSR();
    setMXCSR(saved);
    // Masking with 0xFFC0 drops the six low bits, so only control bits are compared: after the
    // call the caller's rounding is back, and during it the host saw FPControlGuard::kMXCSR.
    EXPECT_EQ(after & 0xFFC0u, callerMXCSR & 0xFFC0u);
    const auto calls = inst.host.callsOf(audioMasterBeginEdit);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mxcsr & 0xFFC0u, FPControlGuard::kMXCSR & 0xFFC0u);
}

TEST(Adapter, AHostErrorPassesToTheCallerWithTheStateRestored)
{
    Instance inst;
    // An intercept that throws makes every host call fail; the exception must reach the caller of
    // endParamEdit, and the caller's state must still be restored.
    inst.host.intercept = [](const vsthost::HostCall&) -> std::optional<intptr_t> {
        throw std::runtime_error("host failure");
    };
    const uint32_t saved = getMXCSR();
    const uint32_t callerMXCSR = 0x1F80 | 0x2000; // round down
    setMXCSR(callerMXCSR);
    bool thrown = false;
    try {
        inst.vst().hostAdapter().endParamEdit(1);
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    const uint32_t after = getMXCSR();
    setMXCSR(saved);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(after & 0xFFC0u, callerMXCSR & 0xFFC0u);
    // Clearing the intercept lets any later host call from this instance, such as during its
    // destruction, be answered normally.
    inst.host.intercept = nullptr;
}

// A widget's edit gesture reaches the host as begin, automate (with the stored value) and
// end; a host write reaches nobody.
TEST(Adapter, GuiEditsAreReportedToTheHost)
{
    Instance inst;
    // Parameter 2 of the test client is a FloatParameter; begin and end bracket the two GUI writes
    // as one gesture.
    auto& p = static_cast<FloatParameter&>(inst.client().param(2));
    p.beginParamEdit();
    // The host gets 0.25 for this write, the value as stored, not the 2.5 the widget passed.
    p.setFromGUI(2.5);
    p.setFromGUI(-4.0); // clamped to 0
    p.endParamEdit();
    // A host-side write is not reported back, so the list holds exactly the four edit reports.
    inst.host.setParameter(2, 0.9f);
    const auto edits = inst.host.edits();
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[0].kind, vsthost::EditReport::begin);
    EXPECT_EQ(edits[0].index, 2);
    EXPECT_EQ(edits[1].kind, vsthost::EditReport::automate);
    EXPECT_FLOAT_EQ(edits[1].value, 0.25f);
    EXPECT_EQ(edits[2].kind, vsthost::EditReport::automate);
    EXPECT_EQ(edits[2].value, 0.0f);
    EXPECT_EQ(edits[3].kind, vsthost::EditReport::end);
    EXPECT_EQ(edits[3].index, 2);
}

} // namespace
} // namespace vsttest
